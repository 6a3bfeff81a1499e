#pragma once

#include "support/controller/test_controller.hpp"
#include "support/e2e/process_usage.hpp"
#include "support/e2e/program.hpp"

namespace velk::test {

/// The real program, headless, in the test's private desktop (`velk_tests(… DESKTOP)`). It has the test's own
/// `HOME` there, so files put there before `start` are found.
///
///     RunningHost host(loop);
///     host.start();
///     const auto phone = host.pair();
///     EXPECT_TRUE(phone->perform(action).success);
///
/// Whatever waits throws `Error` when the host ends or the time runs out first.
class RunningHost : Pinned {
public:
    explicit RunningHost(TestLoop& loop);
    /// Quits the host, and removes its settings and its folder.
    ~RunningHost();

    // For the next `start`.
    Json::Object info;
    Environment environment = currentEnvironment();
    /// Changes the stored user defaults. The host must not be running.
    void setDefault(const std::string& key, Json value) const;

    /// Returns once it listens.
    void start();
    /// Returns at once, for a test that ends the host while it starts.
    void launch();
    bool isRunning() const { return program_ && program_->isRunning(); }
    /// Fails the test unless the host exits cleanly, which covers the sanitizers' findings.
    void quit();
    void kill();

    /// Pairs a controller, with a new code if need be. The initial state is still unread.
    std::unique_ptr<TestController> pair(const ControllerIdentity& identity = {});
    /// Connects a paired controller and says hello.
    std::unique_ptr<TestController> connect(const ControllerIdentity& identity = {});
    /// Only opens the connection.
    std::unique_ptr<TestController> open(const PreSharedKey& key);

    ProcessUsage usage() const { return {program_.value().identifier()}; }

    std::uint16_t controlPort() { return port("control="); }
    std::uint16_t mediaPort() { return port("media="); }
    /// Absent while pairing is closed.
    std::optional<std::string> code() const;
    std::string generateCode();
    /// Waits until this is the latest line that begins with the same word.
    void awaitLine(std::string_view line);

    static Path home();
    static Path productFolder() { return home() / ".local/share/VELK Zarn"; }
    Json storedDefaults() const;

private:
    static Path defaultsFile() { return home() / ".config/VELK Zarn/defaults.json"; }
    std::string latest(std::string_view word) const;
    std::uint16_t port(std::string_view label);
    void await(std::string_view what, const TestLoop::Condition& condition);

    TestLoop& loop_;
    std::optional<Program> program_;
    /// The ports that the host is about to give up after a pairing.
    std::string outgoingPorts_;
};

} // namespace velk::test
