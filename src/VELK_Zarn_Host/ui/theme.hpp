#pragma once

#include "VELK_Zarn_Host/ui/model/form.hpp"

#include <QFont>
#include <QIcon>

class QPainter;

namespace velk {

inline QString qt(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}
/// For buttons and menus, which would take "&" for a mnemonic and a tab for the start of a shortcut.
inline QString qtTitle(std::string_view text) {
    return qt(text).replace('&', "&&").replace('\t', ' ');
}

// These follow the application's palette, light or dark.
QColor color(Tint tint);
QColor cardColor();
/// The window's text colour, mostly transparent: for lines and hover marks.
QColor shade(double opacity);

QFont fontFor(form::Text::Style style);
/// Only while the user is moving through the window with the keyboard.
void paintFocusRing(QPainter& painter, const QWidget& widget, qreal radius);

} // namespace velk
