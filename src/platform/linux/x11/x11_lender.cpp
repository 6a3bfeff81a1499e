#include "platform/linux/x11/x11_lender.hpp"

#include "base/utility.hpp"

#include <set>

namespace velk {

X11Lender::Hold::Hold(X11Lender& lender) : lender_(lender) {
    if (lender_.holds_++ == 0)
        xcb_grab_server(lender_.x11_);
}

X11Lender::Hold::~Hold() {
    if (--lender_.holds_ == 0) {
        xcb_ungrab_server(lender_.x11_);
        lender_.x11_.flush();
    }
}

std::vector<X11Lender::Record> X11Lender::parse(const std::vector<std::uint32_t>& property) {
    std::vector<Record> records;
    // What does not add up is no one's record.
    for (std::size_t index = 0; index + 2 <= property.size();) {
        const std::size_t count = property[index + 1];
        if (count > property.size() - index - 2)
            break;
        const auto numbers = property.begin() + static_cast<std::ptrdiff_t>(index + 2);
        records.push_back({property[index], {numbers, numbers + static_cast<std::ptrdiff_t>(count)}});
        index += 2 + count;
    }
    return records;
}

std::vector<std::uint32_t> X11Lender::serialise(const std::vector<Record>& records) {
    std::vector<std::uint32_t> property;
    for (const Record& record : records) {
        property.insert(property.end(), {record.lender, static_cast<std::uint32_t>(record.numbers.size())});
        property.insert(property.end(), record.numbers.begin(), record.numbers.end());
    }
    return property;
}

void X11Lender::record(std::string_view property, const std::vector<std::uint32_t>& numbers) {
    if (window_ == XCB_NONE) {
        if (numbers.empty())
            return;
        window_ = x11_.createHiddenWindow();
        xcb_change_property(x11_, XCB_PROP_MODE_REPLACE, window_, x11_.atom(loansProperty), XCB_ATOM_INTEGER,
                            32, 1, &window_);
    }
    const Hold hold(*this);
    std::vector<Record> records = parse(x11_.numberProperty(x11_.root(), property));
    std::erase_if(records, [&](const Record& record) { return record.lender == window_; });
    if (!numbers.empty())
        records.push_back({window_, numbers});
    write(property, records);
}

std::vector<X11Lender::Record> X11Lender::takeRecordsOfTheDead(std::string_view property,
                                                               std::vector<Record>* alive) {
    const Hold hold(*this);
    std::vector<Record> records = parse(x11_.numberProperty(x11_.root(), property));
    const std::set<xcb_window_t> living = livingAmong(records);
    std::vector<Record> dead;
    std::erase_if(records, [&](Record& record) {
        if (living.contains(record.lender))
            return false;
        dead.push_back(std::move(record));
        return true;
    });
    if (!dead.empty())
        write(property, records);
    if (alive)
        *alive = std::move(records);
    return dead;
}

std::vector<X11Lender::Record> X11Lender::recordsOfOthers(std::string_view property) {
    const Hold hold(*this);
    std::vector<Record> records = parse(x11_.numberProperty(x11_.root(), property));
    const std::set<xcb_window_t> living = livingAmong(records);
    std::erase_if(records, [&](const Record& record) {
        return record.lender == window_ || !living.contains(record.lender);
    });
    return records;
}

std::set<xcb_window_t> X11Lender::livingAmong(const std::vector<Record>& records) {
    // The server gives a dead client's window numbers to the next one, so a window of that number is the
    // lender only if it names itself. All are asked at once: another client may have filled the property
    // with thousands of records, and the display is grabbed meanwhile.
    std::set<xcb_window_t> living{window_};
    std::set<xcb_window_t> asked{window_};
    std::vector<std::pair<xcb_window_t, xcb_get_property_cookie_t>> questions;
    for (const Record& record : records) {
        if (asked.insert(record.lender).second)
            questions.emplace_back(
                record.lender,
                xcb_get_property(x11_, false, record.lender, x11_.atom(loansProperty), XCB_ATOM_ANY, 0, 1));
    }
    for (const auto& [lender, cookie] : questions) {
        const auto value = x11_.reply(xcb_get_property_reply, cookie);
        if (value && value->format == 32 && value->bytes_after == 0 &&
            xcb_get_property_value_length(value.get()) == sizeof lender &&
            *static_cast<const std::uint32_t*>(xcb_get_property_value(value.get())) == lender)
            living.insert(lender);
    }
    return living;
}

void X11Lender::write(std::string_view property, const std::vector<Record>& records) {
    const std::vector<std::uint32_t> numbers = serialise(records);
    if (numbers.empty())
        xcb_delete_property(x11_, x11_.root(), x11_.atom(property));
    else
        xcb_change_property(x11_, XCB_PROP_MODE_REPLACE, x11_.root(), x11_.atom(property), XCB_ATOM_INTEGER,
                            32, static_cast<std::uint32_t>(numbers.size()), numbers.data());
}

void X11DeathWatch::look() {
    /// The longest that what a killed host held stays down beside a host that lives.
    constexpr Duration interval = 1s;
    // One that has died by now, even before its press was heard of here, is let go of at once.
    releaseTheDead_();
    if (lender_.recordsOfOthers(property_).empty())
        again_ = Timer();
    else if (!again_)
        again_ = loop_.every(interval, [this] { look(); });
}

} // namespace velk
