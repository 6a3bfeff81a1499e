#pragma once

#include "VELK_Zarn_Host/ui/setup_sheet.hpp"
#include "VELK_Zarn_Host/ui/sidebar.hpp"
#include "VELK_Zarn_Host/ui/window_dialogs.hpp"

namespace velk {

/// The settings window. Closing it only hides it, and while it is hidden it does no work.
class HostWindow final : public QWidget {
public:
    HostWindow(const SettingsServices& services, form::Action quit);
    ~HostWindow() override;

    /// Shows it and brings it forward, with the first-run setup until that has been finished or dismissed.
    void open();
    bool hasCompletedSetup() const { return model_.hasCompletedSetup(); }

private:
    QLayout* makeToolbar(form::Action quit);
    void refresh();

    bool eventFilter(QObject* watched, QEvent* event) override;
    void changeEvent(QEvent* event) override;
    void showEvent(QShowEvent*) override;
    void hideEvent(QHideEvent* event) override;

    WindowDialogs dialogs_{*this};
    SettingsModel model_;
    Sidebar* sidebar_ = new Sidebar(model_.navigation());
    QAction* back_ = nullptr;
    QAction* forward_ = nullptr;
    Label* title_ = new Label(this);
    QVBoxLayout* detail_ = nullptr;
    std::optional<HostSection> shownSection_;
    FormView* page_ = nullptr;
    QPointer<SetupSheet> setup_;
    std::vector<Subscription> updates_;
};

} // namespace velk
