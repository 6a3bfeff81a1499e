#pragma once

#include "VELK_Zarn_Host/ui/theme.hpp"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>

// One widget for each kind of item. `present` changes only what differs, and no control changes its own
// value: it shows what was last published.
namespace velk {

/// Plain text that wraps only when it has to. It is hidden while it is empty.
class Label final : public QLabel {
public:
    explicit Label(QWidget* parent = nullptr);

    void present(const form::Text& text);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
};

class TextView final : public QWidget {
public:
    explicit TextView(Qt::Alignment alignment);

    void present(const form::Text& text);

private:
    Label* text_ = new Label(this);
    Label* caption_ = new Label(this);
};

class SymbolView final : public QWidget {
public:
    void present(const form::Symbol& symbol);

private:
    void paintEvent(QPaintEvent*) override;

    form::Symbol symbol_;
};

class ButtonView final : public QPushButton {
public:
    ButtonView();

    void present(const form::Button& button);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

private:
    void paintEvent(QPaintEvent*) override;

    form::Button button_;
};

class SwitchView final : public QAbstractButton {
public:
    SwitchView();

    void present(const form::Switch& control);

private:
    void nextCheckState() override { set_(!isChecked()); }
    void paintEvent(QPaintEvent*) override;

    std::function<void(bool)> set_;
};

class PickerView final : public QComboBox {
public:
    PickerView();

    void present(const form::Picker& picker);

private:
    void wheelEvent(QWheelEvent* event) override;

    form::Picker picker_;
};

class ProgressView final : public QProgressBar {
public:
    ProgressView();

    void present(const form::Progress& progress);
};

class SearchFieldView final : public QLineEdit {
public:
    SearchFieldView();

    void present(const form::SearchField& field) { field_ = field; }

private:
    form::SearchField field_;
};

} // namespace velk
