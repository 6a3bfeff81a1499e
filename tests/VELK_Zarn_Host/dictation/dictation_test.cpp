#include "VELK_Zarn_Host/dictation/audio_conversion.hpp"
#include "VELK_Zarn_Host/dictation/dictation_route.hpp"
#include "VELK_Zarn_Host/dictation/dictation_service.hpp"
#include "VELK_Zarn_Host/dictation/local_transcription_service.hpp"
#include "VELK_Zarn_Host/dictation/mac_focused_text_controller.hpp"
#include "VELK_Zarn_Host/server/server_fixture.hpp"
#include "platform/linux/no_speech_recognizer.hpp"
#include "platform/qt/http/qt_bounded_http_client.hpp"
#include "support/desktop/fake_desktop.hpp"
#include "support/dictation/whisper_stand_in.hpp"
#include "support/expectations.hpp"
#include "support/test_context.hpp"

#include <fmt/core.h>
#include <gmock/gmock.h>

#include <csignal>
#include <random>

namespace velk {
namespace {

using namespace dictation_action;
using Failure = DictationActionFailure;
using Phase = TranscriptionPhase;
using testing::ElementsAre;

struct FakeMicrophone final : Microphone {
    struct Open final : MicrophoneRecording {
        std::shared_ptr<int> token;
        SpeechAudio takeAudio() override { return {std::vector<std::int16_t>(*token, 257)}; }
    };

    std::vector<AudioInput> devices{{"built-in", "Built-in", true}, {"usb", "Headset"}};
    Signal<> changed;
    std::shared_ptr<int> sampleCount = std::make_shared<int>(16'000);

    bool reachable = true;

    bool isOpen() const { return sampleCount.use_count() > 1; }
    bool isReachable() const override { return reachable; }
    bool isPermitted() const override { return reachable; }
    std::vector<AudioInput> inputs() const override { return devices; }
    const Signal<>& onChange() const override { return changed; }
    Task<std::unique_ptr<MicrophoneRecording>> record(std::optional<std::string>) override {
        auto recording = std::make_unique<Open>();
        recording->token = sampleCount;
        co_return std::move(recording);
    }
};

/// A client whose composer notes what reaches it.
struct Notes final : DictationTarget {
    struct Composer final : FrozenDictationTarget {
        Notes& notes;
        explicit Composer(Notes& notes) : notes(notes) {}

        Task<> prepare(std::string text, UUID) override { co_return notes.log.push_back("prepare " + text); }
        Task<> deliver(std::string, UUID) override {
            if (notes.refusesDelivery)
                throw DictationActionError(Failure::submissionUnverified);
            co_return notes.log.push_back("deliver");
        }
        bool isSubmittedBy(const std::optional<std::string>& target) const override {
            return target == "note-1";
        }
    };

    std::vector<std::string> log;
    bool refusesDelivery = false;

    Task<std::unique_ptr<FrozenDictationTarget>> freezeDictationTarget(UUID) override {
        co_return std::make_unique<Composer>(*this);
    }
};

struct MockCodex final : CodexDictationControlling {
    MOCK_METHOD(Task<std::string>, startDictation, (UUID));
    MOCK_METHOD(Task<std::string>, stopDictation, (UUID));
    MOCK_METHOD(Task<std::string>, startIPhoneDictation, (UUID));
    MOCK_METHOD(Task<std::string>, finishIPhoneDictation, (Bytes, std::string, UUID));
    MOCK_METHOD(Task<std::string>, cancelDictation, (UUID));
    MOCK_METHOD(Task<std::string>, sendPendingDictation, (UUID));
    MOCK_METHOD(bool, dictationTargetMatchesCurrent, (const std::optional<std::string>&));
};

const ClientID notesID{"org.notes"};

struct Dictation : testing::Test {
    test::TestContext<> context;
    test::ManualLoop& loop = context.loop;
    test::FakeDesktop desktop{loop};
    test::WhisperStandIn whisper{context.root / "whisper"};
    FakeMicrophone microphone;
    NoSpeechRecognizer recognizer;
    QtStreamingHTTPClient http;
    LocalTranscriptionService engine{context, microphone, recognizer, http};
    Notes notes;
    MacFocusedTextController mac{desktop, context.observability};
    MockCodex codex;
    DictationService service{context, engine, codex, [this](const ClientID& client) -> DictationTarget* {
                                 if (client == ClientID::mac)
                                     return &mac;
                                 return client == notesID ? &notes : nullptr;
                             }};
    std::vector<DictationActionResult> results;
    Subscription listening =
        service.onResult().subscribe([this](const auto& result) { results.push_back(result); });

    Dictation() {
        for (const auto& [key, value] : whisper.defaults())
            context.defaults.setValue(key, value);
        engine.refreshReadiness();
    }

    void TearDown() override {
        EXPECT_FALSE(microphone.isOpen());
        EXPECT_TRUE(is_empty(context.paths.temporary)) << "audio was left on disk";
    }

    DictationActionResult perform(DictationAction action) {
        results.clear();
        service.perform(std::move(action), UUID::random());
        EXPECT_TRUE(
            loop.waitUntil([&] { return !results.empty() || engine.state().phase != Phase::processing; }));
        EXPECT_TRUE(loop.runUntil([&] { return !results.empty(); }));
        return results.at(0);
    }
};

TEST_F(Dictation, AFailedDeliveryKeepsTheTranscriptAndNeverPastesTwice) {
    EXPECT_EQ(perform(Start{notesID}).detail, "Listening on Built-in");
    EXPECT_EQ(perform(Start{ClientID::mac}).detail, "A dictation is already in progress");
    EXPECT_TRUE(microphone.isOpen());
    EXPECT_EQ(perform(Stop{}).pendingTranscriptAvailable, true);
    EXPECT_FALSE(perform(FinishFromController{whisper.tone("wav"), "wav"}).success);

    notes.refusesDelivery = true;
    EXPECT_EQ(perform(SendPending{}).failure, Failure::submissionUnverified);
    perform(SelectModel{"base"});
    EXPECT_EQ(engine.state().pendingText, "Hello from dictation.");
    notes.refusesDelivery = false;
    EXPECT_EQ(perform(SendPending{}).pendingTranscriptAvailable, false);
    EXPECT_EQ(perform(SendPending{}).failure, Failure::noPendingTranscript);
    EXPECT_THAT(notes.log, ElementsAre("prepare Hello from dictation.", "deliver"));
}

TEST_F(Dictation, SubmittingTheComposerByHandEndsOnlyItsOwnDictation) {
    perform(StartFromController{notesID});
    EXPECT_FALSE(service.releaseFrozenTarget(notesID, "note-1")) << "nothing has been pasted yet";
    perform(FinishFromController{whisper.tone("m4a"), "m4a"});
    EXPECT_FALSE(service.releaseFrozenTarget(notesID, "note-2"));
    EXPECT_TRUE(service.releaseFrozenTarget(notesID, "note-1"));
    EXPECT_EQ(engine.state().phase, Phase::idle);
}

TEST_F(Dictation, CodexAndAnotherClientNeverShareARecording) {
    const auto dictateAsCodexDoes = [&] {
        engine.beginControllerDictation();
        TaskScope scope(loop);
        scope.spawn([](TranscriptionEngine& engine, Bytes tone) -> Task<> {
            co_await engine.transcribeControllerAudio(std::move(tone), "wav");
        }(engine, whisper.tone("wav")));
        EXPECT_TRUE(loop.waitUntil([&] { return scope.isEmpty(); }));
    };
    const auto succeed = [](UUID) -> Task<std::string> { co_return ""; };

    perform(Start{notesID});
    perform(Stop{});
    dictateAsCodexDoes();
    EXPECT_EQ(perform(SendPending{}).failure, Failure::noPendingTranscript);
    EXPECT_THAT(notes.log, ElementsAre("prepare Hello from dictation."));

    EXPECT_CALL(codex, startIPhoneDictation).WillOnce(succeed);
    EXPECT_CALL(codex, cancelDictation).WillOnce(succeed);
    perform(StartFromController{ClientID::codex});
    EXPECT_TRUE(perform(StartFromController{notesID}).success);
}

TEST_F(Dictation, EachWayToFailHasItsOwnSentence) {
    const Bytes tone = whisper.tone("wav");
    const std::tuple<FinishFromController, const char*, const char*> cases[] = {
        {{tone, "../x"}, "", "The uploaded audio is not valid"},
        {{{}, "wav"}, "", "The uploaded audio is not valid"},
        {{toBytes("ffconcat version 1.0\nfile " + whisper.toneFile("wav").native() + "\n"), "m4a"},
         "",
         "The audio could not be converted: "},
        {{Bytes(tone.begin(), tone.begin() + 4078), "wav"}, "", "The recording was too short"},
        {{tone, "wav"}, "echo ' [BLANK_AUDIO]'", "No speech was recognised"},
        {{tone, "wav"}, "exit 9", "Transcription failed: whisper-cli ended with status 9"},
    };
    for (const auto& [upload, behaviour, sentence] : cases) {
        whisper.behave(behaviour);
        ASSERT_TRUE(perform(StartFromController{notesID}).success);
        EXPECT_THAT(perform(upload).detail.value(), testing::StartsWith(sentence));
        EXPECT_EQ(engine.state().phase, Phase::failed);
    }
    EXPECT_EQ(perform(Start{ClientID{"org.other"}}).failure, Failure::clientUnsupported);
    perform(SelectEngine{TranscriptionProviderID::appleSpeech});
    EXPECT_EQ(perform(Start{notesID}).detail, "macOS speech recognition is unavailable for this language");
    EXPECT_TRUE(notes.log.empty());
}

TEST_F(Dictation, AModelThatTheCatalogDoesNotKnowChangesNothingAndIsNamedAsItCame) {
    ASSERT_EQ(perform(SelectModel{"large-v3-turbo-q5_0"}).detail, "Model: Large v3 Turbo");
    const std::pair<DictationAction, std::string> cases[] = {
        {SelectModel{"../../etc"}, "Model: ../../etc"},
        {DownloadModel{"nonesuch"}, "Downloading nonesuch"},
        {RemoveModel{"nonesuch"}, "Removed nonesuch"},
        {SelectModel{std::string(256, '/')}, "Model: " + std::string(256, '/')},
        {DownloadModel{std::string(257, '/')}, "Downloading " + std::string(256, '/') + "…"},
        {RemoveModel{std::string(21'000'000, '/')}, "Removed " + std::string(256, '/') + "…"},
    };
    for (const auto& [action, detail] : cases) {
        const auto result = perform(action);
        EXPECT_TRUE(result.success) << detail;
        EXPECT_EQ(result.detail, detail);
    }
    EXPECT_EQ(context.defaults.get<std::string>("transcription.localWhisper.selectedModelID"),
              "large-v3-turbo-q5_0");
    EXPECT_FALSE(engine.state().modelDownload);
}

TEST_F(Dictation, OnlyADownloadedModelCountsAsInstalledSoThatRemoveAlwaysRemoves) {
    const Path shared = context.paths.home /
                        ".cache/huggingface/hub/models--ggerganov--whisper.cpp/snapshots/1a2b/ggml-base.bin";
    const Path downloaded = context.paths.home / ".cache/whisper.cpp/ggml-base.bin";
    const auto installed = [this] {
        const TranscriptionStateSnapshot& state = engine.state();
        EXPECT_EQ(state.detail, "Local Whisper ready") << "wherever it is, the model is used";
        EXPECT_EQ(state.model.isInstalled, state.modelCatalog.at(0).isInstalled);
        return state.model.isInstalled;
    };
    // The configured path, then the shared cache: used, but not the host's to remove.
    EXPECT_FALSE(installed());
    context.defaults.remove("transcription.localWhisper.modelPath");
    writeFileAtomically(shared, "model");
    engine.refreshReadiness();
    EXPECT_FALSE(installed());

    writeFileAtomically(downloaded, "model");
    engine.refreshReadiness();
    EXPECT_TRUE(installed());
    EXPECT_TRUE(perform(RemoveModel{"base"}).success);
    EXPECT_FALSE(exists(downloaded));
    EXPECT_FALSE(installed());
    EXPECT_TRUE(exists(shared));

    // Deleted by another program since the page was last told: it must not go on offering Remove.
    writeFileAtomically(downloaded, "model");
    engine.refreshReadiness();
    std::filesystem::remove(downloaded);
    EXPECT_FALSE(perform(RemoveModel{"base"}).success);
    EXPECT_FALSE(installed());
}

TEST_F(Dictation, CancellingEndsARunningTranscription) {
    const Path started = context.root / "started";
    whisper.behave("echo $$ >" + started.native() + ".new; mv " + started.native() + ".new " +
                   started.native() + "; exec sleep 600");
    perform(Start{notesID});
    service.perform(Stop{}, UUID::random());
    ASSERT_TRUE(loop.waitUntil([&] { return exists(started); }));

    EXPECT_FALSE(perform(Cancel{}).success) << "the stop is answered first";
    EXPECT_TRUE(results.at(1).success);
    EXPECT_EQ(engine.state().detail, "Dictation cancelled");
    EXPECT_TRUE(loop.waitUntil([&] { return ::kill(std::stoi(readFile(started)), 0) != 0; }));
    EXPECT_TRUE(notes.log.empty());
}

TEST_F(Dictation, TheTranscriptIsTakenOnceTheToolEndsAndWhatItLeftRunningIsEnded) {
    const Path left = context.root / "left";
    whisper.behave("(sleep 600 & echo $! >" + left.native() + ".new; mv " + left.native() + ".new " +
                   left.native() + "); echo Hello from the tool.");
    perform(Start{notesID});
    EXPECT_TRUE(perform(Stop{}).pendingTranscriptAvailable);
    EXPECT_EQ(engine.state().pendingText, "Hello from the tool.");
    ASSERT_TRUE(exists(left));
    EXPECT_TRUE(loop.waitUntil([&] { return ::kill(std::stoi(readFile(left)), 0) != 0; }));
}

TEST_F(Dictation, ASoundServerThatIsGoneIsNotARefusedPermission) {
    microphone.reachable = false;
    const DictationActionResult result = perform(Start{notesID});
    EXPECT_EQ(result.failure, Failure::unavailable);
    EXPECT_EQ(result.detail, "The sound server cannot be reached");
    EXPECT_FALSE(microphone.isOpen());
}

TEST_F(Dictation, AnotherHostsStartRemovesOnlyTheRecordingsThatNoRunningHostUses) {
    const Path started = context.root / "started";
    whisper.behave("printf %s \"$4\" >" + started.native() + ".new; mv " + started.native() + ".new " +
                   started.native() + "; exec sleep 600");
    perform(Start{notesID});
    service.perform(Stop{}, UUID::random());
    ASSERT_TRUE(loop.waitUntil([&] { return exists(started); }));
    const Path inUse = Path(readFile(started)).parent_path();
    const Path leftByAKilledHost = context.paths.temporary / "velk-zarn-dictation-k1ll3d";
    writeFileAtomically(leftByAKilledHost / "speech.wav", "RIFF");

    // A copy of the host under another identifier shares the folder but not the single-instance lock.
    const LocalWhisperProvider other(context);
    loop.drain();
    EXPECT_TRUE(exists(inUse / "speech.wav"));
    EXPECT_FALSE(exists(leftByAKilledHost));

    EXPECT_FALSE(perform(Cancel{}).success) << "the stop is answered first";
}

TEST_F(Dictation, AnUnpluggedMicrophoneIsNotQuietlyReplaced) {
    EXPECT_EQ(perform(SelectInput{"usb"}).detail, "Microphone: Headset");
    microphone.devices.pop_back();
    microphone.changed.emit();
    EXPECT_EQ(engine.state().inputDevices.back(),
              (TranscriptionInputDeviceDescriptor{"usb", "Headset", false, false}));
    EXPECT_EQ(perform(Start{notesID}).detail, "The selected microphone is unavailable");
}

TEST_F(Dictation, TheMacsFieldIsCheckedAgainWhenTheTextIsReady) {
    const ProcessID editor = desktop.workspace.startInFront("org.editor");
    test::MemoryElement& field =
        desktop.accessibility.application(editor).addWindow({}).addTextArea().focus();
    perform(Start{ClientID::mac});

    field.set("AXSubrole", "AXSecureTextField");
    EXPECT_EQ(perform(Stop{}).failure, Failure::secureField);
    field.unset("AXSubrole");
    desktop.workspace.startInFront("org.chat");
    EXPECT_EQ(perform(SendPending{}).failure, Failure::targetChanged);
    EXPECT_TRUE(desktop.input.keys.empty());

    desktop.workspace.frontmost = editor;
    EXPECT_EQ(perform(SendPending{}).failure, Failure::insertionUnverified);
    field.set("AXValue", "Hello from\ndictation.");
    EXPECT_EQ(perform(SendPending{}).detail, "Transcript inserted");
    EXPECT_EQ(desktop.input.keys.size(), 1U);
}

TEST_F(Dictation, UploadsOfEachFormatKeepTheirLengthAndPitch) {
    for (const char* format : {"m4a", "wav", "caf"}) {
        const SpeechAudio audio = decodeSpeech(whisper.tone(format));
        EXPECT_NEAR(toSeconds(audio.duration()), 1, 0.05) << format;
        int risingCrossings = 0;
        for (std::size_t index = 4000; index < 12'000; ++index)
            risingCrossings += audio.samples.at(index) < 0 && audio.samples.at(index + 1) >= 0;
        EXPECT_NEAR(risingCrossings, 220, 1) << format;
    }
}

TEST_F(Dictation, AnUploadClaimingASampleRateNoRecordingHasIsRefusedBeforeItIsResampled) {
    const auto wav = [](std::uint32_t rate) {
        std::string file = wavHeader(1000);
        for (const std::size_t at : {24u, 28u}) {
            const std::uint32_t value = at == 24 ? rate : rate * 2;
            for (std::size_t byte = 0; byte < 4; ++byte)
                file[at + byte] = static_cast<char>(value >> (8 * byte));
        }
        return toBytes(file + std::string(2000, '\x01'));
    };
    EXPECT_EQ(decodeSpeech(wav(384'000)).samples.size(), 42u);
    for (const std::uint32_t rate : {384'001u, 400'000'009u}) {
        const auto error = test::thrownBy<LocalTranscriptionError>([&] { decodeSpeech(wav(rate)); });
        ASSERT_TRUE(error) << rate;
        EXPECT_EQ(error->what(), fmt::format("The audio could not be converted: its sample rate of {} Hz is "
                                             "not supported",
                                             rate));
    }
}

/// The same service, driven by controllers through the host.
struct DictationRequests : Dictation {
    DictationRequests() {
        notesClient->offer = {
            .id = notesID, .displayName = "Notes", .behaviors = {{.id = "composer.submit"}}};
        server.emplace(context, HostServer::Platform{network, keychain, console, desktop.input,
                                                     [] { return HostPermissions(); }, "Desk"});
        route.emplace(server->routing(), service, engine);
        server->routing().clients.add(notesClient);
        server->start({.dictation = &*route});
        loop.drain();
    }
    ~DictationRequests() override { server->stop(); }

    std::unique_ptr<test::TestController> connect(const std::string& id) {
        server->generatePairingCode();
        auto near = std::make_unique<test::PipeEnd>(loop, "pair");
        auto far = std::make_unique<test::PipeEnd>(loop, "pair");
        near->peer = far.get();
        far->peer = near.get();
        network.accept(std::move(far));
        auto controller = std::make_unique<test::TestController>(loop, std::move(near));
        EXPECT_TRUE(controller->pair({.id = id, .name = id}, server->pairing().code()).accepted);
        return controller;
    }
    const std::string* leaseHolder() const {
        const auto* holder = server->routing().leases.holder(ControllerInteractionResource::dictation);
        return holder ? &holder->id : nullptr;
    }
    /// Answered with the controller's own recording, transcribed and pasted into the composer.
    void dictate(test::TestController& controller) {
        EXPECT_TRUE(controller.perform(StartFromController{notesID}).success);
        results.clear();
        controller.send(wire_payload::DictationAction{FinishFromController{whisper.tone("m4a"), "m4a"}});
        // Whisper takes real time.
        EXPECT_TRUE(loop.waitUntil([&] { return !results.empty(); }));
        EXPECT_TRUE(controller.await<wire_payload::DictationActionResult>().success);
    }

    test::MemoryNetwork network;
    test::MemoryKeychain keychain;
    test::FakeConsole console;
    std::shared_ptr<test::FakeClient> notesClient = std::make_shared<test::FakeClient>(loop);
    std::optional<HostServer> server;
    std::optional<DictationRoute> route;
};

TEST_F(DictationRequests, SubmittingTheComposerEndsOnlyTheSubmittersOwnLease) {
    const auto anna = connect("anna");
    const auto ben = connect("ben");
    dictate(*anna);
    ASSERT_NE(leaseHolder(), nullptr);
    const velk::ClientAction submit{
        .clientID = notesID, .behaviorID = "composer.submit", .targetID = "note-1"};
    EXPECT_TRUE(ben->perform(submit).success);
    EXPECT_EQ(engine.state().phase, Phase::idle) << "the pasted text has gone, whoever sent it";
    ASSERT_NE(leaseHolder(), nullptr);
    EXPECT_EQ(*leaseHolder(), "anna");
    EXPECT_EQ(ben->perform(StartFromController{notesID}).failure, Failure::controllerBusy);

    EXPECT_TRUE(anna->perform(Cancel{}).success);
    dictate(*ben);
    EXPECT_TRUE(ben->perform(submit).success);
    EXPECT_EQ(leaseHolder(), nullptr);
}

TEST_F(DictationRequests, SubmittingTheComposerWhileItsSenderStartsAgainKeepsTheNewLease) {
    const auto anna = connect("anna");
    const auto ben = connect("ben");
    const auto cara = connect("cara");
    dictate(*anna);
    const UUID started = anna->send(wire_payload::DictationAction{StartFromController{notesID}});
    const UUID submitted = anna->send(wire_payload::ClientAction{
        {.clientID = notesID, .behaviorID = "composer.submit", .targetID = "note-1"}});
    const UUID refused = ben->send(wire_payload::DictationAction{StartFromController{notesID}});
    EXPECT_TRUE(anna->await<wire_payload::DictationActionResult>(
                        [&](const auto& result) { return result.requestID == started; })
                    .success);
    EXPECT_TRUE(anna->awaitResult(submitted).success);
    EXPECT_FALSE(ben->await<wire_payload::DictationActionResult>(
                        [&](const auto& result) { return result.requestID == refused; })
                     .success);
    EXPECT_EQ(engine.state().phase, Phase::recording);
    ASSERT_NE(leaseHolder(), nullptr) << "a recording without a holder is anybody's";
    EXPECT_EQ(*leaseHolder(), "anna");
    EXPECT_EQ(cara->perform(Stop{}).detail, "anna is using dictation");
    EXPECT_TRUE(anna->perform(Cancel{}).success);
    EXPECT_EQ(leaseHolder(), nullptr);
}

TEST_F(DictationRequests, AFailedStartGivesBackOnlyTheLeaseThatItTook) {
    const auto anna = connect("anna");
    EXPECT_FALSE(anna->perform(Start{ClientID{"org.nobody"}}).success);
    EXPECT_EQ(leaseHolder(), nullptr);
    EXPECT_TRUE(anna->perform(StartFromController{notesID}).success);
    EXPECT_FALSE(anna->perform(Start{ClientID::mac}).success);
    ASSERT_NE(leaseHolder(), nullptr);
    EXPECT_EQ(*leaseHolder(), "anna");
    EXPECT_TRUE(anna->perform(Cancel{}).success);
    EXPECT_EQ(leaseHolder(), nullptr);
}

TEST_F(DictationRequests, AStartSentBeforeTheEndOfTheLastDictationKeepsTheLease) {
    const auto anna = connect("anna");
    const auto ben = connect("ben");
    for (const bool isSent : {false, true}) {
        if (isSent)
            dictate(*anna);
        else
            EXPECT_TRUE(anna->perform(StartFromController{notesID}).success);
        const UUID ended = anna->send(wire_payload::DictationAction{isSent ? DictationAction(SendPending{})
                                                                           : DictationAction(Cancel{})});
        const UUID started = anna->send(wire_payload::DictationAction{StartFromController{notesID}});
        EXPECT_TRUE(anna->await<wire_payload::DictationActionResult>(
                            [&](const auto& result) { return result.requestID == ended; })
                        .success);
        EXPECT_TRUE(anna->await<wire_payload::DictationActionResult>(
                            [&](const auto& result) { return result.requestID == started; })
                        .success);
        ASSERT_NE(leaseHolder(), nullptr);
        EXPECT_EQ(*leaseHolder(), "anna");
        EXPECT_EQ(ben->perform(Cancel{}).failure, Failure::controllerBusy);
        EXPECT_TRUE(anna->perform(Cancel{}).success);
        EXPECT_EQ(leaseHolder(), nullptr);
    }
}

TEST_F(DictationRequests, AFailedStartSentBeforeTheEndOfTheLastDictationEndsTheLease) {
    const auto anna = connect("anna");
    // After a dictation that was cancelled, or after a start that failed itself.
    for (const bool isCancelled : {true, false}) {
        if (isCancelled)
            EXPECT_TRUE(anna->perform(StartFromController{notesID}).success);
        const UUID ended = anna->send(wire_payload::DictationAction{
            isCancelled ? DictationAction(Cancel{}) : DictationAction(Start{ClientID{"org.nobody"}})});
        const UUID started = anna->send(wire_payload::DictationAction{Start{ClientID{"org.nobody"}}});
        EXPECT_EQ(anna->await<wire_payload::DictationActionResult>(
                          [&](const auto& result) { return result.requestID == ended; })
                      .success,
                  isCancelled);
        EXPECT_FALSE(anna->await<wire_payload::DictationActionResult>(
                             [&](const auto& result) { return result.requestID == started; })
                         .success);
        EXPECT_EQ(leaseHolder(), nullptr) << (isCancelled ? "after a cancel" : "after a failed start");
    }
}

TEST_F(DictationRequests, AStartThatFailsAfterACancelSentBeforeItGivesTheLeaseBack) {
    const auto anna = connect("anna");
    const auto ben = connect("ben");
    EXPECT_TRUE(anna->perform(StartFromController{notesID}).success);
    const UUID ended = anna->send(wire_payload::DictationAction{Cancel{}});
    const UUID started = anna->send(wire_payload::DictationAction{Start{ClientID{"org.nobody"}}});
    EXPECT_TRUE(anna->await<wire_payload::DictationActionResult>(
                        [&](const auto& result) { return result.requestID == ended; })
                    .success);
    EXPECT_FALSE(anna->await<wire_payload::DictationActionResult>(
                         [&](const auto& result) { return result.requestID == started; })
                     .success);
    EXPECT_EQ(engine.state().phase, Phase::idle);
    EXPECT_EQ(leaseHolder(), nullptr) << "nothing records under it";
    EXPECT_TRUE(ben->perform(StartFromController{notesID}).success);
    EXPECT_TRUE(ben->perform(Cancel{}).success);

    // What ends one controller's dictation is never left to another's start.
    ben->send(wire_payload::DictationAction{SendPending{}});
    const UUID recording = anna->send(wire_payload::DictationAction{StartFromController{notesID}});
    const UUID failing = anna->send(wire_payload::DictationAction{Start{ClientID{"org.nobody"}}});
    EXPECT_TRUE(anna->await<wire_payload::DictationActionResult>(
                        [&](const auto& result) { return result.requestID == recording; })
                    .success);
    EXPECT_FALSE(anna->await<wire_payload::DictationActionResult>(
                         [&](const auto& result) { return result.requestID == failing; })
                     .success);
    EXPECT_EQ(engine.state().phase, Phase::recording);
    ASSERT_NE(leaseHolder(), nullptr);
    EXPECT_EQ(*leaseHolder(), "anna");
    EXPECT_TRUE(anna->perform(Cancel{}).success);
}

TEST_F(DictationRequests, AnUploadIsRefusedWhileAnotherActionOfItsControllerIsUnderWay) {
    const auto anna = connect("anna");
    EXPECT_TRUE(anna->perform(StartFromController{notesID}).success);
    results.clear();
    const UUID first =
        anna->send(wire_payload::DictationAction{FinishFromController{whisper.tone("m4a"), "m4a"}});
    const auto second = anna->perform(FinishFromController{whisper.tone("m4a"), "m4a"});
    EXPECT_EQ(second.failure, Failure::controllerBusy);
    EXPECT_EQ(second.detail, "An earlier dictation request is still under way");
    EXPECT_TRUE(loop.waitUntil([&] { return !results.empty(); }));
    EXPECT_TRUE(anna->await<wire_payload::DictationActionResult>(
                        [&](const auto& result) { return result.requestID == first; })
                    .success);
    EXPECT_THAT(notes.log, ElementsAre("prepare Hello from dictation."));
    EXPECT_TRUE(anna->perform(Cancel{}).success);
}

TEST_F(DictationRequests, AControllersRequestsWaitingBehindATranscriptionAreBounded) {
    const Path started = context.root / "started";
    whisper.behave("touch " + started.native() + "; exec sleep 600");
    const auto anna = connect("anna");
    const auto ben = connect("ben");
    EXPECT_TRUE(anna->perform(StartFromController{notesID}).success);
    const UUID finish =
        anna->send(wire_payload::DictationAction{FinishFromController{whisper.tone("wav"), "wav"}});
    ASSERT_TRUE(loop.waitUntil([&] { return exists(started); }));

    std::vector<UUID> waiting;
    for (std::size_t count = 0; count < DictationRoute::maximumOpenRequestsPerController; ++count)
        waiting.push_back(
            ben->send(wire_payload::DictationAction{SelectEngine{TranscriptionProviderID::localWhisper}}));
    const auto refused = ben->perform(SelectEngine{TranscriptionProviderID::localWhisper});
    EXPECT_EQ(refused.failure, Failure::controllerBusy);
    EXPECT_EQ(refused.detail, "Too many dictation requests are under way");

    // The dictating controller's own line is full too: its cancel, which ends them all, still goes through.
    std::vector<UUID> own;
    for (std::size_t count = 1; count < DictationRoute::maximumOpenRequestsPerController; ++count)
        own.push_back(
            anna->send(wire_payload::DictationAction{SelectEngine{TranscriptionProviderID::localWhisper}}));
    EXPECT_EQ(anna->perform(SelectEngine{TranscriptionProviderID::localWhisper}).failure,
              Failure::controllerBusy);
    EXPECT_TRUE(anna->perform(Cancel{}).success);
    for (const UUID& request : waiting)
        EXPECT_TRUE(ben->await<wire_payload::DictationActionResult>(
                           [&](const auto& result) { return result.requestID == request; })
                        .success);
    for (const UUID& request : own)
        EXPECT_TRUE(anna->await<wire_payload::DictationActionResult>(
                            [&](const auto& result) { return result.requestID == request; })
                        .success);
    anna->await<wire_payload::DictationActionResult>(
        [&](const auto& result) { return result.requestID == finish; });
}

TEST_F(DictationRequests, TheCancellationOfALeaverIsTracedLikeAnyOtherResult) {
    auto anna = connect("anna");
    const auto ben = connect("ben");
    EXPECT_TRUE(anna->perform(StartFromController{notesID}).success);
    const auto resultsSent = [&] {
        return std::ranges::count(context.eventsNamed(ObservabilityEventName::resultSent),
                                  ObservabilityDomain::dictation, &ObservabilityEvent::domain);
    };
    const auto before = resultsSent();
    anna.reset();
    EXPECT_TRUE(loop.runUntil([&] { return engine.state().phase == Phase::idle; }));
    loop.drain();
    EXPECT_EQ(resultsSent(), before + 1);
    EXPECT_EQ(leaseHolder(), nullptr);
}

} // namespace
} // namespace velk
