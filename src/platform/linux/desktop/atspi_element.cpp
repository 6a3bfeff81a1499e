#include "platform/linux/desktop/atspi_element.hpp"

#include "base/text.hpp"

#include <fmt/core.h>

namespace velk {
namespace {

using Value = std::optional<AccessibilityValue>;

constexpr auto accessibleInterface = ATSPI_DBUS_INTERFACE_ACCESSIBLE;
constexpr auto textInterface = ATSPI_DBUS_INTERFACE_TEXT;
constexpr auto editableInterface = ATSPI_DBUS_INTERFACE_EDITABLE_TEXT;
constexpr auto valueInterface = ATSPI_DBUS_INTERFACE_VALUE;

std::optional<std::string> nonEmpty(std::optional<std::string> text) {
    return text == "" ? std::nullopt : std::move(text);
}

std::optional<std::string> name(AtspiQuery& query) {
    return nonEmpty(query.property(accessibleInterface, "Name").text());
}

/// Labels are made by joining attributes, so no text may appear under two of them.
std::optional<std::string> description(AtspiQuery& query) {
    auto text = nonEmpty(query.property(accessibleInterface, "Description").text());
    return text && text != name(query) ? text : std::nullopt;
}

bool isTextInput(AtspiQuery& query) {
    const auto role = query.role();
    return role == "AXTextField" || role == "AXTextArea" || role == "AXComboBox";
}

std::optional<std::string> textBetween(AtspiQuery& query, int start, int end) {
    return query.call(textInterface, "GetText", g_variant_new("(ii)", start, end)).value.text();
}

Value valueOf(AtspiQuery& query) {
    const auto role = query.role();
    if (role == "AXStaticText")
        return name(query);
    if (role == "AXCheckBox" || role == "AXRadioButton")
        return query.has(ATSPI_STATE_CHECKED) || query.has(ATSPI_STATE_PRESSED) ||
                       query.has(ATSPI_STATE_SELECTED)
                   ? 1.0
                   : 0.0;
    // Where the Mac marks the option in force.
    if (role == "AXMenuItem" && (query.has(ATSPI_STATE_CHECKABLE) || query.has(ATSPI_STATE_CHECKED)))
        return query.has(ATSPI_STATE_CHECKED) ? 1.0 : 0.0;
    if (isTextInput(query))
        return textBetween(query, 0, -1);
    return query.implements(valueInterface) ? query.property(valueInterface, "CurrentValue").number()
                                            : std::nullopt;
}

Value urlOf(AtspiQuery& query) {
    std::optional<std::string> url;
    if (query.role() == "AXLink") {
        url = query.call(ATSPI_DBUS_INTERFACE_HYPERLINK, "GetURI", g_variant_new("(i)", 0)).value.text();
    } else if (query.implements(ATSPI_DBUS_INTERFACE_DOCUMENT)) {
        for (const char* key : {"DocURL", "URI"}) {
            if (!nonEmpty(url))
                url =
                    query.call(ATSPI_DBUS_INTERFACE_DOCUMENT, "GetAttributeValue", g_variant_new("(s)", key))
                        .value.text();
        }
    } else if (query.role() == "AXWebArea") {
        // Qt has no document interface, which leaves a page only its description to say where it is.
        url = description(query);
    }
    return url && contains(*url, ':') ? Value(AccessibilityURL{*url}) : std::nullopt;
}

Value identifierOf(AtspiQuery& query) {
    const auto identifier = nonEmpty(query.property(accessibleInterface, "AccessibleId").text());
    return identifier ? identifier : query.attribute("id");
}

Value placeholderOf(AtspiQuery& query) {
    const auto placeholder = query.attribute("placeholder-text");
    return placeholder ? placeholder : query.attribute("placeholder");
}

Value expansionOf(AtspiQuery& query) {
    const bool isExpanded = query.has(ATSPI_STATE_EXPANDED);
    return isExpanded || query.has(ATSPI_STATE_EXPANDABLE) ? Value(isExpanded) : std::nullopt;
}

template <AtspiStateType state, bool whenSet = true>
Value stateFlag(AtspiQuery& query) {
    return query.states() ? Value(query.has(state) == whenSet) : std::nullopt;
}

/// The attributes that refer to no other element.
Value plainValue(AtspiQuery& query, std::string_view attribute) {
    static const std::map<std::string_view, Value (*)(AtspiQuery&)> readers{
        {"AXRole", [](AtspiQuery& query) -> Value { return std::optional<std::string>(query.role()); }},
        {"AXSubrole", [](AtspiQuery& query) -> Value { return std::optional<std::string>(query.subrole()); }},
        {"AXTitle",
         [](AtspiQuery& query) -> Value {
             return query.role() == "AXStaticText" ? std::nullopt : name(query);
         }},
        // A slider's description is where toolkits word its value, which the Mac does in the help text.
        {"AXDescription",
         [](AtspiQuery& query) -> Value {
             return query.role() == "AXSlider" ? std::nullopt : description(query);
         }},
        {"AXHelp",
         [](AtspiQuery& query) -> Value {
             return query.role() == "AXSlider" ? description(query) : std::nullopt;
         }},
        {"AXValue", valueOf},
        {"AXValueDescription", [](AtspiQuery& query) -> Value { return query.attribute("valuetext"); }},
        {"AXPlaceholderValue", placeholderOf},
        {"AXIdentifier", identifierOf},
        {"AXURL", urlOf},
        {"AXEnabled", stateFlag<ATSPI_STATE_ENABLED>},
        {"AXFocused", stateFlag<ATSPI_STATE_FOCUSED>},
        {"AXSelected", stateFlag<ATSPI_STATE_SELECTED>},
        {"AXHidden", stateFlag<ATSPI_STATE_VISIBLE, false>},
        {"AXExpanded", expansionOf},
        {"AXFrame", [](AtspiQuery& query) -> Value { return query.frame(); }},
        {"AXPosition",
         [](AtspiQuery& query) { return query.frame() ? Value(query.frame()->origin()) : std::nullopt; }},
        {"AXSize",
         [](AtspiQuery& query) { return query.frame() ? Value(query.frame()->size()) : std::nullopt; }},
    };
    const auto* reader = lookUp(readers, attribute);
    return reader ? (*reader)(query) : std::nullopt;
}

bool writeValue(AtspiQuery& query, const AccessibilityValue& value) {
    if (const auto* number = std::get_if<double>(&value))
        return query
            .call("org.freedesktop.DBus.Properties", "Set",
                  g_variant_new("(ssv)", valueInterface, "CurrentValue", g_variant_new_double(*number)))
            .succeeded;
    const auto* text = std::get_if<std::string>(&value);
    return text && text::isValidUTF8(*text) && !contains(*text, '\0') &&
           query.call(editableInterface, "SetTextContents", g_variant_new("(s)", text->c_str()))
               .value.isTrue();
}

/// Each action's Mac name and its index. Choosing a menu item goes by two names.
std::vector<std::pair<std::string_view, int>> macActions(AtspiQuery& query,
                                                         const std::vector<std::string>& actions) {
    std::vector<std::pair<std::string_view, int>> named;
    for (int index = 0; const std::string& action : actions) {
        const std::string_view name = macAction(action);
        if (!name.empty())
            named.emplace_back(name, index);
        if (name == "AXPress" && query.role() == "AXMenuItem")
            named.emplace_back("AXPick", index);
        ++index;
    }
    return named;
}

} // namespace

AtspiElement::AtspiElement(std::shared_ptr<AtspiApplication> application, std::optional<BusObject> object)
    : application_(std::move(application)),
      object_(std::move(object)),
      identity_(object_ ? object_->service + object_->path
                        : fmt::format("process {}", application_->process())) {}

std::vector<Value> AtspiElement::read(std::span<const std::string> names) {
    AtspiQuery query = this->query();
    std::vector<Value> values;
    for (const std::string& name : names)
        values.push_back(object_ ? value(query, name) : applicationValue(query, name));
    return values;
}

bool AtspiElement::write(std::string_view name, const AccessibilityValue& value) {
    const bool isTrue = value == AccessibilityValue(true);
    // Chromium fills in its tree once somebody asks for attributes.
    if (name == "AXManualAccessibility" && !object_)
        return isTrue && announceAssistiveClient() &&
               query().call(accessibleInterface, "GetAttributes").succeeded;

    AtspiQuery query = this->query();
    if (name == "AXFocused")
        return isTrue && query.call(ATSPI_DBUS_INTERFACE_COMPONENT, "GrabFocus").value.isTrue();
    return name == "AXValue" && isSettable(name) == true && writeValue(query, value);
}

std::optional<bool> AtspiElement::isSettable(std::string_view name) {
    AtspiQuery query = this->query();
    if (!query.states())
        return std::nullopt;
    if (name == "AXFocused")
        return query.has(ATSPI_STATE_FOCUSABLE);
    if (name != "AXValue" || query.has(ATSPI_STATE_READ_ONLY))
        return false;
    return query.has(ATSPI_STATE_EDITABLE) ||
           (query.role() == "AXSlider" && query.implements(valueInterface));
}

std::optional<std::vector<std::string>> AtspiElement::actionNames() {
    AtspiQuery query = this->query();
    const auto actions = query.actions();
    if (!actions)
        return std::nullopt;
    std::vector<std::string> names;
    for (const auto& [name, index] : macActions(query, *actions)) {
        if (!contains(names, name))
            names.emplace_back(name);
    }
    return names;
}

bool AtspiElement::perform(std::string_view action, const std::stop_token& stop) {
    AtspiQuery query = this->query();
    // Toolkits report success even for a disabled control.
    const auto actions = query.has(ATSPI_STATE_ENABLED) ? query.actions() : std::nullopt;
    for (const auto& [name, index] : macActions(query, actions.value_or(std::vector<std::string>{}))) {
        // Whoever asked may have given up meanwhile, and a late press is one nobody wants.
        if (name == action)
            return !stop.stop_requested() &&
                   query.call(ATSPI_DBUS_INTERFACE_ACTION, "DoAction", g_variant_new("(i)", index))
                       .value.isTrue();
    }
    return false;
}

std::optional<std::size_t> AtspiElement::childCount() {
    const auto count = query().property(accessibleInterface, "ChildCount").integer();
    return count >= 0 ? std::optional(static_cast<std::size_t>(*count)) : std::nullopt;
}

std::optional<AccessibilityElements> AtspiElement::firstChildren(std::size_t count) {
    auto children = query().children();
    if (children && children->size() > count)
        children->resize(count);
    return elements(children);
}

AtspiQuery AtspiElement::query() const {
    return {*application_, object_ ? *object_ : application_->root()};
}

Value AtspiElement::value(AtspiQuery& query, std::string_view name) const {
    if (name == "AXChildren")
        return elements(query.children());
    if (name == "AXVisibleChildren")
        return elements(query.childrenWith(ATSPI_STATE_SHOWING));
    if (name == "AXParent")
        return element(AtspiQuery::objectIn(query.property(accessibleInterface, "Parent")));
    return plainValue(query, name);
}

Value AtspiElement::applicationValue(AtspiQuery& query, std::string_view name) const {
    const auto firstWindow = [&](AtspiStateType state) {
        const auto windows = query.childrenWith(state);
        return windows && !windows->empty() ? std::optional(windows->front()) : std::nullopt;
    };

    if (name == "AXChildren" || name == "AXWindows")
        return elements(query.children());
    if (name == "AXFocusedWindow")
        return element(firstWindow(ATSPI_STATE_ACTIVE));
    if (name == "AXMainWindow")
        return element(firstWindow(ATSPI_STATE_SHOWING));
    if (name == "AXFocusedUIElement")
        return element(query.focusedDescendant());
    return name == "AXRole" || name == "AXTitle" ? plainValue(query, name) : std::nullopt;
}

std::optional<AccessibilityElement> AtspiElement::element(const std::optional<BusObject>& object) const {
    if (!object)
        return std::nullopt;
    const bool isApplication = object->path == ATSPI_DBUS_PATH_ROOT;
    return AccessibilityElement(
        std::make_shared<AtspiElement>(application_, isApplication ? std::nullopt : object));
}

std::optional<AccessibilityElements>
AtspiElement::elements(const std::optional<std::vector<BusObject>>& objects) const {
    if (!objects)
        return std::nullopt;
    AccessibilityElements elements;
    for (const BusObject& object : *objects)
        elements.push_back(*element(object));
    return elements;
}

} // namespace velk
