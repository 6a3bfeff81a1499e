#include "domain/agent/codex_state.hpp"

#include "base/text.hpp"
#include "base/utility.hpp"

namespace velk {

bool CodexServiceTierDescriptor::isFast() const {
    const auto meansFast = [](std::string_view label) {
        const std::string word = text::lowercased(text::trimmed(label));
        return word == "fast" || word == "priority";
    };
    return meansFast(id) || meansFast(name);
}

std::optional<CodexServiceTierDescriptor> CodexModelDescriptor::fastServiceTier() const {
    const auto* tier = findBy(serviceTiers, &CodexServiceTierDescriptor::isFast, true);
    return tier ? std::optional(*tier) : std::nullopt;
}

const CodexModelDescriptor* CodexStateSnapshot::effectiveModel() const {
    if (const auto* model =
            selectedModelID ? findBy(modelCatalog, &CodexModelDescriptor::id, *selectedModelID) : nullptr)
        return model;
    if (const auto* model = findBy(modelCatalog, &CodexModelDescriptor::isDefault, true))
        return model;
    return modelCatalog.empty() ? nullptr : &modelCatalog.front();
}

bool CodexStateSnapshot::isFastModeEnabled() const {
    const CodexModelDescriptor* model = effectiveModel();
    const auto tier = model ? model->fastServiceTier() : std::nullopt;
    return tier && tier->id == selectedServiceTierID;
}

} // namespace velk
