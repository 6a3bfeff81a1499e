#pragma once

#include "VELK_Zarn_Host/clients/cursor/shortcut_controller.hpp"
#include "VELK_Zarn_Host/clients/cursor/task_catalog.hpp"
#include "VELK_Zarn_Host/core/dictation_target.hpp"

namespace velk {

/// The composer of the task that is selected now. Throws `DictationActionError` when there is none.
std::unique_ptr<FrozenDictationTarget> freezeCursorComposer(CursorTaskCatalog& catalog,
                                                            CursorAgentsShortcutController& agents,
                                                            Workspace& workspace);

} // namespace velk
