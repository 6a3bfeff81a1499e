#pragma once

#include "VELK_Zarn_Host/clients/mac/application_controller.hpp"
#include "VELK_Zarn_Host/clients/mac/joystick_controller.hpp"
#include "VELK_Zarn_Host/clients/mac/keep_awake_controller.hpp"
#include "VELK_Zarn_Host/clients/mac/remote_command_controller.hpp"
#include "VELK_Zarn_Host/clients/mac/system_volume_controller.hpp"
#include "VELK_Zarn_Host/core/host_client_adapter.hpp"

namespace velk {

/// The "mac" client: the desktop's own controls.
class MacClientAdapter final : public HostClientAdapter {
public:
    MacClientAdapter(HostContext context, DesktopServices desktop, DesktopShell& shell,
                     ClientManifest manifest);

    const ClientManifest& manifest() const override { return manifest_; }
    ClientStateSnapshot state() const override;
    std::uint64_t mappingRevision() const override { return currentState_.sequence; }

    void start() override;
    void stop() override;
    void refresh() override { tasks_.spawn(refreshAndPublish()); }
    Task<> refreshAndPublish() override { return refreshApplicationSources(Publish::always); }
    void execute(const ClientAction& action, UUID requestID) override {
        tasks_.spawn(answer(action, requestID));
    }
    void realtime(const ClientRealtimeAction& sample) override;
    Task<std::optional<ClientAsset>> asset(ClientAssetRequest request) override;

    MacApplicationController& applications() { return applications_; }
    /// The other clients' boards have a joystick too.
    MacJoystickController& joystick() { return joystick_; }

private:
    enum class Publish { always, ifChanged };

    Task<> refreshApplicationSources(Publish publish);
    Task<> answer(ClientAction action, UUID requestID);
    /// Gives the result's text. Throws `ClientActionError` for an unusable request, before doing anything.
    Task<std::string> performMacAction(const ClientAction& action);
    Task<std::string> performMacBehavior(const std::string& behavior, const ClientInteraction& interaction);
    Task<std::string> setKeepAwake(const ClientInteraction& interaction);
    std::string performJoystickOption(const ClientInteraction& interaction);
    /// One adjustment at a time, of all the steps that came while the one before was applied.
    Task<> turnVolumeDial();
    Task<> turnBrightnessDial();

    EventLoop& loop_;
    Workspace& workspace_;
    DesktopShell& shell_;
    ClientManifest manifest_;
    MacStateSnapshot currentState_;
    /// As last published, built and encoded once for the broadcast and the results that follow it.
    ClientStateSnapshot published_;
    MacApplicationController applications_;
    SystemVolumeController volume_;
    MacRemoteCommandController remoteCommands_;
    MacKeepAwakeController keepAwake_;
    MacJoystickController joystick_;
    Timer pollingTimer_;
    Subscription focusChanges_;
    TaskHandle poll_;
    /// Steps not applied yet: present once a sample has come, even of 0 steps.
    std::optional<std::int64_t> pendingVolumeSteps_;
    std::optional<std::int64_t> pendingBrightnessSteps_;
    TaskHandle volumeDial_;
    TaskHandle brightnessDial_;
    TaskScope tasks_;
};

} // namespace velk
