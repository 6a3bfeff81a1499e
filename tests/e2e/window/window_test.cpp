#include "VELK_Zarn_Host/ui/form_view.hpp"
#include "VELK_Zarn_Host/ui/row_view.hpp"
#include "VELK_Zarn_Host/ui/sidebar.hpp"
#include "VELK_Zarn_Host/ui/theme.hpp"
#include "base/text.hpp"
#include "support/adapters/puppet.hpp"
#include "support/e2e/program.hpp"
#include "windowed_host.hpp"

#include <QAccessible>
#include <QFileDialog>
#include <QTest>
#include <sys/un.h>

#include <csignal>

namespace velk::test {
namespace {

using Window = WindowedHost;

TEST_F(Window, TheFirstRunPairsAControllerAndDoesNotReturn) {
    launch();
    click("Continue");
    awaitText("Granted");
    click("Continue");
    awaitText("Pair your iPhone");
    QTest::keyClick(&control("Do This Later"), Qt::Key_Return);
    for (int attempt = 0; attempt < 5; ++attempt)
        server().routing().pairing.recordFailedAttempt();
    awaitText("Too many incorrect codes");
    click("Generate New Code");
    const auto phone = pair();

    awaitText("Speech model");
    control("Try Again");
    const std::size_t downloads = models.requests().size();
    click("Try Again");
    await("another download", [&] { return models.requests().size() > downloads; });
    click("Set Up Later");
    awaitText("1 connected");
    await("the settings file", [this] {
        return text::contains(readFile(FileUserDefaults::standardFile(paths, info)), "hasCompletedHostSetup");
    });

    launch();
    awaitText("1 paired");
    EXPECT_EQ(&activeWindow(), &window());
}

TEST_F(Window, QuittingDuringTheSetupDoesNotCountAsDismissingIt) {
    launch();
    launch();
    awaitText("Runs quietly");
}

TEST_F(Window, ForgettingAControllerKillsItsKeyAndItsNameIsNeverMarkup) {
    launchAt("Controller");
    const ControllerIdentity identity{.name = "<h1>Phone</h1>"};
    const auto phone = pair(identity);
    awaitText("<h1>Phone</h1>");
    for (const QLabel* label : window().findChildren<QLabel*>())
        EXPECT_TRUE(label->text().isEmpty() || label->textFormat() == Qt::PlainText);

    click("Forget <h1>Phone</h1>");
    EXPECT_TRUE(phone->awaitClose());
    awaitText("No controllers paired");
    EXPECT_FALSE(open(identity.key())->awaitReady());
}

TEST_F(Window, AVersionMismatchTakesThePlaceOfPairingAndSaysWhichSideToUpdate) {
    launchAt("Controller");
    awaitText("Expires in");
    const auto phone = open(pairingKey(server().pairing().code()));
    phone->send(wire_payload::Hello{{.protocolSupport = {{998, 999}}}});
    awaitText("Host update required");
    awaitNoText("Expires in");
    control("Update VELK Zarn Host…");

    phone->send(wire_payload::Hello{{.protocolSupport = {{1, 2}}}});
    awaitText("iPhone update required");
    goTo("Overview");
    awaitText("Update VELK Zarn. Pairing is kept.");
}

TEST_F(Window, DictationFollowsTheChosenModelAndShowsAFailedDownload) {
    launchAt("Dictation");
    awaitText("status 503");
    QTest::keyClick(&control("Model"), Qt::Key_Down);
    awaitText("574 MB");
    click("Download");
    await("its download",
          [this] { return models.requests().back().target == "/ggml-large-v3-turbo-q5_0.bin"; });
}

TEST_F(Window, TheOverviewNamesItsHeaderOnceAndGivesAddClientItsWholeRow) {
    launchAt("Overview");
    // Neither view is a meta-object of its own, so they are told apart by their C++ type.
    Banner* banner = nullptr;
    const QWidget* add = nullptr;
    for (QWidget* widget : window().findChildren<QWidget*>()) {
        banner = banner ? banner : dynamic_cast<Banner*>(widget);
        if (dynamic_cast<const ButtonView*>(widget) && widget->accessibleName() == "Add Client")
            add = widget;
    }
    ASSERT_TRUE(banner && add);
    QAccessibleInterface* header = QAccessible::queryAccessibleInterface(banner);
    EXPECT_EQ(header->text(QAccessible::Name), "VELK Zarn Host");
    EXPECT_EQ(header->childCount(), 0);
    EXPECT_GT(add->width(), add->parentWidget()->width() * 9 / 10);
}

TEST_F(Window, ACustomClientIsAddedApprovedAndRemoved) {
    const AdapterBundleManifest sample = sampleManifest();
    launchAt("Add Client…");
    click("Choose Bundle…");
    // Only a bundle can be chosen: another folder opens.
    chooseFile(scratch.path());
    const auto& panel = dynamic_cast<QFileDialog&>(activeWindow());
    EXPECT_EQ(panel.directory().absolutePath(), qt(scratch.path().native()));
    std::filesystem::create_directory(scratch / "empty.velkzarnclient");
    chooseFile(scratch / "empty.velkzarnclient");
    awaitText("adapter.json");
    click("Choose Bundle…");
    chooseFile(sampleBundle());
    awaitText("Approval required");

    click("Review and Enable…");
    click("Cancel");
    click("Review and Enable…");
    EXPECT_EQ(application->externalAdapters().runtime(sample.client.id), nullptr);
    click("Approve and Enable");
    click("Disable");
    click("Enable");
    control("Restart");
    EXPECT_NE(application->externalAdapters().runtime(sample.client.id), nullptr);
    EXPECT_TRUE(sidebarTitles().contains(qt(sample.client.displayName)));

    click("Remove…");
    click("Remove");
    awaitText("This client is no longer installed.");
    EXPECT_EQ(application->externalAdapters().runtime(sample.client.id), nullptr);
    EXPECT_FALSE(sidebarTitles().contains(qt(sample.client.displayName)));
}

TEST_F(Window, ShowingACustomClientNoticesAChangedBundleAndKeepsTheLastError) {
    launchAt("Add Client…");
    click("Choose Bundle…");
    chooseFile(sampleBundle());
    click("Review and Enable…");
    click("Approve and Enable");
    control("Disable");
    goTo("Add Client…");
    click("Choose Bundle…");
    std::filesystem::create_directory(scratch / "empty.velkzarnclient");
    chooseFile(scratch / "empty.velkzarnclient");
    awaitText("Last Error");

    writeFileAtomically(application->externalAdapters().records().at(0).installed.bundleURL / "added", "new");
    click("Back");
    awaitText("Approval is required");
    awaitText("Last Error");
}

TEST_F(Window, ReorderingClientsByDragOrKeyboardReachesTheController) {
    launchAt("Controller");
    const auto phone = pair();
    server().catalog().updateConfiguration(
        {ControllerClientConfiguration::currentVersion,
         {ClientID::mac, ClientID::codex, ClientID::claude, ClientID::cursor},
         {ClientID::mac, ClientID::codex, ClientID::claude},
         0});
    goTo("All Clients");
    const auto awaitOrder = [&](const std::vector<ClientID>& order) {
        phone->await<wire_payload::ClientConfiguration>(
            [&](const auto& sent) { return sent.enabledClientsInOrder() == order; });
    };

    QWidget& mac = control("Move Mac");
    QWidget& claude = control("Move Claude");
    await("the layout", [&] { return claude.y() > mac.y(); });
    const QPoint belowClaude(40, claude.geometry().bottom() - mac.y());
    QTest::mousePress(&mac, Qt::LeftButton, {}, {40, 10});
    QTest::mouseMove(&mac, belowClaude);
    // The page is redrawn in the middle of the drag.
    click("Enable Cursor");
    awaitNoText("Disabled");
    QTest::mouseRelease(&mac, Qt::LeftButton, {}, belowClaude);
    awaitOrder({ClientID::codex, ClientID::claude, ClientID::mac, ClientID::cursor});

    QTest::keyClick(&claude, Qt::Key_Up, Qt::AltModifier);
    awaitOrder({ClientID::claude, ClientID::codex, ClientID::mac, ClientID::cursor});
    click("Enable Codex");
    awaitOrder({ClientID::claude, ClientID::mac, ClientID::cursor});
    awaitText("Disabled");
    EXPECT_EQ(sidebarTitles().mid(6, 5), (QStringList{"Clients", "Claude", "Mac", "Cursor", "All Clients"}));
}

TEST_F(Window, DiagnosticsAreFilteredExportedWholeAndCleared) {
    launchAt("Diagnostics");
    ObservabilityCenter& center = server().routing().observability;
    center.record({.domain = ObservabilityDomain::audio, .failureCode = "first.code"});
    center.record({.domain = ObservabilityDomain::haptics, .failureCode = "second.code"});
    awaitText("first.code");

    QTest::keyClick(&control("Filter"), Qt::Key_End);
    awaitNoText("first.code");
    awaitText("second.code");
    QTest::keyClicks(&control("Search"), "FIRST");
    awaitText("No matching diagnostics.");
    QTest::keyClick(&control("Filter"), Qt::Key_Home);
    awaitText("first.code");

    click("Export");
    chooseFile(scratch / "export.jsonl");
    await("the export", [&] { return std::filesystem::exists(scratch / "export.jsonl"); });
    EXPECT_THAT(readFile(scratch / "export.jsonl"),
                testing::ContainsRegex("first.code.*\n.*second.code.*\n"));
    click("Export");
    chooseFile("/proc/export.jsonl");
    awaitText("The diagnostics could not be exported.");
    click("OK");

    QTest::keyClick(&control("Filter"), Qt::Key_End);
    awaitNoText("first.code");
    // A closed window keeps no page at work, so it comes back unfiltered.
    window().close();
    window().open();
    goTo("Diagnostics");
    awaitText("first.code");
    QTest::keyClicks(&control("Search"), "code");

    click("Clear");
    awaitText("No matching diagnostics.");
    EXPECT_THAT(center.exportJSONLines(), testing::Not(testing::HasSubstr("second.code")));
}

TEST_F(Window, TheLoginItemAppearsAndGoesAndAFailureIsShown) {
    const Path entry = paths.configuration / "autostart/com.larkfen.velkzarn.helper.desktop";
    launchAt("Overview");
    const auto& toggle = dynamic_cast<QAbstractButton&>(control("Open at Login"));
    click("Open at Login");
    await("the switch", [&] { return toggle.isChecked(); });
    EXPECT_THAT(
        readFile(entry),
        testing::HasSubstr("\nExec=\"" + std::filesystem::read_symlink("/proc/self/exe").native() + "\"\n"));
    click("Open at Login");
    await("the switch", [&] { return !toggle.isChecked(); });
    EXPECT_FALSE(exists(entry));

    create_directory(entry);
    click("Open at Login");
    awaitText("Could not");
    EXPECT_FALSE(toggle.isChecked());

    // Opened again, the window has a controller of its own, which knows of no earlier failure.
    window().close();
    const QList<QAction*> menu = front->tray().icon().contextMenu()->actions();
    menu.at(menu.size() - 2)->trigger();
    awaitText("VELK Zarn Host has to be running for your iPhone to reach this Mac.");
    awaitNoText("Could not");
}

TEST_F(Window, SettingUpCodexRestoresItsShortcuts) {
    const Path keymap = paths.home / ".codex/keybindings.json";
    launchAt("Codex");
    writeFileAtomically(keymap, R"([{"command": "realtimeVoice", "key": null}])");
    awaitText("Not set up");
    click("Set Up");
    awaitNoText("Not set up");
}

TEST_F(Window, AnAgentApplicationInstalledMeanwhileIsFoundOnceTheWindowIsActiveAgain) {
    launchAt("Claude");
    awaitText("Not installed");
    QWidget elsewhere;
    elsewhere.show();
    elsewhere.activateWindow();
    await("another window", [&] { return elsewhere.isActiveWindow(); });
    writeFileAtomically(paths.home / "Applications/Claude.app/Contents/Info.plist", R"(<plist><dict>
<key>CFBundleIdentifier</key><string>com.anthropic.claudefordesktop</string>
<key>CFBundleShortVersionString</key><string>1.2</string><key>CFBundleVersion</key><string>345</string>
</dict></plist>)");
    loop.runFor(1500ms);
    EXPECT_TRUE(texts().contains("Not installed"));

    window().activateWindow();
    awaitText("1.2 (345)");
}

TEST_F(Window, HistoryFollowsRowsAndDropsWhatLayAhead) {
    launchAt("Overview");
    click("Remote Faroam");
    awaitText("Privacy");
    goTo("Dictation");
    click("Back");
    awaitText("Privacy");
    click("Back");
    awaitText("Current Version");
    control("Forward");
    goTo("Permissions");
    EXPECT_FALSE(window().actions().at(1)->isEnabled());
    click("Back");
    awaitText("Current Version");
    EXPECT_FALSE(window().actions().at(0)->isEnabled());
}

TEST_F(Window, TabReachesEveryControlOfEveryPageAndEachHasAName) {
    launchAt("Overview");
    for (const char* page :
         {"Overview", "Controller", "Remote Faroam", "Dictation", "All Clients", "Diagnostics"}) {
        goTo(page);
        std::set<QWidget*> reached;
        while (reached.insert(window().focusWidget()).second)
            press(*window().focusWidget(), Qt::Key_Tab);
        for (QWidget* widget : window().findChildren<QWidget*>()) {
            const bool isControl = qobject_cast<QAbstractButton*>(widget) || qobject_cast<QComboBox*>(widget);
            if (!isControl || !widget->isVisible() || !widget->isEnabled())
                continue;
            EXPECT_FALSE(widget->accessibleName().isEmpty()) << page;
            EXPECT_TRUE(reached.contains(widget)) << page << ": " << widget->accessibleName().toStdString();
        }
    }
}

TEST_F(Window, TabFollowsTheOrderOnScreen) {
    launchAt("Remote Faroam");
    std::vector<std::string> stops;
    do {
        press(*window().focusWidget(), Qt::Key_Tab);
        stops.push_back(window().focusWidget()->accessibleName().toStdString());
    } while (stops.size() < 4);
    EXPECT_THAT(stops, testing::ElementsAre("Back", "Menu", "Remote Faroam", "Sidebar"));
}

TEST_F(Window, AClosedWindowComesBackFromAControllerTheTrayAndASecondLaunch) {
    launchAt("Controller");
    const auto phone = pair();
    window().close();
    phone->perform({.clientID = ClientID::mac, .behaviorID = "resource.open", .targetID = info.identifier()});
    EXPECT_TRUE(window().isVisible());
    // Opened anew: on the overview, with nothing behind it.
    awaitText("Current Version");
    EXPECT_FALSE(window().actions().at(0)->isEnabled());

    const QList<QAction*> menu = front->tray().icon().contextMenu()->actions();
    window().close();
    menu.at(menu.size() - 2)->trigger();
    EXPECT_TRUE(window().isVisible());

    window().close();
    // This host's folder, where the program looks for it: without the lock the program would start in
    // earnest, and fetch the real speech model. Its temporary folders are others: it finds this copy all the
    // same.
    ASSERT_TRUE(instance->lock());
    const Path elsewhere = scratch / "elsewhere";
    std::filesystem::create_directory(elsewhere);
    std::filesystem::permissions(elsewhere, std::filesystem::perms::owner_all);
    Environment environment = currentEnvironment();
    environment["XDG_CONFIG_HOME"] = paths.configuration;
    environment["XDG_DATA_HOME"] = data;
    environment["XDG_RUNTIME_DIR"] = elsewhere;
    environment["TMPDIR"] = elsewhere;
    EXPECT_EQ(Program(loop, {builtProgram("velk-zarn-host")}, environment).awaitExit(), 0);
    await("the window", [&] { return window().isVisible(); });

    menu.back()->trigger();
    EXPECT_TRUE(hasQuit);
}

TEST_F(Window, ASecondLaunchReachesACopyWhoseFoldersAreTooLongForASocket) {
    // Each path alone is longer than a socket address holds.
    const std::string longName(sizeof(sockaddr_un::sun_path), 'x');
    data = scratch / longName;
    const Path temporary = scratch / (longName + "-temporary");
    std::filesystem::create_directory(temporary);
    std::filesystem::permissions(temporary, std::filesystem::perms::owner_all);
    paths.temporary = temporary;
    launch();
    window().close();

    ASSERT_TRUE(instance->lock());
    Environment environment = currentEnvironment();
    environment["XDG_CONFIG_HOME"] = paths.configuration;
    environment["XDG_DATA_HOME"] = data;
    environment["XDG_RUNTIME_DIR"] = temporary;
    environment["TMPDIR"] = temporary;
    EXPECT_EQ(Program(loop, {builtProgram("velk-zarn-host")}, environment).awaitExit(), 0);
    await("the window", [&] { return window().isVisible(); });
}

TEST_F(Window, TheSetupOpensCentredOnTheWindowWhereverItWasPlaced) {
    launch();
    await("the setup", [&] { return &activeWindow() != &window(); });
    const QPoint apart = activeWindow().frameGeometry().center() - window().frameGeometry().center();
    // The frames differ by a title bar at most.
    EXPECT_LE(std::abs(apart.x()), 8) << apart.x();
    EXPECT_LE(std::abs(apart.y()), 40) << apart.y();
}

TEST_F(Window, OnASmallScreenTheWindowOpensAndShrinksWithinIt) {
    // A screen of its own, with a window manager.
    Program screen(loop, {"Xvfb", "-displayfd", "1", "-screen", "0", "640x480x24", "-nolisten", "tcp"});
    ASSERT_TRUE(screen.awaitOutput("\n"));
    Environment environment = currentEnvironment();
    environment["DISPLAY"] = ":" + std::string(text::trimmed(screen.output()));
    Program manager(loop, {"openbox", "--sm-disable"}, environment);
    writeFileAtomically(scratch / "Info.json",
                        Json(Json::Object{{"VELKWhisperModelBaseURL", models.url() + "/"}}).dump());
    Program host(loop, {builtProgram("velk-zarn-host"), "--info", scratch / "Info.json"}, environment);
    const auto xdotool = [&](std::vector<std::string> arguments) {
        arguments.insert(arguments.begin(), "xdotool");
        Program program(loop, arguments, environment);
        EXPECT_EQ(program.awaitExit(), 0);
        return program.output();
    };
    // The window itself, which is no dialog and so takes the focus after the setup has been dismissed.
    xdotool({"search", "--sync", "--onlyvisible", "--name", "^VELK Zarn Host$"});
    const auto sizes = [&] {
        std::vector<QSize> found;
        const std::string windows = xdotool({"search", "--onlyvisible", "--name", "^VELK Zarn Host$"});
        for (const std::string_view window : text::split(windows, '\n')) {
            const std::string geometry = xdotool({"getwindowgeometry", std::string(window)});
            const auto at = geometry.find("Geometry: ");
            int width = 0;
            int height = 0;
            EXPECT_EQ(std::sscanf(geometry.c_str() + at + 10, "%dx%d", &width, &height), 2) << geometry;
            found.emplace_back(width, height);
        }
        return found;
    };
    for (const QSize& size : sizes())
        EXPECT_TRUE(size.width() <= 640 && size.height() <= 480) << size.width() << "x" << size.height();
    const std::string windows = xdotool({"search", "--onlyvisible", "--name", "^VELK Zarn Host$"});
    for (const std::string_view window : text::split(windows, '\n'))
        xdotool({"windowsize", std::string(window), "100", "100"});
    for (const QSize& size : sizes())
        EXPECT_TRUE(size.width() <= 640 && size.height() <= 480) << size.width() << "x" << size.height();
    // The screen goes last: a host that loses its display ends in failure.
    host.signal(SIGTERM);
    EXPECT_EQ(host.awaitExit(), 0);
    for (Program* program : {&manager, &screen}) {
        program->signal(SIGTERM);
        program->awaitExit();
    }
}

TEST_F(Window, ASidebarTitleOfStackedMarksStaysInItsRow) {
    ChangeNotifier changes(loop);
    Navigation navigation(changes);
    Sidebar sidebar(navigation);
    sidebar.resize(220, 600);
    const auto rowsAbove = [&](const std::string& last) {
        std::vector<SidebarEntry> entries;
        for (int index = 0; index < 9; ++index)
            entries.push_back({"Row " + std::to_string(index), "gearshape", HostSection{}});
        entries.push_back({last, "gearshape", HostSection{.kind = HostSection::Kind::diagnostics}});
        sidebar.present(entries);
        const QImage image = sidebar.grab().toImage();
        return image.copy(0, 0, image.width(),
                          sidebar.viewport()->y() + sidebar.visualItemRect(sidebar.item(9)).y());
    };
    std::string marked = "a";
    for (int count = 0; count < 127; ++count)
        marked += "\u0301";
    EXPECT_TRUE(rowsAbove("a") == rowsAbove(marked));
}

TEST_F(Window, AClientsStatusIsInTheCaptionFont) {
    launchAt("Codex");
    const QLabel* title = nullptr;
    for (const QLabel* label : window().findChildren<QLabel*>())
        title = label->text() == "Status" && label->isVisible() ? label : title;
    ASSERT_TRUE(title);
    const QWidget* row = title;
    while (row && !dynamic_cast<const RowView*>(row))
        row = row->parentWidget();
    ASSERT_TRUE(row);
    const QLabel* value = nullptr;
    for (const QLabel* label : row->findChildren<QLabel*>()) {
        if (label != title && label->isVisible() && !label->text().isEmpty())
            value = label;
    }
    ASSERT_TRUE(value);
    EXPECT_EQ(value->font(), fontFor(form::Text::Style::caption)) << value->text().toStdString();
}

TEST_F(Window, TheProgramShowsItsWindowAndQuitsCleanlyWithTheSetupOpen) {
    writeFileAtomically(scratch / "Info.json",
                        Json(Json::Object{{"VELKWhisperModelBaseURL", models.url() + "/"}}).dump());
    Program host(loop, {builtProgram("velk-zarn-host"), "--info", scratch / "Info.json"});
    EXPECT_EQ(Program(loop, {"xdotool", "search", "--sync", "--onlyvisible", "--name", "^VELK Zarn Host$"})
                  .awaitExit(),
              0);
    host.signal(SIGTERM);
    EXPECT_EQ(host.awaitExit(), 0);
}

} // namespace
} // namespace velk::test
