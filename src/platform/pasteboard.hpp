#pragma once

#include "base/lanes.hpp"

namespace velk {

/// A copy of everything on the pasteboard.
struct PasteboardSnapshot {
    struct Value {
        std::string type;
        std::string data;
        friend bool operator==(const Value&, const Value&) = default;
    };
    struct Item {
        std::vector<Value> values;
        friend bool operator==(const Item&, const Item&) = default;
    };

    std::vector<Item> items;
    friend bool operator==(const PasteboardSnapshot&, const PasteboardSnapshot&) = default;
};

/// The general pasteboard. Main thread.
class Pasteboard : Pinned {
public:
    explicit Pasteboard(EventLoop& loop) : turns_(loop) {}
    virtual ~Pasteboard() = default;

    /// Advances whenever anybody replaces the contents.
    virtual std::int64_t changeCount() = 0;
    /// Leaves out what cannot be read.
    virtual Task<PasteboardSnapshot> capture() = 0;
    /// Replaces the contents with plain text.
    virtual bool writeText(std::string_view text) = 0;
    /// Where readers fetch from the writer, waits a little while for the first of them.
    virtual Task<> waitUntilFetched() { co_return; }
    virtual void restore(const PasteboardSnapshot& snapshot) = 0;

    /// Held by whoever borrows the contents and gives them back, from the copy to the restore: a copy taken
    /// in between would keep the borrowed text as the user's. Throws `CancellationError`.
    Task<SerialLane::Turn> takeTurn() { return turns_.acquire(); }

private:
    SerialLane turns_;
};

} // namespace velk
