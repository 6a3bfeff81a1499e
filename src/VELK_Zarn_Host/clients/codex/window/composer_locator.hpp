#pragma once

#include "automation/accessibility_semantic_finder.hpp"

namespace velk {

/// Finds the composer of the front Codex window and remembers it. It waits for the application.
class CodexComposerLocator {
public:
    struct Lookup {
        std::optional<AccessibilityElement> composer;
        bool wasCached = false;
        /// Present when the window had to be searched.
        std::optional<AccessibilitySemanticSearchResult> search;
        std::string_view detail;
    };

    Lookup resolveVisibleComposer(const AccessibilityElement& application, ProcessID process);

private:
    struct CachedComposer {
        ProcessID processIdentifier;
        AccessibilityElement window;
        AccessibilityElement composer;
    };

    std::optional<CachedComposer> cachedComposer_;
};

} // namespace velk
