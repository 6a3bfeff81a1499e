#include "support/e2e/running_host.hpp"

#include "base/text.hpp"
#include "connectivity/network_constants.hpp"
#include "platform/paths.hpp"
#include "support/locations.hpp"

#include <fmt/core.h>
#include <gtest/gtest.h>

#include <csignal>

namespace velk::test {
namespace {

constexpr std::string_view codePrefix = "pairing code: ";

} // namespace

Path RunningHost::home() {
    // The host edits other applications' settings, so it must never see the user's own home.
    const auto desktop = environmentVariable("VELK_PRIVATE_DESKTOP");
    const auto home = environmentVariable("HOME");
    if (!desktop || !home || !home->starts_with(*desktop + "/"))
        throw Error("The host runs only inside scripts/desktop");
    return *home;
}

RunningHost::RunningHost(TestLoop& loop) : loop_(loop) {
    environment["HOME"] = home();
}

RunningHost::~RunningHost() {
    EXPECT_NO_THROW(quit());
    std::error_code ignored;
    std::filesystem::remove(defaultsFile(), ignored);
    std::filesystem::remove_all(productFolder(), ignored);
}

Json RunningHost::storedDefaults() const {
    return Json::parse(readFileIfPresent(defaultsFile()).value_or("{}"));
}

void RunningHost::setDefault(const std::string& key, Json value) const {
    Json defaults = storedDefaults();
    (*defaults.object())[key] = std::move(value);
    writeFileAtomically(defaultsFile(), defaults.dump());
}

void RunningHost::start() {
    launch();
    await("listen", [this] { return !latest("pairing").empty(); });
}

void RunningHost::launch() {
    const Path infoFile = home() / "Info.json";
    writeFileAtomically(infoFile, Json(info).dump());
    outgoingPorts_.clear();
    program_.emplace(
        loop_, std::vector<std::string>{builtProgram("velk-zarn-host"), "--headless", "--info", infoFile},
        environment);
}

void RunningHost::quit() {
    if (!program_)
        return;
    program_->signal(SIGTERM);
    EXPECT_EQ(program_->awaitExit(), 0) << "The host did not exit cleanly";
    program_.reset();
}

void RunningHost::kill() {
    program_->signal(SIGKILL);
    program_->awaitExit();
    program_.reset();
}

std::unique_ptr<TestController> RunningHost::pair(const ControllerIdentity& identity) {
    const std::string current = code() ? *code() : generateCode();
    auto controller = open(pairingKey(current, ControllerNetworkConstants::serviceType(AppInfo(info))));
    const std::string ports = latest("listening:");
    controller->hello(identity);
    if (!controller->pair(identity, current).accepted)
        throw Error("The host refused to pair");
    outgoingPorts_ = ports;
    awaitLine("pairing closed");
    return controller;
}

std::unique_ptr<TestController> RunningHost::connect(const ControllerIdentity& identity) {
    auto controller = open(identity.key());
    controller->hello(identity);
    return controller;
}

std::unique_ptr<TestController> RunningHost::open(const PreSharedKey& key) {
    return std::make_unique<TestController>(loop_, connectTLS(loop_, controlPort(), key));
}

std::optional<std::string> RunningHost::code() const {
    const std::string line = latest("pairing");
    return line.starts_with(codePrefix) ? std::optional(line.substr(codePrefix.size())) : std::nullopt;
}

std::string RunningHost::generateCode() {
    const auto previous = code();
    program_->signal(SIGUSR1);
    await("make a new code", [&] { return code() && code() != previous; });
    return *code();
}

void RunningHost::awaitLine(std::string_view line) {
    await(fmt::format("print \"{}\"", line), [&] { return latest(text::words(line).front()) == line; });
}

std::string RunningHost::latest(std::string_view word) const {
    const std::string_view output = program_.value().output();
    std::string_view found;
    for (const std::string_view line : text::split(output.substr(0, output.rfind('\n') + 1), '\n')) {
        if (line.starts_with(word))
            found = line;
    }
    return std::string(found);
}

std::uint16_t RunningHost::port(std::string_view label) {
    await("restart its listener", [this] { return latest("listening:") != outgoingPorts_; });
    const std::string line = latest("listening:");
    return static_cast<std::uint16_t>(std::stoi(line.substr(line.find(label) + label.size())));
}

void RunningHost::await(std::string_view what, const TestLoop::Condition& condition) {
    std::ignore = loop_.runUntil([&] { return condition() || !program_->isRunning(); }, 60s);
    if (!condition())
        throw Error(fmt::format("The host did not {}. It printed:\n{}", what, program_->output()));
}

} // namespace velk::test
