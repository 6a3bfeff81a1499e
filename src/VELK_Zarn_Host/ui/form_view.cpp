#include "VELK_Zarn_Host/ui/form_view.hpp"

#include "VELK_Zarn_Host/ui/icons.hpp"

#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>

namespace velk {
namespace {

constexpr int pageMargin = 20;
constexpr int textInset = 12;
constexpr int bannerIconSize = 64;
constexpr int bannerSpacing = 6;
constexpr char scrollBarStyle[] = R"(
    QScrollBar { width: 11px; margin: 2px; background: transparent }
    QScrollBar::handle { min-height: 32px; border-radius: 3px; background: #70808080 }
    QScrollBar::add-line, QScrollBar::sub-line { height: 0 }
    QScrollBar::add-page, QScrollBar::sub-page { background: none })";

class Card final : public QWidget {
public:
    Card() {
        auto* rows = new QVBoxLayout(this);
        rows->setContentsMargins({});
        rows->setSpacing(0);
    }

private:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(shade(0.1));
        painter.setBrush(cardColor());
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
        for (int index = 1; index < layout()->count(); ++index)
            painter.fillRect(textInset, layout()->itemAt(index)->geometry().top(), width() - 2 * textInset, 1,
                             shade(0.08));
    }
};

} // namespace

SectionView::SectionView() : card_(new Card), rows_(static_cast<QBoxLayout*>(card_->layout())) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins({});
    column->setSpacing(6);
    column->addWidget(header_);
    column->addWidget(card_);
    column->addWidget(footer_);
    for (Label* label : {header_, footer_})
        label->setContentsMargins(textInset, 0, textInset, 0);
}

void SectionView::present(const form::Section& section) {
    header_->present({.text = section.header, .style = form::Text::Style::heading});
    rows_.present(section.rows);
    footer_->present(section.footer);
}

void Banner::setName(const QString& name) {
    if (name == name_)
        return;
    name_ = name;
    setAccessibleName(name);
    updateGeometry();
    update();
}

QSize Banner::sizeHint() const {
    const QFontMetrics metrics(fontFor(form::Text::Style::heading));
    return {std::max(bannerIconSize, metrics.horizontalAdvance(name_)),
            bannerIconSize + bannerSpacing + metrics.height()};
}

void Banner::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    applicationIcon().paint(&painter, {(width() - bannerIconSize) / 2, 0, bannerIconSize, bannerIconSize});
    painter.setFont(fontFor(form::Text::Style::heading));
    painter.setPen(color(Tint::primary));
    painter.drawText(
        QRect(0, bannerIconSize + bannerSpacing, width(), height() - bannerIconSize - bannerSpacing),
        Qt::AlignHCenter | Qt::AlignTop, name_);
}

FormView::FormView() {
    auto* content = new QVBoxLayout;
    content->setContentsMargins(pageMargin, 6, pageMargin, pageMargin);
    content->setSpacing(18);
    content->addWidget(banner_);
    content->addLayout(column_);
    content->addStretch(1);

    tools_->layout()->setContentsMargins(pageMargin, 6, pageMargin, 8);
    auto* page = new QVBoxLayout(this);
    page->setContentsMargins({});
    page->setSpacing(0);
    page->addWidget(tools_);
    page->addWidget(scrolling(content), 1);
}

void FormView::present(const Form& page) {
    tools_->present({.items = page.tools});
    tools_->setVisible(!page.tools.empty());
    banner_->setName(qt(page.applicationName.value_or("")));
    banner_->setVisible(page.applicationName.has_value());
    sections_.present(page.sections);
}

QWidget* scrolling(QLayout* column) {
    auto* content = new QWidget;
    content->setLayout(column);
    auto* area = new QScrollArea;
    area->setWidget(content);
    area->setWidgetResizable(true);
    area->setFrameShape(QFrame::NoFrame);
    area->setFocusPolicy(Qt::ClickFocus);
    area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    area->verticalScrollBar()->setStyleSheet(scrollBarStyle);
    return area;
}

} // namespace velk
