#pragma once

#include "VELK_Zarn_Host/app/graphical_front.hpp"
#include "platform/linux/xdg_paths.hpp"
#include "support/controller/test_controller.hpp"
#include "support/http/loopback_http_server.hpp"
#include "support/locations.hpp"

#include <QApplication>
#include <gmock/gmock.h>

namespace velk::test {

/// The whole host with its window, in this process. Controls are found as assistive technology finds them, by
/// name, and only in the window that takes input. Whatever waits throws `Error` when the time runs out.
struct WindowedHost : testing::Test {
    /// Qt enables the session bus's delivery on the first turn of the loop after the bus is first used (the
    /// accessibility bridge uses it as soon as a widget is made). A test that makes widgets and never turns
    /// the loop would end its application with that undone, and leaked.
    void TearDown() override { QCoreApplication::processEvents(); }

    /// Quits first, if it runs.
    void launch();
    /// With the setup dismissed.
    void launchAt(const QString& page);
    void goTo(const QString& page);

    HostWindow& window() { return front->window(); }
    HostServer& server() { return application->server(); }
    QWidget& activeWindow();
    QWidget& control(const QString& name);
    void click(const QString& name);
    /// Returns once the widget has had the key. While anyone listens on the accessibility bus, Qt passes each
    /// key through the registry first and only then to the widget.
    void press(QWidget& widget, Qt::Key key);
    void chooseFile(const Path& path);
    QStringList texts();
    QStringList sidebarTitles();
    void awaitText(const QString& part);
    void awaitNoText(const QString& part);
    void await(const QString& what, const TestLoop::Condition& condition);

    std::unique_ptr<TestController> open(const PreSharedKey& key);
    /// With the code that the window shows.
    std::unique_ptr<TestController> pair(const ControllerIdentity& identity = {});

    int argumentCount = 1;
    std::array<char, 16> programName{"velk-zarn-host"};
    char* arguments = programName.data();
    QApplication qtApplication{argumentCount, &arguments};
    ScratchFolder scratch;
    RealLoop loop;
    LoopbackHTTPServer models{[](const auto&) { return LoopbackHTTPServer::Response{.status = 503}; }};
    AppInfo info{{{"VELKWhisperModelBaseURL", models.url() + "/"}}};
    Paths paths{.home = scratch / "home",
                .temporary = xdgPaths().temporary,
                .configuration = scratch / "configuration"};
    /// The product folder's parent.
    Path data = scratch / "data";
    bool hasQuit = false;
    ChildProcesses children;
    /// Made anew by each launch, from the fields above.
    std::optional<HostInstance> instance;
    std::optional<HostApplication> application;
    std::optional<GraphicalFront> front;
};

} // namespace velk::test
