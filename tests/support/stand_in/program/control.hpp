#pragma once

#include "base/json.hpp"

#include <QAccessible>
#include <QWidget>

#include <functional>

namespace velk::test {

/// Any element but a text input: a widget that is whatever its properties tell the accessibility bridge.
class Control : public QWidget {
public:
    Control(QWidget* parent, const Json& properties) : QWidget(parent), properties(properties) {}

    /// For `QAccessible::installFactory`.
    static QAccessibleInterface* makeAccessible(const QString& className, QObject* object);

    const Json& properties;
    std::function<void()> pressed;
    std::function<void(std::int64_t step)> slid;
};

QString textOf(const Json& value);

} // namespace velk::test
