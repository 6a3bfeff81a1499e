#pragma once

#include "platform/desktop_services.hpp"

namespace velk {

enum class PasteOutcome { posted, writeFailed, keyFailed };

/// Puts the text on the pasteboard, posts Command-V, gives the target time to fetch it and restores the
/// pasteboard unless somebody has copied something meanwhile. Once the key is posted, cancelling does not cut
/// the wait short.
Task<PasteOutcome> scriptedPaste(DesktopServices desktop, std::string text, AutomationTarget target,
                                 Duration settleTime = 180ms);

} // namespace velk
