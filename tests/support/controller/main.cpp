#include "base/crypto.hpp"
#include "base/files.hpp"
#include "base/text.hpp"
#include "support/controller/test_controller.hpp"

#include <fmt/core.h>

#include <csignal>

namespace velk::test {
namespace {

constexpr char usage[] = R"(Usage: velk-test-controller KEY-FILE PORT pair CODE
       velk-test-controller KEY-FILE PORT clients
       velk-test-controller KEY-FILE PORT action CLIENT BEHAVIOR [TARGET]

Plays a phone to the host on this machine. Pairing writes its credential to KEY-FILE.)";

ControllerIdentity identityWith(Bytes credential) {
    return {.id = "test-controller", .name = "Test Controller", .credential = std::move(credential)};
}

bool pair(TestLoop& loop, const Path& keyFile, std::uint16_t port, const std::string& code) {
    const ControllerIdentity identity = identityWith(randomBytes(32));
    const PairingResult result =
        TestController(loop, connectTLS(loop, port, pairingKey(code))).pair(identity, code);
    if (result.accepted)
        writeFileAtomically(keyFile, asText(identity.credential));
    fmt::print("{}\n", encodeJson(result, {.pretty = true}));
    return result.accepted;
}

void listClients(TestController& controller) {
    for (const ClientManifest& manifest : controller.await<wire_payload::ClientCatalog>()) {
        fmt::print("{}: {}\n", manifest.id.rawValue, controller.awaitState(manifest.id).detail);
        for (const ControlBehaviorDescriptor& behavior : manifest.behaviors)
            fmt::print("    {}\n", behavior.id);
    }
}

bool activate(TestController& controller, std::span<const std::string> words) {
    ClientActionResult result =
        controller.perform(ClientAction{.clientID = {words[0]},
                                        .behaviorID = words[1],
                                        .targetID = words.size() > 2 ? std::optional(words[2]) : std::nullopt,
                                        .interaction = ClientInteraction::activate()});
    result.resultingState.reset();
    fmt::print("{}\n", encodeJson(result, {.pretty = true}));
    return result.success;
}

bool run(const std::vector<std::string>& arguments) {
    const auto isCommand = [&](std::string_view name, std::size_t operands) {
        return arguments.size() == 3 + operands && arguments[2] == name;
    };
    if (!isCommand("pair", 1) && !isCommand("clients", 0) && !isCommand("action", 2) &&
        !isCommand("action", 3))
        throw Error(usage);
    const auto number = text::parseInteger(arguments[1]);
    if (!number || !std::in_range<std::uint16_t>(*number))
        throw Error(usage);
    const auto port = static_cast<std::uint16_t>(*number);

    RealLoop loop;
    if (arguments[2] == "pair")
        return pair(loop, arguments[0], port, arguments[3]);

    const ControllerIdentity identity = identityWith(toBytes(readFile(arguments[0])));
    TestController controller(loop, connectTLS(loop, port, identity.key()));
    controller.hello(identity);
    if (arguments[2] == "action")
        return activate(controller, std::span(arguments).subspan(3));
    listClients(controller);
    return true;
}

} // namespace
} // namespace velk::test

int main(int argc, char** argv) {
    std::signal(SIGPIPE, SIG_IGN);
    try {
        return velk::test::run({argv + 1, argv + argc}) ? EXIT_SUCCESS : EXIT_FAILURE;
    } catch (const std::exception& error) {
        fmt::print(stderr, "{}\n", error.what());
        return EXIT_FAILURE;
    }
}
