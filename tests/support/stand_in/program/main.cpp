// The program behind `StandInApplication`. Its one argument is the folder through which the two talk.

#include "base/files.hpp"
#include "base/utility.hpp"
#include "support/stand_in/program/control.hpp"

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTimer>
#include <fmt/core.h>

#include <fstream>
#include <list>
#include <set>

namespace velk::test {
namespace {

class StandIn : public QObject {
public:
    StandIn(Path folder, const Json& description)
        : folder_(std::move(folder)), log_(folder_ / "log.jsonl", std::ios::app) {
        window_.reset(add(description, nullptr));
        window_->show();
        QApplication::instance()->installEventFilter(this);
        connect(&poll_, &QTimer::timeout, [this] { poll(); });
        poll_.start(10);
    }

private:
    struct Element {
        std::string id;
        Json properties;
        QWidget* widget = nullptr;
    };

    QWidget* add(const Json& description, QWidget* parent) {
        const auto id = description["id"].string().value_or(description["title"].string().value_or(""));
        Element& element = elements_.emplace_back(Element{id, description});
        element.widget = makeWidget(element, parent);
        element.widget->setGeometry(parent ? parent->rect() : QRect(0, 0, 800, 600));
        element.widget->setVisible(parent != nullptr);
        apply(element, description);
        return element.widget;
    }

    QWidget* makeWidget(Element& element, QWidget* parent) {
        const auto role = element.properties["role"].string();
        const auto report = [this, &element](const QString& text) {
            record("values", Json::Object{{element.id, text.toStdString()}});
        };
        if (role == "textArea") {
            auto* area = new QPlainTextEdit(parent);
            connect(area, &QPlainTextEdit::textChanged, [=] { report(area->toPlainText()); });
            return area;
        }
        if (role == "textField" || role == "passwordField") {
            auto* field = new QLineEdit(parent);
            field->setEchoMode(role == "textField" ? QLineEdit::Normal : QLineEdit::Password);
            connect(field, &QLineEdit::textChanged, report);
            return field;
        }

        auto* control = new Control(parent, element.properties);
        control->setFocusPolicy(Qt::ClickFocus);
        control->pressed = [this, &element] {
            change(element.properties["onPress"]);
            record("event", "press " + element.id);
        };
        control->slid = [this, &element](std::int64_t step) {
            apply(element, Json::Object{{"value", step}});
            record("event", fmt::format("slide {} {}", element.id, step));
        };
        return control;
    }

    void apply(Element& element, const Json& properties) {
        for (const auto& [name, value] : properties.members())
            (*element.properties.object())[name] = value;

        QWidget& widget = *element.widget;
        widget.setAccessibleName(textOf(element.properties["title"]));
        widget.setAccessibleDescription(textOf(element.properties["description"]));
        if (widget.isWindow())
            widget.setWindowTitle(widget.accessibleName());
        if (const auto& frame = properties["frame"].elements(); frame.size() == 4)
            place(widget, frame);
        if (const Json& value = properties["value"]; value.string())
            setText(widget, textOf(value));
        if (const auto hidden = properties["hidden"].boolean())
            widget.setHidden(*hidden);
        if (const auto enabled = properties["enabled"].boolean())
            widget.setEnabled(*enabled);
        if (const auto* children = properties["children"].array())
            replaceChildren(widget, *children);
        if (properties["focused"] == Json(true))
            widget.setFocus();
    }

    static void place(QWidget& widget, const Json::Array& frame) {
        const auto side = [&](std::size_t index) {
            return saturatingCast<int>(frame[index].number().value_or(0));
        };
        const QPoint origin(side(0), side(1));
        widget.setGeometry(
            {widget.isWindow() ? origin : widget.parentWidget()->mapFrom(widget.window(), origin),
             QSize(side(2), side(3))});
    }

    static void setText(QWidget& widget, const QString& text) {
        if (auto* field = qobject_cast<QLineEdit*>(&widget))
            field->setText(text);
        if (auto* area = qobject_cast<QPlainTextEdit*>(&widget)) {
            area->setPlainText(text);
            area->moveCursor(QTextCursor::End);
        }
    }

    /// The old ones are only hidden, because one of them may be the cause of the change.
    void replaceChildren(QWidget& parent, const Json::Array& children) {
        for (QWidget* old : parent.findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
            old->hide();
        for (const Json& child : children)
            add(child, &parent);
    }

    /// By value: it may replace the very property that it came from.
    void change(Json change) {
        for (const auto& [id, properties] : change.members()) {
            const auto newest = std::ranges::find(elements_.rbegin(), elements_.rend(), id, &Element::id);
            if (newest != elements_.rend())
                apply(*newest, properties);
        }
    }

    /// An input event reaches the native window once, before any widget sees it.
    bool eventFilter(QObject* receiver, QEvent* event) override {
        if (!receiver->isWindowType())
            return false;
        if (event->type() == QEvent::KeyPress)
            return handleKey(*static_cast<QKeyEvent*>(event));
        if (event->type() == QEvent::MouseButtonPress)
            record("event", static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton ? "mouse left"
                                                                                         : "mouse right");
        if (event->type() == QEvent::Wheel) {
            const QPoint turn = static_cast<QWheelEvent*>(event)->angleDelta();
            const char* sideways = turn.x() > 0 ? "wheel left" : "wheel right";
            const char* upright = turn.y() > 0 ? "wheel up" : "wheel down";
            record("event", turn.y() == 0 ? sideways : upright);
        }
        return false;
    }

    bool handleKey(const QKeyEvent& event) {
        constexpr Qt::Key modifiers[] = {Qt::Key_Shift, Qt::Key_Control, Qt::Key_Alt, Qt::Key_Meta,
                                         Qt::Key_Super_L};
        if (contains(modifiers, event.key()))
            return false;

        const std::string key = QKeySequence(event.keyCombination()).toString().toStdString();
        bool isHandled = false;
        for (const QWidget* widget : std::set{QApplication::focusWidget(), window_.get()}) {
            const Element* element = findBy(elements_, &Element::widget, widget);
            if (const Json* effect = element ? element->properties["onKey"].find(key) : nullptr) {
                change(*effect);
                isHandled = true;
            }
        }
        record("event", "key " + key);
        return isHandled;
    }

    void poll() {
        if (!std::filesystem::exists(folder_))
            std::_Exit(EXIT_SUCCESS);
        if (window_->isActiveWindow() && !std::exchange(isReady_, true))
            record("ready", true);
        while (const auto next = readFileIfPresent(folder_ / fmt::format("change.{}.json", changeCount_))) {
            change(Json::parse(*next));
            record("changed", ++changeCount_);
        }
    }

    void record(const std::string& kind, Json value) {
        log_ << Json(Json::Object{{kind, std::move(value)}}).dump() << std::endl;
    }

    Path folder_;
    std::ofstream log_;
    std::list<Element> elements_;
    std::unique_ptr<QWidget> window_;
    QTimer poll_;
    std::size_t changeCount_ = 0;
    bool isReady_ = false;
};

} // namespace
} // namespace velk::test

int main(int argc, char** argv) {
    using namespace velk;
    if (argc != 2)
        return EXIT_FAILURE;
    const Path folder = argv[1];
    const Json description = Json::parse(readFile(folder / "description.json"));

    // The window's instance name, by which the host tells which application this is.
    qputenv("RESOURCE_NAME", description["identifier"].string().value_or("stand-in").c_str());
    const QApplication application(argc, argv);
    QAccessible::installFactory(test::Control::makeAccessible);
    const test::StandIn standIn(folder, description);
    std::_Exit(QApplication::exec());
}
