// Dictation in the real program, from the sound server or an upload to a real window. A script plays
// whisper-cli.

#include "adapter_runtime/bundle_store.hpp"
#include "support/adapters/puppet.hpp"
#include "support/dictation/whisper_stand_in.hpp"
#include "support/e2e/running_host.hpp"
#include "support/expectations.hpp"
#include "support/http/loopback_http_server.hpp"
#include "support/stand_in/stand_in_application.hpp"

#include <fmt/core.h>
#include <gmock/gmock.h>

namespace velk::test {
namespace {

using namespace dictation_action;
using Failure = DictationActionFailure;
using Phase = TranscriptionPhase;
using State = TranscriptionStateSnapshot;

const Json editorWindow = R"({
  "identifier": "com.example.editor", "title": "Editor", "frame": [0, 0, 400, 300],
  "children": [
    {"id": "body", "role": "textArea", "frame": [0, 0, 400, 200], "value": "Note: ", "focused": true},
    {"id": "password", "role": "passwordField", "frame": [0, 210, 400, 30]},
    {"id": "save", "role": "button", "title": "Save", "frame": [0, 250, 100, 30]}]})"_json;

struct Dictation : testing::Test {
    Dictation() {
        for (const auto& [key, value] : whisper.defaults())
            host.setDefault(key, value);
        create_directory(temporary);
        host.environment["TMPDIR"] = temporary;
    }

    void TearDown() override {
        EXPECT_TRUE(loop.runUntil([&] { return !isMicrophoneOpen(); }));
        for (const auto& entry : std::filesystem::recursive_directory_iterator(temporary))
            EXPECT_NE(entry.path().extension(), ".wav") << "Audio was left on disk";
    }

    void start() {
        host.start();
        phone = phone ? host.connect() : host.pair();
    }
    State awaitState(std::function<bool(const State&)> condition) {
        return phone->await<wire_payload::DictationState>(std::move(condition));
    }
    void awaitMicrophone() {
        awaitState([](const State& state) { return state.activeInputDeviceName.has_value(); });
    }
    DictationActionResult upload(const std::string& extension = "m4a") {
        return phone->perform(FinishFromController{whisper.tone(extension), extension});
    }

    std::string outputOf(const std::string& command) {
        Program shell(loop, {"/bin/sh", "-c", command + "; echo '<end>'"});
        EXPECT_TRUE(shell.awaitOutput("<end>"));
        return shell.output().substr(0, shell.output().find("<end>"));
    }
    bool isMicrophoneOpen() { return !outputOf("pactl list short source-outputs").empty(); }

    RealLoop loop;
    ScratchFolder scratch;
    Path temporary = scratch / "tmp";
    WhisperStandIn whisper{scratch / "whisper"};
    RunningHost host{loop};
    std::unique_ptr<TestController> phone;
};

struct FocusedField : Dictation {
    void SetUp() override {
        writeFileAtomically(scratch / "copied", "What the user copied");
        copier.emplace(
            loop, std::vector<std::string>{"xclip", "-quiet", "-selection", "clipboard", scratch / "copied"});
        ASSERT_TRUE(hasUsersClipboard());
        window.start();
        start();
    }

    bool hasUsersClipboard() {
        return loop.runUntil(
            [&] { return outputOf("xclip -selection clipboard -out") == "What the user copied"; });
    }
    void focus(const std::string& id) { window.change(Json::Object{{id, Json::Object{{"focused", true}}}}); }

    std::optional<Program> copier;
    StandInApplication window{loop, editorWindow};
};

TEST_F(FocusedField, TakesAnUploadAndTheClipboardComesBack) {
    whisper.behave("printf ' Grüße\\n aus Köln\\n'");
    ASSERT_TRUE(phone->perform(StartFromController{ClientID::mac}).success);
    const DictationActionResult result = upload();
    EXPECT_EQ(result.detail, "Transcript inserted");
    EXPECT_EQ(result.pendingTranscriptAvailable, false);
    EXPECT_TRUE(window.waitForValue("body", "Note: Grüße aus Köln"));
    EXPECT_TRUE(hasUsersClipboard());
    EXPECT_THAT(window.events(), testing::ElementsAre("key Ctrl+V"));

    const auto tablet = host.pair({"tablet", "Tablet"});
    EXPECT_TRUE(tablet->perform(StartFromController{ClientID::mac}).success) << "The lease has ended";
}

TEST_F(FocusedField, TakesWhatTheMicrophoneHears) {
    awaitMicrophone();
    ASSERT_TRUE(phone->perform(Start{ClientID::mac}).success);
    EXPECT_TRUE(isMicrophoneOpen());
    outputOf(fmt::format("paplay --latency-msec=50 '{}'", whisper.toneFile("wav").native()));
    EXPECT_EQ(phone->perform(Stop{}).detail, "Transcript inserted");
    EXPECT_TRUE(window.waitForValue("body", "Note: Hello from dictation."));
    EXPECT_TRUE(hasUsersClipboard());
}

TEST_F(FocusedField, IsNeverAPasswordField) {
    focus("password");
    EXPECT_EQ(phone->perform(StartFromController{ClientID::mac}).failure, Failure::secureField);
    focus("save");
    EXPECT_EQ(phone->perform(StartFromController{ClientID::mac}).failure, Failure::focusedFieldUnavailable);

    focus("body");
    ASSERT_TRUE(phone->perform(StartFromController{ClientID::mac}).success);
    focus("password");
    const DictationActionResult refused = upload();
    EXPECT_EQ(refused.failure, Failure::secureField);
    EXPECT_EQ(refused.pendingTranscriptAvailable, true);

    focus("body");
    EXPECT_TRUE(phone->perform(SendPending{}).success);
    EXPECT_TRUE(window.waitForValue("body", "Note: Hello from dictation."));
    EXPECT_EQ(window.value("password"), "");
}

TEST_F(FocusedField, OneControllerDictatesUntilItLeaves) {
    auto tablet = host.pair({"tablet", "Tablet"});
    awaitMicrophone();
    ASSERT_TRUE(tablet->perform(Start{ClientID::mac}).success);
    EXPECT_FALSE(tablet->perform(Start{ClientID::mac}).success);
    EXPECT_EQ(phone->perform(Cancel{}).detail, "Tablet is using dictation");
    EXPECT_EQ(phone->perform(SelectModel{"base"}).detail, "Model: Base");
    EXPECT_TRUE(isMicrophoneOpen());

    tablet->disconnect();
    EXPECT_TRUE(loop.runUntil([&] { return !isMicrophoneOpen(); }));

    // A stop cannot end what the phone records, and so must not free the lease either.
    ASSERT_TRUE(phone->perform(StartFromController{ClientID::mac}).success);
    EXPECT_FALSE(phone->perform(Stop{}).success);
    tablet = host.connect({"tablet", "Tablet"});
    EXPECT_EQ(tablet->perform(Start{ClientID::mac}).detail, "Phone is using dictation");
    EXPECT_TRUE(upload().success);
}

TEST_F(FocusedField, QuittingDuringATranscriptionLeavesNothingBehind) {
    whisper.behave("echo $$ > \"$here/pid.new\"; mv \"$here/pid.new\" \"$here/pid\"; exec sleep 600");
    ASSERT_TRUE(phone->perform(StartFromController{ClientID::mac}).success);
    phone->send(wire_payload::DictationAction{FinishFromController{whisper.tone("caf"), "caf"}});
    ASSERT_TRUE(loop.runUntil([&] { return exists(scratch / "whisper/pid"); }));

    host.quit();
    const Path tool = fmt::format("/proc/{}/cwd/.", std::stoi(readFile(scratch / "whisper/pid")));
    EXPECT_TRUE(loop.runUntil([&] { return !exists(tool); }));
}

TEST_F(FocusedField, AKilledHostTakesItsTranscriberAlongAndTheNextRemovesItsRecording) {
    whisper.behave("printf %s \"$4\" > \"$here/recording\"; echo $$ > \"$here/pid.new\"; "
                   "mv \"$here/pid.new\" \"$here/pid\"; exec sleep 600");
    ASSERT_TRUE(phone->perform(StartFromController{ClientID::mac}).success);
    phone->send(wire_payload::DictationAction{FinishFromController{whisper.tone("caf"), "caf"}});
    ASSERT_TRUE(loop.runUntil([&] { return exists(scratch / "whisper/pid"); }));
    const Path recording = readFile(scratch / "whisper/recording");

    host.kill();
    const Path tool = fmt::format("/proc/{}/cwd/.", std::stoi(readFile(scratch / "whisper/pid")));
    EXPECT_TRUE(loop.runUntil([&] { return !exists(tool); }));
    EXPECT_TRUE(exists(recording)) << "Only a start removes it";
    start();
    EXPECT_TRUE(loop.runUntil([&] { return !exists(recording.parent_path()); }));
}

TEST_F(FocusedField, TheNextStartEndsWhatAKilledHostsTranscriberStarted) {
    // A transcriber that runs its work as a child, without exec.
    whisper.behave("sleep 600 & echo $! > \"$here/child.new\"; mv \"$here/child.new\" \"$here/child\"; wait");
    ASSERT_TRUE(phone->perform(StartFromController{ClientID::mac}).success);
    phone->send(wire_payload::DictationAction{FinishFromController{whisper.tone("caf"), "caf"}});
    ASSERT_TRUE(loop.runUntil([&] { return exists(scratch / "whisper/child"); }));

    host.kill();
    const ProcessID process = std::stoi(readFile(scratch / "whisper/child"));
    const Path child = fmt::format("/proc/{}/cwd/.", process);
    EXPECT_TRUE(exists(child)) << "its death signal reaches only the transcriber";
    start();
    EXPECT_TRUE(loop.runUntil([&] { return !exists(child); }));
    ::kill(process, SIGKILL);
}

TEST_F(FocusedField, AHostKilledInTheGraceOfAStoppedTranscriberLeavesItsWorkToTheNextStart) {
    // A transcriber that takes no notice of SIGTERM, nor does what it starts.
    whisper.behave("trap '' TERM; sleep 600 & echo $! > \"$here/child.new\"; "
                   "mv \"$here/child.new\" \"$here/child\"; wait");
    ASSERT_TRUE(phone->perform(StartFromController{ClientID::mac}).success);
    phone->send(wire_payload::DictationAction{FinishFromController{whisper.tone("caf"), "caf"}});
    ASSERT_TRUE(loop.runUntil([&] { return exists(scratch / "whisper/child"); }));
    EXPECT_TRUE(phone->perform(Cancel{}).success);

    host.kill();
    const ProcessID process = std::stoi(readFile(scratch / "whisper/child"));
    const Path child = fmt::format("/proc/{}/cwd/.", process);
    start();
    EXPECT_TRUE(loop.runUntil([&] { return !exists(child); }));
    ::kill(process, SIGKILL);
}

TEST_F(Dictation, ACustomClientCapturesPreparesAndDelivers) {
    const Puppet puppet;
    AdapterBundleStore store(loop, RunningHost::productFolder() / "Adapters");
    const InstalledAdapter installed = loop.run(store.install(puppet.write(scratch.path())));
    loop.run(store.approve(installed.id(), installed.digest));
    host.setDefault("externalAdapters.enabledClientIDs", toJson(std::vector{puppet.id}));
    start();
    phone->awaitState(puppet.id,
                      [](const auto& state) { return state.servicePhase == ClientServicePhase::ready; });
    phone->perform(puppet.action("handlers['adapter.dictation.capture'] = lambda _: {'note': 4}\n"
                                 "handlers['adapter.dictation.prepare'] = lambda _: 'draft-1'"));

    ASSERT_TRUE(phone->perform(StartFromController{puppet.id}).success);
    EXPECT_EQ(upload().detail, "Transcript ready");
    EXPECT_EQ(awaitState([](const State& state) { return state.phase == Phase::ready; }).pendingText,
              "Hello from dictation.");
    EXPECT_TRUE(phone->perform(SendPending{}).success);

    EXPECT_EQ(reported(phone->perform(puppet.action(
                  "detail = [[call['method'], call['params'] | {'requestID': 0}] for call in received\n"
                  "          if 'dictation' in call['method']]"))),
              R"([["adapter.dictation.capture", {"requestID": 0}],
                  ["adapter.dictation.prepare", {"requestID": 0, "transcript": "Hello from dictation.",
                                                 "target": {"note": 4}}],
                  ["adapter.dictation.deliver", {"requestID": 0, "transcript": "Hello from dictation.",
                                                 "target": {"note": 4}, "preparation": "draft-1"}]])"_json);
}

TEST_F(Dictation, ADownloadThatWasCutResumesAfterARestart) {
    using Server = LoopbackHTTPServer;
    constexpr std::size_t size = 147'951'465;
    const auto modelFrom = [](std::size_t offset) {
        return offset == 0 ? "head" + std::string(size - 8, '.') + "tail"
                           : std::string(size - offset - 4, '.') + "tail";
    };
    std::size_t resumedAt = 0;
    const Server server([&](const Server::Request& request) -> Server::Response {
        if (!request.headers.contains("range"))
            return {.body = modelFrom(0), .cutAfter = size / 2};
        resumedAt = std::stoul(request.headers.at("range").substr(std::strlen("bytes=")));
        return {206,
                {{"Content-Range", fmt::format("bytes {}-{}/{}", resumedAt, size - 1, size)}},
                modelFrom(resumedAt)};
    });
    const Path model = RunningHost::home() / ".cache/whisper.cpp/ggml-base.bin";
    host.info["VELKWhisperModelBaseURL"] = server.url();
    remove(scratch / "whisper/model.bin");
    start();
    EXPECT_EQ(awaitState(nullptr).detail, "Download the Base model to use dictation");
    // An id that the catalog does not know downloads nothing.
    EXPECT_EQ(phone->perform(DownloadModel{"../base"}).detail, "Downloading ../base");

    EXPECT_TRUE(phone->perform(DownloadModel{"base"}).success);
    awaitState(
        [](const State& state) { return state.modelDownload && state.modelDownload->fractionCompleted > 0; });
    awaitState([](const State& state) { return state.modelDownload && state.modelDownload->failure; });
    EXPECT_FALSE(exists(model));

    host.quit();
    start();
    EXPECT_TRUE(phone->perform(DownloadModel{"base"}).success);
    EXPECT_EQ(awaitState([](const State& state) { return state.model.isInstalled; }).detail,
              "Local Whisper ready");
    EXPECT_GT(resumedAt, size / 4);
    EXPECT_EQ(server.requests().back().target, "/ggml-base.bin");
    EXPECT_TRUE(readFile(model) == modelFrom(0));

    EXPECT_TRUE(phone->perform(RemoveModel{"base"}).success);
    EXPECT_TRUE(is_empty(model.parent_path()));
}

} // namespace
} // namespace velk::test
