#include "adapter_runtime/techniques/os_technique.hpp"

#include "adapter_protocol/rpc_message.hpp"

namespace velk {
namespace {

template <typename T>
const T& required(const std::optional<T>& field, const char* sentence) {
    if (!field)
        throw AutomationError(AutomationFailure::invalidRequest, sentence);
    return *field;
}

} // namespace

OSTechnique::OSTechnique(const DesktopServices& desktop)
    : applications_(desktop.workspace),
      pasteboard_(desktop.pasteboard),
      audio_(desktop.audio),
      keepAwake_(desktop.power),
      pasteboardTransactions_(
          openPasteboardTransactions,
          // Only the copy: with its id, the largest one would be refused, and the user's copy lost. The ids
          // are few, and of one length.
          [](const OpenTransaction& open) { return open.transaction->bytes(); },
          QueueOverflow::displaceOldest) {}

Task<ClientValue> OSTechnique::run(OSTechniqueRequest request) {
    static const std::map<std::string_view, Task<ClientValue> (OSTechnique::*)(const Request&)> operations{
        {"application.activate", &OSTechnique::activateApplication},
        {"application.running", &OSTechnique::runningApplications},
        {"pasteboard.replace", &OSTechnique::replacePasteboard},
        {"pasteboard.restore", &OSTechnique::restorePasteboard},
        {"audio.state", &OSTechnique::audioState},
        {"audio.volume", &OSTechnique::setVolume},
        {"audio.mute", &OSTechnique::setMuted},
        {"keepAwake.enable", &OSTechnique::enableKeepAwake},
        {"keepAwake.disable", &OSTechnique::disableKeepAwake},
    };
    const auto* operation = lookUp(operations, request.operation);
    if (!operation)
        throw AutomationError(AutomationFailure::unsupported,
                              "Unsupported OS operation " + request.operation);
    co_return co_await std::invoke(*operation, this, request);
}

Task<ClientValue> OSTechnique::activateApplication(const Request& request) {
    const auto& identifier = required(request.bundleIdentifier, "An application bundle ID is required");
    co_return ClientValueCodec::encode(co_await applications_.activate(identifier));
}

Task<ClientValue> OSTechnique::runningApplications(const Request& request) {
    if (request.bundleIdentifier)
        co_return ClientValueCodec::encode(applications_.runningApplication(*request.bundleIdentifier));
    co_return ClientValueCodec::encode(applications_.runningApplications());
}

Task<ClientValue> OSTechnique::replacePasteboard(const Request& request) {
    const std::string& text = required(request.text, "Pasteboard text is required");
    // Not for longer: an adapter may keep a transaction open for as long as it likes.
    const auto turn = co_await pasteboard_.takeTurn();
    auto transaction =
        std::make_shared<const PasteboardTransaction>(co_await PasteboardTransaction::begin(pasteboard_));
    if (!transaction->isComplete())
        throw AutomationError(AutomationFailure::ioFailure, "The pasteboard could not be copied whole");
    const std::int64_t changeCount = transaction->replaceText(text);

    const std::string id = UUID::random().string();
    // No copy is larger than the bound, so none is refused.
    pasteboardTransactions_.push({id, std::move(transaction)});
    co_return Json::Object{{"transactionID", id}, {"changeCount", changeCount}};
}

Task<ClientValue> OSTechnique::restorePasteboard(const Request& request) {
    const std::string id = request.transactionID.value_or("");
    const auto open = std::ranges::find(pasteboardTransactions_, id, &OpenTransaction::id);
    if (open == pasteboardTransactions_.end())
        throw AutomationError(AutomationFailure::targetUnavailable, "The pasteboard transaction has expired");
    const std::shared_ptr<const PasteboardTransaction> transaction = open->transaction;
    pasteboardTransactions_.eraseIf([&](const OpenTransaction& each) { return each.id == id; });
    const auto turn = co_await pasteboard_.takeTurn();
    transaction->restore(request.expectedChangeCount);
    co_return true;
}

Task<ClientValue> OSTechnique::audioState(const Request&) {
    co_return ClientValueCodec::encode(co_await audio_.state());
}

Task<ClientValue> OSTechnique::setVolume(const Request& request) {
    co_await audio_.setVolume(request.number.value_or(NAN));
    co_return true;
}

Task<ClientValue> OSTechnique::setMuted(const Request& request) {
    co_await audio_.setMuted(required(request.flag, "A mute value is required"));
    co_return true;
}

Task<ClientValue> OSTechnique::enableKeepAwake(const Request& request) {
    co_await keepAwake_.enable(request.seconds.value_or(0));
    co_return true;
}

Task<ClientValue> OSTechnique::disableKeepAwake(const Request&) {
    keepAwake_.disable();
    co_return true;
}

} // namespace velk
