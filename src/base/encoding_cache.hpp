#pragma once

#include "base/json.hpp"

#include <memory>
#include <mutex>

namespace velk {

/// Beside the fields of a record that goes out many times, such as a state that is both broadcast and part of
/// an action's result: the record's text, written by its first encoding and shared by its copies. Only a
/// value that nobody changes any more may `share`; a copy that is changed after all must `forget`. It takes
/// no part in comparisons.
class EncodingCache {
public:
    void share() { slot_ = std::make_shared<Slot>(); }
    void forget() { slot_.reset(); }
    bool isShared() const { return slot_ != nullptr; }

    /// The text for `options`, from `encode` the first time.
    template <std::invocable Encode>
    const std::string& text(const JsonOptions& options, Encode&& encode) const {
        const std::scoped_lock lock(slot_->mutex);
        if (!slot_->text || !isSame(slot_->options, options)) {
            slot_->text = std::forward<Encode>(encode)();
            slot_->options = options;
        }
#ifndef NDEBUG
        // Where tests run, a value changed after it was shared shows at once.
        else if (*slot_->text != std::forward<Encode>(encode)())
            throw std::logic_error("A value was changed after its encoding was shared");
#endif
        return *slot_->text;
    }

    friend bool operator==(const EncodingCache&, const EncodingCache&) { return true; }

private:
    struct Slot {
        std::mutex mutex;
        JsonOptions options;
        std::optional<std::string> text;
    };

    static bool isSame(const JsonOptions& one, const JsonOptions& other) {
        return one.dates == other.dates && one.escapeSlashes == other.escapeSlashes &&
               one.pretty == other.pretty;
    }

    std::shared_ptr<Slot> slot_;
};

} // namespace velk
