#include "platform/linux/desktop/x11_selection_reader.hpp"

#include <cstring>

namespace velk {
namespace {

constexpr Duration answerTimeout = 2s;
/// Each name asks the server once, on the main thread. An application offers a few dozen.
constexpr std::size_t largestTargetList = 1024 * sizeof(xcb_atom_t);

/// Asking for these tells nothing of the contents, or even changes them.
constexpr std::string_view protocolTargets[] = {"TARGETS",         "MULTIPLE", "TIMESTAMP",
                                                "SAVE_TARGETS",    "DELETE",   "INSERT_SELECTION",
                                                "INSERT_PROPERTY", "TEXT"};

} // namespace

X11SelectionReader::X11SelectionReader(X11Connection& x11, xcb_atom_t selection)
    : x11_(x11),
      selection_(selection),
      property_(x11.atom("_VELK_SELECTION")),
      window_(x11.createHiddenWindow()),
      events_(x11.events().subscribe([this](const xcb_generic_event_t& event) { handle(event); })) {}

X11SelectionReader::~X11SelectionReader() {
    xcb_destroy_window(x11_, window_);
    x11_.flush();
}

Task<PasteboardSnapshot> X11SelectionReader::readAll() {
    deadline_ = this_task::loop().now() + PasteboardSnapshot::longestCopy;
    PasteboardSnapshot::Item item;
    bool isComplete = true;
    std::size_t total = 0;
    try {
        const auto targets = co_await read(x11_.atom("TARGETS"), largestTargetList);
        isComplete = targets.has_value();
        const std::string list = targets ? targets->bytes : std::string();
        xcb_atom_t target = XCB_NONE;
        for (std::size_t offset = 0; offset + sizeof target <= list.size(); offset += sizeof target) {
            std::memcpy(&target, list.data() + offset, sizeof target);
            std::string type = x11_.atomName(target);
            if (type.empty() || contains(protocolTargets, type))
                continue;
            std::optional<Property> value;
            if (type.size() < PasteboardSnapshot::maximumBytes - total)
                value = co_await read(target, PasteboardSnapshot::maximumBytes - total - type.size());
            if (!value) {
                isComplete = false;
                replaceWindow();
                continue;
            }
            // Wider formats hold the numbers of resources that go away with their owner.
            if (value->format == 8) {
                total += type.size() + value->bytes.size();
                item.values.push_back({std::move(type), std::move(value->bytes)});
            }
        }
    } catch (const Error&) {
        // Each further target would cost another time-out, and the copy's time is up.
        isComplete = false;
    }
    PasteboardSnapshot copy{.items = {}, .isComplete = isComplete};
    if (!item.values.empty())
        copy.items.push_back(std::move(item));
    co_return copy;
}

Task<std::optional<X11SelectionReader::Property>> X11SelectionReader::read(xcb_atom_t target,
                                                                           std::size_t limit) {
    expectsPieces_ = false;
    answered_ = {};
    xcb_convert_selection(x11_, window_, selection_, target, property_, XCB_CURRENT_TIME);
    x11_.flush();
    co_await nextAnswer();

    // Taking the property is what asks for the next piece.
    expectsPieces_ = true;
    Property value = takeProperty(limit);
    if (value.isCut)
        co_return std::nullopt;
    if (value.type != x11_.atom("INCR"))
        co_return value;

    std::string whole;
    do {
        co_await nextAnswer();
        value = takeProperty(limit - whole.size());
        if (value.isCut)
            co_return std::nullopt;
        whole += value.bytes;
    } while (!value.bytes.empty());
    value.bytes = std::move(whole);
    co_return value;
}

X11SelectionReader::Property X11SelectionReader::takeProperty(std::size_t limit) {
    answered_ = {};
    // In units of four bytes. The server deletes the property only once all of it has been taken.
    const auto length = static_cast<std::uint32_t>(std::min<std::size_t>(limit / 4 + 1, UINT32_MAX / 4));
    const auto value = x11_.reply(xcb_get_property_reply,
                                  xcb_get_property(x11_, true, window_, property_, XCB_ATOM_ANY, 0, length));
    if (!value)
        return {};
    const auto size = static_cast<std::size_t>(xcb_get_property_value_length(value.get()));
    if (value->bytes_after > 0 || size > limit)
        return {.isCut = true};
    return {value->type, value->format,
            std::string(static_cast<const char*>(xcb_get_property_value(value.get())), size)};
}

Task<> X11SelectionReader::nextAnswer() {
    const Duration left = deadline_ - this_task::loop().now();
    if (left <= Duration::zero())
        throw Error("The selection took too long to copy");
    co_await withTimeout(std::min<Duration>(answerTimeout, left), answered_.wait(),
                         Error("The selection's owner does not answer"));
}

void X11SelectionReader::replaceWindow() {
    xcb_destroy_window(x11_, window_);
    window_ = x11_.createHiddenWindow();
}

void X11SelectionReader::handle(const xcb_generic_event_t& event) {
    const auto* notice = eventAs<xcb_selection_notify_event_t>(event, XCB_SELECTION_NOTIFY);
    const auto* change = eventAs<xcb_property_notify_event_t>(event, XCB_PROPERTY_NOTIFY);
    if (expectsPieces_ ? change && change->window == window_ && change->state == XCB_PROPERTY_NEW_VALUE
                       : notice && notice->requestor == window_)
        answered_.resolve();
}

} // namespace velk
