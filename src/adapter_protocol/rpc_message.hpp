#pragma once

#include "adapter_protocol/limits.hpp"
#include "domain/client/action.hpp"
#include "observability/trace_context.hpp"

namespace velk {

struct AdapterRPCError {
    std::string code;
    /// A sentence for people.
    std::string message;
    VELK_RECORD(AdapterRPCError, code, message);
};

/// A request has an id and a method, a notification only a method, and a response the request's id with
/// either a result or an error.
struct AdapterRPCMessage {
    std::optional<std::string> id;
    /// Any text decodes: it is the receiver that refuses a method.
    std::optional<std::string> method;
    std::optional<ClientValue> params;
    /// A null result is written out, but reads as absent.
    std::optional<ClientValue> result;
    std::optional<AdapterRPCError> error;
    std::optional<ObservabilityTraceContext> traceContext;

    bool isResponse() const { return !method && (result || error); }

    VELK_RECORD(AdapterRPCMessage, id, method, params, result, error, traceContext);
};

enum class AdapterRPCMethod {
    // From the host.
    initialize,
    start,
    refresh,
    execute,
    realtime,
    asset,
    captureDictationTarget,
    prepareTranscript,
    deliverTranscript,
    stop,
    // From the adapter.
    publishState,
    techniqueInput,
    techniqueAccessibility,
    techniqueOS,
    techniqueCLI,
    techniqueURL,
    techniqueEndpoint,
    techniqueStorage,
    techniqueHooks,
    log,
};
VELK_RAW_VALUES(AdapterRPCMethod, "adapter.initialize", "adapter.start", "adapter.refresh", "adapter.execute",
                "adapter.realtime", "adapter.asset", "adapter.dictation.capture", "adapter.dictation.prepare",
                "adapter.dictation.deliver", "adapter.stop", "adapter.state", "technique.input",
                "technique.accessibility", "technique.os", "technique.cli", "technique.url",
                "technique.endpoint", "technique.storage", "technique.hooks", "adapter.log");

struct AdapterInitialization {
    std::int64_t adapterProtocolVersion = VELKAdapterProtocolVersion::current;
    ClientID clientID;
    std::string adapterVersion;
    std::string dataDirectory;
    VELK_RECORD(AdapterInitialization, adapterProtocolVersion, clientID, adapterVersion, dataDirectory);
};

struct AdapterActionInvocation {
    /// The result must repeat it.
    UUID requestID;
    ClientAction action;
    VELK_RECORD(AdapterActionInvocation, requestID, action);
};

struct AdapterDictationCaptureRequest {
    UUID requestID;
    VELK_RECORD(AdapterDictationCaptureRequest, requestID);
};

struct AdapterTranscriptPreparationRequest {
    UUID requestID;
    std::string transcript;
    /// What the adapter answered to the capture.
    ClientValue target;
    VELK_RECORD(AdapterTranscriptPreparationRequest, requestID, transcript, target);
};

struct AdapterTranscriptDeliveryRequest {
    UUID requestID;
    std::string transcript;
    ClientValue target;
    /// What the adapter answered to the preparation.
    std::optional<ClientValue> preparation;
    VELK_RECORD(AdapterTranscriptDeliveryRequest, requestID, transcript, target, preparation);
};

/// Records as they travel inside messages. Unlike the controller link, this channel counts dates in seconds
/// since 2001.
namespace ClientValueCodec {

inline constexpr JsonOptions options{.dates = JsonOptions::Dates::secondsSince2001};

template <typename T>
ClientValue encode(const T& value) {
    return toJson(value, options);
}

/// Throws `JsonError`.
template <typename T>
T decode(const ClientValue& value) {
    return fromJson<T>(value, options);
}

template <typename T>
std::optional<T> tryDecode(const ClientValue& value) {
    return tryFromJson<T>(value, options);
}

} // namespace ClientValueCodec

} // namespace velk
