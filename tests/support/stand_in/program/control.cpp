#include "support/stand_in/program/control.hpp"

#include "base/utility.hpp"

#include <QAccessibleWidget>

namespace velk::test {
namespace {

struct Role {
    std::string_view name;
    QAccessible::Role role;
    bool isPressable;
};

constexpr Role roles[] = {
    {"group", QAccessible::Grouping, false},   {"webArea", QAccessible::WebDocument, false},
    {"text", QAccessible::StaticText, false},  {"link", QAccessible::Link, true},
    {"button", QAccessible::Button, true},     {"popUpButton", QAccessible::ComboBox, true},
    {"checkBox", QAccessible::CheckBox, true}, {"radioButton", QAccessible::RadioButton, true},
    {"menu", QAccessible::PopupMenu, false},   {"menuItem", QAccessible::MenuItem, true},
    {"slider", QAccessible::Slider, false},
};

class AccessibleControl final : public QAccessibleWidget, public QAccessibleValueInterface {
public:
    explicit AccessibleControl(Control& control) : QAccessibleWidget(&control), control_(control) {}

    QAccessible::Role role() const override {
        return control_.isWindow() ? QAccessible::Window : kind().role;
    }

    QString text(QAccessible::Text which) const override {
        if (which == QAccessible::Name)
            return textOf(properties()["title"]);
        if (which != QAccessible::Description)
            return {};
        if (step() < std::ssize(steps()))
            return textOf(steps().at(static_cast<std::size_t>(step())));
        return textOf(properties()[properties().find("url") ? "url" : "description"]);
    }

    QAccessible::State state() const override {
        QAccessible::State state = QAccessibleWidget::state();
        state.expandable = role() == QAccessible::ComboBox || properties().find("expanded");
        state.expanded = properties()["expanded"] == Json(true);
        state.checkable = properties().find("checked") != nullptr;
        state.checked = properties()["checked"] == Json(true);
        return state;
    }

    // As in a web page, what is hidden is not in the tree at all.
    int childCount() const override { return static_cast<int>(shownChildren().size()); }
    QAccessibleInterface* child(int index) const override {
        return QAccessible::queryAccessibleInterface(shownChildren().value(index));
    }
    int indexOfChild(const QAccessibleInterface* child) const override {
        return static_cast<int>(shownChildren().indexOf(child->object()));
    }

    QStringList actionNames() const override {
        QStringList names = QAccessibleWidget::actionNames();
        if (kind().isPressable || properties().find("onPress"))
            names.prepend(pressAction());
        if (role() == QAccessible::Slider)
            names << increaseAction() << decreaseAction();
        return otherActions() + names;
    }
    void doAction(const QString& name) override {
        if (name == pressAction())
            control_.pressed();
        else if (name == increaseAction() || name == decreaseAction())
            setCurrentValue(qlonglong{step() + (name == increaseAction() ? 1 : -1)});
        else
            QAccessibleWidget::doAction(name);
    }

    void* interface_cast(QAccessible::InterfaceType type) override {
        if (type == QAccessible::ValueInterface && role() == QAccessible::Slider)
            return static_cast<QAccessibleValueInterface*>(this);
        return QAccessibleWidget::interface_cast(type);
    }
    QVariant currentValue() const override { return qlonglong{step()}; }
    QVariant minimumValue() const override { return 0; }
    QVariant maximumValue() const override {
        return qlonglong{std::max<std::int64_t>(std::ssize(steps()) - 1, 0)};
    }
    QVariant minimumStepSize() const override { return 1; }
    void setCurrentValue(const QVariant& value) override {
        control_.slid(std::clamp(value.toLongLong(), 0LL, maximumValue().toLongLong()));
    }

private:
    const Json& properties() const { return control_.properties; }
    const Json::Array& steps() const { return properties()["steps"].elements(); }
    std::int64_t step() const { return properties()["value"].integer().value_or(0); }

    const Role& kind() const {
        const Role* found = findBy(roles, &Role::name, properties()["role"].stringView().value_or(""));
        return found ? *found : roles[0];
    }

    /// Actions of no known kind, listed before the known ones; made once, as a control may list thousands.
    const QStringList& otherActions() const {
        if (!otherActions_) {
            otherActions_.emplace();
            for (std::int64_t index = 0; index < properties()["otherActions"].integer().value_or(0); ++index)
                *otherActions_ << QStringLiteral("Other %1").arg(index);
        }
        return *otherActions_;
    }

    QObjectList shownChildren() const {
        QObjectList shown = control_.children();
        shown.removeIf([](QObject* child) {
            return !child->isWidgetType() || static_cast<QWidget*>(child)->isHidden();
        });
        return shown;
    }

    Control& control_;
    mutable std::optional<QStringList> otherActions_;
};

} // namespace

QAccessibleInterface* Control::makeAccessible(const QString&, QObject* object) {
    auto* control = dynamic_cast<Control*>(object);
    return control ? new AccessibleControl(*control) : nullptr;
}

QString textOf(const Json& value) {
    return QString::fromStdString(value.string().value_or(""));
}

} // namespace velk::test
