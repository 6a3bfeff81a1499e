#include "automation/accessibility_automation.hpp"
#include "automation/accessibility_semantic_finder.hpp"
#include "base/background.hpp"
#include "platform/desktop/desktop_test.hpp"
#include "platform/linux/desktop/atspi_accessibility.hpp"
#include "platform/paths.hpp"
#include "support/private_desktop.hpp"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <fmt/core.h>
#include <sys/socket.h>
#include <sys/un.h>

#include <csignal>

namespace velk::test {
namespace {

using testing::ElementsAre;

struct RealAccessibility : DesktopTest {
    AccessibilityElement start(StandInApplication& application) {
        process = application.start();
        const auto root = desktop.accessibility.applicationElement(process);
        EXPECT_TRUE(loop.runUntil([&] { return root.rawAttributeValue("AXFocusedWindow").has_value(); }));
        return root;
    }

    /// Changes made before an observation has started go unseen.
    Subscription observeStarted(const AccessibilityElement& element, std::function<void()> changed) {
        const auto isStarted = std::make_shared<bool>(false);
        auto observation =
            desktop.accessibility.observe(element, std::move(changed), [isStarted] { *isStarted = true; });
        EXPECT_TRUE(loop.runUntil([&] { return *isStarted; }));
        return observation;
    }

    static std::optional<AccessibilityElement> find(const AccessibilityElement& root, const std::string& role,
                                                    const std::string& label) {
        const AccessibilityLabelQuery query{AccessibilityStringMatch::exact(label),
                                            {"AXTitle", "AXDescription", "AXHelp", "AXValue"},
                                            AccessibilityLabelComposition::joined};
        return AccessibilitySemanticFinder{.selector = {.roles = {role}, .label = query},
                                           .limits = {8, 256},
                                           .childrenPolicy = AccessibilityChildrenPolicy::visiblePreferred}
            .find(root)
            .firstMatch();
    }

    ProcessID process = 0;
};

const auto chat = R"({"identifier": "chat", "frame": [100, 100, 600, 400], "children": [
    {"role": "webArea", "url": "https://example.com/new", "children": [
        {"role": "text", "title": "Welcome"},
        {"id": "composer", "role": "textArea", "value": "draft", "focused": true},
        {"role": "button", "title": "Send", "frame": [500, 350, 80, 30]},
        {"role": "button", "title": "Stop", "enabled": false},
        {"id": "effort", "role": "slider", "steps": ["Low", "High"]},
        {"role": "popUpButton", "title": "Model", "onPress": {"Model": {"expanded": true}, "menu": {"hidden": false}}},
        {"id": "menu", "role": "menu", "hidden": true, "children": [
            {"role": "menuItem", "title": "Small", "checked": false},
            {"role": "menuItem", "title": "Large", "checked": true}]}]}]})";

TEST_F(RealAccessibility, FindsAndOperatesControls) {
    StandInApplication application(loop, Json::parse(chat));
    const auto root = start(application);
    EXPECT_TRUE(desktop.accessibility.isTrusted());
    EXPECT_TRUE(root.enableManualAccessibility());

    EXPECT_TRUE(find(root, "AXButton", "send").value().performAction("AXPress"));
    EXPECT_FALSE(find(root, "AXButton", "stop").value().performAction("AXPress"));

    const auto model = find(root, "AXPopUpButton", "model").value();
    EXPECT_EQ(model.attributeValue<bool>("AXExpanded"), false);
    EXPECT_EQ(find(root, "AXMenuItem", "small"), std::nullopt);
    EXPECT_TRUE(model.performAction("AXPress"));
    EXPECT_EQ(model.attributeValue<bool>("AXExpanded"), true);
    EXPECT_EQ(find(root, "AXMenuItem", "large").value().attributeValue<double>("AXValue"), 1);
    EXPECT_NE(find(root, "AXMenuItem", "small").value().attributeValue<double>("AXValue"), 1);
    EXPECT_TRUE(find(root, "AXMenuItem", "small").value().performAction("AXPick"));

    const auto slider = find(root, "AXSlider", "low").value();
    EXPECT_TRUE(slider.performAction("AXIncrement"));
    EXPECT_EQ(slider.attributeValue<std::string>("AXHelp"), "High");
    EXPECT_EQ(slider.attributeValue<double>("AXValue"), 1);
    EXPECT_THAT(application.events(),
                ElementsAre("press Send", "press Model", "press Small", "slide effort 1"));
}

TEST_F(RealAccessibility, ReadsNoMoreActionNamesThanAControlCanUse) {
    // Each name is a call of its own: a press listed after 40,000 others is not found, rather than found
    // long after whoever asked has given up.
    // At most 32 names are read.
    const std::int64_t others = 31;
    StandInApplication application(
        loop,
        Json::Object{
            {"children",
             Json::Array{
                 Json::Object{
                     {"id", "last"}, {"role", "button"}, {"title", "Last"}, {"otherActions", others}},
                 Json::Object{
                     {"id", "past"}, {"role", "button"}, {"title", "Past"}, {"otherActions", others + 1}},
                 Json::Object{
                     {"id", "far"}, {"role", "button"}, {"title", "Far"}, {"otherActions", 40'000}}}}});
    const auto root = start(application);

    const auto last = find(root, "AXButton", "last").value();
    const auto past = find(root, "AXButton", "past").value();
    const auto far = find(root, "AXButton", "far").value();
    EXPECT_TRUE(last.performAction("AXPress"));
    EXPECT_FALSE(past.performAction("AXPress"));
    // Last: on a busy machine the list alone may take the application past its time-out.
    EXPECT_FALSE(far.performAction("AXPress"));
    EXPECT_THAT(application.events(), ElementsAre("press last"));
}

TEST_F(RealAccessibility, FollowsTheBusThroughARestart) {
    killDesktopService("accessibility");
    EXPECT_TRUE(loop.runUntil([&] {
        return !desktop.accessibility.applicationElement(1).rawAttributeValue("AXTitle") &&
               !desktop.accessibility.isTrusted();
    }));

    restartDesktopService("accessibility", {"/usr/libexec/at-spi-bus-launcher", "--launch-immediately"});
    ASSERT_TRUE(loop.runUntil([&] { return desktop.accessibility.isTrusted(); }));
    StandInApplication application(loop, Json::parse(chat));
    EXPECT_TRUE(find(start(application), "AXButton", "send"));
}

TEST_F(RealAccessibility, TurnsTheDesktopsLastingFlagOnOnlyWhenItIsOff) {
    struct Launcher final : QDBusVirtualObject {
        QString introspect(const QString&) const override { return {}; }
        bool handleMessage(const QDBusMessage& call, const QDBusConnection& bus) override {
            // The change observer asks for the bus address too, whenever it looks for the bus again.
            if (call.interface() == "org.freedesktop.DBus.Properties") {
                calls.push_back(call.member().toStdString());
                senders.insert(call.service().toStdString());
            }
            if (call.member() == "Set")
                isEnabled = call.arguments().at(2).value<QDBusVariant>().variant().toBool();
            return bus.send(call.member() == "Get"
                                ? call.createReply(QVariant::fromValue(QDBusVariant(isEnabled)))
                                : call.createReply());
        }
        bool isEnabled = true;
        std::vector<std::string> calls;
        std::set<std::string> senders;
    } launcher;
    killDesktopService("accessibility");
    QDBusConnection bus = QDBusConnection::sessionBus();
    ASSERT_TRUE(bus.registerVirtualObject("/org/a11y/bus", &launcher));
    ASSERT_TRUE(loop.runUntil([&] { return bus.registerService("org.a11y.Bus"); }));

    // The launcher is asked with blocking calls, and this one answers on this thread. With no accessibility
    // bus behind it, the application itself cannot answer.
    const auto announce = [&] {
        loop.run(offMain([element = desktop.accessibility.applicationElement(1)] {
            return element.enableManualAccessibility();
        }));
    };
    announce();
    EXPECT_THAT(launcher.calls, ElementsAre("Get"));
    launcher.isEnabled = false;
    announce();
    EXPECT_THAT(launcher.calls, ElementsAre("Get", "Get", "Set"));
    EXPECT_TRUE(launcher.isEnabled);
    // Over one connection, not one each time.
    EXPECT_EQ(launcher.senders.size(), 1U);

    bus.unregisterService("org.a11y.Bus");
    bus.unregisterObject("/org/a11y/bus");
    restartDesktopService("accessibility", {"/usr/libexec/at-spi-bus-launcher", "--launch-immediately"});
    EXPECT_TRUE(loop.runUntil([&] { return desktop.accessibility.isTrusted(); }));
}

TEST_F(RealAccessibility, ReadsAndWritesAttributes) {
    StandInApplication application(loop, Json::parse(chat));
    const auto root = start(application);
    const auto window = root.attributeValue<AccessibilityElement>("AXFocusedWindow").value();
    EXPECT_EQ(root.attributeValue<AccessibilityElement>("AXMainWindow"), window);
    EXPECT_EQ(window.attributeValue<AccessibilityElement>("AXParent"), root);
    EXPECT_TRUE(find(window, "AXStaticText", "welcome"));

    const auto composer = root.attributeValue<AccessibilityElement>("AXFocusedUIElement").value();
    EXPECT_EQ(find(window, "AXTextArea", "draft"), composer);
    EXPECT_TRUE(composer.setAttributeValue("AXValue", "héllo"));
    EXPECT_TRUE(application.waitForValue("composer", "héllo"));

    const auto page = composer.attributeValue<AccessibilityElement>("AXParent").value();
    EXPECT_EQ(page.attributeValue<AccessibilityURL>("AXURL"), AccessibilityURL{"https://example.com/new"});

    const auto send = find(window, "AXButton", "send").value();
    const Rect area = page.attributeValue<Rect>("AXFrame").value();
    EXPECT_EQ(send.attributeValue<Rect>("AXFrame"), (Rect{area.x + 500, area.y + 350, 80, 30}));
    EXPECT_FALSE(send.isAttributeSettable("AXValue"));
    EXPECT_TRUE(send.setAttributeValue("AXFocused", true));
    EXPECT_EQ(root.attributeValue<AccessibilityElement>("AXFocusedUIElement"), send);
}

TEST_F(RealAccessibility, ChangesAreReportedForTheElementTheyAreBelowAndPaced) {
    // A list that keeps its rows and retitles them, as web pages do when they reorder.
    StandInApplication application(loop, Json::parse(R"({"children": [
        {"title": "Tasks", "children": [{"id": "one", "role": "button", "title": "First"},
                                        {"id": "two", "role": "button", "title": "Second"}]},
        {"title": "Answer", "children": [{"id": "answer", "role": "text", "title": "Working"}]}]})"));
    const auto root = start(application);
    const auto window = root.attributeValue<AccessibilityElement>("AXFocusedWindow").value();
    int taskChanges = 0;
    int answerChanges = 0;
    int windowChanges = 0;
    auto tasks = observeStarted(find(root, "AXGroup", "tasks").value(), [&] { ++taskChanges; });
    const auto answer = observeStarted(find(root, "AXGroup", "answer").value(), [&] { ++answerChanges; });
    const auto whole = observeStarted(window, [&] { ++windowChanges; });

    application.change(R"({"one": {"title": "Second"}, "two": {"title": "First"}})"_json);
    ASSERT_TRUE(loop.runUntil([&] { return taskChanges == 1 && windowChanges == 1; }));
    application.change(R"({"answer": {"title": "Done"}})"_json);
    ASSERT_TRUE(loop.runUntil([&] { return answerChanges == 1 && windowChanges == 2; }));
    loop.runFor(Accessibility::changeInterval);
    EXPECT_EQ(taskChanges, 1);
    EXPECT_EQ(answerChanges, 1);

    // However often the application changes, the calls keep their distance.
    tasks.cancel();
    const Instant begun = loop.now();
    for (int round = 0; round < 40; ++round)
        application.change(Json::Object{{"one", Json::Object{{"title", fmt::format("Task {}", round)}}}});
    ASSERT_TRUE(loop.runUntil([&] { return windowChanges > 2; }));
    loop.runFor(Accessibility::changeInterval * 2);
    EXPECT_LE(windowChanges - 2, (loop.now() - begun) / Accessibility::changeInterval + 1);
    EXPECT_GE(windowChanges - 2, 2);
    EXPECT_EQ(taskChanges, 1);
    EXPECT_EQ(answerChanges, 1);
}

TEST_F(RealAccessibility, AnAnswerGrowingFarBelowElsewhereIsNoChange) {
    // Deeper than an object's ancestry can be read in one go.
    Json answer =
        R"({"children": [{"id": "word 0"}, {"id": "word 1"}, {"id": "word 2"}, {"id": "word 3"}]})"_json;
    for (int level = 0; level < 30; ++level)
        answer = Json::Object{{"children", Json::Array{answer}}};
    StandInApplication application(loop,
                                   Json::Object{{"children", Json::Array{R"({"title": "Tasks", "children": [
        {"id": "one", "role": "button", "title": "First"}]})"_json,
                                                                         answer}}});
    const auto root = start(application);
    int taskChanges = 0;
    int applicationChanges = 0;
    const auto tasks = observeStarted(find(root, "AXGroup", "tasks").value(), [&] { ++taskChanges; });
    const auto whole = observeStarted(root, [&] { ++applicationChanges; });

    // Each step is seen by the whole application's observation, and so offered to the other one too.
    for (int word = 0; word < 4; ++word) {
        const int seen = applicationChanges;
        application.change(
            Json::Object{{fmt::format("word {}", word),
                          Json::Object{{"children", R"([{"role": "text", "title": "more"}])"_json}}}});
        ASSERT_TRUE(loop.runUntil([&] { return applicationChanges > seen; }));
    }
    application.change(R"({"one": {"title": "Renamed"}})"_json);
    ASSERT_TRUE(loop.runUntil([&] { return taskChanges > 0; }));
    // A call for the growth could have come first, and one for the rename would follow it.
    loop.runFor(2 * Accessibility::changeInterval);
    EXPECT_EQ(taskChanges, 1);
}

TEST_F(RealAccessibility, TheMainThreadRunsOnDuringALargeSnapshot) {
    const Json row = Json::Object{{"children", Json::Array(100, R"({"role": "button"})"_json)}};
    StandInApplication application(loop, Json::Object{{"children", Json::Array(100, row)}});
    start(application);

    int ticks = 0;
    const Timer ticker = loop.every(1ms, [&] { ++ticks; });
    AccessibilityAutomation automation(desktop.accessibility);
    const auto snapshot = loop.run(automation.snapshot(process, 8, 10'000, {}));
    EXPECT_EQ(snapshot.visitedCount, 10'000);
    EXPECT_TRUE(snapshot.budgetExhausted);
    EXPECT_GT(ticks, 10);
}

TEST_F(RealAccessibility, AFrozenOrMissingApplicationHasNothingToTell) {
    StandInApplication application(loop, Json::parse(chat));
    const auto root = start(application);
    const auto& atspi = dynamic_cast<const AtspiAccessibility&>(desktop.accessibility);
    const std::size_t missed = atspi.timeOutsMissed();
    ::kill(process, SIGSTOP);
    // Each read of an action's window job, and each later job, would otherwise wait for a time-out.
    for (int job = 0; job < 3; ++job) {
        const auto again = desktop.accessibility.applicationElement(process);
        EXPECT_EQ(again.attributeValue<std::string>("AXRole"), std::nullopt);
        EXPECT_EQ(again.rawAttributeValue("AXChildren"), std::nullopt);
        EXPECT_EQ(root.attributeValue<std::string>("AXTitle"), std::nullopt);
    }
    EXPECT_EQ(atspi.timeOutsMissed(), missed + 1);
    ::kill(process, SIGCONT);
    EXPECT_TRUE(loop.runUntil([&] { return root.attributeValue<std::string>("AXRole") == "AXApplication"; }));
    EXPECT_EQ(atspi.timeOutsMissed(), missed + 1);

    EXPECT_EQ(desktop.accessibility.applicationElement(1).rawAttributeValue("AXChildren"), std::nullopt);
}

/// A stopped bus daemon: the kernel takes the connection, and nobody ever answers it.
struct FrozenBus : testing::Test {
    FrozenBus() {
        const std::string path = (folder.path() / "bus").string();
        sockaddr_un address{.sun_family = AF_UNIX, .sun_path = {}};
        path.copy(address.sun_path, sizeof address.sun_path - 1);
        EXPECT_EQ(::bind(listener.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
        EXPECT_EQ(::listen(listener.get(), 8), 0);
        ::setenv("AT_SPI_BUS_ADDRESS", ("unix:path=" + path).c_str(), 1);
    }
    ~FrozenBus() override { ::unsetenv("AT_SPI_BUS_ADDRESS"); }

    /// Whether a connection taken was given up by its client.
    bool isGivenUp() {
        for (int accepted; (accepted = ::accept4(listener.get(), nullptr, nullptr, SOCK_NONBLOCK)) >= 0;)
            connections.emplace_back(accepted);
        return std::ranges::any_of(connections, [](const FileDescriptor& connection) {
            char discarded[256];
            ssize_t count = 0;
            while ((count = ::read(connection.get(), discarded, sizeof discarded)) > 0) {
            }
            return count == 0;
        });
    }

    ScratchFolder folder;
    FileDescriptor listener{::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0)};
    std::vector<FileDescriptor> connections;
    RealLoop loop;
};

TEST_F(FrozenBus, HoldsUpNeitherTheStartNorTheEnd) {
    AtspiAccessibility accessibility(loop);
    EXPECT_FALSE(accessibility.isTrusted());
    EXPECT_TRUE(loop.runUntil([&] { return isGivenUp(); }));
    EXPECT_FALSE(accessibility.isTrusted());
}

/// A launcher that takes the calls for the bus's address and never answers them.
TEST(StoppedLauncher, HoldsUpNeitherTheStartNorTheEnd) {
    struct Launcher final : QDBusVirtualObject {
        QString introspect(const QString&) const override { return {}; }
        bool handleMessage(const QDBusMessage& call, const QDBusConnection&) override {
            if (call.member() == "GetAddress") {
                lastAsked = std::chrono::steady_clock::now();
                callers.push_back(call.service());
            }
            // Whose answer never comes.
            QDBusMessage(call).setDelayedReply(true);
            return true;
        }
        std::chrono::steady_clock::time_point lastAsked;
        QStringList callers;
    } launcher;
    killDesktopService("accessibility");
    QDBusConnection bus = QDBusConnection::sessionBus();
    ASSERT_TRUE(bus.registerVirtualObject("/org/a11y/bus", &launcher));
    RealLoop loop;
    ASSERT_TRUE(loop.runUntil([&] { return bus.registerService("org.a11y.Bus"); }));

    {
        // A loop of its own, which waits for its background work when it ends, as the host's does at exit.
        RealLoop quitting;
        AtspiAccessibility accessibility(quitting);
        EXPECT_FALSE(accessibility.isTrusted());
        // Both the bus and its event stream ask.
        ASSERT_TRUE(quitting.runUntil([&] { return launcher.callers.size() >= 2; }));
    }
    // A call left to run its course ends no sooner than its time-out: the only sign that it did.
    EXPECT_LT(std::chrono::steady_clock::now() - launcher.lastAsked, Accessibility::messagingTimeout);

    bus.unregisterService("org.a11y.Bus");
    bus.unregisterObject("/org/a11y/bus");
    restartDesktopService("accessibility", {"/usr/libexec/at-spi-bus-launcher", "--launch-immediately"});
}

} // namespace
} // namespace velk::test
