#include "VELK_Zarn_Host/ui/row_view.hpp"

#include "VELK_Zarn_Host/ui/controls.hpp"
#include "base/utility.hpp"

#include <QKeyEvent>
#include <QPainter>
#include <QScrollArea>

namespace velk {
namespace {

constexpr qreal cornerRadius = 8;
constexpr int lineHeight = 26;

template <typename View, typename Item>
concept Presents = requires(View view, Item item) { view.present(item); };

template <typename Item, typename View, typename... Others>
auto firstPresenting() {
    if constexpr (Presents<View, Item>)
        return std::type_identity<View>();
    else
        return firstPresenting<Item, Others...>();
}

template <typename Item>
using ViewOf = typename decltype(firstPresenting<Item, TextView, SymbolView, ButtonView, SwitchView,
                                                 PickerView, ProgressView, SearchFieldView>())::type;

/// Lies over a row, so that all of it is one button to the pointer, the keyboard and assistive technology.
class RowButton final : public QAbstractButton {
public:
    explicit RowButton(QWidget* row) : QAbstractButton(row) { setAttribute(Qt::WA_Hover); }

private:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(shade(isDown() ? 0.1 : underMouse() ? 0.04 : 0));
        painter.drawRoundedRect(rect(), cornerRadius, cornerRadius);
        paintFocusRing(painter, *this, cornerRadius);
    }
};

bool isSpacer(const form::Item& item) {
    return std::holds_alternative<form::Spacer>(item);
}

QWidget* makeView(const form::Item& item, Qt::Alignment alignment) {
    return match(
        item, [=](const form::Text&) -> QWidget* { return new TextView(alignment); },
        [](const form::Spacer&) -> QWidget* { return nullptr; },
        []<typename Item>(const Item&) -> QWidget* { return new ViewOf<Item>; });
}

QWidget* chainItems(const QLayout& layout, QWidget* previous) {
    for (int index = 0; index < layout.count(); ++index) {
        QLayoutItem* item = layout.itemAt(index);
        if (item->widget())
            previous = chainTabOrder(*item->widget(), previous);
        else if (item->layout())
            previous = chainItems(*item->layout(), previous);
    }
    return previous;
}

} // namespace

QWidget* chainTabOrder(QWidget& widget, QWidget* previous) {
    QWidget* stop = widget.focusProxy() ? widget.focusProxy() : &widget;
    if (stop->focusPolicy() & Qt::TabFocus) {
        if (previous)
            QWidget::setTabOrder(previous, stop);
        previous = stop;
    }
    if (const auto* area = qobject_cast<QScrollArea*>(&widget); area && area->widget())
        return chainTabOrder(*area->widget(), previous);
    return widget.layout() ? chainItems(*widget.layout(), previous) : previous;
}

RowView::RowView() {
    line_->setContentsMargins(12, 6, 12, 6);
    line_->setSpacing(10);
}

void RowView::present(const form::Row& row) {
    if (!std::ranges::equal(row.items, row_.items, {}, &form::Item::index, &form::Item::index))
        rebuild(row.items);
    row_ = row;
    for (std::size_t index = 0; index < views_.size(); ++index) {
        match(
            row.items[index], [](const form::Spacer&) {},
            [&]<typename Item>(const Item& item) {
                static_cast<ViewOf<Item>*>(views_[index])->present(item);
            });
    }
    presentOpener();
}

void RowView::rebuild(const std::vector<form::Item>& items) {
    while (const std::unique_ptr<QLayoutItem> item{line_->takeAt(0)})
        delete item->widget();
    views_.clear();

    const bool isCentred = std::ranges::count_if(items, isSpacer) > 1;
    Qt::Alignment alignment = Qt::AlignLeft;
    for (const form::Item& item : items) {
        if (QWidget* view = views_.emplace_back(makeView(item, alignment))) {
            line_->addWidget(view);
            view->show();
        } else {
            line_->addSpacerItem(
                new QSpacerItem(0, lineHeight, QSizePolicy::Expanding, QSizePolicy::Minimum));
            alignment = isCentred ? Qt::AlignHCenter : Qt::AlignRight;
        }
    }
}

void RowView::presentOpener() {
    QStringList texts;
    for (const form::Item& item : row_.items) {
        if (const auto* text = std::get_if<form::Text>(&item))
            texts += qt(text->text);
    }
    setFocusPolicy(row_.move ? Qt::StrongFocus : Qt::NoFocus);
    setAccessibleName(row_.move ? "Move " + texts.value(0) : QString());
    setAccessibleDescription(row_.move ? "Press Alt with the up or down arrow" : "");

    if (!row_.open)
        return delete std::exchange(opener_, nullptr);
    if (!opener_) {
        opener_ = new RowButton(this);
        opener_->setGeometry(rect());
        opener_->show();
        setFocusProxy(opener_);
        connect(opener_, &QAbstractButton::clicked, [this] { row_.open(); });
    }
    opener_->setFocusPolicy(Qt::StrongFocus);
    opener_->setAccessibleName(texts.value(0));
    opener_->setAccessibleDescription(texts.mid(1).join(", "));
    opener_->raise();
}

int RowView::destinationAt(int y) const {
    const QLayout& rows = *parentWidget()->layout();
    int destination = 0;
    while (destination < rows.count() && rows.itemAt(destination)->geometry().center().y() < y + this->y())
        ++destination;
    return destination;
}

void RowView::markDestination(int destination) {
    if (!dropMark_) {
        dropMark_ = new QWidget(parentWidget());
        dropMark_->setAutoFillBackground(true);
        dropMark_->setPalette(color(Tint::accent));
        dropMark_->show();
        update();
    }
    const int edge =
        destination == 0 ? 1 : parentWidget()->layout()->itemAt(destination - 1)->geometry().bottom();
    dropMark_->setGeometry(x() + 6, edge - 1, width() - 12, 2);
}

void RowView::mousePressEvent(QMouseEvent* event) {
    event->setAccepted(row_.move && event->button() == Qt::LeftButton);
}

void RowView::mouseMoveEvent(QMouseEvent* event) {
    if (row_.move && event->buttons() & Qt::LeftButton)
        markDestination(destinationAt(event->pos().y()));
}

void RowView::mouseReleaseEvent(QMouseEvent* event) {
    if (!dropMark_)
        return;
    delete dropMark_;
    update();
    if (row_.move)
        row_.move(static_cast<std::size_t>(destinationAt(event->pos().y())));
}

void RowView::keyPressEvent(QKeyEvent* event) {
    const bool isUp = event->key() == Qt::Key_Up;
    if (!row_.move || !(event->modifiers() & Qt::AltModifier) || (!isUp && event->key() != Qt::Key_Down))
        return QWidget::keyPressEvent(event);
    const QLayout& rows = *parentWidget()->layout();
    row_.move(static_cast<std::size_t>(std::clamp(rows.indexOf(this) + (isUp ? -1 : 2), 0, rows.count())));
}

void RowView::resizeEvent(QResizeEvent*) {
    if (opener_)
        opener_->setGeometry(rect());
}

void RowView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    if (dropMark_)
        painter.fillRect(rect(), shade(0.06));
    if (row_.move)
        paintFocusRing(painter, *this, cornerRadius);
}

} // namespace velk
