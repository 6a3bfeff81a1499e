#include "VELK_Zarn_Host/dictation/mac_focused_text_controller.hpp"

#include "automation/scripted_paste.hpp"
#include "base/text.hpp"
#include "domain/dictation/dictation_action.hpp"

namespace velk {
namespace {

using enum DictationActionFailure;

constexpr std::uint64_t unverifiedInsertionSite = 1;
constexpr int verificationAttempts = 15;
constexpr Duration verificationInterval = 100ms;

struct FocusedField {
    AccessibilityElement element;
    std::optional<std::string> value;
};

FocusedField readFocusedField(const AccessibilityElement& application) {
    const auto element = application.attributeValue<AccessibilityElement>("AXFocusedUIElement");
    const std::string role = element ? element->attributeValue<std::string>("AXRole").value_or("") : "";
    if (element && (role == "AXSecureTextField" ||
                    element->attributeValue<std::string>("AXSubrole") == "AXSecureTextField"))
        throw DictationActionError(secureField);
    if (role != "AXTextField" && role != "AXTextArea" && role != "AXComboBox")
        throw DictationActionError(focusedFieldUnavailable);
    return {*element, element->attributeValue<std::string>("AXValue")};
}

/// Without white space, which fields wrap and fold as they please.
std::string squeezed(std::string_view text) {
    return text::join(text::words(text), "");
}

class FrozenTextField final : public FrozenDictationTarget {
public:
    FrozenTextField(DesktopServices desktop, ObservabilityLog log, ProcessID process)
        : desktop_(desktop), log_(std::move(log)), process_(process) {}

    Task<FocusedField> focusedField() const {
        if (!desktop_.accessibility.isTrusted() || !desktop_.input.isTrusted())
            throw DictationActionError(accessibilityDenied);
        const auto front = desktop_.workspace.frontmostApplication();
        if (!front || front->processIdentifier != process_)
            throw DictationActionError(targetChanged);
        co_return co_await offMain([application = desktop_.accessibility.applicationElement(process_)] {
            return readFocusedField(application);
        });
    }

    Task<> prepare(std::string transcript, UUID) override {
        // After an insertion that could not be confirmed, trying again only looks again.
        if (!pastedInto_) {
            FocusedField field = co_await focusedField();
            if (co_await scriptedPaste(desktop_, transcript, AutomationTarget::process(process_)) !=
                PasteOutcome::posted)
                throw DictationActionError(insertionUnverified);
            pastedInto_ = std::move(field);
        }
        for (int attempt = 0; attempt < verificationAttempts; ++attempt) {
            const auto value = co_await offMain(
                [element = pastedInto_->element] { return element.attributeValue<std::string>("AXValue"); });
            if (value && value != pastedInto_->value &&
                text::contains(squeezed(*value), squeezed(transcript)))
                co_return;
            co_await sleepFor(verificationInterval);
        }
        log_.warning(unverifiedInsertionSite);
        throw DictationActionError(insertionUnverified);
    }

    /// Inserting is all: whether Return would send anything is unknown.
    Task<> deliver(std::string, UUID) override { co_return; }
    bool isSubmittedBy(const std::optional<std::string>&) const override { return false; }

private:
    DesktopServices desktop_;
    ObservabilityLog log_;
    ProcessID process_;
    std::optional<FocusedField> pastedInto_;
};

} // namespace

Task<std::unique_ptr<FrozenDictationTarget>> MacFocusedTextController::freezeDictationTarget(UUID) {
    const auto front = desktop_.workspace.frontmostApplication();
    if (!front)
        throw DictationActionError(desktop_.input.isTrusted() ? focusedFieldUnavailable
                                                              : accessibilityDenied);
    auto target = std::make_unique<FrozenTextField>(desktop_, log_, front->processIdentifier);
    // Refused now, before the user has spoken a password aloud.
    co_await target->focusedField();
    co_return std::move(target);
}

} // namespace velk
