#pragma once

#include "base/lanes.hpp"
#include "base/observable.hpp"
#include "domain/link/hello.hpp"
#include "platform/keychain.hpp"
#include "platform/local_network.hpp"
#include "platform/user_defaults.hpp"

namespace velk {

struct PairedControllerRecord {
    std::string id;
    std::string name;
    Date pairedAt;
    VELK_RECORD(PairedControllerRecord, id, name, pairedAt);
};

VELK_ENUM(PairingControllerFailure, controllerLimitReached, unusableRequest, forgotten, abandoned);
constexpr std::string_view errorDescription(PairingControllerFailure failure) {
    return rawValue(failure);
}
using PairingControllerError = CodedError<PairingControllerFailure>;

struct PairingAvailability {
    enum class Phase { available, expired, lockedOut, atCapacity };

    Phase phase = Phase::expired;
    /// Only while it is available.
    std::optional<Date> expiresAt;

    friend bool operator==(const PairingAvailability&, const PairingAvailability&) = default;
};

/// Decides which controllers may talk to this host. Their records are in the user defaults and their
/// credentials in the keychain, with a copy in memory so that no handshake waits for it.
class PairingController : Pinned {
public:
    /// `serviceType` salts the pairing key.
    PairingController(EventLoop& loop, UserDefaults& defaults, ControllerKeychain& keychain,
                      std::string serviceType, std::optional<std::string> fixedCode = std::nullopt);
    ~PairingController();

    /// Reads the credentials that are not in memory yet. False when the keychain failed for any of them.
    Task<bool> loadCredentials();

    /// Opens a new pairing window, unless the limit of controllers is reached.
    void generateCode();
    void invalidateCode();
    void recordFailedAttempt();

    /// Does not look at the code. Throws `PairingControllerError` or `ControllerKeychainError`; `forgotten`
    /// when the controller was removed while its credential was being stored, `abandoned` when `isWanted`
    /// no longer holds once it is stored. Pairings of several controllers, or of one, may be under way at
    /// once: they take turns at the keychain.
    Task<> pair(PairingRequest request, std::function<bool()> isWanted = {});
    void removeController(const std::string& id);

    PairingAvailability availability() const;
    bool isPairingAvailable() const;
    /// Whether pairing is available with this code. The tries of handshakes still testing the pairing key
    /// count as guesses, except for one who proved that key: its own try is held until its request is
    /// decided, and a right code must not be refused for what others are still testing.
    bool accepts(std::string_view code, bool hasProvedPairingKey) const;
    bool isPaired(std::string_view id) const;
    std::optional<Bytes> credential(const std::string& id) const;

    std::vector<PreSharedKey> preSharedKeys() const;
    std::vector<PreSharedKey> pairedControllerPreSharedKeys() const;

    const std::string& code() const { return *code_; }
    Date expiresAt() const { return *expiresAt_; }
    std::int64_t failedAttempts() const { return *failedAttempts_; }
    const std::vector<PairedControllerRecord>& pairedControllers() const { return *records_; }
    const ChangeNotifier& changes() const { return changes_; }
    /// The window has run out of time, or of attempts.
    const Signal<>& onExpiry() const { return onExpiry_; }

private:
    class Attempts;

    bool isAtCapacity() const;
    /// Wrong attempts, and those whose handshakes are testing the pairing key now.
    std::int64_t attemptsSpent() const;
    /// Each window has its own, so that a handshake begun in an older one counts for nothing.
    void openAttempts();
    void expire();
    void persist();
    Task<> deleteCredential(std::string id);
    Task<> putBack(std::string id);
    Task<> restore(std::string id, std::optional<Bytes> credential, std::optional<std::string> name);

    EventLoop& loop_;
    UserDefaults& defaults_;
    ControllerKeychain& keychain_;
    std::string serviceType_;
    std::optional<std::string> fixedCode_;
    ChangeNotifier changes_;
    Observable<std::string> code_{changes_, "------"};
    Observable<Date> expiresAt_{changes_, Date::distantPast()};
    Observable<std::int64_t> failedAttempts_{changes_};
    Observable<std::vector<PairedControllerRecord>> records_{changes_};
    std::map<std::string, Bytes> credentials_;
    Signal<> onExpiry_;
    std::shared_ptr<Attempts> attempts_;
    Timer expiry_;
    SerialLane keychainWork_;
    struct Storing {
        /// Pairings of the controller under way.
        int pairings = 0;
        std::uint64_t removals = 0;
    };
    /// By controller, while a pairing of it is under way: each compares the removals with those it began
    /// with, so that a removal meanwhile wins.
    std::map<std::string, Storing> storing_;
};

} // namespace velk
