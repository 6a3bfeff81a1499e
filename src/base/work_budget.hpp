#pragma once

#include <cstddef>
#include <memory>
#include <optional>

namespace velk {

/// The work that one peer has open at once, counted against one bound. Main thread only.
class WorkBudget {
    struct Count {
        std::size_t open = 0;
        std::size_t maximum = 0;
    };

public:
    /// One piece of open work. Its copies share it: it is given back when the last of them is gone, so it
    /// travels with whatever carries the work until that has answered.
    class Claim {
    public:
        Claim() = default;

        bool isHeld() const { return slot_ != nullptr; }

    private:
        friend class WorkBudget;
        struct Slot {
            std::shared_ptr<Count> count;
            ~Slot() { --count->open; }
        };
        explicit Claim(std::shared_ptr<Count> count) : slot_(std::make_shared<Slot>(std::move(count))) {}

        std::shared_ptr<const Slot> slot_;
    };

    explicit WorkBudget(std::size_t maximum) : count_(std::make_shared<Count>(Count{.maximum = maximum})) {}

    /// None while as much is open as the bound allows.
    std::optional<Claim> claim() {
        if (count_->open >= count_->maximum)
            return std::nullopt;
        ++count_->open;
        return Claim(count_);
    }

    std::size_t open() const { return count_->open; }

private:
    std::shared_ptr<Count> count_;
};

} // namespace velk
