#include "platform/linux/desktop/atspi_vocabulary.hpp"

#include "base/text.hpp"
#include "base/utility.hpp"

#include <map>

namespace velk {

std::string_view macRole(std::int64_t role, const AtspiStates& states) {
    static const std::map<std::int64_t, std::string_view> roles{
        {ATSPI_ROLE_APPLICATION, "AXApplication"},
        {ATSPI_ROLE_FRAME, "AXWindow"},
        {ATSPI_ROLE_WINDOW, "AXWindow"},
        {ATSPI_ROLE_DIALOG, "AXWindow"},
        {ATSPI_ROLE_PUSH_BUTTON, "AXButton"},
        {ATSPI_ROLE_PUSH_BUTTON_MENU, "AXMenuButton"},
        {ATSPI_ROLE_TOGGLE_BUTTON, "AXCheckBox"},
        {ATSPI_ROLE_CHECK_BOX, "AXCheckBox"},
        {ATSPI_ROLE_RADIO_BUTTON, "AXRadioButton"},
        {ATSPI_ROLE_PAGE_TAB, "AXRadioButton"},
        {ATSPI_ROLE_PAGE_TAB_LIST, "AXTabGroup"},
        {ATSPI_ROLE_COMBO_BOX, "AXPopUpButton"},
        {ATSPI_ROLE_ENTRY, "AXTextField"},
        {ATSPI_ROLE_TEXT, "AXTextField"},
        {ATSPI_ROLE_PASSWORD_TEXT, "AXTextField"},
        {ATSPI_ROLE_LABEL, "AXStaticText"},
        {ATSPI_ROLE_STATIC, "AXStaticText"},
        {ATSPI_ROLE_HEADING, "AXHeading"},
        {ATSPI_ROLE_LINK, "AXLink"},
        {ATSPI_ROLE_IMAGE, "AXImage"},
        {ATSPI_ROLE_ICON, "AXImage"},
        {ATSPI_ROLE_MENU, "AXMenu"},
        {ATSPI_ROLE_POPUP_MENU, "AXMenu"},
        {ATSPI_ROLE_MENU_BAR, "AXMenuBar"},
        {ATSPI_ROLE_MENU_ITEM, "AXMenuItem"},
        {ATSPI_ROLE_CHECK_MENU_ITEM, "AXMenuItem"},
        {ATSPI_ROLE_RADIO_MENU_ITEM, "AXMenuItem"},
        {ATSPI_ROLE_SLIDER, "AXSlider"},
        {ATSPI_ROLE_SPIN_BUTTON, "AXIncrementor"},
        {ATSPI_ROLE_PROGRESS_BAR, "AXProgressIndicator"},
        {ATSPI_ROLE_SCROLL_BAR, "AXScrollBar"},
        {ATSPI_ROLE_SCROLL_PANE, "AXScrollArea"},
        {ATSPI_ROLE_SEPARATOR, "AXSplitter"},
        {ATSPI_ROLE_SPLIT_PANE, "AXSplitGroup"},
        {ATSPI_ROLE_TOOL_BAR, "AXToolbar"},
        {ATSPI_ROLE_LIST, "AXList"},
        {ATSPI_ROLE_LIST_BOX, "AXList"},
        {ATSPI_ROLE_TABLE, "AXTable"},
        {ATSPI_ROLE_TABLE_ROW, "AXRow"},
        {ATSPI_ROLE_TABLE_CELL, "AXCell"},
        {ATSPI_ROLE_TREE, "AXOutline"},
        {ATSPI_ROLE_TREE_TABLE, "AXOutline"},
        {ATSPI_ROLE_TREE_ITEM, "AXRow"},
        {ATSPI_ROLE_DOCUMENT_WEB, "AXWebArea"},
    };
    const std::string_view* known = lookUp(roles, role);
    const std::string_view name = known ? *known : "AXGroup";

    if (name == "AXButton" && states[ATSPI_STATE_HAS_POPUP])
        return "AXPopUpButton";
    if (name == "AXPopUpButton" && states[ATSPI_STATE_EDITABLE])
        return "AXComboBox";
    // A web page's rich editor is a plain section that has the states of a text area.
    const bool isEditor = name == "AXGroup" && states[ATSPI_STATE_EDITABLE] && states[ATSPI_STATE_FOCUSABLE];
    if ((name == "AXTextField" || isEditor) && states[ATSPI_STATE_MULTI_LINE])
        return "AXTextArea";
    return name;
}

std::string_view macAction(std::string_view action) {
    static const std::map<std::string, std::string_view> actions{
        {"press", "AXPress"},         {"click", "AXPress"},         {"activate", "AXPress"},
        {"toggle", "AXPress"},        {"check", "AXPress"},         {"uncheck", "AXPress"},
        {"select", "AXPress"},        {"open", "AXPress"},          {"jump", "AXPress"},
        {"dodefault", "AXPress"},     {"showmenu", "AXShowMenu"},   {"showcontextmenu", "AXShowMenu"},
        {"increase", "AXIncrement"},  {"increment", "AXIncrement"}, {"decrease", "AXDecrement"},
        {"decrement", "AXDecrement"},
    };
    const std::string_view* known = lookUp(actions, text::lowercased(action));
    return known ? *known : "";
}

} // namespace velk
