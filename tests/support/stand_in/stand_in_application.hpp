#pragma once

// A real window, in a process of its own, that stands in for an application which the host drives:
//
//     {"identifier": "com.example.chat", "title": "Chat", "frame": [0, 0, 800, 600],
//      "onKey": {"Ctrl+N": {"composer": {"value": ""}}},
//      "children": [
//          {"id": "composer", "role": "textArea", "frame": [10, 500, 600, 80], "focused": true},
//          {"id": "model", "role": "popUpButton", "title": "Model",
//           "onPress": {"model": {"expanded": true}, "models": {"hidden": false}}},
//          {"id": "models", "role": "menu", "hidden": true, "children": [{"role": "menuItem", "title":
//          "Small"}]}]}
//
// Roles: group (the default), webArea, text, link, button, popUpButton, checkBox, radioButton, menu,
// menuItem, slider, textArea, textField and passwordField. Properties: id (by default the title), title,
// description, url (of a webArea), value (text, or a slider's step), steps (a slider's titles), frame (within
// the window; by default the parent's), hidden, enabled, expanded, checked, focused, children, onPress, and
// onKey (which the window's and the focused element's both get, and which keeps the key from a text area).
// What happens "on" something is a change: the ids of elements, each with the properties that it gets.

#include "base/json.hpp"
#include "platform/child_process.hpp"
#include "support/locations.hpp"
#include "support/loops.hpp"

namespace velk::test {

/// For tests in a private desktop. However it was started, the program ends with this object.
class StandInApplication {
public:
    StandInApplication(TestLoop& loop, Json description);

    /// Returns once the window has the focus.
    ProcessID start();
    /// Of the latest `start`.
    ProcessID process() const { return process_.value().identifier(); }
    /// Makes it a bundle in "<home>/Applications" that the host can find and start, and returns the bundle.
    Path install(const Path& home, std::string_view name, std::string_view version = "1.0") const;
    /// Returns once the change has been made.
    void change(const Json& change);

    /// In order: "key Ctrl+V" (Qt's names; none for a modifier alone), "press <id>", "slide <id> <step>",
    /// "mouse left", "mouse right", and "wheel up", "wheel down", "wheel left" or "wheel right".
    std::vector<std::string> events() const;
    /// The text that a text area or field holds.
    std::string value(std::string_view id) const;

    [[nodiscard]] bool waitForEvent(std::string_view event) const;
    [[nodiscard]] bool waitForValue(std::string_view id, std::string_view text) const;

private:
    std::vector<Json> records(std::string_view kind) const;

    TestLoop& loop_;
    Json description_;
    ScratchFolder folder_;
    std::size_t changeCount_ = 0;
    ChildProcesses children_;
    std::optional<ChildProcess> process_;
};

} // namespace velk::test
