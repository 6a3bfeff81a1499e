#include "VELK_Zarn_Host/clients/claude/service/integration_service.hpp"

#include "VELK_Zarn_Host/clients/claude/service/dictation_target.hpp"

namespace velk::claude {

ClaudeDesktopIntegrationService::ClaudeDesktopIntegrationService(HostContext context, DesktopServices desktop,
                                                                 std::function<bool()> sidebarOrderRequired)
    : bridge_(context, desktop),
      state_(context, bridge_.application, std::move(sidebarOrderRequired)),
      previewAssets_(context.loop, desktop.filePreviewer),
      executor_(context, bridge_, state_, previewAssets_),
      actions_(context.loop, {.count = 256, .bytes = 0}),
      taskNavigation_(context.loop),
      realtimeVoice_(context.loop) {}

void ClaudeDesktopIntegrationService::stop() {
    actions_.cancelAll();
    taskNavigation_.cancel();
    realtimeVoice_.cancel();
    state_.stop();
}

void ClaudeDesktopIntegrationService::perform(ClaudeAction action, UUID requestID) {
    const auto* command = std::get_if<claude_action::InvokeDesktopCommand>(&action);
    if (isActivation(action))
        taskNavigation_.replace(runAndReport(std::move(action), requestID));
    else if (!command || command->commandID != voiceCommand)
        actions_.enqueue(runAndReport(std::move(action), requestID));
    else if (!realtimeVoice_.isRunning())
        realtimeVoice_.replace(runAndReport(std::move(action), requestID));
    else
        results_.emit({requestID, false, ClaudeActionFailure::desktopControlFailed,
                       "Claude voice chat is already starting", snapshot()});
}

Task<> ClaudeDesktopIntegrationService::runAndReport(ClaudeAction action, UUID requestID) {
    results_.emit(co_await executor_.runAction(std::move(action), requestID));
}

Task<std::unique_ptr<FrozenDictationTarget>> ClaudeDesktopIntegrationService::freezeDictationTarget(UUID) {
    const auto turn = co_await actions_.acquire();
    co_return co_await captureDictationTarget(bridge_, state_, actions_);
}

} // namespace velk::claude
