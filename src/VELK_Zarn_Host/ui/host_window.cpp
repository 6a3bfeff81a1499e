#include "VELK_Zarn_Host/ui/host_window.hpp"

#include "VELK_Zarn_Host/ui/icons.hpp"
#include "VELK_Zarn_Host/ui/model/formatting.hpp"

#include <QHideEvent>
#include <QMenu>
#include <QScreen>
#include <QSplitter>
#include <QTimer>
#include <QToolButton>
#include <QWindow>

namespace velk {
namespace {

constexpr QSize defaultSize(780, 620);
constexpr QSize smallestSize(680, 420);
/// What the window manager's frame may take.
constexpr QSize frameAllowance(24, 64);
constexpr int sidebarWidth = 210;
/// For what changes unannounced: the countdown, Codex's keymap and the palette.
constexpr Duration tickInterval = 1s;

QToolButton* toolButton(QAction* action) {
    auto* button = new QToolButton;
    button->setDefaultAction(action);
    button->setAccessibleName(action->text());
    button->setAutoRaise(true);
    button->setIconSize({16, 16});
    button->setMinimumSize(28, 28);
    return button;
}

} // namespace

HostWindow::HostWindow(const SettingsServices& services, form::Action quit) : model_(services, dialogs_) {
    setWindowTitle(qt(hostDisplayName(services.info)));
    setWindowIcon(applicationIcon());
    // Within a small screen, with room for the window's frame: else its right edge, where the menu and
    // every value are, would be off the screen.
    const QSize room = screen()->availableGeometry().size() - frameAllowance;
    setMinimumSize(smallestSize.boundedTo(room));
    resize(defaultSize.boundedTo(room));

    auto* detail = new QWidget;
    detail_ = new QVBoxLayout(detail);
    detail_->setContentsMargins({});
    detail_->setSpacing(0);
    detail_->addLayout(makeToolbar(std::move(quit)));

    auto* columns = new QSplitter;
    columns->addWidget(sidebar_);
    columns->addWidget(detail);
    columns->setHandleWidth(1);
    columns->setChildrenCollapsible(false);
    columns->setStretchFactor(1, 1);
    columns->setSizes({sidebarWidth, width() - sidebarWidth});

    auto* content = new QHBoxLayout(this);
    content->setContentsMargins({});
    content->addWidget(columns);
    sidebar_->setFocus();
}

// The children refer to the model, which goes before `QWidget` would delete them.
HostWindow::~HostWindow() {
    updates_.clear();
    qDeleteAll(findChildren<QWidget*>(Qt::FindDirectChildrenOnly));
}

QLayout* HostWindow::makeToolbar(form::Action quit) {
    back_ = addAction(symbolIcon("chevron.left", Tint::primary), "Back", Qt::CTRL | Qt::Key_BracketLeft,
                      [this] { model_.navigation().goBack(); });
    forward_ = addAction(symbolIcon("chevron.right", Tint::primary), "Forward",
                         Qt::CTRL | Qt::Key_BracketRight, [this] { model_.navigation().goForward(); });

    HostUpdateManager& updater = model_.context().updater;
    auto* menu = new QMenu(this);
    menu->addAction("Check for Updates…", [&updater] { updater.checkForUpdates(); })
        ->setEnabled(updater.isConfigured());
    menu->addAction("Close Window", Qt::CTRL | Qt::Key_W, [this] { close(); });
    menu->addAction("Quit", Qt::CTRL | Qt::Key_Q, std::move(quit));
    addActions(menu->actions());
    QToolButton* more = toolButton(new QAction(symbolIcon("line.3.horizontal", Tint::primary), "Menu", this));
    connect(more, &QToolButton::clicked, [=] { menu->popup(more->mapToGlobal(more->rect().bottomLeft())); });

    auto* toolbar = new QHBoxLayout;
    toolbar->setContentsMargins(14, 10, 14, 8);
    toolbar->addWidget(toolButton(back_));
    toolbar->addWidget(toolButton(forward_));
    toolbar->addSpacing(8);
    toolbar->addWidget(title_, 1);
    toolbar->addWidget(more);
    title_->setWordWrap(false);
    return toolbar;
}

void HostWindow::open() {
    setWindowState(windowState() & ~Qt::WindowMinimized);
    show();
    raise();
    activateWindow();
    if (setup_ || hasCompletedSetup())
        return;
    setup_ = new SetupSheet(model_.context(), this);
    setup_->setAttribute(Qt::WA_DeleteOnClose);
    connect(setup_, &QDialog::finished, [this] { model_.completeSetup(); });
    // Centred on the window once the window manager has placed it, not where the window was first put.
    if (windowHandle()->isExposed())
        setup_->open();
    else
        windowHandle()->installEventFilter(this);
}

bool HostWindow::eventFilter(QObject* watched, QEvent* event) {
    if (watched == windowHandle() && event->type() == QEvent::Expose && windowHandle()->isExposed()) {
        windowHandle()->removeEventFilter(this);
        // After the window has taken in its own exposure, and its place with it.
        if (setup_)
            QTimer::singleShot(0, setup_.data(), [sheet = setup_.data()] { sheet->open(); });
    }
    return QWidget::eventFilter(watched, event);
}

void HostWindow::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::ActivationChange && isActiveWindow())
        model_.noteActivation();
}

void HostWindow::showEvent(QShowEvent*) {
    const SettingsContext& context = model_.context();
    context.launchAtLogin().refresh();
    updates_.clear();
    updates_.push_back(model_.changes().subscribe([this] { refresh(); }));
    updates_.push_back(context.loop.every(tickInterval, [this] { refresh(); }));
    refresh();
}

void HostWindow::hideEvent(QHideEvent* event) {
    updates_.clear();
    // Minimised, or on another workspace: the user expects to find the page as it was.
    if (event->spontaneous())
        return;
    // Closed: it opens again as a new window would, on the overview with nothing to go back to.
    shownSection_.reset();
    model_.restart();
}

void HostWindow::refresh() {
    const Navigation& navigation = model_.navigation();
    back_->setEnabled(navigation.canGoBack());
    forward_->setEnabled(navigation.canGoForward());
    sidebar_->present(model_.sidebar());

    if (std::exchange(shownSection_, navigation.currentSection()) != navigation.currentSection()) {
        if (page_ && page_->isAncestorOf(focusWidget()))
            sidebar_->setFocus();
        delete std::exchange(page_, new FormView);
        detail_->addWidget(page_, 1);
    }
    const Form page = model_.page();
    title_->present({.text = page.title, .style = form::Text::Style::title});
    page_->present(page);
    page_->show();
    chainTabOrder(*detail_->parentWidget(), sidebar_);
    if (setup_)
        setup_->refresh();
}

} // namespace velk
