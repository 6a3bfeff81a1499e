#pragma once

#include "platform/accessibility.hpp"
#include "platform/audio_output.hpp"
#include "platform/file_previewer.hpp"
#include "platform/file_watcher.hpp"
#include "platform/input_device.hpp"
#include "platform/pasteboard.hpp"
#include "platform/power_management.hpp"
#include "platform/workspace.hpp"

namespace velk {

/// Everything through which a client acts on the desktop. Copy it freely: all that it refers to outlives the
/// clients.
struct DesktopServices {
    InputDevice& input;
    Workspace& workspace;
    Accessibility& accessibility;
    Pasteboard& pasteboard;
    AudioOutput& audio;
    PowerManagement& power;
    FileWatcher& fileWatcher;
    FilePreviewer filePreviewer;
};

} // namespace velk
