#include "windowed_host.hpp"

#include <QFileDialog>
#include <QRegularExpression>
#include <QTest>

namespace velk::test {

void WindowedHost::launch() {
    front.reset();
    application.reset();
    instance.emplace(info, paths, data);
    application.emplace(loop, *instance, children);
    front.emplace(*application, [this] { hasQuit = true; });
    application->start();
    await("the listener", [this] { return server().ports().has_value(); });
}

void WindowedHost::launchAt(const QString& page) {
    launch();
    // The setup opens once the window has been placed.
    if (!window().hasCompletedSetup()) {
        await("the setup", [&] { return &activeWindow() != &window(); });
        QTest::keyClick(&activeWindow(), Qt::Key_Escape);
    }
    goTo(page);
}

void WindowedHost::goTo(const QString& page) {
    await(page, [&] { return sidebarTitles().contains(page); });
    auto& sidebar = dynamic_cast<QListWidget&>(control("Sidebar"));
    const QRect row = sidebar.visualItemRect(sidebar.item(static_cast<int>(sidebarTitles().indexOf(page))));
    QTest::mouseClick(sidebar.viewport(), Qt::LeftButton, {}, row.center());
    await(page, [&] { return page.startsWith(texts().value(0, "?")); });
}

QWidget& WindowedHost::activeWindow() {
    return QApplication::activeModalWidget() ? *QApplication::activeModalWidget() : window();
}

QWidget& WindowedHost::control(const QString& name) {
    QWidget* found = nullptr;
    await(name, [&] {
        for (QWidget* widget : activeWindow().findChildren<QWidget*>()) {
            const auto* button = qobject_cast<QAbstractButton*>(widget);
            const bool isNamed =
                widget->accessibleName() == name || (button && button->text().remove('&') == name);
            if (isNamed && widget->isVisible() && widget->isEnabled())
                found = widget;
        }
        return found != nullptr;
    });
    return *found;
}

void WindowedHost::click(const QString& name) {
    QTest::mouseClick(&control(name), Qt::LeftButton);
}

void WindowedHost::press(QWidget& widget, Qt::Key key) {
    struct Arrival : QObject {
        Qt::Key key;
        bool hasArrived = false;
        bool eventFilter(QObject*, QEvent* event) override {
            hasArrived |= event->type() == QEvent::KeyRelease && static_cast<QKeyEvent*>(event)->key() == key;
            return false;
        }
    } arrival;
    arrival.key = key;
    widget.installEventFilter(&arrival);
    QTest::keyClick(&widget, key);
    await("the key", [&] { return arrival.hasArrived; });
    widget.removeEventFilter(&arrival);
}

void WindowedHost::chooseFile(const Path& path) {
    auto& dialog = dynamic_cast<QFileDialog&>(activeWindow());
    dialog.findChild<QLineEdit*>("fileNameEdit")->setText(qt(path.native()));
    static_cast<QDialog&>(dialog).accept();
}

QStringList WindowedHost::texts() {
    QStringList shown;
    for (const QLabel* label : activeWindow().findChildren<QLabel*>()) {
        if (label->isVisible() && !label->text().isEmpty())
            shown += label->text();
    }
    return shown;
}

QStringList WindowedHost::sidebarTitles() {
    QStringList titles;
    for (const QListWidgetItem* item : window().findChild<QListWidget*>()->findItems("", Qt::MatchContains))
        titles += item->text();
    return titles;
}

void WindowedHost::awaitText(const QString& part) {
    await(part, [&] { return !texts().filter(part).empty(); });
}

void WindowedHost::awaitNoText(const QString& part) {
    await("the end of " + part, [&] { return texts().filter(part).empty(); });
}

void WindowedHost::await(const QString& what, const TestLoop::Condition& condition) {
    if (!loop.runUntil(condition))
        throw Error(
            ("Waited in vain for " + what + ", with this on show: " + texts().join(" | ")).toStdString());
}

std::unique_ptr<TestController> WindowedHost::open(const PreSharedKey& key) {
    await("the listener", [this] { return server().ports().has_value(); });
    return std::make_unique<TestController>(loop, connectTLS(loop, server().ports()->control, key));
}

std::unique_ptr<TestController> WindowedHost::pair(const ControllerIdentity& identity) {
    const auto codes = [this] { return texts().filter(QRegularExpression(R"(^\d{3} \d{3}$)")); };
    await("a pairing code", [&] { return !codes().empty(); });
    const std::string code = codes().front().remove(' ').toStdString();
    auto controller = open(pairingKey(code));
    controller->hello(identity);
    if (!controller->pair(identity, code).accepted)
        throw Error("The host refused to pair");
    return controller;
}

} // namespace velk::test
