#include "automation/pasteboard_transaction.hpp"

namespace velk {

Task<PasteboardTransaction> PasteboardTransaction::begin(Pasteboard& pasteboard) {
    const std::int64_t changeCount = pasteboard.changeCount();
    if (auto lent = pasteboard.lentCopy())
        co_return PasteboardTransaction(pasteboard, changeCount, std::move(lent));
    co_return PasteboardTransaction(
        pasteboard, changeCount, std::make_shared<const PasteboardSnapshot>(co_await pasteboard.capture()));
}

std::int64_t PasteboardTransaction::replaceText(std::string_view text) const {
    if (!pasteboard_->writeText(text)) {
        restore();
        throw AutomationError(AutomationFailure::ioFailure, "The pasteboard could not be written");
    }
    const std::int64_t changeCount = pasteboard_->changeCount();
    pasteboard_->lend(changeCount, snapshot_);
    return changeCount;
}

void PasteboardTransaction::restore(std::optional<std::int64_t> expectedChangeCount) const {
    if (!expectedChangeCount || expectedChangeCount == pasteboard_->changeCount())
        pasteboard_->restore(*snapshot_);
}

} // namespace velk
