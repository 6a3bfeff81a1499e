#pragma once

#include "VELK_Zarn_Host/core/dictation_target.hpp"
#include "observability/center.hpp"
#include "platform/desktop_services.hpp"

namespace velk {

/// Dictation for the "mac" client: the text goes into the focused field of the application that was in front
/// when the dictation started.
class MacFocusedTextController final : public DictationTarget {
public:
    MacFocusedTextController(DesktopServices desktop, ObservabilityCenter& observability)
        : desktop_(desktop), log_(observability, ObservabilityDomain::dictation, "mac.dictation") {}

    Task<std::unique_ptr<FrozenDictationTarget>> freezeDictationTarget(UUID requestID) override;

private:
    DesktopServices desktop_;
    ObservabilityLog log_;
};

} // namespace velk
