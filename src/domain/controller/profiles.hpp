#pragma once

#include "domain/agent/claude_action.hpp"
#include "domain/agent/codex_action.hpp"
#include "domain/client/state.hpp"
#include "domain/controller/application_layout.hpp"
#include "domain/mac/keep_awake_duration.hpp"
#include "domain/mac/mac_result.hpp"

namespace velk {

/// What a controller last learned about the Mac client. The other two profiles do the same for their clients.
struct MacClientProfileState {
    std::vector<MacApplicationDescriptor> applications;
    std::map<std::string, Bytes> applicationIcons;
    std::vector<std::string> dockApplicationBundleIdentifiers;
    std::vector<std::string> recentApplicationBundleIdentifiers;
    std::vector<MacApplicationSlot> slots;
    std::optional<double> volume;
    std::optional<bool> isMuted;
    bool volumeSupported = false;
    bool muteSupported = false;
    bool isShowingVolumeHUD = false;
    std::optional<ControllerActionFailure> lastFailure;
    MacKeepAwakeDuration keepAwakeSelection{};
    std::optional<std::string> pixelPanelReadout;

    static MacClientProfileState disconnected();

    bool operator==(const MacClientProfileState&) const = default;
};

struct CodexClientProfileState {
    std::optional<CodexStateSnapshot> state;
    std::vector<std::optional<std::string>> threadIDsBySlot;
    std::optional<CodexActionFailure> lastFailure;
    std::optional<AgentTaskPreview> threadPreview;

    static CodexClientProfileState disconnected();

    bool operator==(const CodexClientProfileState&) const = default;
};

struct ClaudeClientProfileState {
    std::optional<ClaudeStateSnapshot> state;
    std::vector<std::optional<std::string>> sessionIDsBySlot;
    std::optional<ClaudeActionFailure> lastFailure;
    std::optional<AgentTaskPreview> taskPreview;

    static ClaudeClientProfileState disconnected();

    bool operator==(const ClaudeClientProfileState&) const = default;
};

namespace client_detail {
struct Mac {
    MacClientProfileState profile;
    bool operator==(const Mac&) const = default;
};
struct Codex {
    CodexClientProfileState profile;
    bool operator==(const Codex&) const = default;
};
struct Claude {
    ClaudeClientProfileState profile;
    bool operator==(const Claude&) const = default;
};
struct Generic {
    std::optional<ClientStateSnapshot> state;
    bool operator==(const Generic&) const = default;
};
struct Local {
    bool operator==(const Local&) const = default;
};
struct Cursor {
    bool operator==(const Cursor&) const = default;
};
} // namespace client_detail

using ControllerClientDetailState =
    std::variant<client_detail::Mac, client_detail::Codex, client_detail::Claude, client_detail::Generic,
                 client_detail::Local, client_detail::Cursor>;

} // namespace velk
