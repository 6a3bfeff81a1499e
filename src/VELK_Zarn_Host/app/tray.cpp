#include "VELK_Zarn_Host/app/tray.hpp"

#include "VELK_Zarn_Host/ui/icons.hpp"
#include "VELK_Zarn_Host/ui/model/formatting.hpp"

namespace velk {
namespace {

constexpr int maximumTitleWidth = 420;

Tint statusTint(ClientResourcePhase phase) {
    switch (phase) {
    case ClientResourcePhase::active:
        return Tint::accent;
    case ClientResourcePhase::waitingForApproval:
    case ClientResourcePhase::waitingForInput:
        return Tint::orange;
    case ClientResourcePhase::completedUnread:
        return Tint::green;
    case ClientResourcePhase::failed:
        return Tint::red;
    default:
        return Tint::secondary;
    }
}

} // namespace

Tray::Tray(const HostServer& server, std::function<void()> openWindow, std::function<void()> quit)
    : server_(server),
      tasks_(server.routing().clients),
      name_(qt(hostDisplayName(server.routing().info))),
      openWindow_(std::move(openWindow)),
      quit_(std::move(quit)),
      icon_(trayIcon(std::nullopt)),
      changes_(server.changes().subscribe([this] { refreshIcon(); })) {
    QObject::connect(&menu_, &QMenu::aboutToShow, [this] { refreshMenu(); });
    QObject::connect(&icon_, &QSystemTrayIcon::activated, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::Trigger)
            openWindow_();
    });
    refreshIcon();
    refreshMenu();
    icon_.setContextMenu(&menu_);
    icon_.show();
}

void Tray::refreshIcon() {
    const auto attention = tasks_.content().attention();
    if (std::exchange(attention_, attention) != attention) {
        const Tint badge = attention == MenuBarAttention::failed ? Tint::red : Tint::orange;
        icon_.setIcon(trayIcon(attention ? std::optional(badge) : std::nullopt));
    }
    const QString toolTip = name_ + ": " + qt(menuBarStatus(attention, server_.isAnyControllerConnected()));
    if (toolTip != icon_.toolTip())
        icon_.setToolTip(toolTip);
}

void Tray::refreshMenu() {
    const RoutingContext context = server_.routing();
    const auto entryTitle = [this](std::string_view text) {
        return menu_.fontMetrics().elidedText(qtTitle(text).simplified(), Qt::ElideMiddle, maximumTitleWidth,
                                              Qt::TextShowMnemonic);
    };
    menu_.clear();
    for (const MenuBarContent::Client& client : tasks_.content().clients) {
        // Few trays show the title of a section.
        menu_.addAction(entryTitle(client.title))->setEnabled(false);
        for (const ClientResource& task : client.tasks) {
            menu_.addAction(symbolIcon("circle.fill", statusTint(task.phase)),
                            entryTitle(menuTaskTitle(task, context.loop.date())),
                            [context, client = client.id, task = task.id] {
                                openMenuTask(context.clients, client, task);
                            });
        }
    }
    menu_.addSeparator();
    menu_.addAction("Open " + name_, openWindow_);
    menu_.addAction("Quit", Qt::CTRL | Qt::Key_Q, quit_);
}

} // namespace velk
