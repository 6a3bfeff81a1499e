#include "VELK_Zarn_Host/ui/setup_sheet.hpp"

#include "base/text.hpp"

namespace velk {
namespace {

constexpr QSize sheetSize(460, 480);
constexpr int sideMargin = 40;

void present(ButtonView& view, std::optional<form::Button> button, form::Button::Role role) {
    if (button) {
        button->role = role;
        view.present(*button);
    }
    view.setVisible(button.has_value());
}

} // namespace

SetupSheet::SetupSheet(const SettingsContext& context, QWidget* window)
    : QDialog(window), flow_(context, [this] { accept(); }) {
    setWindowTitle(window->windowTitle());
    setFixedSize(sheetSize);
    for (Label* label : {step_, title_, message_})
        label->setAlignment(Qt::AlignHCenter);

    auto* column = new QVBoxLayout;
    column->setContentsMargins(sideMargin, 34, sideMargin, 20);
    column->setSpacing(10);
    column->addWidget(step_);
    column->addWidget(symbol_, 0, Qt::AlignHCenter);
    column->addWidget(title_);
    column->addWidget(message_);
    column->addSpacing(12);
    column->addLayout(content_);
    column->addStretch(1);

    auto* buttons = new QVBoxLayout;
    buttons->setContentsMargins(sideMargin, 0, sideMargin, 20);
    buttons->setSpacing(8);
    buttons->addWidget(primary_);
    buttons->addWidget(secondary_, 0, Qt::AlignHCenter);
    primary_->setDefault(true);
    // One Return too many must not end the setup for good.
    secondary_->setAutoDefault(false);

    auto* sheet = new QVBoxLayout(this);
    sheet->setContentsMargins({});
    sheet->addWidget(scrolling(column), 1);
    sheet->addLayout(buttons);
    refresh();
    primary_->setFocus();
}

void SetupSheet::refresh() {
    const HostSetupScreen screen = flow_.screen();
    step_->present(form::caption(text::uppercased(screen.stepLabel), Tint::tertiary));
    symbol_->present({screen.symbol, Tint::accent, 42});
    title_->present({.text = screen.title, .style = form::Text::Style::display});
    message_->present(form::secondary(screen.message));
    rows_.present(screen.content);
    present(*primary_, screen.primary, form::Button::Role::prominent);
    present(*secondary_, screen.secondary, form::Button::Role::link);
    chainTabOrder(*this);
}

} // namespace velk
