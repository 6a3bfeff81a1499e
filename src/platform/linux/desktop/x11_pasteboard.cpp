#include "platform/linux/desktop/x11_pasteboard.hpp"

#include "platform/linux/desktop/x11_selection_reader.hpp"

#include <xcb/xfixes.h>

namespace velk {
namespace {

constexpr std::size_t largestPiece = 200'000;
constexpr Duration fetchPatience = 1500ms;

void setNumbers(X11Connection& x11, xcb_window_t window, xcb_atom_t property, xcb_atom_t type,
                const std::vector<std::uint32_t>& numbers) {
    xcb_change_property(x11, XCB_PROP_MODE_REPLACE, window, property, type, 32,
                        static_cast<std::uint32_t>(numbers.size()), numbers.data());
}

void setBytes(X11Connection& x11, xcb_window_t window, xcb_atom_t property, xcb_atom_t type,
              std::string_view bytes) {
    xcb_change_property(x11, XCB_PROP_MODE_REPLACE, window, property, type, 8,
                        static_cast<std::uint32_t>(bytes.size()), bytes.data());
}

} // namespace

X11Pasteboard::X11Pasteboard(EventLoop& loop)
    : Pasteboard(loop),
      loop_(loop),
      x11_(loop),
      window_(x11_.createHiddenWindow()),
      clipboard_(x11_.atom("CLIPBOARD")),
      events_(x11_.events().subscribe([this](const xcb_generic_event_t& event) { handle(event); })) {
    if (!x11_.has(xcb_xfixes_id))
        return;
    x11_.reply(xcb_xfixes_query_version_reply, xcb_xfixes_query_version(x11_, 1, 0));
    ownerChangeEvent_ =
        xcb_get_extension_data(x11_, &xcb_xfixes_id)->first_event + XCB_XFIXES_SELECTION_NOTIFY;
    xcb_xfixes_select_selection_input(x11_, window_, clipboard_,
                                      XCB_XFIXES_SELECTION_EVENT_MASK_SET_SELECTION_OWNER);
    x11_.flush();
}

std::int64_t X11Pasteboard::changeCount() {
    x11_.sync();
    x11_.dispatchEvents();
    return changeCount_;
}

Task<PasteboardSnapshot> X11Pasteboard::capture() {
    const xcb_window_t current = owner();
    if (current == XCB_NONE || (current == window_ && contents_->values.empty()))
        co_return PasteboardSnapshot{};
    if (current == window_)
        co_return PasteboardSnapshot{{*contents_}};
    co_return co_await X11SelectionReader(x11_, clipboard_).readAll();
}

bool X11Pasteboard::writeText(std::string_view text) {
    PasteboardSnapshot::Item item;
    for (const char* type : {"UTF8_STRING", "text/plain;charset=utf-8", "text/plain"})
        item.values.push_back({type, std::string(text)});
    return own(std::move(item));
}

Task<> X11Pasteboard::waitUntilFetched() {
    try {
        co_await withTimeout(fetchPatience, fetched_.wait(), Error("Nobody fetched the clipboard"));
    } catch (const Error&) {
        // The focus may be somewhere that takes no paste.
    }
}

void X11Pasteboard::restore(const PasteboardSnapshot& snapshot) {
    own(snapshot.items.empty() ? PasteboardSnapshot::Item{} : snapshot.items.front());
}

bool X11Pasteboard::own(PasteboardSnapshot::Item contents) {
    // Requests that have already arrived were for what is there now.
    changeCount();
    std::exchange(fetched_, {}).resolve();
    const xcb_window_t newOwner = contents.values.empty() ? xcb_window_t{XCB_NONE} : window_;
    contents_ = std::make_shared<PasteboardSnapshot::Item>(std::move(contents));
    xcb_set_selection_owner(x11_, newOwner, clipboard_, XCB_CURRENT_TIME);
    return owner() == newOwner;
}

xcb_window_t X11Pasteboard::owner() {
    const auto found = x11_.reply(xcb_get_selection_owner_reply, xcb_get_selection_owner(x11_, clipboard_));
    return found ? found->owner : xcb_window_t{XCB_NONE};
}

void X11Pasteboard::handle(const xcb_generic_event_t& event) {
    if (event.response_type == ownerChangeEvent_) {
        ++changeCount_;
    } else if (const auto* request = eventAs<xcb_selection_request_event_t>(event, XCB_SELECTION_REQUEST)) {
        answer(*request);
    } else if (eventAs<xcb_selection_clear_event_t>(event, XCB_SELECTION_CLEAR)) {
        fetched_.resolve();
    } else if (const auto* change = eventAs<xcb_property_notify_event_t>(event, XCB_PROPERTY_NOTIFY)) {
        if (change->state == XCB_PROPERTY_DELETE)
            continueTransfer(change->window, change->atom);
    } else if (const auto* gone = eventAs<xcb_destroy_notify_event_t>(event, XCB_DESTROY_NOTIFY)) {
        std::erase_if(transfers_, [&](const auto& transfer) { return transfer.first.first == gone->window; });
    }
}

void X11Pasteboard::answer(const xcb_selection_request_event_t& request) {
    const xcb_atom_t property = request.property == XCB_NONE ? request.target : request.property;
    const bool isSupplied = supply(request.requestor, property, request.target);

    // XCB sends 32 bytes, whatever the size of the event.
    struct {
        xcb_selection_notify_event_t event;
        char padding[32 - sizeof event];
    } const notice{{.response_type = XCB_SELECTION_NOTIFY,
                    .time = request.time,
                    .requestor = request.requestor,
                    .selection = request.selection,
                    .target = request.target,
                    .property = isSupplied ? property : xcb_atom_t{XCB_NONE}}};
    xcb_send_event(x11_, false, request.requestor, XCB_EVENT_MASK_NO_EVENT,
                   reinterpret_cast<const char*>(&notice));
    x11_.flush();
}

bool X11Pasteboard::supply(xcb_window_t requestor, xcb_atom_t property, xcb_atom_t target) {
    std::vector<xcb_atom_t> targets{x11_.atom("TARGETS")};
    const PasteboardSnapshot::Value* wanted = nullptr;
    for (const auto& value : contents_->values) {
        if (targets.emplace_back(x11_.atom(value.type)) == target)
            wanted = &value;
    }

    if (wanted)
        fetched_.resolve();

    if (target == targets.front()) {
        setNumbers(x11_, requestor, property, XCB_ATOM_ATOM, targets);
    } else if (!wanted) {
        return false;
    } else if (wanted->data.size() <= largestPiece) {
        setBytes(x11_, requestor, property, target, wanted->data);
    } else {
        transfers_[{requestor, property}] = {target, contents_, wanted->data, loop_.now()};
        if (!stalledTransfers_)
            stalledTransfers_ =
                loop_.after(PasteboardSnapshot::longestCopy, [this] { dropStalledTransfers(); });
        x11_.selectEvents(requestor, XCB_EVENT_MASK_PROPERTY_CHANGE | XCB_EVENT_MASK_STRUCTURE_NOTIFY);
        setNumbers(x11_, requestor, property, x11_.atom("INCR"),
                   {static_cast<std::uint32_t>(wanted->data.size())});
    }
    return true;
}

void X11Pasteboard::continueTransfer(xcb_window_t requestor, xcb_atom_t property) {
    const auto entry = transfers_.find({requestor, property});
    if (entry == transfers_.end())
        return;
    Transfer& transfer = entry->second;
    const std::string_view piece = transfer.unsent.substr(0, largestPiece);
    setBytes(x11_, requestor, property, transfer.type, piece);
    x11_.flush();
    transfer.unsent.remove_prefix(piece.size());
    transfer.lastAsked = loop_.now();
    if (piece.empty())
        transfers_.erase(entry);
}

void X11Pasteboard::dropStalledTransfers() {
    std::erase_if(transfers_, [now = loop_.now()](const auto& entry) {
        return now - entry.second.lastAsked >= PasteboardSnapshot::longestCopy;
    });
    Instant oldest = loop_.now();
    for (const auto& [key, transfer] : transfers_)
        oldest = std::min(oldest, transfer.lastAsked);
    stalledTransfers_ = transfers_.empty()
                            ? Timer()
                            : loop_.after(oldest + PasteboardSnapshot::longestCopy - loop_.now(),
                                          [this] { dropStalledTransfers(); });
}

} // namespace velk
