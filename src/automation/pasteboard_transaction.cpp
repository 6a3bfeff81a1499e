#include "automation/pasteboard_transaction.hpp"

namespace velk {

Task<PasteboardTransaction> PasteboardTransaction::begin(Pasteboard& pasteboard) {
    const std::int64_t changeCount = pasteboard.changeCount();
    co_return PasteboardTransaction(pasteboard, changeCount, co_await pasteboard.capture());
}

std::int64_t PasteboardTransaction::replaceText(std::string_view text) const {
    if (!pasteboard_->writeText(text)) {
        restore();
        throw AutomationError(AutomationFailure::ioFailure, "The pasteboard could not be written");
    }
    return pasteboard_->changeCount();
}

void PasteboardTransaction::restore(std::optional<std::int64_t> expectedChangeCount) const {
    if (!expectedChangeCount || expectedChangeCount == pasteboard_->changeCount())
        pasteboard_->restore(snapshot_);
}

} // namespace velk
