#include "adapter_runtime/techniques/stateless_techniques.hpp"

#include "adapter_protocol/limits.hpp"
#include "adapter_runtime/process_error.hpp"
#include "automation/application_activator.hpp"
#include "automation/command_runner.hpp"
#include "automation/deep_link_opener.hpp"
#include "automation/input_injector.hpp"
#include "automation/read_only_storage.hpp"
#include "automation/unix_socket_channel.hpp"
#include "base/background.hpp"
#include "base/codec.hpp"
#include "base/regex.hpp"

namespace velk {
namespace {

using enum AutomationFailure;

// In seconds.
constexpr double maximumTimeout = toSeconds(VELKAdapterLimits::maximumTechniqueTimeout);
constexpr double defaultEndpointTimeout = 5;
constexpr double endpointSendTimeout = 5;

constexpr std::int64_t defaultRowLimit = 500;

ClientValue base64(std::string_view bytes) {
    return encodeBase64(asBytes(bytes));
}

/// Any reference will do, with or without a scheme, unless it is empty or holds what no URL may.
bool isValidURL(std::string_view url) {
    static const Regex forbidden(R"([\x00-\x20\x7F])");
    return !url.empty() && !forbidden.search(url);
}

/// What the answer can carry is known before it is built: building stops once it is passed.
ClientValue readStorage(const StorageTechniqueRequest& request, std::size_t maximumResultBytes) {
    const std::string& operation = request.operation;
    const Path path = request.path;
    const std::int64_t limit = request.maximumBytes.value_or(defaultTechniqueBytes);
    const std::uint64_t offset = request.offset.value_or(0);

    if (operation == "file.read") {
        std::string contents = ReadOnlyStorage::readFile(path, limit);
        if ((contents.size() + 2) / 3 * 4 + 2 > maximumResultBytes)
            throw ResultTooLargeError();
        return base64(contents);
    }
    if (operation == "json.read")
        return ReadOnlyStorage::readJSON(path, limit, maximumResultBytes);
    if (operation == "file.tail") {
        const auto tail = ReadOnlyStorage::readTail(path, offset, limit, maximumResultBytes);
        Json::Array lines;
        std::ranges::transform(tail.lines, std::back_inserter(lines), base64);
        return Json::Object{{"linesBase64", std::move(lines)}, {"nextOffset", tail.nextOffset}};
    }
    if (operation == "jsonl.tail") {
        auto tail = ReadOnlyStorage::readJSONLTail(path, offset, limit, maximumResultBytes);
        return Json::Object{{"values", std::move(tail.lines)}, {"nextOffset", tail.nextOffset}};
    }
    if (operation == "sqlite.query")
        return toJson(
            ReadOnlyStorage::query(path, request.sql.value_or(""), request.bindings.value_or(Json::Array{}),
                                   request.maximumRows.value_or(defaultRowLimit), maximumResultBytes));
    throw AutomationError(unsupported, "Unsupported storage operation " + operation);
}

} // namespace

Task<ClientValue> runInputTechnique(InputDevice& device, InputTechniqueRequest request) {
    const InputInjector input(device);
    const AutomationTarget target{request.processIdentifier};
    const std::string operation = request.operation.value_or("keys");

    if (operation == "keys")
        input.pressKeys(request.strokes.value_or(std::vector<InjectedKeyStroke>{}), target);
    else if (operation == "pointer.move")
        input.movePointer(request.x.value_or(NAN), request.y.value_or(NAN), target);
    else if (operation == "pointer.click")
        input.click(request.button.value_or(0), target);
    else if (operation == "scroll")
        input.scroll(request.horizontal.value_or(0), request.vertical.value_or(0), target);
    else if (operation == "mediaKey")
        input.pressMediaKey(request.mediaKey.value_or(-1));
    else
        throw AutomationError(unsupported, "Unsupported input operation");
    co_return true;
}

Task<ClientValue> runCLITechnique(ChildProcesses& children, CLITechniqueRequest request) {
    const auto input = request.inputBase64 ? decodeBase64(*request.inputBase64) : std::nullopt;
    const CommandResult result = co_await CommandRunner::run(
        children, {
                      .executable = request.executable,
                      .arguments = std::move(request.arguments),
                      .environment = std::move(request.environment),
                      .input = input ? std::optional<std::string>(asText(*input)) : std::nullopt,
                      .timeout = std::min(request.timeout.value_or(maximumTimeout), maximumTimeout),
                      .maximumOutputBytes = defaultTechniqueBytes,
                  });
    co_return Json::Object{{"terminationStatus", result.terminationStatus},
                           {"stdoutBase64", base64(result.standardOutput)},
                           {"stderrBase64", base64(result.standardError)}};
}

Task<ClientValue> runURLTechnique(Workspace& workspace, URLTechniqueRequest request) {
    if (!isValidURL(request.url))
        throw AutomationError(invalidRequest, "The URL is invalid");
    if (request.targetBundleIdentifier)
        co_await ApplicationActivator(workspace).activate(*request.targetBundleIdentifier);
    co_await DeepLinkOpener(workspace).open(request.url, request.allowedSchemes);
    co_return true;
}

Task<ClientValue> runEndpointTechnique(EndpointTechniqueRequest request) {
    const auto payload = decodeBase64(request.payloadBase64.value_or(""));
    if (request.operation != "unix.request" || !payload)
        throw AutomationError(invalidRequest, "A Unix endpoint request payload is required");
    const double limit = std::min(request.timeout.value_or(defaultEndpointTimeout), maximumTimeout);

    UnixSocketChannel channel(request.path);
    co_await channel.connect(limit);
    if (payload->empty())
        throw AutomationError(invalidRequest, "The endpoint send request is invalid");
    co_await channel.send(std::string(asText(*payload)), endpointSendTimeout);

    const std::string reply = co_await withTimeout(
        fromSeconds(limit), channel.receive(request.maximumBytes.value_or(defaultTechniqueBytes)),
        AutomationError(timeout, "The endpoint receive timed out"));
    if (reply.empty())
        throw AutomationError(ioFailure, "The endpoint returned no data");
    co_return base64(reply);
}

Task<ClientValue> runStorageTechnique(StorageTechniqueRequest request, std::size_t maximumResultBytes) {
    try {
        co_return co_await offMain(
            [request, maximumResultBytes] { return readStorage(request, maximumResultBytes); });
    } catch (const ResultTooLargeError&) {
        throw AdapterProcessError(AdapterProcessFailure::hostMessageTooLarge);
    } catch (const FileError&) {
        // Only the tails pass on the system's own reason.
        if (request.operation.ends_with(".tail"))
            throw;
        throw AutomationError(outputLimitExceeded, "The file is unavailable or exceeds the read limit");
    }
}

} // namespace velk
