#include "VELK_Zarn_Host/ui/sidebar.hpp"

#include "VELK_Zarn_Host/ui/icons.hpp"

#include <QEvent>
#include <QPainter>
#include <QScopedValueRollback>
#include <QStyledItemDelegate>

namespace velk {
namespace {

class EntryPainter final : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const override {
        return {0, option.fontMetrics.height() + 16};
    }

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        painter->save();
        // Marks stacked on a title reach as far above and below it as they are many.
        painter->setClipRect(option.rect);
        if (index.flags() & Qt::ItemIsSelectable)
            paintDestination(*painter, option, index);
        else
            paintHeader(*painter, option.rect, index.data().toString());
        painter->restore();
    }

private:
    static void paintHeader(QPainter& painter, const QRect& area, const QString& title) {
        QFont font = fontFor(form::Text::Style::caption);
        font.setWeight(QFont::DemiBold);
        painter.setFont(font);
        painter.setPen(color(Tint::secondary));
        painter.drawText(area.adjusted(18, 0, 0, -3), Qt::AlignBottom, title);
    }

    static void paintDestination(QPainter& painter, const QStyleOptionViewItem& option,
                                 const QModelIndex& index) {
        const bool showsFocus =
            option.state & QStyle::State_HasFocus && option.state & QStyle::State_KeyboardFocusChange;
        const QRect area = option.rect.adjusted(10, 1, -10, -1);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(showsFocus ? QPen(color(Tint::accent), 2) : QPen(Qt::NoPen));
        painter.setBrush(shade(option.state & QStyle::State_Selected ? 0.12 : 0));
        painter.drawRoundedRect(area, 6, 6);

        index.data(Qt::DecorationRole)
            .value<QIcon>()
            .paint(&painter, {area.left() + 8, area.center().y() - 8, 18, 18});
        const QRect titleArea = area.adjusted(34, 0, -6, 0);
        painter.setPen(color(Tint::primary));
        painter.drawText(
            titleArea, Qt::AlignVCenter | Qt::TextSingleLine,
            option.fontMetrics.elidedText(index.data().toString(), Qt::ElideRight, titleArea.width()));
    }
};

} // namespace

Sidebar::Sidebar(Navigation& navigation) : navigation_(navigation) {
    setAccessibleName("Sidebar");
    setItemDelegate(new EntryPainter(this));
    setFrameShape(NoFrame);
    setMinimumWidth(190);
    setMaximumWidth(260);
    setViewportMargins(0, 10, 0, 0);
    viewport()->setAutoFillBackground(false);
    connect(this, &QListWidget::itemSelectionChanged, [this] {
        if (!isPresenting_ && !selectedItems().empty())
            navigation_.navigate(
                *entries_.at(static_cast<std::size_t>(row(selectedItems().front()))).section);
    });
}

void Sidebar::present(const std::vector<SidebarEntry>& entries) {
    const QScopedValueRollback presenting(isPresenting_, true);
    if (entries != entries_) {
        entries_ = entries;
        clear();
        for (const SidebarEntry& entry : entries) {
            auto* item = new QListWidgetItem(symbolIcon(entry.symbol, Tint::accent), qt(entry.title), this);
            if (!entry.section)
                item->setFlags(Qt::NoItemFlags);
        }
    }
    if (const auto* shown =
            findBy(entries_, &SidebarEntry::section, std::optional(navigation_.currentSection())))
        setCurrentRow(static_cast<int>(shown - entries_.data()), QItemSelectionModel::ClearAndSelect);
    else
        clearSelection();
}

// Here and not in `paintEvent`, which reaches only the viewport and not the margin above it.
bool Sidebar::event(QEvent* event) {
    if (event->type() == QEvent::Paint)
        QPainter(this).fillRect(rect(), shade(0.04));
    return QListWidget::event(event);
}

} // namespace velk
