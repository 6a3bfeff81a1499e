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

    /// What one copy may hold, and take: an owner may serve a type in pieces for ever. Large enough for a
    /// screenshot in a few forms; one type may take all of it.
    static constexpr std::size_t maximumBytes = 64 << 20;
    static constexpr Duration longestCopy = 10s;

    std::vector<Item> items;
    /// False when something on the pasteboard had to be left out: giving this copy back would lose it.
    bool isComplete = true;

    /// What it holds, types included.
    std::size_t bytes() const {
        std::size_t total = 0;
        for (const Item& item : items) {
            for (const Value& value : item.values)
                total += value.type.size() + value.data.size();
        }
        return total;
    }

    friend bool operator==(const PasteboardSnapshot&, const PasteboardSnapshot&) = default;
};

/// The general pasteboard. Main thread.
class Pasteboard : Pinned {
public:
    explicit Pasteboard(EventLoop& loop) : turns_(loop, {.count = 256, .bytes = 0}) {}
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

    /// Kept by whoever puts the host's own text in place of `copy`, which `changeCount` then identifies.
    /// Borrowing again meanwhile takes this copy for what to give back, not the host's text.
    void lend(std::int64_t changeCount, std::shared_ptr<const PasteboardSnapshot> copy) {
        lent_ = {changeCount, std::move(copy)};
    }
    /// Null unless the host's own text is still what `lend` left there.
    std::shared_ptr<const PasteboardSnapshot> lentCopy() {
        if (lent_.copy && lent_.changeCount != changeCount())
            lent_ = {};
        return lent_.copy;
    }

private:
    struct Lent {
        std::int64_t changeCount = 0;
        std::shared_ptr<const PasteboardSnapshot> copy;
    };

    SerialLane turns_;
    Lent lent_;
};

} // namespace velk
