#include "VELK_Zarn_Host/link/pairing_controller.hpp"

#include "connectivity/credential.hpp"
#include "connectivity/network_constants.hpp"
#include "wire/policies.hpp"

#include <fmt/core.h>

namespace velk {
namespace {

using namespace ControllerPairingPolicy;

constexpr char recordsKey[] = "helper.pairedControllers.v2";
constexpr std::array legacyKeys{"helper.pairedControllers.v1", "helper.pairedDeviceID",
                                "helper.pairedDeviceName"};
/// The keychain accounts of the host's own secrets, which a controller must not overwrite.
constexpr std::array reservedAccountPrefixes{"remote.owner.", "notification.apns."};

std::string randomCode() {
    constexpr std::uint32_t codeCount = 1'000'000;
    constexpr std::uint32_t unbiasedLimit = std::numeric_limits<std::uint32_t>::max() / codeCount * codeCount;
    for (;;) {
        if (const auto draw = readBigEndian<std::uint32_t>(randomBytes(sizeof(std::uint32_t)));
            draw < unbiasedLimit)
            return fmt::format("{:06}", draw % codeCount);
    }
}

PreSharedKey deviceKey(const std::string& id, const Bytes& credential) {
    return {credential, ControllerNetworkConstants::devicePSKIdentity(id)};
}

bool isUsable(const PairingRequest& request) {
    const std::string& id = request.deviceID;
    return !id.empty() && deviceKey(id, request.persistentCredential).isUsable() &&
           std::ranges::none_of(reservedAccountPrefixes,
                                [&](const char* prefix) { return id.starts_with(prefix); });
}

} // namespace

/// The guesses at the current code: a handshake takes one as it takes the pairing key, and its connection
/// gives it back once the pairing that it proved the key for is decided, so that no more than the limit are
/// ever checked against one code, and wrong ones cannot use up the window before a right one is heard.
class PairingController::Attempts final : public PreSharedKeyBudget {
public:
    explicit Attempts(PairingController& owner) : owner_(&owner) {}

    bool take() override {
        if (!owner_ || !owner_->isPairingAvailable() || owner_->attemptsSpent() >= maximumFailedAttempts)
            return false;
        ++inFlight;
        return true;
    }
    void settle(bool isRefuted) override {
        if (!owner_)
            return;
        --inFlight;
        if (isRefuted)
            owner_->recordFailedAttempt();
    }
    void detach() { owner_ = nullptr; }

    std::int64_t inFlight = 0;

private:
    PairingController* owner_;
};

PairingController::PairingController(EventLoop& loop, UserDefaults& defaults, ControllerKeychain& keychain,
                                     std::string serviceType, std::optional<std::string> fixedCode)
    : loop_(loop),
      defaults_(defaults),
      keychain_(keychain),
      serviceType_(std::move(serviceType)),
      fixedCode_(std::move(fixedCode)),
      changes_(loop),
      keychainWork_(loop, {.count = 256, .bytes = 0}) {
    openAttempts();
    for (const char* key : legacyKeys)
        defaults_.remove(key);
    if (auto stored = defaults_.getEncoded<std::vector<PairedControllerRecord>>(recordsKey)) {
        stored->resize(std::min(stored->size(), maximumPairedControllers));
        records_ = std::move(*stored);
    }
}

PairingController::~PairingController() {
    attempts_->detach();
}

void PairingController::openAttempts() {
    if (attempts_)
        attempts_->detach();
    attempts_ = std::make_shared<Attempts>(*this);
}

std::int64_t PairingController::attemptsSpent() const {
    return *failedAttempts_ + attempts_->inFlight;
}

Task<bool> PairingController::loadCredentials() {
    const auto turn = co_await keychainWork_.acquire();
    bool isComplete = true;
    for (const PairedControllerRecord& record : std::vector(*records_)) {
        if (credentials_.contains(record.id))
            continue;
        try {
            if (auto stored = co_await keychain_.read(record.id); stored && isPaired(record.id))
                credentials_[record.id] = std::move(*stored);
        } catch (const ControllerKeychainError&) {
            isComplete = false;
        }
    }
    co_return isComplete;
}

void PairingController::generateCode() {
    if (isAtCapacity())
        return invalidateCode();
    code_ = fixedCode_ ? *fixedCode_ : randomCode();
    expiresAt_ = loop_.date() + codeLifetime;
    failedAttempts_ = 0;
    openAttempts();
    expiry_ = loop_.after(codeLifetime, [this] { expire(); });
}

void PairingController::invalidateCode() {
    expiresAt_ = Date::distantPast();
    failedAttempts_ = 0;
    openAttempts();
    expiry_.cancel();
}

void PairingController::recordFailedAttempt() {
    const bool wasAvailable = isPairingAvailable();
    if (++failedAttempts_.edit() >= maximumFailedAttempts && wasAvailable)
        expire();
}

void PairingController::expire() {
    expiresAt_ = Date::distantPast();
    onExpiry_.emit();
}

Task<> PairingController::pair(PairingRequest request, std::function<bool()> isWanted) {
    // Counted before waiting for the keychain, which may be busy for long: a removal meanwhile wins too.
    const std::string id = request.deviceID;
    Storing& storing = storing_[id];
    ++storing.pairings;
    const std::uint64_t removals = storing.removals;
    const Subscription stored([this, id] {
        if (--storing_[id].pairings == 0)
            storing_.erase(id);
    });
    const auto isForgotten = [&] { return storing_[id].removals != removals; };

    const auto turn = co_await keychainWork_.acquire();
    if (isForgotten())
        throw PairingControllerError(PairingControllerFailure::forgotten);
    if (!isPaired(id) && isAtCapacity())
        throw PairingControllerError(PairingControllerFailure::controllerLimitReached);
    if (!isUsable(request))
        throw PairingControllerError(PairingControllerFailure::unusableRequest);

    co_await keychain_.save(id, request.persistentCredential);
    // A removal wins: the controller stays forgotten, and the window that the removal opened stays open.
    if (isForgotten()) {
        try {
            co_await keychain_.remove(id);
        } catch (const ControllerKeychainError&) {
            // Without its record the item admits nobody.
        }
        throw PairingControllerError(PairingControllerFailure::forgotten);
    }
    // The keychain may have taken long enough for the controller to give up: it would never hear that it is
    // paired, and keeps the key it had.
    if (isWanted && !isWanted()) {
        co_await putBack(id);
        throw PairingControllerError(PairingControllerFailure::abandoned);
    }
    const Bytes* held = lookUp(credentials_, id);
    const std::optional<Bytes> earlierCredential = held ? std::optional(*held) : std::nullopt;
    const auto* earlier = findBy(*records_, &PairedControllerRecord::id, id);
    const std::optional<std::string> earlierName = earlier ? std::optional(earlier->name) : std::nullopt;
    credentials_[id] = request.persistentCredential;
    if (auto* known = findBy(records_.edit(), &PairedControllerRecord::id, id))
        known->name = request.deviceName;
    else
        records_.edit().push_back({id, request.deviceName, loop_.date()});
    invalidateCode();
    // The controller is about to be told that it is paired, which a crash must not undo.
    std::exception_ptr failure;
    try {
        persist();
        co_await defaults_.synchronize();
    } catch (const FileError&) {
        failure = std::current_exception();
    }
    // A removal meanwhile has undone the pairing already.
    if (isForgotten())
        throw PairingControllerError(PairingControllerFailure::forgotten);
    if (failure) {
        // The controller is told that it failed: a later write, or the next start, must not admit it.
        co_await restore(id, earlierCredential, earlierName);
        std::rethrow_exception(failure);
    }
    // The write may have taken long enough for the controller to give up too, keeping its earlier key.
    if (isWanted && !isWanted()) {
        co_await restore(id, earlierCredential, earlierName);
        throw PairingControllerError(PairingControllerFailure::abandoned);
    }
}

/// Puts back the controller as it was before a pairing that could not be stored. Without the credential it
/// had, it is forgotten: the keychain holds the new one, which must admit nobody.
Task<> PairingController::restore(std::string id, std::optional<Bytes> credential,
                                  std::optional<std::string> name) {
    try {
        if (credential)
            co_await keychain_.save(id, *credential);
        else
            co_await keychain_.remove(id);
    } catch (const ControllerKeychainError&) {
        credential.reset();
    }
    auto* known = findBy(records_.edit(), &PairedControllerRecord::id, id);
    if (credential && name && known) {
        credentials_[id] = std::move(*credential);
        known->name = std::move(*name);
    } else {
        credentials_.erase(id);
        std::erase_if(records_.edit(), [&](const auto& record) { return record.id == id; });
    }
    persist();
}

/// Writes the controller's key over the one that a pairing left unfinished, or removes that one when the
/// controller is not paired.
Task<> PairingController::putBack(std::string id) {
    try {
        if (const Bytes* held = lookUp(credentials_, id))
            co_await keychain_.save(id, *held);
        else if (!isPaired(id))
            co_await keychain_.remove(id);
    } catch (const ControllerKeychainError&) {
        // Without its record the item admits nobody.
    }
}

void PairingController::removeController(const std::string& id) {
    if (Storing* storing = lookUp(storing_, id))
        ++storing->removals;
    if (!isPaired(id))
        return;
    keychainWork_.enqueue(deleteCredential(id));
    credentials_.erase(id);
    std::erase_if(records_.edit(), [removed = id](const auto& record) { return record.id == removed; });
    persist();
    generateCode();
}

Task<> PairingController::deleteCredential(std::string id) {
    try {
        if (!isPaired(id))
            co_await keychain_.remove(id);
    } catch (const ControllerKeychainError&) {
        // Without its record the item admits nobody.
    }
}

void PairingController::persist() {
    defaults_.setEncoded(recordsKey, *records_);
}

PairingAvailability PairingController::availability() const {
    using enum PairingAvailability::Phase;
    if (isPairingAvailable())
        return {available, *expiresAt_};
    if (isAtCapacity())
        return {atCapacity};
    return *failedAttempts_ >= maximumFailedAttempts ? PairingAvailability{lockedOut}
                                                     : PairingAvailability{expired};
}

bool PairingController::isPairingAvailable() const {
    return canAttempt(!isAtCapacity(), *expiresAt_, *failedAttempts_, loop_.date());
}

bool PairingController::accepts(std::string_view code, bool hasProvedPairingKey) const {
    const std::int64_t spent = hasProvedPairingKey ? *failedAttempts_ : attemptsSpent();
    return !isAtCapacity() &&
           ControllerPairingPolicy::accepts(*code_, code, *expiresAt_, spent, loop_.date());
}

bool PairingController::isPaired(std::string_view id) const {
    return findBy(*records_, &PairedControllerRecord::id, id) != nullptr;
}

bool PairingController::isAtCapacity() const {
    return records_->size() >= maximumPairedControllers;
}

std::optional<Bytes> PairingController::credential(const std::string& id) const {
    const Bytes* found = lookUp(credentials_, id);
    return found ? std::optional(*found) : std::nullopt;
}

std::vector<PreSharedKey> PairingController::preSharedKeys() const {
    std::vector<PreSharedKey> keys = pairedControllerPreSharedKeys();
    if (isPairingAvailable()) {
        keys.insert(keys.begin(), {ControllerCredential::preSharedKey(*code_, serviceType_),
                                   ControllerNetworkConstants::pairingPSKIdentity, attempts_});
    }
    return keys;
}

std::vector<PreSharedKey> PairingController::pairedControllerPreSharedKeys() const {
    std::vector<PreSharedKey> keys;
    for (const PairedControllerRecord& record : *records_) {
        if (const Bytes* stored = lookUp(credentials_, record.id))
            keys.push_back(deviceKey(record.id, *stored));
    }
    return keys;
}

} // namespace velk
