#pragma once

#include "VELK_Zarn_Host/server/host_server.hpp"
#include "support/controller/test_controller.hpp"
#include "support/desktop/fake_desktop.hpp"
#include "support/expectations.hpp"
#include "support/memory_keychain.hpp"
#include "support/test_context.hpp"

namespace velk::test {

/// One end of a connection in memory.
struct PipeEnd final : ControllerByteTransport {
    PipeEnd(EventLoop& loop, std::string identity) : loop(loop), identity(std::move(identity)) {}
    ~PipeEnd() override { cancel(); }

    /// As a TLS handshake does, it takes a try at a budgeted key. A refusal settles it as the handshake
    /// ends; a proof holds it until `endKeyTry` or the end of the connection.
    void start() override {
        if (!handshake)
            return;
        const bool isRefused = !handshake->refusedIdentity.empty();
        const std::string& named = isRefused ? handshake->refusedIdentity : identity;
        std::shared_ptr<PreSharedKeyBudget> budget;
        const std::vector<PreSharedKey> offered = keys ? keys() : std::vector<PreSharedKey>();
        if (const PreSharedKey* key = findBy(offered, &PreSharedKey::identity, named); key && key->budget) {
            if (key->budget->take())
                budget = key->budget;
            else
                handshake = TransportState::failed("no key for " + named);
        }
        loop.post(lifetime.guard([this, budget, isRefused] {
            if (budget && handshake->phase == TransportState::Phase::ready)
                heldTry = budget;
            else if (budget)
                budget->settle(isRefused);
            report(*handshake);
        }));
    }
    void send(Bytes bytes, Completion) override {
        if (peer)
            loop.post(peer->lifetime.guard([to = peer, bytes] { to->deliver(bytes); }));
    }
    void cancel() override {
        endKeyTry();
        if (PipeEnd* other = std::exchange(peer, nullptr)) {
            other->peer = nullptr;
            loop.post(other->lifetime.guard([other] { other->report(TransportState::cancelled()); }));
        }
    }
    std::string authenticatedIdentity() const override { return identity; }
    void endKeyTry() override {
        if (const auto budget = std::exchange(heldTry, nullptr))
            budget->settle(false);
    }

    EventLoop& loop;
    std::string identity;
    /// How its handshake ends, if it does.
    std::optional<TransportState> handshake = TransportState::ready();
    /// The host's keys, for the host's end.
    PreSharedKeySource keys;
    PipeEnd* peer = nullptr;
    std::shared_ptr<PreSharedKeyBudget> heldTry;
    Lifetime lifetime;
};

struct MemoryNetwork final : LocalNetwork {
    struct Listener final : NetworkListener {
        std::uint16_t port() const override { return 1; }
    };

    std::unique_ptr<NetworkListener> listen(BonjourService, PreSharedKeySource source,
                                            ConnectionHandler handler) override {
        keys = std::move(source);
        accept = std::move(handler);
        return std::make_unique<Listener>();
    }

    PreSharedKeySource keys;
    ConnectionHandler accept;
};

struct FakeConsole final : ConsoleSession {
    Reading read() override { return reading; }
    const Signal<>& onChange() const override { return changed; }
    Subscription declareUserActivity() override {
        ++assertions;
        return Subscription([this] { --assertions; });
    }

    Reading reading{.hasDisplay = true, .isOnConsole = true};
    int assertions = 0;
    Signal<> changed;
};

struct FakeClient final : HostClientAdapter {
    explicit FakeClient(EventLoop& loop) : tasks(loop) {}

    const ClientManifest& manifest() const override { return offer; }
    ClientStateSnapshot state() const override {
        return {.clientID = offer.id, .resources = resources, .mappingRevision = revision};
    }
    void refresh() override { tasks.spawn(refreshAndPublish()); }
    /// As the Mac's does, it reads its sources on another thread.
    Task<> refreshAndPublish() override {
        co_await yield();
        if (refreshFailure)
            throw Error(*refreshFailure);
        publishState();
    }
    void execute(const ClientAction&, UUID requestID) override {
        ++executions;
        if (refuses)
            throw WorkRefusedError(); // As a client whose lane of actions is full.
        if (answers)
            publishResult(
                {.requestID = requestID, .clientID = offer.id, .success = true, .resultingState = state()});
    }
    void realtime(const ClientRealtimeAction&) override { ++samples; }

    ClientManifest offer{.id = ClientID::mac,
                         .displayName = "Mac",
                         .behaviors = {{.id = "mac.return"}, {.id = "mac.systemMute"}}};
    std::uint64_t revision = 1;
    std::vector<ClientResource> resources;
    bool answers = true;
    bool refuses = false;
    std::optional<std::string> refreshFailure;
    int executions = 0;
    int samples = 0;
    TaskScope tasks;
};

struct FakeDictation final : DictationRouting {
    void handle(const HostRequest&, DictationAction) override {}
    const TranscriptionStateSnapshot& state() const override { return snapshot; }
    void releaseFrozenTarget(const std::string&, const ClientID&,
                             const std::optional<std::string>&) override {}
    void leaseHolderLeft() override {}
    void lastControllerLeft() override {}

    TranscriptionStateSnapshot snapshot;
};

struct Server : testing::Test {
    Server() { launch(); }

    /// `beforeStart` may build features on the new server.
    void launch(const std::function<void()>& beforeStart = {}) {
        server.emplace(context, HostServer::Platform{network, keychain, console, input,
                                                     [] { return HostPermissions(); }, "Desk"});
        server->routing().clients.add(client);
        if (beforeStart)
            beforeStart();
        server->start(features);
        loop.drain();
    }

    std::unique_ptr<TestController> open(const std::string& identity,
                                         std::optional<TransportState> handshake = TransportState::ready()) {
        auto near = std::make_unique<PipeEnd>(loop, identity);
        auto far = std::make_unique<PipeEnd>(loop, identity);
        far->handshake = std::move(handshake);
        far->keys = network.keys;
        near->peer = far.get();
        far->peer = near.get();
        network.accept(std::move(far));
        return std::make_unique<TestController>(loop, std::move(near));
    }

    /// Its initial state has been read.
    std::unique_ptr<TestController> pair(const std::string& id) {
        server->generatePairingCode();
        auto controller = open("pair");
        EXPECT_TRUE(controller->pair({.id = id, .name = id}, server->pairing().code()).accepted);
        controller->takeTypes();
        return controller;
    }

    /// Asks for a pairing with a new code and does not wait for its answer.
    std::unique_ptr<TestController> requestPairing(const std::string& id, const std::string& name,
                                                   Bytes key) {
        server->generatePairingCode();
        auto controller = open("pair");
        controller->send(wire_payload::PairingRequest{{id, name, server->pairing().code(), std::move(key)}});
        return controller;
    }

    std::unique_ptr<TestController> connect(const std::string& id) {
        auto controller = open("device:" + id);
        controller->hello({.id = id, .name = id});
        controller->takeTypes();
        return controller;
    }

    TestContext<> context;
    ManualLoop& loop = context.loop;
    MemoryNetwork network;
    MemoryKeychain keychain;
    FakeConsole console;
    FakeInput input;
    std::shared_ptr<FakeClient> client = std::make_shared<FakeClient>(loop);
    HostFeatures features;
    std::optional<HostServer> server;
};

} // namespace velk::test
