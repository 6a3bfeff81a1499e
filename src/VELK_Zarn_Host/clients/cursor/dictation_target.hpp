#pragma once

#include "VELK_Zarn_Host/clients/cursor/shortcut_controller.hpp"
#include "VELK_Zarn_Host/clients/cursor/task_catalog.hpp"
#include "VELK_Zarn_Host/core/dictation_target.hpp"

namespace velk {

/// What delivering needs to press Return in the task, and the Cursor process, that the text was pasted into.
struct CursorTranscriptPreparation {
    /// A composer ID or `cursorNewTaskID`.
    std::string targetID;
    ProcessID processIdentifier = 0;
    /// Trimmed, as pasted.
    std::string expectedTranscript;
    /// Absent when no slot shortcut was used: a new task, or one opened by its link.
    std::optional<CursorAgentsShortcutController::Slot> taskSlot;

    bool operator==(const CursorTranscriptPreparation&) const = default;
};

/// Dictation into Cursor: the task is captured when it starts, the text pasted when it is ready and sent
/// with Return when asked. Each throws `CursorIntegrationError` or `DictationActionError`.
class CursorDictationControlling {
public:
    virtual ~CursorDictationControlling() = default;

    virtual std::string captureDictationTarget() const = 0;
    virtual Task<CursorTranscriptPreparation> prepareTranscript(std::string transcript,
                                                                std::string targetID) = 0;
    virtual Task<> deliverTranscript(std::string targetID,
                                     std::optional<CursorTranscriptPreparation> preparation) = 0;
};

/// The composer of the task that is selected now, which keeps the preparation between the steps. Throws
/// `DictationActionError` only.
std::unique_ptr<FrozenDictationTarget> freezeCursorComposer(CursorDictationControlling& cursor,
                                                            const CursorTaskCatalog& catalog);

} // namespace velk
