#pragma once

#include "base/geometry.hpp"
#include "platform/linux/desktop/atspi_application.hpp"
#include "platform/linux/desktop/atspi_vocabulary.hpp"

#include <map>

namespace velk {

/// One operation's calls to one object. What several attributes need is fetched once, and after a time-out
/// nothing more is asked, so a frozen application costs one time-out rather than one for each call.
class AtspiQuery {
public:
    AtspiQuery(AtspiApplication& application, BusObject object)
        : application_(application), object_(std::move(object)) {}

    BusConnection::Reply call(const char* interface, const char* method, GVariant* arguments = nullptr);
    BusValue property(const char* interface, const char* name);

    std::optional<std::string_view> role();
    std::optional<std::string_view> subrole();
    std::optional<AtspiStates> states();
    bool has(AtspiStateType state) { return states().value_or(0)[state]; }
    bool implements(std::string_view interface);
    std::optional<Rect> frame();
    /// One of the toolkit's own attributes.
    std::optional<std::string> attribute(std::string_view name);
    std::optional<std::vector<BusObject>> children();
    /// Those of the children that have a state, in order.
    std::optional<std::vector<BusObject>> childrenWith(AtspiStateType state);
    std::optional<BusObject> focusedDescendant();
    /// Controls offer a handful; one may list thousands, each name a call of its own.
    static constexpr std::size_t largestActionCount = 32;

    /// The toolkit's names, each at the index that performs it, up to `largestActionCount`.
    std::optional<std::vector<std::string>> actions();

    /// Absent for AT-SPI's null reference.
    static std::optional<BusObject> objectIn(const BusValue& reference);

private:
    const BusValue& remembered(const char* method);
    std::optional<BusObject> searchForFocus();

    AtspiApplication& application_;
    BusObject object_;
    bool hasTimedOut_ = false;
    std::map<std::string_view, BusValue> answers_;
    std::optional<BusValue> extents_;
};

} // namespace velk
