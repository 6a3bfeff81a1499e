#include "platform/linux/desktop/atspi_query.hpp"

namespace velk {
namespace {

/// For what costs a call for each element.
constexpr std::size_t maximumChildrenFiltered = 512;
constexpr std::size_t maximumFocusCandidates = 4096;

} // namespace

BusConnection::Reply AtspiQuery::call(const char* interface, const char* method, GVariant* arguments) {
    auto reply = application_.call(hasTimedOut_ ? BusObject{} : object_, interface, method, arguments);
    hasTimedOut_ |= reply.timedOut;
    return reply;
}

BusValue AtspiQuery::property(const char* interface, const char* name) {
    return call("org.freedesktop.DBus.Properties", "Get", g_variant_new("(ss)", interface, name)).value[0];
}

std::optional<std::string_view> AtspiQuery::role() {
    const auto number = remembered("GetRole").integer();
    return number ? std::optional(macRole(*number, states().value_or(0))) : std::nullopt;
}

std::optional<std::string_view> AtspiQuery::subrole() {
    if (remembered("GetRole").integer() == std::int64_t{ATSPI_ROLE_PASSWORD_TEXT})
        return "AXSecureTextField";
    return std::nullopt;
}

std::optional<AtspiStates> AtspiQuery::states() {
    const BusValue& words = remembered("GetState");
    const auto word = [&](std::size_t index) {
        return AtspiStates(static_cast<std::uint32_t>(words[index].integer().value_or(0)));
    };
    const AtspiStates states = word(0) | word(1) << 32;
    return words && !states[ATSPI_STATE_DEFUNCT] ? std::optional(states) : std::nullopt;
}

bool AtspiQuery::implements(std::string_view interface) {
    return std::ranges::any_of(remembered("GetInterfaces").members(),
                               [&](const BusValue& name) { return name.text() == interface; });
}

std::optional<Rect> AtspiQuery::frame() {
    if (!extents_)
        extents_ =
            call(ATSPI_DBUS_INTERFACE_COMPONENT, "GetExtents", g_variant_new("(u)", ATSPI_COORD_TYPE_SCREEN))
                .value;
    const auto side = [&](std::size_t index) {
        return static_cast<double>((*extents_)[index].integer().value_or(-1));
    };
    const Rect frame{side(0), side(1), side(2), side(3)};
    return frame.width >= 0 && frame.height >= 0 ? std::optional(frame) : std::nullopt;
}

std::optional<std::string> AtspiQuery::attribute(std::string_view name) {
    for (const BusValue& entry : remembered("GetAttributes").members()) {
        if (entry[0].text() == name)
            return entry[1].text();
    }
    return std::nullopt;
}

std::optional<std::vector<BusObject>> AtspiQuery::children() {
    const BusValue& references = remembered("GetChildren");
    if (!references)
        return std::nullopt;
    std::vector<BusObject> children;
    for (const BusValue& reference : references.members()) {
        if (auto child = objectIn(reference))
            children.push_back(std::move(*child));
    }
    return children;
}

std::optional<std::vector<BusObject>> AtspiQuery::childrenWith(AtspiStateType state) {
    const auto all = children();
    if (!all || all->size() > maximumChildrenFiltered)
        return std::nullopt;
    std::vector<BusObject> chosen;
    for (const BusObject& child : *all) {
        AtspiQuery query(application_, child);
        if (query.has(state))
            chosen.push_back(child);
        hasTimedOut_ |= query.hasTimedOut_;
        if (hasTimedOut_)
            return std::nullopt;
    }
    return chosen;
}

std::optional<BusObject> AtspiQuery::focusedDescendant() {
    if (!implements(ATSPI_DBUS_INTERFACE_COLLECTION))
        return searchForFocus();

    // A rule is a set of states, attributes, roles and interfaces, each with how it is to be matched.
    constexpr int all = ATSPI_Collection_MATCH_ALL;
    GVariant* rule = g_variant_new_parsed("([%i, 0], %i, @a{ss} {}, %i, @ai [], %i, @as [], %i, false)",
                                          1 << ATSPI_STATE_FOCUSED, all, all, all, all);
    const auto matches = call(ATSPI_DBUS_INTERFACE_COLLECTION, "GetMatches",
                              g_variant_new("(*uib)", rule, ATSPI_Collection_SORT_ORDER_CANONICAL, 0, true));
    // A page can claim the focus along with the control in it, which comes later.
    return matches.succeeded ? objectIn(matches.value[matches.value.size() - 1]) : searchForFocus();
}

std::optional<std::vector<std::string>> AtspiQuery::actions() {
    if (!implements(ATSPI_DBUS_INTERFACE_ACTION))
        return states() ? std::optional(std::vector<std::string>{}) : std::nullopt;

    // The list has the actions' translated names only, so each name costs a call.
    const std::size_t count =
        std::min(call(ATSPI_DBUS_INTERFACE_ACTION, "GetActions").value.size(), largestActionCount);
    std::vector<std::string> names;
    for (int index = 0; std::cmp_less(index, count); ++index)
        names.push_back(call(ATSPI_DBUS_INTERFACE_ACTION, "GetName", g_variant_new("(i)", index))
                            .value.text()
                            .value_or(""));
    return names;
}

std::optional<BusObject> AtspiQuery::objectIn(const BusValue& reference) {
    const auto service = reference[0].text();
    const auto path = reference[1].text();
    if (!service || !path || *path == ATSPI_DBUS_PATH_NULL)
        return std::nullopt;
    return BusObject{*service, *path};
}

const BusValue& AtspiQuery::remembered(const char* method) {
    const auto [answer, isNew] = answers_.try_emplace(method);
    if (isNew)
        answer->second = call(ATSPI_DBUS_INTERFACE_ACCESSIBLE, method).value;
    return answer->second;
}

std::optional<BusObject> AtspiQuery::searchForFocus() {
    std::optional<BusObject> focused;
    auto waiting = children().value_or(std::vector<BusObject>{});
    for (std::size_t visited = 0; !waiting.empty() && visited < maximumFocusCandidates && !hasTimedOut_;
         ++visited) {
        AtspiQuery query(application_, std::move(waiting.back()));
        waiting.pop_back();
        if (query.has(ATSPI_STATE_FOCUSED)) {
            // The parts of a text input claim its focus too, while a container only passes it on.
            if (query.has(ATSPI_STATE_EDITABLE))
                return query.object_;
            focused = query.object_;
            waiting.clear();
        }
        if (const auto below = query.has(ATSPI_STATE_SHOWING) ? query.children() : std::nullopt)
            waiting.insert(waiting.end(), below->begin(), below->end());
        hasTimedOut_ |= query.hasTimedOut_;
    }
    return focused;
}

} // namespace velk
