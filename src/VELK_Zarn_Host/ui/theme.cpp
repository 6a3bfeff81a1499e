#include "VELK_Zarn_Host/ui/theme.hpp"

#include <QApplication>
#include <QPainter>
#include <QWidget>

namespace velk {
namespace {

bool isDark() {
    return QApplication::palette().window().color().lightnessF() < 0.5F;
}

QFont scaledFont(qreal scale, QFont::Weight weight) {
    QFont font = QApplication::font();
    font.setPointSizeF(QFontInfo(font).pointSizeF() * scale);
    font.setWeight(weight);
    return font;
}

} // namespace

QColor color(Tint tint) {
    const auto either = [](QRgb onLight, QRgb onDark) { return QColor(isDark() ? onDark : onLight); };
    switch (tint) {
    case Tint::secondary:
        return shade(0.62);
    case Tint::tertiary:
        return shade(0.45);
    case Tint::accent:
        return either(0x2563d9, 0x6ea3ff);
    case Tint::green:
        return either(0x1a7f37, 0x4cd26b);
    case Tint::orange:
        return either(0xb85c00, 0xffa640);
    case Tint::red:
        return either(0xcf222e, 0xff7069);
    case Tint::primary:
        break;
    }
    return shade(1);
}

QColor cardColor() {
    return isDark() ? shade(0.06) : QApplication::palette().base().color();
}

QColor shade(double opacity) {
    QColor text = QApplication::palette().windowText().color();
    text.setAlphaF(static_cast<float>(opacity));
    return text;
}

QFont fontFor(form::Text::Style style) {
    using enum form::Text::Style;
    switch (style) {
    case body:
        return QApplication::font();
    case caption:
        return scaledFont(0.9, QFont::Normal);
    case heading:
        return scaledFont(1, QFont::DemiBold);
    case title:
        return scaledFont(1.35, QFont::DemiBold);
    case display:
        return scaledFont(2, QFont::Bold);
    case code:
        break;
    }
    QFont font = scaledFont(3, QFont::DemiBold);
    font.setFamily("monospace");
    font.setStyleHint(QFont::Monospace);
    return font;
}

void paintFocusRing(QPainter& painter, const QWidget& widget, qreal radius) {
    if (!widget.hasFocus() || !widget.window()->testAttribute(Qt::WA_KeyboardFocusChange))
        return;
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(color(Tint::accent), 2));
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(QRectF(widget.rect()).adjusted(1, 1, -1, -1), radius, radius);
}

} // namespace velk
