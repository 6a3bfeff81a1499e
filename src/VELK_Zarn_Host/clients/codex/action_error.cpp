#include "VELK_Zarn_Host/clients/codex/action_error.hpp"

#include "domain/case_value.hpp"

namespace velk {

std::string_view errorDescription(CodexActionFailure failure) {
    static constexpr std::array sentences{
        "ChatGPT's Codex runtime is unavailable",
        "ChatGPT authentication is required",
        "The selected task is unavailable",
        "ChatGPT could not be opened",
        "Allow VELK Zarn Host in Accessibility settings",
        "Acrylic slot order changed; try again",
        "Return to the task where dictation started and try Send again",
        "Codex App Server failed",
        "Local Whisper dictation is unavailable",
        "Allow VELK Zarn Host to use the microphone",
        "There is no transcript ready to send",
        "Open Codex with a visible composer",
        "Model, reasoning, permissions, or Fast mode could not be changed",
        "No request is awaiting approval",
        "This task needs a written response in ChatGPT",
        "ChatGPT did not accept the approval response",
        "No question is awaiting a response",
        "The question changed; review the latest form",
        "Answer every question before sending",
        "Codex did not accept the questionnaire response",
        "The latest assistant message is unavailable",
        "The Codex keyboard shortcut is unavailable",
        "Host update required",
        "Codex action timed out",
        "Codex action failed",
    };
    return caseValue(failure, sentences);
}

} // namespace velk
