#pragma once

// The params of the technique methods. Decoding applies no defaults and no bounds: each operation has its
// own.

#include "domain/client/client_value.hpp"
#include "platform/input_device.hpp"

#include <set>

namespace velk {

/// For a reply, a file, a tail or a hook event whose request names no limit.
inline constexpr std::int64_t defaultTechniqueBytes = 1 << 20;

struct InputTechniqueRequest {
    std::optional<std::string> operation;
    std::optional<ProcessID> processIdentifier;
    std::optional<std::vector<InjectedKeyStroke>> strokes;
    std::optional<double> x;
    std::optional<double> y;
    std::optional<std::int32_t> horizontal;
    std::optional<std::int32_t> vertical;
    std::optional<std::uint32_t> button;
    std::optional<std::int32_t> mediaKey;
    VELK_RECORD(InputTechniqueRequest, operation, processIdentifier, strokes, x, y, horizontal, vertical,
                button, mediaKey);
};

struct AccessibilityTechniqueRequest {
    std::string operation;
    std::optional<ProcessID> processIdentifier;
    std::optional<std::int64_t> maximumDepth;
    std::optional<std::int64_t> maximumVisited;
    std::optional<std::vector<std::string>> attributes;
    std::optional<std::string> handle;
    /// Of the action or the attribute.
    std::optional<std::string> name;
    std::optional<ClientValue> value;
    VELK_RECORD(AccessibilityTechniqueRequest, operation, processIdentifier, maximumDepth, maximumVisited,
                attributes, handle, name, value);
};

struct OSTechniqueRequest {
    std::string operation;
    std::optional<std::string> bundleIdentifier;
    std::optional<std::string> text;
    std::optional<std::string> transactionID;
    std::optional<std::int64_t> expectedChangeCount;
    /// The volume.
    std::optional<double> number;
    /// Whether to mute.
    std::optional<bool> flag;
    std::optional<std::int64_t> seconds;
    VELK_RECORD(OSTechniqueRequest, operation, bundleIdentifier, text, transactionID, expectedChangeCount,
                number, flag, seconds);
};

struct CLITechniqueRequest {
    std::string executable;
    std::vector<std::string> arguments;
    std::map<std::string, std::string> environment;
    std::optional<std::string> inputBase64;
    std::optional<double> timeout;
    VELK_RECORD(CLITechniqueRequest, executable, arguments, environment, inputBase64, timeout);
};

struct URLTechniqueRequest {
    std::string url;
    std::optional<std::set<std::string>> allowedSchemes;
    std::optional<std::string> targetBundleIdentifier;
    VELK_RECORD(URLTechniqueRequest, url, allowedSchemes, targetBundleIdentifier);
};

struct EndpointTechniqueRequest {
    std::string operation;
    std::string path;
    std::optional<std::string> payloadBase64;
    std::optional<std::int64_t> maximumBytes;
    std::optional<double> timeout;
    VELK_RECORD(EndpointTechniqueRequest, operation, path, payloadBase64, maximumBytes, timeout);
};

struct StorageTechniqueRequest {
    std::string operation;
    std::string path;
    std::optional<std::uint64_t> offset;
    std::optional<std::int64_t> maximumBytes;
    std::optional<std::string> sql;
    std::optional<Json::Array> bindings;
    std::optional<std::int64_t> maximumRows;
    VELK_RECORD(StorageTechniqueRequest, operation, path, offset, maximumBytes, sql, bindings, maximumRows);
};

struct HookTechniqueRequest {
    std::string operation;
    std::optional<std::string> inboxID;
    std::optional<std::int64_t> maximumEvents;
    std::optional<std::int64_t> maximumBytes;
    VELK_RECORD(HookTechniqueRequest, operation, inboxID, maximumEvents, maximumBytes);
};

} // namespace velk
