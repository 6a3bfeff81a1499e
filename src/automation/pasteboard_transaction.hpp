#pragma once

#include "automation/automation_error.hpp"
#include "platform/pasteboard.hpp"

namespace velk {

/// Borrows the pasteboard and gives the user back what was on it. Begun while another transaction's text is
/// on the pasteboard, it holds that one's copy, so that whichever of the two restores last gives the user's
/// copy back.
class PasteboardTransaction {
public:
    static Task<PasteboardTransaction> begin(Pasteboard& pasteboard);

    std::int64_t originalChangeCount() const { return originalChangeCount_; }
    /// What the copy holds.
    std::size_t bytes() const { return snapshot_->bytes(); }
    /// False when the copy had to leave something out: borrowing the pasteboard would then lose it.
    bool isComplete() const { return snapshot_->isComplete; }
    /// Returns the change count after the write. A failed write restores the copy and throws
    /// `AutomationError`.
    std::int64_t replaceText(std::string_view text) const;
    /// Does nothing when the change count is not the expected one: somebody has copied something since.
    void restore(std::optional<std::int64_t> expectedChangeCount = std::nullopt) const;

private:
    PasteboardTransaction(Pasteboard& pasteboard, std::int64_t changeCount,
                          std::shared_ptr<const PasteboardSnapshot> snapshot)
        : pasteboard_(&pasteboard), originalChangeCount_(changeCount), snapshot_(std::move(snapshot)) {}

    Pasteboard* pasteboard_;
    std::int64_t originalChangeCount_;
    std::shared_ptr<const PasteboardSnapshot> snapshot_;
};

} // namespace velk
