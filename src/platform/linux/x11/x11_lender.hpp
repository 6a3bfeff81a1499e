#pragma once

#include "platform/linux/x11/x11_connection.hpp"

#include <functional>
#include <set>

namespace velk {

/// What a host has changed on the display and must be undone when it dies: keys it lent, buttons and keys it
/// holds.
/// Each such property of the root window holds one record per host, the lender: its window, the count of
/// numbers that follow, and those numbers. The lender's window names itself in `loansProperty`, and the
/// server destroys it with the host's connection. Records are changed with the server grabbed, as several
/// hosts may share a display. Main thread.
class X11Lender : Pinned {
public:
    static constexpr std::string_view loansProperty = "_VELK_ZARN_LENT_KEYS";
    static constexpr std::string_view heldButtonsProperty = "_VELK_ZARN_HELD_BUTTONS";
    static constexpr std::string_view heldKeysProperty = "_VELK_ZARN_HELD_KEYS";

    struct Record {
        xcb_window_t lender = XCB_NONE;
        std::vector<std::uint32_t> numbers;
        friend bool operator==(const Record&, const Record&) = default;
    };

    /// Holds the server, so that no other host reads or writes a record, or changes what it records,
    /// meanwhile. Holds nest: the server is let go with the outermost.
    class Hold : Pinned {
    public:
        explicit Hold(X11Lender& lender);
        ~Hold();

    private:
        X11Lender& lender_;
    };

    explicit X11Lender(X11Connection& x11) : x11_(x11) {}

    /// Replaces this host's record in the property; no numbers remove it.
    void record(std::string_view property, const std::vector<std::uint32_t>& numbers);
    /// Takes the records of the lenders that have died out of the property, and gives them. The records of
    /// those alive stay, and are given in `alive` when asked for.
    std::vector<Record> takeRecordsOfTheDead(std::string_view property, std::vector<Record>* alive = nullptr);
    /// The records of the other lenders that live. Hold the server for as long as what it says must stay
    /// true.
    std::vector<Record> recordsOfOthers(std::string_view property);

    static std::vector<Record> parse(const std::vector<std::uint32_t>& property);
    static std::vector<std::uint32_t> serialise(const std::vector<Record>& records);

private:
    std::set<xcb_window_t> livingAmong(const std::vector<Record>& records);
    void write(std::string_view property, const std::vector<Record>& records);

    X11Connection& x11_;
    xcb_window_t window_ = XCB_NONE;
    int holds_ = 0;
};

/// Lets go, with `releaseTheDead`, of what the lenders that have died held in a property: at each `look`,
/// which its owner calls when the property changes, and again now and then while another lender holds
/// something there, since the server keeps what a killed host held down and nothing tells of that death. Main
/// thread.
class X11DeathWatch : Pinned {
public:
    X11DeathWatch(EventLoop& loop, X11Lender& lender, std::string_view property,
                  std::function<void()> releaseTheDead)
        : loop_(loop), lender_(lender), property_(property), releaseTheDead_(std::move(releaseTheDead)) {}

    void look();

private:
    EventLoop& loop_;
    X11Lender& lender_;
    std::string_view property_;
    std::function<void()> releaseTheDead_;
    Timer again_;
};

} // namespace velk
