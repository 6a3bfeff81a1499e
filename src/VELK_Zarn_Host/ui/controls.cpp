#include "VELK_Zarn_Host/ui/controls.hpp"

#include "VELK_Zarn_Host/ui/icons.hpp"

#include <QPainter>
#include <QStandardItemModel>
#include <QVBoxLayout>
#include <QWheelEvent>

namespace velk {
namespace {

using Role = form::Button::Role;

/// Narrower texts never wrap; wider ones may be squeezed to this, so that they cannot push controls out.
constexpr int unbrokenWidth = 130;
constexpr int buttonIconSize = 14;
constexpr int buttonIconRoom = buttonIconSize + 6;
/// Half the room around a link's title.
constexpr int linkInset = 4;
constexpr qreal buttonRadius = 6;
constexpr double disabledOpacity = 0.4;
constexpr int progressSteps = 1000;
/// Carries white on light and dark windows alike.
constexpr QColor fillColor(0x25, 0x63, 0xd9);

void beginPainting(QPainter& painter, const QWidget& control) {
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setOpacity(control.isEnabled() ? 1 : disabledOpacity);
    painter.setPen(Qt::NoPen);
}

QColor titleColor(Role role) {
    switch (role) {
    case Role::prominent:
        return Qt::white;
    case Role::destructive:
        return color(Tint::red);
    case Role::link:
        return color(Tint::accent);
    case Role::normal:
        break;
    }
    return color(Tint::primary);
}

} // namespace

Label::Label(QWidget* parent) : QLabel(parent) {
    setTextFormat(Qt::PlainText);
    setWordWrap(true);
}

void Label::present(const form::Text& text) {
    setText(qt(text.text));
    setFont(fontFor(text.style));
    if (const QColor wanted = color(text.tint); palette().windowText().color() != wanted) {
        QPalette tinted;
        tinted.setColor(QPalette::WindowText, wanted);
        setPalette(tinted);
    }
    setTextInteractionFlags(text.isSelectable ? Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard
                                              : Qt::NoTextInteraction);
    setVisible(!text.text.empty());
}

QSize Label::sizeHint() const {
    const QMargins margins = contentsMargins();
    return (fontMetrics().size(0, text()) + QSize(2, 0)).grownBy(margins);
}

QSize Label::minimumSizeHint() const {
    return sizeHint().boundedTo({unbrokenWidth, QWIDGETSIZE_MAX});
}

TextView::TextView(Qt::Alignment alignment) {
    auto* lines = new QVBoxLayout(this);
    lines->setContentsMargins(0, 2, 0, 2);
    lines->setSpacing(2);
    lines->addStretch();
    for (Label* line : {text_, caption_}) {
        line->setAlignment(alignment);
        lines->addWidget(line);
    }
    lines->addStretch();

    setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Preferred);
}

void TextView::present(const form::Text& text) {
    text_->present(text);
    text_->setMinimumWidth(text.minimumWidth * fontMetrics().horizontalAdvance('0'));
    caption_->present(form::caption(text.caption, text.captionTint));
}

void SymbolView::present(const form::Symbol& symbol) {
    if (symbol.name != symbol_.name || symbol.tint != symbol_.tint)
        update();
    symbol_ = symbol;
    setFixedSize(symbol.size, symbol.size);
}

void SymbolView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    symbolIcon(symbol_.name, symbol_.tint).paint(&painter, rect());
}

ButtonView::ButtonView() {
    setAttribute(Qt::WA_Hover);
    setAttribute(Qt::WA_LayoutUsesWidgetRect);
    connect(this, &QPushButton::clicked, [this] { form::Action(button_.press)(); });
}

void ButtonView::present(const form::Button& button) {
    button_ = button;
    setText(qtTitle(button.title));
    setAccessibleName(qt(button.label.empty() ? button.title : button.label));
    setEnabled(button.isEnabled);
    setCursor(button.role == Role::link ? Qt::PointingHandCursor : Qt::ArrowCursor);
}

QSize ButtonView::sizeHint() const {
    const QSize padding = button_.role == Role::link        ? QSize(2 * linkInset, 6)
                          : button_.role == Role::prominent ? QSize(32, 18)
                                                            : QSize(24, 10);
    return fontMetrics().size(0, qt(button_.title)) + padding +
           QSize(button_.symbol.empty() ? 0 : buttonIconRoom, 0);
}

void ButtonView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    beginPainting(painter, *this);
    const int emphasis = isDown() ? 2 : underMouse() && isEnabled() ? 1 : 0;
    if (button_.role != Role::link) {
        painter.setBrush(button_.role == Role::prominent ? fillColor.darker(100 + 12 * emphasis)
                                                         : shade(0.08 + 0.05 * emphasis));
        painter.drawRoundedRect(rect(), buttonRadius, buttonRadius);
    }

    // A link that is given more room than it needs keeps to the leading edge; other buttons centre.
    const bool isLink = button_.role == Role::link;
    QRect titleArea = rect();
    if (!button_.symbol.empty())
        titleArea.setLeft(buttonIconRoom);
    const int left =
        isLink ? linkInset : (titleArea.width() - fontMetrics().horizontalAdvance(qt(button_.title))) / 2;
    if (!button_.symbol.empty()) {
        symbolIcon(button_.symbol, isLink ? Tint::accent : Tint::primary)
            .paint(&painter, {left, (height() - buttonIconSize) / 2, buttonIconSize, buttonIconSize});
    }
    if (isLink)
        titleArea.setLeft(titleArea.left() + linkInset);
    painter.setPen(titleColor(button_.role));
    const Qt::Alignment alignment =
        isLink ? Qt::AlignLeft | Qt::AlignVCenter : Qt::Alignment(Qt::AlignCenter);
    painter.drawText(titleArea, static_cast<int>(alignment.toInt()), qt(button_.title));
    paintFocusRing(painter, *this, buttonRadius);
}

SwitchView::SwitchView() {
    setCheckable(true);
    setFixedSize(42, 26);
}

void SwitchView::present(const form::Switch& control) {
    set_ = control.set;
    setAccessibleName(qt(control.label));
    setChecked(control.isOn);
    setEnabled(control.isEnabled);
}

void SwitchView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    beginPainting(painter, *this);
    const QRectF track = rect().adjusted(3, 3, -3, -3);
    const qreal radius = track.height() / 2;
    painter.setBrush(isChecked() ? fillColor : shade(0.25));
    painter.drawRoundedRect(track, radius, radius);
    painter.setBrush(Qt::white);
    painter.drawEllipse(
        QPointF(isChecked() ? track.right() - radius : track.left() + radius, track.center().y()), radius - 2,
        radius - 2);
    paintFocusRing(painter, *this, height() / 2.0 - 1);
}

PickerView::PickerView() {
    setSizeAdjustPolicy(AdjustToContents);
    setMaximumWidth(280);
    setFocusPolicy(Qt::StrongFocus);
    connect(this, &QComboBox::activated,
            [this](int index) { picker_.choose(picker_.options.at(static_cast<std::size_t>(index)).id); });
}

void PickerView::present(const form::Picker& picker) {
    if (picker.options != picker_.options) {
        clear();
        for (const form::Picker::Option& option : picker.options) {
            addItem(qt(option.title), qt(option.id));
            static_cast<QStandardItemModel*>(model())->item(count() - 1)->setEnabled(option.isEnabled);
        }
    }
    picker_ = picker;
    setCurrentIndex(findData(qt(picker.selectedID)));
    setAccessibleName(qt(picker.label));
    setEnabled(picker.isEnabled);
}

// Scrolling the page must not change a setting on the way.
void PickerView::wheelEvent(QWheelEvent* event) {
    event->ignore();
}

ProgressView::ProgressView() {
    setTextVisible(false);
    setStyleSheet(QString("QProgressBar { border: none; border-radius: 3px; background: #40808080 }"
                          "QProgressBar::chunk { border-radius: 3px; background: %1 }")
                      .arg(fillColor.name()));
}

void ProgressView::present(const form::Progress& progress) {
    setAccessibleName(qt(progress.label));
    setFixedSize(progress.width, 6);
    setMaximum(progress.fraction ? progressSteps : 0);
    setValue(qRound(progress.fraction.value_or(0) * progressSteps));
}

SearchFieldView::SearchFieldView() {
    setAccessibleName("Search");
    setPlaceholderText("Search");
    setClearButtonEnabled(true);
    setTextMargins(4, 2, 0, 2);
    connect(this, &QLineEdit::textChanged,
            [this](const QString& query) { field_.edit(query.toStdString()); });
}

} // namespace velk
