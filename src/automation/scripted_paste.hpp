#pragma once

#include "platform/desktop_services.hpp"

#include <functional>

namespace velk {

/// How long the target is given to fetch what it pastes.
constexpr Duration pasteSettleTime = 180ms;

/// `copyIncomplete`: what the user had copied could not be copied whole, and nothing was written.
enum class PasteOutcome { posted, copyIncomplete, writeFailed, keyFailed, targetLeft };

/// Asked right before the key is posted, once the pasteboard holds the text: whether the target still
/// shows what the text is meant for. Taking the pasteboard may take a while, and the user may move on.
using PasteTargetCheck = std::function<Task<bool>()>;

/// Puts the text on the pasteboard, posts Command-V, gives the target time to fetch it and restores the
/// pasteboard unless somebody has copied something meanwhile. Once the key is posted, cancelling does not cut
/// the wait short.
Task<PasteOutcome> scriptedPaste(DesktopServices desktop, std::string text, AutomationTarget target,
                                 Duration settleTime = pasteSettleTime, PasteTargetCheck isTargetShown = {});

} // namespace velk
