#pragma once

#include <functional>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace velk {

/// Colours by meaning: orange asks the user to act, green is a working link, red an error.
enum class Tint { primary, secondary, tertiary, accent, green, orange, red };

/// What a page shows, as plain data. Pages describe themselves anew at every change, and the views bring
/// their widgets in line. Every text is shown as it stands, never as markup.
namespace form {

using Action = std::function<void()>;

struct Text {
    enum class Style { body, caption, heading, title, display, code };

    std::string text;
    Tint tint = Tint::primary;
    Style style = Style::body;
    /// A smaller second line.
    std::string caption;
    Tint captionTint = Tint::secondary;
    bool isSelectable = false;
    /// In characters, to line up a column.
    int minimumWidth = 0;
};

struct Symbol {
    std::string name;
    Tint tint = Tint::secondary;
    int size = 18;
};

struct Button {
    enum class Role { normal, prominent, destructive, link };

    std::string title;
    Action press;
    Role role = Role::normal;
    bool isEnabled = true;
    std::string symbol;
    /// For assistive technology, where the title alone does not say enough.
    std::string label;
};

struct Switch {
    std::string label;
    bool isOn = false;
    std::function<void(bool)> set;
    bool isEnabled = true;
};

struct Picker {
    struct Option {
        std::string id;
        std::string title;
        bool isEnabled = true;

        friend bool operator==(const Option&, const Option&) = default;
    };

    std::string label;
    std::vector<Option> options;
    std::string selectedID;
    std::function<void(const std::string& id)> choose;
    bool isEnabled = true;
};

struct Progress {
    std::string label;
    /// Absent while there is no telling how far it has come.
    std::optional<double> fraction;
    int width = 120;
};

struct SearchField {
    std::function<void(const std::string&)> edit;
};

/// Takes the free room. Texts before it lead, texts after it trail, and those between two are centred.
struct Spacer {};

using Item = std::variant<Text, Symbol, Button, Switch, Picker, Progress, SearchField, Spacer>;

struct Row {
    /// Unique in its section. A row keeps its widgets for as long as it keeps its id.
    std::string id;
    std::vector<Item> items;
    /// Makes the whole row a button.
    Action open;
    /// Lets the row be dragged. `destination` counts the section's rows as they are before the move.
    std::function<void(std::size_t destination)> move;
};

struct Section {
    std::string id;
    std::string header;
    std::vector<Row> rows;
    Text footer;
};

inline Text secondary(std::string text) {
    return {std::move(text), Tint::secondary};
}
inline Text warning(std::string text) {
    return {std::move(text), Tint::orange};
}
inline Text caption(std::string text, Tint tint = Tint::secondary) {
    return {std::move(text), tint, Text::Style::caption};
}

/// The title, and at the far end the items.
inline Row labelled(std::string title, std::vector<Item> items) {
    items.insert(items.begin(), {Text{title}, Spacer{}});
    return {std::move(title), std::move(items)};
}
inline Row labelled(std::string title, std::string value) {
    return labelled(std::move(title), {secondary(std::move(value))});
}
inline Row toggle(const Switch& control) {
    return labelled(control.label, {control});
}
inline Row choice(const Picker& picker) {
    return labelled(picker.label, {picker});
}
inline Row leading(std::string id, Item item) {
    return {std::move(id), {std::move(item), Spacer{}}};
}
inline Row centred(std::string id, Item item) {
    return {std::move(id), {Spacer{}, std::move(item), Spacer{}}};
}

/// Sums up another page, and leads to it.
inline Row statusRow(std::string title, Text value, Action open) {
    Row row = labelled(std::move(title), {std::move(value), Symbol{"chevron.right", Tint::tertiary, 12}});
    row.open = std::move(open);
    return row;
}

} // namespace form

struct Form {
    std::string title;
    std::vector<form::Section> sections;
    /// Stay in view above the sections.
    std::vector<form::Item> tools;
    /// Shown under the application's icon, at the top.
    std::optional<std::string> applicationName;
};

} // namespace velk
