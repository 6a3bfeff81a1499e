#pragma once

#include "support/e2e/running_host.hpp"

#include <random>

namespace velk::test {

/// Ten paired controllers that send bursts of mixed requests, and now and then hang up in the middle of one.
class Crowd : Pinned {
public:
    explicit Crowd(RunningHost& host);

    /// Throws `Error` for an action that is not answered exactly once, and for an answer without a hello.
    void send(std::size_t requestCount);

private:
    struct Member {
        ControllerIdentity identity;
        std::unique_ptr<TestController> connection;
    };

    /// Returns the identifiers of the actions.
    std::vector<UUID> sendBurst(TestController& controller);
    void replaceConnection(Member& member);

    RunningHost& host_;
    std::vector<Member> members_;
    std::minstd_rand random_;
};

} // namespace velk::test
