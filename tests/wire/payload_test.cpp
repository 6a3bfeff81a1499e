#include "base/text.hpp"
#include "support/expectations.hpp"
#include "wire/frame_codec.hpp"

namespace velk {
namespace {

namespace kind = wire_payload;

const UUID id = *UUID::parse("00112233-4455-6677-8899-AABBCCDDEEFF");

struct PayloadCase {
    const char* type;
    /// "$ID" stands for `id`.
    const char* body;
    ControllerWirePayload payload;
    const char* feature = "";
};

std::vector<PayloadCase> everyKind() {
    const ClientID codex = ClientID::codex;
    // clang-format off
    return {
        {"hello", R"({"deviceID":"d","deviceName":"Phone","capabilities":["future","keepAwake"],
            "softwareVersion":{"version":"2.1","build":"57"},"protocolSupport":{"minimumMajor":36,"maximumMajor":37},
            "featureSupport":[{"id":"desktopPreview","minimumVersion":1,"maximumVersion":3}]})",
         kind::Hello{{"d", "Phone", {{"future"}, HelperCapability::keepAwake}, {{"2.1", "57"}}, {{36, 37}},
                      std::vector<ControllerFeatureSupport>{{ControllerFeatureID::desktopPreview, 1, 3}}}}},
        {"pairingRequest", R"({"deviceID":"d","deviceName":"Phone","code":"012345","persistentCredential":"AQID"})",
         kind::PairingRequest{{"d", "Phone", "012345", {1, 2, 3}}}},
        {"pairingResult", R"({"accepted":false,"helperID":"h","helperName":"Studio","failure":"unauthorized"})",
         kind::PairingResult{{false, "h", "Studio", ControllerActionFailure::unauthorized}}},
        {"clientCatalogRequest", nullptr, kind::ClientCatalogRequest{}},
        {"clientCatalog", R"([{"id":"codex","displayName":"N","subtitle":"S","symbol":"y","surfaceStyle":"agent",
            "capabilities":[],"behaviors":[],"integrationKind":"native","versionPolicy":{"exactVersions":[]},
            "defaultAssignments":{},"settings":[],"techniques":[],"presentationMetadata":{},"adapterVersion":"3",
            "testedConfiguration":{"desktopVersion":"1","hostBuild":"2","testedAt":"2026-01-02"}}])",
         kind::ClientCatalog{{{.id = codex, .displayName = "N", .subtitle = "S", .symbol = "y",
                               .adapterVersion = "3", .testedConfiguration = {{"1", {}, {}, "2", "2026-01-02"}}}}}},
        {"clientConfiguration",
         R"({"version":8,"orderedClients":["mac","codex"],"enabledClients":["codex"],"revision":18446744073709551615})",
         kind::ClientConfiguration{{8, {ClientID::mac, codex}, {codex}, UINT64_MAX}}},
        {"clientRefresh", R"("codex")", kind::ClientRefresh{codex}},
        {"clientState", R"({"clientID":"codex","servicePhase":"ready","detail":"ok","runtimeVersion":"1",
            "resources":[{"id":"r","title":"T","subtitle":"S","updatedAt":1500,"phase":"completedUnread",
                          "source":"cli","iconToken":"i","metadata":{"task.recentIndex":"0"}}],
            "selectedResourceID":"r","mappingRevision":4,"sequence":5,
            "behaviorStates":{"b":{"behaviorID":"b","isAvailable":true,"isActive":false,"value":0.5,
                "displayValue":"50%","options":[{"id":"o","title":"O","isAvailable":true}],
                "selectedOptionID":"o","range":[0,1]}}})",
         kind::ClientState{{codex, ClientServicePhase::ready, "ok", "1",
             {{"r", "T", "S", {1.5}, ClientResourcePhase::completedUnread, "cli", "i", {{"task.recentIndex", "0"}}}},
             "r", 4, {{"b", {"b", true, false, 0.5, "50%", {{"o", "O"}}, "o", ClosedRange{0, 1}}}}, 5}}},
        {"clientAction", R"({"clientID":"codex","behaviorID":"b","targetID":"r","expectedMappingRevision":4,
            "interaction":{"type":"dial","delta":-2},"value":[null,true]})",
         kind::ClientAction{{codex, "b", "r", 4, {ClientInteractionType::dial, -2}, "[null,true]"_json}}},
        {"clientActionResult", R"({"requestID":"$ID","clientID":"codex","success":false,"detail":"No",
            "failure":"targetNotFound","taskPreview":{"taskID":"t","title":"T","latestAssistantMessage":"Hi",
            "blocks":[{"id":"markdown-0","kind":"markdown","markdown":"Hi"}],"turnStartedAt":2000}})",
         kind::ClientActionResult{{id, codex, false, "No", ClientActionFailure::targetNotFound, {},
             AgentTaskPreview{.taskID = "t", .title = "T", .latestAssistantMessage = "Hi", .turnStartedAt = Date{2}}}}},
        {"clientAssetRequest", R"({"clientID":"codex","token":"t"})", kind::ClientAssetRequest{{codex, "t"}}},
        {"clientAsset", R"({"clientID":"codex","token":"t","mediaType":"image/png","data":""})",
         kind::ClientAsset{{codex, "t", "image/png", {}}}},
        {"clientRealtime", R"({"clientID":"codex","behaviorID":"b","interaction":{"type":"joystickMove","x":1,"y":-0.5}})",
         kind::ClientRealtime{{codex, "b", {}, {}, {ClientInteractionType::joystickMove, {}, 1, -0.5}}}},
        {"hostInteractionState", R"({"readiness":"displayOff","sequence":7})",
         kind::HostInteractionState{{HostInteractionReadiness::displayOff, 7}}},
        {"controllerBusy", R"({"resource":"pointer","ownerName":"Phone"})",
         kind::ControllerBusy{{ControllerInteractionResource::pointer, "Phone"}}},
        {"dictationState", R"({"provider":"localWhisper","phase":"idle","detail":"Local Whisper ready",
            "model":{"id":"large-v3-turbo-q5_0","displayName":"Whisper Large v3 Turbo Q5",
                     "fileName":"ggml-large-v3-turbo-q5_0.bin","sizeBytes":574041195,"isInstalled":false,"detail":""},
            "inputDevices":[],"selectedInputDeviceID":"system-default","providers":[],"modelCatalog":[]})",
         kind::DictationState{TranscriptionStateSnapshot::localWhisperDefault()}},
        {"dictationAction", R"({"start":{"for":"codex"}})", kind::DictationAction{dictation_action::Start{codex}}},
        {"dictationActionResult", R"({"requestID":"$ID","success":false,"failure":"secureField","pendingTranscriptAvailable":true})",
         kind::DictationActionResult{{id, false, {}, DictationActionFailure::secureField, true}}},
        {"notificationSubscription", R"({"deviceID":"d","apnsToken":"/w==","environment":"production",
            "preferences":{"version":1,"isEnabled":false,"enabledKinds":["completion","attention","failure"],
                           "soundEnabled":false,"tapDestination":"taskPreview","disabledHostIDs":[]}})",
         kind::NotificationSubscription{{"d", Bytes{0xFF}, APNsEnvironment::production}}},
        {"remoteConfiguration", R"({"hostID":"h","enabled":true,"relayURL":"https://relay.test/a","protocolVersion":1})",
         kind::RemoteConfiguration{{"h", true, "https://relay.test/a", 1}}, "remoteFaroam"},
        {"desktopPreviewSessionRequest", R"({"supportedCodecs":["h264","jpeg"],"maximumLongEdge":800,"maximumFramesPerSecond":30})",
         kind::DesktopPreviewSessionRequest{{{DesktopPreviewCodec::h264, DesktopPreviewCodec::jpeg}, 800, 30}}, "desktopPreview"},
        {"desktopPreviewSessionGrant", R"({"sessionID":"$ID","oneUseToken":"AQ==","expiresAt":15000,"codec":"h264",
            "mediaProtocolVersion":2,"maximumLongEdge":800,"maximumFramesPerSecond":30})",
         kind::DesktopPreviewSessionGrant{{id, {1}, {15}, DesktopPreviewCodec::h264, 2, 800, 30}}, "desktopPreview"},
        {"desktopPreviewSessionFailure", R"({"reason":"captureFailed","recoveryMessage":"Retry"})",
         kind::DesktopPreviewSessionFailure{{DesktopPreviewFailureReason::captureFailed, "Retry"}}, "desktopPreview"},
        {"remoteInputSession", R"({"sessionID":"$ID","surface":"keyboard","phase":"end"})",
         kind::RemoteInputSession{{id, RemoteInputSurface::keyboard, RemoteInputSessionPhase::end}}, "remoteInput"},
        {"remoteInputSessionStatus", R"({"sessionID":"$ID","surface":"trackpad","state":"blocked","failure":"controllerBusy"})",
         kind::RemoteInputSessionStatus{{id, RemoteInputSurface::trackpad, RemoteInputSessionState::blocked,
                                         RemoteInputFailure::controllerBusy}}, "remoteInput"},
        {"remoteInputGesture", R"({"sessionID":"$ID","gestureID":"$ID","kind":"drag","phase":"changed",
            "translationX":1.5,"translationY":-2,"velocity":3})",
         kind::RemoteInputGesture{{id, id, RemoteInputGestureKind::drag, RemoteInputGesturePhase::changed, 1.5, -2, 3}}, "remoteInput"},
        {"remoteInputCommand", R"({"sessionID":"$ID","action":{"key":{"_0":"returnKey",
            "modifiers":{"command":true,"control":false,"option":false,"shift":false}}}})",
         kind::RemoteInputCommand{{id, remote_input_action::Key{RemoteKeyboardKey::returnKey, {.command = true}}}}, "remoteInput"},
        {"ping", R"("$ID")", kind::Ping{id}},
        {"pong", R"("$ID")", kind::Pong{id}},
        {"fromTheFuture", nullptr, kind::Unknown{"fromTheFuture"}},
    };
    // clang-format on
}

TEST(Payload, EveryKindHasItsJsonFormAndFeature) {
    std::set<std::size_t> covered;
    for (const auto& [type, body, payload, feature] : everyKind()) {
        SCOPED_TRACE(type);
        Json::Object json{{"type", type}};
        if (body)
            json["body"] = Json::parse(text::replacing(body, "$ID", id.string()));
        test::expectJsonForm(payload, Json(json).dump(), ControllerFrameCodec::jsonOptions);
        EXPECT_EQ(requiredFeature(payload).value_or(ControllerFeatureID{}).rawValue, feature);
        covered.insert(payload.index());
    }
    EXPECT_EQ(covered.size(), std::variant_size_v<ControllerWirePayload>);
}

TEST(Payload, ToleratesWhatNewerAndOlderPeersSend) {
    const std::pair<const char*, ControllerWirePayload> cases[]{
        {R"({"type":"Hello","body":3})", kind::Unknown{"Hello"}},
        {R"({"type":"unknown"})", kind::Unknown{"unknown"}},
        {R"({"type":"clientCatalogRequest","body":[1]})", kind::ClientCatalogRequest{}},
        {R"({"type":"desktopPreviewSessionGrant","body":{"oneUseToken":"","expiresAt":0,"codec":null,
             "sessionID":"00112233-4455-6677-8899-aabbccddeeff"}})",
         kind::DesktopPreviewSessionGrant{{id, {}, {}, DesktopPreviewCodec::jpeg, 1, 1280, 1}}},
    };
    for (const auto& [json, payload] : cases)
        EXPECT_TRUE(tryDecodeJson<ControllerWirePayload>(json, ControllerFrameCodec::jsonOptions) == payload)
            << json;
}

TEST(Payload, RejectsAKnownKindWithAnotherShape) {
    for (
        const char* json : {
            R"({"body":{}})",
            R"({"type":"hello"})",
            R"({"type":"ping","body":"1234"})",
            R"({"type":"hostInteractionState","body":{"readiness":"asleep","sequence":1}})",
            R"({"type":"dictationAction","body":{"stop":{},"cancel":{}}})",
            R"({"type":"remoteConfiguration","body":{"hostID":"h","enabled":true,"relayURL":"","protocolVersion":1}})",
        })
        EXPECT_FALSE(tryDecodeJson<ControllerWirePayload>(json).has_value()) << json;
}

} // namespace
} // namespace velk
