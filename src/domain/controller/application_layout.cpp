#include "domain/controller/application_layout.hpp"

#include "base/utility.hpp"
#include "domain/case_value.hpp"

namespace velk {

std::string_view title(MacApplicationLayoutMode mode) {
    return caseValue(mode, std::array{"Dock", "Recent", "Custom"});
}

MacApplicationSlotPhase
reflectingActiveApplication(MacApplicationSlotPhase current, const std::string& bundleIdentifier,
                            const std::optional<std::string>& activeBundleIdentifier) {
    using enum MacApplicationSlotPhase;
    if (activeBundleIdentifier == bundleIdentifier)
        return active;
    return current == launching ? launching : ready;
}

std::vector<std::optional<std::string>> MacApplicationLayoutResolver::bundleIdentifiers(
    MacApplicationLayoutMode mode, const std::vector<std::string>& dock,
    const std::vector<std::string>& recent, const MacApplicationAssignments& custom, std::int64_t limit) {
    std::vector<std::optional<std::string>> slots(std::max<std::int64_t>(limit, 0));
    if (mode == MacApplicationLayoutMode::custom) {
        for (const auto& [slot, identifier] : custom) {
            if (slot >= 0 && slot < limit)
                slots[slot] = identifier;
        }
    } else {
        const auto& source = mode == MacApplicationLayoutMode::dock ? dock : recent;
        std::copy_n(source.begin(), std::min(source.size(), slots.size()), slots.begin());
    }
    return slots;
}

} // namespace velk
