#include "platform/linux/x11/x11_connection.hpp"

namespace velk {
namespace {

constexpr std::uint32_t longestPropertyInWords = 1 << 16;

} // namespace

X11Connection::X11Connection(EventLoop& loop) : loop_(loop) {
    int screenNumber = 0;
    connection_ = xcb_connect(nullptr, &screenNumber);
    if (!isOpen())
        return;

    auto screens = xcb_setup_roots_iterator(xcb_get_setup(connection_));
    for (; screenNumber > 0; --screenNumber)
        xcb_screen_next(&screens);
    root_ = screens.data->root;
    readable_ = loop.watch(xcb_get_file_descriptor(connection_), EventLoop::Readiness::readable,
                           [this] { dispatchEvents(); });
}

bool X11Connection::isDisplayReachable() {
    xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    const bool isReachable = xcb_connection_has_error(connection) == 0;
    xcb_disconnect(connection);
    return isReachable;
}

X11Connection::~X11Connection() {
    readable_.cancel();
    sync();
    xcb_disconnect(connection_);
}

bool X11Connection::has(xcb_extension_t& extension) const {
    const auto* data = xcb_get_extension_data(connection_, &extension);
    return data && data->present;
}

bool X11Connection::succeeded(xcb_void_cookie_t cookie) {
    dispatchSoon();
    return !X11Reply<xcb_generic_error_t>(xcb_request_check(connection_, cookie)) && isOpen();
}

bool X11Connection::sync() {
    return reply(xcb_get_input_focus_reply, xcb_get_input_focus(connection_)) != nullptr;
}

void X11Connection::flush() {
    dispatchSoon();
    xcb_flush(connection_);
}

xcb_atom_t X11Connection::atom(std::string_view name) {
    if (const xcb_atom_t* known = lookUp(atoms_, name))
        return *known;
    const auto length = static_cast<std::uint16_t>(name.size());
    const auto interned =
        reply(xcb_intern_atom_reply, xcb_intern_atom(connection_, false, length, name.data()));
    return atoms_[std::string(name)] = interned ? interned->atom : xcb_atom_t{XCB_NONE};
}

std::string X11Connection::atomName(xcb_atom_t atom) {
    const auto name = reply(xcb_get_atom_name_reply, xcb_get_atom_name(connection_, atom));
    return name ? std::string(xcb_get_atom_name_name(name.get()), name->name_len) : "";
}

std::string X11Connection::textProperty(xcb_window_t window, std::string_view name) {
    return property(window, name, 8);
}

std::vector<std::uint32_t> X11Connection::numberProperty(xcb_window_t window, std::string_view name) {
    const std::string bytes = property(window, name, 32);
    std::vector<std::uint32_t> numbers(bytes.size() / sizeof(std::uint32_t));
    std::ranges::copy(bytes, reinterpret_cast<char*>(numbers.data()));
    return numbers;
}

void X11Connection::askWindowManager(xcb_window_t window, std::string_view request,
                                     std::array<std::uint32_t, 5> arguments) {
    xcb_client_message_event_t message{
        .response_type = XCB_CLIENT_MESSAGE, .format = 32, .window = window, .type = atom(request)};
    std::ranges::copy(arguments, message.data.data32);
    xcb_send_event(connection_, false, root_,
                   XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char*>(&message));
    flush();
}

xcb_window_t X11Connection::createHiddenWindow() {
    const xcb_window_t window = xcb_generate_id(connection_);
    const std::uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
    xcb_create_window(connection_, 0, window, root_, 0, 0, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY,
                      XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK, &mask);
    return window;
}

void X11Connection::selectEvents(xcb_window_t window, std::uint32_t mask) {
    xcb_change_window_attributes(connection_, window, XCB_CW_EVENT_MASK, &mask);
    flush();
}

void X11Connection::dispatchEvents() {
    while (const X11Reply<xcb_generic_event_t> event{xcb_poll_for_event(connection_)})
        events_.emit(*event);
    if (!isOpen())
        readable_.cancel();
}

std::string X11Connection::property(xcb_window_t window, std::string_view name, std::uint8_t format) {
    const auto value =
        reply(xcb_get_property_reply, xcb_get_property(connection_, false, window, atom(name), XCB_ATOM_ANY,
                                                       0, longestPropertyInWords));
    if (!value || value->format != format)
        return {};
    return {static_cast<const char*>(xcb_get_property_value(value.get())),
            static_cast<std::size_t>(xcb_get_property_value_length(value.get()))};
}

void X11Connection::dispatchSoon() {
    if (!readable_ || std::exchange(isDispatchPending_, true))
        return;
    loop_.post(lifetime_.guard([this] {
        isDispatchPending_ = false;
        dispatchEvents();
    }));
}

} // namespace velk
