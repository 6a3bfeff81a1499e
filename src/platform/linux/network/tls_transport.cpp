#include "platform/linux/network/tls_transport.hpp"

#include "platform/linux/network/network_path.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/err.h>
#include <openssl/ssl.h>

namespace velk {
namespace {

static_assert(PreSharedKey::maximumKeyBytes <= PSK_MAX_PSK_LEN);
static_assert(PreSharedKey::maximumIdentityBytes < PSK_MAX_IDENTITY_LEN);

/// A whole record, so that nothing is left in OpenSSL when the socket has run dry.
constexpr std::size_t receiveBytes = SSL3_RT_MAX_PLAIN_LENGTH;
constexpr char closedText[] = "The connection is closed";
constexpr char noTryText[] = "The key may not be tried now";

SSL* makeSession() {
    static SSL_CTX* const context = [] {
        SSL_CTX* made = SSL_CTX_new(TLS_method());
        if (!made || SSL_CTX_set_min_proto_version(made, TLS1_2_VERSION) != 1 ||
            SSL_CTX_set_max_proto_version(made, TLS1_2_VERSION) != 1 ||
            SSL_CTX_set_cipher_list(made, "PSK-AES128-GCM-SHA256") != 1)
            throw Error("TLS with pre-shared keys is not available");
        // A resumed or renegotiated session would skip, or change, the identity that authorises a controller.
        SSL_CTX_set_options(made, SSL_OP_NO_TICKET | SSL_OP_NO_RENEGOTIATION);
        SSL_CTX_set_session_cache_mode(made, SSL_SESS_CACHE_OFF);
        SSL_CTX_set_mode(made, SSL_MODE_ENABLE_PARTIAL_WRITE);
        return made;
    }();
    return SSL_new(context);
}

/// OpenSSL reports through both of these, and clears neither.
void clearErrors() {
    ERR_clear_error();
    errno = 0;
}

/// A peer that names a known identity but holds another key fails to decrypt its first sealed record.
bool isWrongKey() {
    return ERR_GET_REASON(ERR_peek_last_error()) == SSL_R_DECRYPTION_FAILED_OR_BAD_RECORD_MAC;
}

std::string lastError() {
    if (const char* reason = ERR_reason_error_string(ERR_peek_error()))
        return reason;
    return errno != 0 ? std::generic_category().message(errno) : closedText;
}

unsigned copyKey(const PreSharedKey& key, unsigned char* buffer, unsigned capacity) {
    if (key.key.size() > capacity)
        return 0;
    std::ranges::copy(key.key, buffer);
    return static_cast<unsigned>(key.key.size());
}

/// Read once: a closed socket has none.
std::string peerAddressOf(int socket) {
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    if (::getpeername(socket, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        return {};
    std::array<char, INET6_ADDRSTRLEN> text{};
    const void* bytes = nullptr;
    if (address.ss_family == AF_INET)
        bytes = &reinterpret_cast<const sockaddr_in*>(&address)->sin_addr;
    else if (address.ss_family == AF_INET6)
        bytes = &reinterpret_cast<const sockaddr_in6*>(&address)->sin6_addr;
    return bytes && ::inet_ntop(address.ss_family, bytes, text.data(), text.size()) ? text.data() : "";
}

} // namespace

TLSTransport::TLSTransport(EventLoop& loop, FileDescriptor socket, Role role, PreSharedKeySource keys)
    : loop_(loop), socket_(std::move(socket)), keys_(std::move(keys)), tls_(makeSession(), SSL_free) {
    if (!tls_ || SSL_set_fd(tls_.get(), socket_.get()) != 1)
        throw Error("The TLS connection could not be set up");
    const int on = 1;
    ::setsockopt(socket_.get(), IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    const int unsentLimit = TLSLimits::kernelUnsentBytes;
    ::setsockopt(socket_.get(), IPPROTO_TCP, TCP_NOTSENT_LOWAT, &unsentLimit, sizeof unsentLimit);

    peerAddress_ = peerAddressOf(socket_.get());
    SSL_set_app_data(tls_.get(), this);
    if (role == Role::server) {
        SSL_set_psk_server_callback(tls_.get(), findKey);
        SSL_set_accept_state(tls_.get());
    } else {
        SSL_set_psk_client_callback(tls_.get(), offerKey);
        SSL_set_connect_state(tls_.get());
    }
}

TLSTransport::~TLSTransport() {
    settleTry(false);
}

unsigned TLSTransport::findKey(SSL* tls, const char* identity, unsigned char* key, unsigned capacity) {
    auto& transport = *static_cast<TLSTransport*>(SSL_get_app_data(tls));
    const std::vector<PreSharedKey> keys = transport.keys_();
    const PreSharedKey* found =
        findBy(keys, &PreSharedKey::identity, std::string_view(identity ? identity : ""));
    // The try is taken as the key is, so that however many handshakes run at once, no more may test it.
    if (!found || (found->budget && !found->budget->take()))
        return 0;
    transport.settleTry(false);
    transport.try_ = found->budget;
    transport.budget_ = found->budget;
    transport.key_ = *found;
    return copyKey(*found, key, capacity);
}

unsigned TLSTransport::offerKey(SSL* tls, const char*, char* identity, unsigned identityCapacity,
                                unsigned char* key, unsigned capacity) {
    auto& transport = *static_cast<TLSTransport*>(SSL_get_app_data(tls));
    const std::vector<PreSharedKey> keys = transport.keys_();
    if (keys.empty() || keys.front().identity.size() >= identityCapacity)
        return 0;
    transport.key_ = keys.front();
    *std::ranges::copy(transport.key_.identity, identity).out = '\0';
    return copyKey(keys.front(), key, capacity);
}

std::optional<NetworkPath> TLSTransport::path() const {
    return phase_ == Phase::closed ? std::nullopt : localNetworkPath(socket_.get());
}

void TLSTransport::start() {
    if (phase_ == Phase::closed)
        return;
    readable_ = loop_.watch(socket_.get(), EventLoop::Readiness::readable, [this] { proceed(); });
    loop_.post(lifetime_.guard([this] { proceed(); }));
}

void TLSTransport::send(Bytes bytes, Completion completion) {
    if (phase_ == Phase::closed)
        return complete(std::move(completion), closedText);
    // Whatever the peer asks for, it must take the answers, or the host would hold them without limit.
    if (!writes_.fits(bytes.size())) {
        complete(std::move(completion), unreadText);
        return close(TransportState::failed(unreadText));
    }
    queue({.bytes = std::move(bytes), .completion = std::move(completion)});
}

std::deque<TLSTransport::Write> TLSTransport::takeAllWrites() {
    writesTaken_ = writesQueued_;
    keyedWrites_.clear();
    return writes_.takeAll();
}

void TLSTransport::queue(Write write) {
    writes_.push(std::move(write));
    ++writesQueued_;
    judgeProgress();
    if (!writable_)
        this->write();
}

void TLSTransport::sendReplacing(const std::string& key, Bytes bytes, Completion completion) {
    if (phase_ == Phase::closed)
        return complete(std::move(completion), closedText);
    const auto older = keyedWrites_.find(key);
    // Never the front: OpenSSL must be given the same bytes again once it has asked to wait.
    if (older == keyedWrites_.end() || older->second <= writesTaken_) {
        if (!writes_.fits(bytes.size())) {
            complete(std::move(completion), unreadText);
            return close(TransportState::failed(unreadText));
        }
        keyedWrites_[key] = writesQueued_;
        return queue({.bytes = std::move(bytes), .completion = std::move(completion), .key = key});
    }
    // The older one's bytes go out as these do.
    auto replaced = std::make_shared<Completion>();
    const Completion finished = [completion = std::move(completion), replaced](const auto& failure) {
        if (completion)
            completion(failure);
        if (*replaced)
            (*replaced)(failure);
    };
    Write newer{.bytes = std::move(bytes), .completion = finished, .key = key};
    if (writes_.replaceAt(older->second - writesTaken_, newer) == QueuePush::refused) {
        complete(finished, unreadText);
        return close(TransportState::failed(unreadText));
    }
    *replaced = std::move(newer.completion);
    judgeProgress();
}

void TLSTransport::cancel() {
    if (phase_ == Phase::open)
        SSL_shutdown(tls_.get());
    close(TransportState::cancelled());
}

void TLSTransport::proceed() {
    writable_.cancel();
    if (phase_ == Phase::handshake)
        return shakeHands();
    write();
    read();
}

void TLSTransport::shakeHands() {
    // The key is tested only within this call, so only here is a try held: a peer that never sends the
    // proof of its key holds none.
    if (budget_ && !try_) {
        if (!budget_->take())
            return close(TransportState::failed(noTryText));
        try_ = budget_;
    }
    clearErrors();
    if (const int result = SSL_do_handshake(tls_.get()); result != 1) {
        stall(result);
        return settleTry(false);
    }
    // The peer decides how long a handshake takes, and its key may have been withdrawn meanwhile.
    if (!isKeyCurrent())
        return close(TransportState::failed("The key is no longer accepted"));
    // From here on frames delimit the messages, so a peer that just hangs up has cut nothing short.
    SSL_set_options(tls_.get(), SSL_OP_IGNORE_UNEXPECTED_EOF);
    phase_ = Phase::open;
    if (report(TransportState::ready()))
        write();
}

bool TLSTransport::isKeyCurrent() const {
    const std::vector<PreSharedKey> keys = keys_();
    const PreSharedKey* current = findBy(keys, &PreSharedKey::identity, key_.identity);
    return current && current->key == key_.key;
}

void TLSTransport::read() {
    if (phase_ != Phase::open)
        return;
    std::array<std::uint8_t, receiveBytes> buffer;
    std::size_t count = 0;
    clearErrors();
    if (const int result = SSL_read_ex(tls_.get(), buffer.data(), buffer.size(), &count); result != 1)
        return stall(result);
    deliver(ByteView(buffer).first(count));
}

void TLSTransport::write() {
    while (phase_ == Phase::open && !writes_.empty()) {
        const Write& next = writes_.front();
        const ByteView rest = ByteView(next.bytes).subspan(next.written);
        if (rest.empty()) {
            ++writesTaken_;
            complete(writes_.pop().completion, std::nullopt);
            continue;
        }
        std::size_t count = 0;
        clearErrors();
        if (const int result = SSL_write_ex(tls_.get(), rest.data(), rest.size(), &count); result != 1)
            return stall(result);
        writes_.updateFront([count](Write& write) { write.written += count; });
        unreadDeadline_.cancel();
        judgeProgress();
    }
}

void TLSTransport::stall(int result) {
    const int reason = SSL_get_error(tls_.get(), result);
    if (reason == SSL_ERROR_WANT_WRITE) {
        if (!writable_)
            writable_ = loop_.watch(socket_.get(), EventLoop::Readiness::writable, [this] { proceed(); });
    } else if (reason == SSL_ERROR_ZERO_RETURN && phase_ == Phase::open) {
        close(TransportState::cancelled());
    } else if (reason == SSL_ERROR_SSL && phase_ == Phase::handshake && !key_.identity.empty() &&
               isWrongKey()) {
        settleTry(true);
        close(TransportState::refused(key_.identity, lastError()));
    } else if (reason != SSL_ERROR_WANT_READ) {
        close(TransportState::failed(lastError()));
    }
}

void TLSTransport::judgeProgress() {
    if (writes_.bytes() <= TLSLimits::maximumUnsentBytes)
        return unreadDeadline_.cancel();
    if (!unreadDeadline_)
        unreadDeadline_ = loop_.after(TLSLimits::unreadPatience, lifetime_.guard([this] {
            for (Write& unsent : takeAllWrites())
                complete(std::move(unsent.completion), unreadText);
            close(TransportState::failed(unreadText));
        }));
}

void TLSTransport::close(TransportState state) {
    if (std::exchange(phase_, Phase::closed) == Phase::closed)
        return;
    settleTry(false);
    unreadDeadline_.cancel();
    readable_.cancel();
    writable_.cancel();
    socket_.close();
    loop_.post(lifetime_.guard([this, state = std::move(state)] { report(state); }));
    for (Write& unsent : takeAllWrites())
        complete(std::move(unsent.completion), closedText);
}

void TLSTransport::settleTry(bool isRefuted) {
    if (const auto budget = std::exchange(try_, nullptr))
        budget->settle(isRefuted);
}

void TLSTransport::complete(Completion completion, std::optional<std::string> failure) {
    if (completion)
        loop_.post(
            [completion = std::move(completion), failure = std::move(failure)] { completion(failure); });
}

} // namespace velk
