#pragma once

#include "VELK_Zarn_Host/ui/form_view.hpp"
#include "VELK_Zarn_Host/ui/model/setup_flow.hpp"

#include <QDialog>

namespace velk {

/// Shows the first-run setup, and is accepted when that ends.
class SetupSheet final : public QDialog {
public:
    SetupSheet(const SettingsContext& context, QWidget* window);

    void refresh();

private:
    HostSetupFlow flow_;
    Label* step_ = new Label(this);
    SymbolView* symbol_ = new SymbolView;
    Label* title_ = new Label(this);
    Label* message_ = new Label(this);
    QVBoxLayout* content_ = new QVBoxLayout;
    KeyedViews<RowView> rows_{content_};
    ButtonView* primary_ = new ButtonView;
    ButtonView* secondary_ = new ButtonView;
};

} // namespace velk
