#include "adapter_runtime/technique_broker.hpp"
#include "adapter_runtime/techniques/hook_technique.hpp"
#include "adapter_runtime/techniques/os_technique.hpp"
#include "automation/accessibility_automation.hpp"
#include "automation/scripted_paste.hpp"
#include "base/text.hpp"
#include "support/desktop/fake_desktop.hpp"
#include "support/expectations.hpp"
#include "support/test_context.hpp"

#include <fmt/core.h>
#include <gmock/gmock.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>

namespace velk {
namespace {

namespace fs = std::filesystem;
using testing::ElementsAre;

/// Takes connections, and leaves answering to the test.
FileDescriptor listenAt(const Path& path) {
    FileDescriptor server(::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    sockaddr_un address{.sun_family = AF_UNIX};
    path.native().copy(address.sun_path, sizeof address.sun_path - 1);
    EXPECT_EQ(::bind(server.get(), reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    EXPECT_EQ(::listen(server.get(), 8), 0);
    return server;
}

struct TechniqueBrokerTest : testing::Test {
    /// Settles with the result, or with the failure's sentence. "~" in the params is the test's folder.
    void begin(const std::string& technique, std::string_view params) {
        outcome.reset();
        scope.spawn(
            [this, technique,
             value = Json::parse(text::replacing(params, "~", context.root.path().native()))]() -> Task<> {
                try {
                    outcome = co_await broker->handle("technique." + technique, value, {"org.a"});
                } catch (const Error& error) {
                    outcome = error.what();
                }
            });
    }
    Json finish() {
        EXPECT_TRUE(context.loop.waitUntil([&] { return outcome.has_value(); }));
        return outcome.value();
    }
    Json call(const std::string& technique, std::string_view params) {
        begin(technique, params);
        return finish();
    }
    Json call(const std::string& technique, Json::Object params) {
        return call(technique, Json(params).dump());
    }

    struct Case {
        std::string technique;
        std::string_view params;
        Json expected;
    };
    void expectAnswers(std::initializer_list<Case> cases) {
        for (const auto& [technique, params, expected] : cases)
            EXPECT_EQ(call(technique, params), expected) << params;
    }

    test::TestContext<> context;
    test::FakeDesktop desktop{context.loop};
    std::optional<TechniqueBroker> broker{std::in_place, context.loop, desktop, context.children,
                                          context.paths};
    std::optional<Json> outcome;
    TaskScope scope{context.loop};
};

TEST_F(TechniqueBrokerTest, RefusesWhatWasNotDeclaredBeforeLookingAtIt) {
    std::vector<ClientTechnique> observed;
    broker.emplace(
        context.loop, desktop, context.children, std::set{ClientTechnique::cli}, context.root / "hooks",
        [&](ClientTechnique technique, const AutomationContext&) { observed.push_back(technique); });
    for (const char* technique :
         {"input", "accessibility", "os", "url", "endpoint", "storage", "hooks", "CLI", "unknown"})
        EXPECT_EQ(call(technique, "1"), "The adapter did not declare this automation technique");
    EXPECT_THAT(*call("cli", R"({"executable":"/bin/true","arguments":[]})").string(),
                testing::HasSubstr("environment"));
    EXPECT_THAT(observed, ElementsAre(ClientTechnique::cli));
}

TEST_F(TechniqueBrokerTest, SaysWhatARequestLacks) {
    expectAnswers({
        {"input", "{}", "A key sequence must contain between 1 and 64 strokes"},
        {"input", R"({"operation":"pointer.move","x":1})", "The pointer destination is invalid"},
        {"input", R"({"operation":"mediaKey"})", "The media key is invalid"},
        {"input", R"({"operation":"x"})", "Unsupported input operation"},
        {"accessibility", R"({"operation":"snapshot"})", "An Accessibility process ID is required"},
        {"accessibility", R"({"operation":"action","handle":"abc","name":"AXPress"})",
         "An Accessibility handle and action are required"},
        {"accessibility", R"({"operation":"set"})",
         "An Accessibility handle, attribute, and value are required"},
        {"accessibility", R"({"operation":"x"})", "Unsupported Accessibility operation"},
        {"os", R"({"operation":"application.activate"})", "An application bundle ID is required"},
        {"os", R"({"operation":"pasteboard.replace"})", "Pasteboard text is required"},
        {"os", R"({"operation":"audio.mute"})", "A mute value is required"},
        {"os", R"({"operation":"audio.volume"})",
         "The default output device does not expose writable volume"},
        {"os", R"({"operation":"keepAwake.enable"})", "Keep Awake must be between 1 second and 24 hours"},
        {"os", R"({"operation":"x"})", "Unsupported OS operation x"},
        {"cli", R"({"executable":"/bin/true","arguments":[],"environment":{},"timeout":0})",
         "The command request is invalid"},
        {"url", R"({"url":"a:b c"})", "The URL is invalid"},
        {"url", R"({"url":"A:b","allowedSchemes":["a"]})", "URL scheme A is not allowed"},
        {"url", R"({"url":"a:b","targetBundleIdentifier":"x"})", "Application x is not installed"},
        {"endpoint", R"({"operation":"x","path":""})", "A Unix endpoint request payload is required"},
        {"storage", R"({"operation":"json.read","path":"~/none"})",
         "The file is unavailable or exceeds the read limit"},
        {"storage", R"({"operation":"x","path":""})", "Unsupported storage operation x"},
        {"hooks", R"({"operation":"drain"})", "The hook inbox does not exist"},
        {"hooks", R"({"operation":"x"})", "Unsupported hook operation"},
    });
    EXPECT_THAT(desktop.input.events, testing::IsEmpty());
    EXPECT_THAT(desktop.workspace.openedURLs, testing::IsEmpty());
}

TEST_F(TechniqueBrokerTest, ActsOnTheDesktopAndReadsFiles) {
    desktop.workspace.install("org.app", "2.0");
    test::appendToFile(context.root / "log", "1\n[2]\n\n3");
    test::appendToFile(context.root / "empty.db", "");
    expectAnswers({
        {"input", R"({"processIdentifier":42,"strokes":[
             {"keyCode":9,"command":true,"control":false,"option":false,"shift":false}]})",
         true},
        {"input", R"({"operation":"pointer.move","x":10,"y":20})", true},
        {"input", R"({"operation":"pointer.click","button":1})", true},
        {"input", R"({"operation":"scroll","vertical":-3})", true},
        {"input", R"({"operation":"mediaKey","mediaKey":16})", true},
        {"os", R"({"operation":"application.running"})", "[]"_json},
        {"url", R"({"url":"app://open","targetBundleIdentifier":"org.app"})", true},
        {"os", R"({"operation":"application.running","bundleIdentifier":"org.app"})",
         R"({"bundleIdentifier":"org.app","processIdentifier":4001,"version":"2.0"})"_json},
        {"os", R"({"operation":"audio.volume","number":0.25})", true},
        {"os", R"({"operation":"audio.mute","flag":true})", true},
        {"os", R"({"operation":"audio.state"})",
         R"({"volume":0.25,"muted":true,"canSetVolume":true,"canSetMute":true})"_json},
        {"cli", R"({"executable":"/bin/sh","arguments":["-c","/bin/cat; printf $A >&2; exit 3"],
                    "environment":{"A":"b"},"inputBase64":"YQ==","timeout":45})",
         R"({"terminationStatus":3,"stdoutBase64":"YQ==","stderrBase64":"Yg=="})"_json},
        {"storage", R"({"operation":"file.read","path":"~/log"})", "MQpbMl0KCjM="},
        {"storage", R"({"operation":"file.tail","path":"~/log","offset":2})",
         R"({"linesBase64":["WzJd"],"nextOffset":7})"_json},
        {"storage", R"({"operation":"jsonl.tail","path":"~/log"})",
         R"({"values":[1,[2]],"nextOffset":7})"_json},
        {"storage", R"({"operation":"sqlite.query","path":"~/empty.db","sql":"select ? a, ? b",
                        "bindings":["x",null]})",
         R"([{"a":"x","b":null}])"_json},
    });
    EXPECT_THAT(desktop.input.events, ElementsAre("key 9 command to 42", "move 10,20", "press 1 at 10,20",
                                                  "release 1 at 10,20", "scroll 0,-3", "media 16"));
    EXPECT_THAT(desktop.workspace.openedURLs, ElementsAre("app://open"));
}

TEST_F(TechniqueBrokerTest, StopsReadingOnceTheAnswerCouldNotBeSent) {
    constexpr char tooLarge[] = "The host's message to the adapter exceeded the 1 MiB message limit";
    test::appendToFile(context.root / "empty.db", "");
    std::string columns;
    for (int column = 0; column < 300; ++column)
        columns += fmt::format("{}n as \"{}{}\"", column ? ", " : "", column, std::string(1000, 'c'));
    const std::string rows = "(with recursive r(n) as (select 1 union all select n + 1 from r where n < 500) "
                             "select n from r)";
    // Few bytes of text, but numbers and long names.
    EXPECT_EQ(call("storage", {{"operation", "sqlite.query"},
                               {"path", (context.root / "empty.db").native()},
                               {"sql", "select " + columns + " from " + rows}}),
              tooLarge);
    EXPECT_EQ(call("storage", {{"operation", "sqlite.query"},
                               {"path", (context.root / "empty.db").native()},
                               {"sql", "select n as a from " + rows}})
                  .elements()
                  .size(),
              500);

    std::string lines;
    for (int line = 0; line < 600'000; ++line)
        lines += "1\n";
    test::appendToFile(context.root / "short lines", lines);
    test::appendToFile(context.root / "large", std::string(800'000, 'x'));
    for (const char* operation : {"file.tail", "jsonl.tail"})
        EXPECT_EQ(call("storage", {{"operation", operation},
                                   {"path", (context.root / "short lines").native()},
                                   {"maximumBytes", 16 << 20}}),
                  tooLarge)
            << operation;
    EXPECT_EQ(call("storage", {{"operation", "file.read"}, {"path", (context.root / "large").native()}}),
              tooLarge);

    // Each takes a few bytes, and there are many.
    std::string strings = "[\"\"";
    for (int value = 1; value < 400'000; ++value)
        strings += ",\"\"";
    test::appendToFile(context.root / "strings.json", strings + "]");
    test::appendToFile(context.root / "one string.json", "\"" + std::string(800'000, 'x') + "\"");
    const auto readJSON = [&](const char* name) {
        return call("storage", {{"operation", "json.read"},
                                {"path", (context.root / name).native()},
                                {"maximumBytes", 16 << 20}});
    };
    EXPECT_EQ(readJSON("strings.json"), tooLarge);
    EXPECT_EQ(readJSON("one string.json").string()->size(), 800'000);
}

TEST_F(TechniqueBrokerTest, ASnapshotFitsItsAnswerOrSaysItIsTooLarge) {
    auto& application = desktop.accessibility.application(42);
    // One document does not make every snapshot unsendable.
    application.addTextArea(std::string(1'200'000, 'x'));
    const std::string_view snapshot = R"({"operation":"snapshot","processIdentifier":42})";
    EXPECT_EQ(call("accessibility", snapshot)["nodes"].elements().at(1)["attributes"]["AXValue"],
              std::string(AccessibilityAutomation::longestText, 'x'));

    for (int count = 0; count < 20; ++count)
        application.add("AXButton", std::string(AccessibilityAutomation::longestText, 'x'));
    EXPECT_EQ(call("accessibility", snapshot),
              "The host's message to the adapter exceeded the 1 MiB message limit");
}

TEST_F(TechniqueBrokerTest, KeepsHandlesUntilTheyAreCleared) {
    auto& field = desktop.accessibility.application(42).addTextArea("old").on("AXPress");
    const Json node =
        call("accessibility", R"({"operation":"snapshot","processIdentifier":42})")["nodes"].elements().at(1);
    EXPECT_EQ(node["attributes"]["AXValue"], "old");

    EXPECT_EQ(call("accessibility",
                   {{"operation", "set"}, {"handle", node["id"]}, {"name", "AXValue"}, {"value", "new"}}),
              true);
    EXPECT_EQ(field.element().attributeValue<std::string>("AXValue"), "new");
    const Json::Object press{{"operation", "action"}, {"handle", node["id"]}, {"name", "AXPress"}};
    call("accessibility", press);
    call("accessibility", R"({"operation":"clear"})");
    EXPECT_EQ(call("accessibility", press), "The Accessibility handle has expired");
    EXPECT_THAT(field.performed, ElementsAre("AXPress"));
}

TEST_F(TechniqueBrokerTest, RestoresThePasteboardOnceAndEndsKeepAwakeWithTheBroker) {
    desktop.pasteboard.copy("mine");
    const Json opened = call("os", R"({"operation":"pasteboard.replace","text":"theirs"})");
    EXPECT_EQ(desktop.pasteboard.text(), "theirs");
    const Json::Object restore{{"operation", "pasteboard.restore"},
                               {"transactionID", opened["transactionID"]},
                               {"expectedChangeCount", opened["changeCount"]}};
    EXPECT_EQ(call("os", restore), true);
    EXPECT_EQ(desktop.pasteboard.text(), "mine");
    EXPECT_EQ(call("os", restore), "The pasteboard transaction has expired");

    call("os", R"({"operation":"keepAwake.enable","seconds":60})");
    EXPECT_EQ(desktop.power.assertions.size(), 1);
    broker.reset();
    EXPECT_THAT(desktop.power.assertions, testing::IsEmpty());
}

TEST_F(TechniqueBrokerTest, OverlappingPasteboardTransactionsGiveTheUsersCopyBackInEitherOrder) {
    for (const bool isFirstRestoredFirst : {true, false}) {
        desktop.pasteboard.copy("mine");
        const auto replace = [&](std::string_view text) {
            return call("os", {{"operation", "pasteboard.replace"}, {"text", text}});
        };
        const auto restore = [&](const Json& opened) {
            call("os", {{"operation", "pasteboard.restore"},
                        {"transactionID", opened["transactionID"]},
                        {"expectedChangeCount", opened["changeCount"]}});
        };
        const Json first = replace("first");
        const Json second = replace("second");
        restore(isFirstRestoredFirst ? first : second);
        restore(isFirstRestoredFirst ? second : first);
        EXPECT_EQ(desktop.pasteboard.text(), "mine") << isFirstRestoredFirst;
    }
}

TEST_F(TechniqueBrokerTest, APasteboardThatCannotBeCopiedWholeIsNotReplaced) {
    desktop.pasteboard.copy("mine");
    desktop.pasteboard.contents.isComplete = false;
    EXPECT_EQ(call("os", R"({"operation":"pasteboard.replace","text":"theirs"})"),
              "The pasteboard could not be copied whole");
    EXPECT_EQ(desktop.pasteboard.text(), "mine");
}

TEST_F(TechniqueBrokerTest, KeepsOnlyTheNewestOpenPasteboardTransactions) {
    const auto replace = [&] {
        return call("os", R"({"operation":"pasteboard.replace","text":"theirs"})")["transactionID"];
    };
    const auto restore = [&](const Json& id) {
        return call("os", {{"operation", "pasteboard.restore"}, {"transactionID", id}});
    };
    const Json expired = "The pasteboard transaction has expired";
    std::vector<Json> opened;
    for (std::size_t count = 0; count <= OSTechnique::openPasteboardTransactions.count; ++count)
        opened.push_back(replace());
    EXPECT_EQ(restore(opened.front()), expired);
    EXPECT_EQ(restore(opened.back()), true);

    // Each copy holds what the user had copied before.
    const std::string large(OSTechnique::openPasteboardTransactions.bytes / 3, 'x');
    for (int count = 0; count < 3; ++count) {
        desktop.pasteboard.copy(large);
        opened.push_back(replace());
    }
    EXPECT_EQ(restore(opened.at(opened.size() - 3)), expired);
    EXPECT_EQ(restore(opened.at(opened.size() - 2)), true);
    EXPECT_EQ(desktop.pasteboard.text(), large);

    // The largest copy there is still goes back.
    const PasteboardSnapshot largest{
        {{.values = {{"t", std::string(PasteboardSnapshot::maximumBytes - 1, 'x')}}}}};
    desktop.pasteboard.contents = largest;
    EXPECT_EQ(restore(replace()), true);
    EXPECT_EQ(desktop.pasteboard.contents, largest);
}

TEST_F(TechniqueBrokerTest, TheAdapterAndAPasteTakeTurnsAtThePasteboard) {
    const auto paste = [&]() -> Task<> { co_await scriptedPaste(desktop.services(), "dictated", {}); };
    // Either way, the target of the paste gets the dictated text and the user ends with what was theirs.
    desktop.pasteboard.copy("mine");
    scope.spawn(paste());
    context.loop.drain();
    begin("os", R"({"operation":"pasteboard.replace","text":"theirs"})");
    context.loop.advance(179ms);
    EXPECT_EQ(desktop.pasteboard.text(), "dictated");
    context.loop.advance(1ms);
    const Json opened = finish();
    EXPECT_EQ(desktop.pasteboard.text(), "theirs");

    scope.spawn(paste());
    context.loop.drain();
    begin("os",
          Json(Json::Object{{"operation", "pasteboard.restore"}, {"transactionID", opened["transactionID"]}})
              .dump());
    context.loop.advance(179ms);
    EXPECT_EQ(desktop.pasteboard.text(), "dictated");
    context.loop.advance(1ms);
    EXPECT_EQ(finish(), true);
    EXPECT_EQ(desktop.pasteboard.text(), "mine");
}

TEST_F(TechniqueBrokerTest, WaitsForAnEndpointOnlyAsLongAsTheRequestSays) {
    const FileDescriptor server = listenAt(context.root / "socket");
    const auto connect = [&] {
        begin("endpoint",
              R"({"operation":"unix.request","path":"~/socket","payloadBase64":"YQ==","timeout":60})");
        FileDescriptor peer;
        char byte = 0;
        EXPECT_TRUE(context.loop.waitUntil([&] {
            if (!peer)
                peer = FileDescriptor(::accept(server.get(), nullptr, nullptr));
            return ::recv(peer.get(), &byte, 1, MSG_DONTWAIT) == 1;
        }));
        EXPECT_EQ(byte, 'a');
        return peer;
    };

    writeAll(connect(), "b", "socket");
    EXPECT_EQ(finish(), "Yg==");
    connect();
    EXPECT_EQ(finish(), "The endpoint returned no data");

    const FileDescriptor silent = connect();
    context.loop.advance(29s);
    EXPECT_FALSE(outcome);
    context.loop.advance(1s);
    EXPECT_EQ(outcome, "The endpoint receive timed out");

    EXPECT_EQ(call("endpoint", R"({"operation":"unix.request","path":"~/socket"})"),
              "The endpoint send request is invalid");
}

TEST_F(TechniqueBrokerTest, LeavesNoFolderBehindWhenAnInboxCannotBeCreated) {
    // So deep that the inbox's folder just fits a path, and its script does not.
    Path root = context.root.path();
    while (root.native().size() < PATH_MAX - 250)
        root /= std::string(200, 'a');
    root /= std::string(PATH_MAX - 45 - root.native().size(), 'a');
    broker.emplace(context.loop, desktop, context.children, std::set{ClientTechnique::customHooks}, root);
    EXPECT_THAT(call("hooks", R"({"operation":"create"})").dump(), testing::HasSubstr("File name too long"));
    EXPECT_TRUE(fs::is_empty(root));
}

TEST_F(TechniqueBrokerTest, DrainsTheOldestEventsThatFitAndLosesNoneToAnOversizedAnswer) {
    const Json created = call("hooks", R"({"operation":"create"})");
    const Path folder = Path(*created["commandPath"].string()).parent_path();
    int count = 1000;
    const auto drop = [&](std::size_t size) {
        const Path file = folder / ("event." + std::to_string(count++) + ".json");
        test::appendToFile(folder / ".partial", std::string(size, 'x'));
        fs::rename(folder / ".partial", file);
        return file;
    };
    const auto takeIn = [&](const Path& file) {
        ASSERT_TRUE(context.loop.waitUntil([&] { return !fs::exists(file); }));
        context.loop.drain();
    };
    const auto drainSizes = [&](Json maximumEvents = nullptr) {
        const Json events =
            call("hooks",
                 {{"operation", "drain"}, {"inboxID", created["inboxID"]}, {"maximumEvents", maximumEvents}});
        std::vector<std::size_t> sizes;
        for (const Json& event : events.elements())
            sizes.push_back(fromJson<Bytes>(event).size());
        return sizes;
    };

    // Larger than any answer could carry: it would stay, and be read again at every change, for ever.
    takeIn(drop(900'000));
    for (const std::size_t size : {1, 2, 400'000, 400'001, 3})
        takeIn(drop(size));
    EXPECT_THAT(drainSizes(0), ElementsAre(1));
    EXPECT_THAT(drainSizes(), ElementsAre(2, 400'000));
    EXPECT_THAT(drainSizes(), ElementsAre(400'001, 3));

    for (std::size_t size = 1; size <= 100; ++size)
        takeIn(drop(size));
    // No room: it waits in the folder, and comes in once a drain makes room.
    const Path waiting = drop(101);
    EXPECT_EQ(drainSizes(1000).back(), 100);
    takeIn(waiting);
    EXPECT_THAT(drainSizes(), ElementsAre(101));

    const Json::Object stop{{"operation", "stop"}, {"inboxID", created["inboxID"]}};
    EXPECT_EQ(call("hooks", stop), true);
    EXPECT_FALSE(fs::exists(folder));
    EXPECT_EQ(call("hooks", stop), "The hook inbox does not exist");
}

TEST_F(TechniqueBrokerTest, RemovesHookEventsThatCanNeverBeDelivered) {
    const Json created = call("hooks", R"({"operation":"create","maximumBytes":10})");
    const Path folder = Path(*created["commandPath"].string()).parent_path();
    const auto drain = [&] {
        return call("hooks", {{"operation", "drain"}, {"inboxID", created["inboxID"]}});
    };
    const auto drop = [&](std::string name, std::size_t size) {
        test::appendToFile(folder / ".partial", std::string(size, 'x'));
        fs::rename(folder / ".partial", folder / name);
        return folder / name;
    };
    const Path fifo = folder / "event.fifo.json";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const Path oversized = drop("event.large.json", 11);
    ASSERT_TRUE(context.loop.waitUntil([&] { return !fs::exists(fifo) && !fs::exists(oversized); }));

    const Path largest = drop("event.fits.json", 10);
    ASSERT_TRUE(context.loop.waitUntil([&] { return !fs::exists(largest); }));
    context.loop.drain();
    EXPECT_EQ(drain(), Json::Array{encodeBase64(asBytes(std::string(10, 'x')))});

    // More than can wait for a read at once, and none deliverable: the one behind them comes all the same.
    for (int index = 0; index <= 100; ++index)
        drop(fmt::format("event.large{}.json", index), 11);
    const Path behind = drop("event.behind.json", 10);
    ASSERT_TRUE(context.loop.waitUntil([&] { return !fs::exists(behind); }));
    context.loop.drain();
    EXPECT_EQ(drain(), Json::Array{encodeBase64(asBytes(std::string(10, 'x')))});
    // Nor are entries that can be neither read nor removed read again and again, which would never let the
    // loop rest.
    for (int index = 0; index <= 100; ++index)
        fs::create_directories(folder / fmt::format("event.d{}.json", index) / "inner");
    (void)context.loop.waitUntil([] { return false; }, 1s);
    context.loop.drain();
    EXPECT_EQ(drain(), Json::Array{});
}

TEST_F(TechniqueBrokerTest, BoundsTheInboxesOfAnAdapterAndTheBytesWaitingInThem) {
    std::vector<Json> created;
    for (std::size_t count = 0; count <= HookTechnique::inboxBounds.count; ++count)
        created.push_back(call("hooks", R"({"operation":"create"})"));
    const auto folderOf = [](const Json& inbox) {
        return Path(*inbox["commandPath"].string()).parent_path();
    };
    ASSERT_TRUE(context.loop.waitUntil([&] { return !fs::exists(folderOf(created[0])); }));
    EXPECT_EQ(call("hooks", {{"operation", "drain"}, {"inboxID", created[0]["inboxID"]}}),
              "The hook inbox does not exist");

    // Events of the largest size that an answer carries: only so many fit in the bytes across the inboxes.
    constexpr std::size_t eventBytes = 700'000;
    const std::size_t fitting = HookTechnique::inboxBounds.bytes / ((eventBytes + 2) / 3 * 4);
    std::vector<Path> files;
    for (std::size_t index = 0; index <= fitting; ++index) {
        const Path& folder = folderOf(created[1 + index % 2]);
        files.push_back(folder / fmt::format("event.{}.json", index));
        test::appendToFile(folder / ".partial", std::string(eventBytes, 'x'));
        fs::rename(folder / ".partial", files.back());
    }
    const auto remaining = [&] {
        return std::ranges::count_if(files, [](const Path& file) { return fs::exists(file); });
    };
    ASSERT_TRUE(context.loop.waitUntil([&] { return remaining() == 1; }));
    context.loop.drain();
    EXPECT_EQ(remaining(), 1);
    const Json drained =
        call("hooks", {{"operation", "drain"}, {"inboxID", created[1]["inboxID"]}, {"maximumEvents", 1}});
    EXPECT_EQ(drained.elements().size(), 1);
    ASSERT_TRUE(context.loop.waitUntil([&] { return remaining() == 0; }));
}

TEST_F(TechniqueBrokerTest, RemovesTheInboxesThatAnEarlierRunLeft) {
    const Path root = context.root / "hooks";
    const Path earlier = root / "E0C1A9F4-0000-4000-8000-000000000000";
    test::appendToFile(earlier / "event.1.a.json", "lost");
    broker.emplace(context.loop, desktop, context.children, std::set{ClientTechnique::customHooks}, root);
    const Json created = call("hooks", R"({"operation":"create"})");
    ASSERT_TRUE(context.loop.waitUntil([&] { return !fs::exists(earlier); }));
    EXPECT_TRUE(fs::exists(Path(*created["commandPath"].string())));
}

} // namespace
} // namespace velk
