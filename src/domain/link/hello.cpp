#include "domain/link/hello.hpp"

namespace velk {

const HelperCapability HelperCapability::applicationCatalog{"applicationCatalog"};
const HelperCapability HelperCapability::launchApplication{"launchApplication"};
const HelperCapability HelperCapability::focusApplication{"focusApplication"};
const HelperCapability HelperCapability::systemVolume{"systemVolume"};
const HelperCapability HelperCapability::systemMute{"systemMute"};
const HelperCapability HelperCapability::appIcons{"appIcons"};
const HelperCapability HelperCapability::peerToPeer{"peerToPeer"};
const HelperCapability HelperCapability::codexAppServer{"codexAppServer"};
const HelperCapability HelperCapability::codexThreads{"codexThreads"};
const HelperCapability HelperCapability::codexThreadOpen{"codexThreadOpen"};
const HelperCapability HelperCapability::claudeDesktop{"claudeDesktop"};
const HelperCapability HelperCapability::claudeSessions{"claudeSessions"};
const HelperCapability HelperCapability::claudeSessionOpen{"claudeSessionOpen"};
const HelperCapability HelperCapability::localTranscription{"localTranscription"};
const HelperCapability HelperCapability::codexRealtimeVoice{"codexRealtimeVoice"};
const HelperCapability HelperCapability::codexFastMode{"codexFastMode"};
const HelperCapability HelperCapability::keepAwake{"keepAwake"};
const HelperCapability HelperCapability::backgroundTaskNotifications{"backgroundTaskNotifications"};

std::vector<HelperCapability> HelperCapability::allCases() {
    return {applicationCatalog, launchApplication,  focusApplication,
            systemVolume,       systemMute,         appIcons,
            peerToPeer,         codexAppServer,     codexThreads,
            codexThreadOpen,    claudeDesktop,      claudeSessions,
            claudeSessionOpen,  localTranscription, codexRealtimeVoice,
            codexFastMode,      keepAwake,          backgroundTaskNotifications};
}

std::set<HelperCapability> HelperCapability::all() {
    const auto cases = allCases();
    return {cases.begin(), cases.end()};
}

} // namespace velk
