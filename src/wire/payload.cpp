#include "wire/payload.hpp"

#include "base/utility.hpp"

namespace velk {
namespace {

constexpr char typeKey[] = "type";
constexpr char bodyKey[] = "body";

using Decoder = ControllerWirePayload (*)(const Json&, const JsonOptions&);

struct Kind {
    std::string_view type;
    Decoder decode;
};

template <typename Case>
ControllerWirePayload decodeCase(const Json& json, const JsonOptions& options) {
    return fromJson<Case>(json, options);
}

template <typename... Cases>
constexpr auto kindsOf(std::type_identity<std::variant<Cases...>>) {
    return std::array{Kind{Cases::caseName, &decodeCase<Cases>}...};
}

constexpr auto kinds = kindsOf(std::type_identity<ControllerWirePayload>());

template <typename... Cases>
bool isOneOf(const ControllerWirePayload& payload) {
    return (std::holds_alternative<Cases>(payload) || ...);
}

} // namespace

std::string_view payloadType(const ControllerWirePayload& payload) {
    const auto* unknown = std::get_if<wire_payload::Unknown>(&payload);
    return unknown ? unknown->type : caseName(payload);
}

bool isKnownPayloadType(std::string_view type) {
    return findBy(kinds, &Kind::type, type) != nullptr;
}

std::optional<ControllerFeatureID> requiredFeature(const ControllerWirePayload& payload) {
    namespace kind = wire_payload;
    if (isOneOf<kind::RemoteConfiguration>(payload))
        return ControllerFeatureID::remoteFaroam;
    if (isOneOf<kind::DesktopPreviewSessionRequest, kind::DesktopPreviewSessionGrant,
                kind::DesktopPreviewSessionFailure>(payload))
        return ControllerFeatureID::desktopPreview;
    if (isOneOf<kind::RemoteInputSession, kind::RemoteInputSessionStatus, kind::RemoteInputGesture,
                kind::RemoteInputCommand>(payload))
        return ControllerFeatureID::remoteInput;
    return std::nullopt;
}

Json JsonCoder<ControllerWirePayload>::encode(const ControllerWirePayload& value,
                                              const JsonOptions& options) {
    Json::Object object{{typeKey, payloadType(value)}};
    match(value, [&](const auto& kind) {
        if constexpr (requires { kind.body; })
            coding::write(object, bodyKey, kind.body, options);
    });
    return object;
}

void JsonCoder<ControllerWirePayload>::write(JsonWriter& writer, const ControllerWirePayload& value,
                                             const JsonOptions& options) {
    // The keys in their order.
    writer.beginObject();
    match(value, [&](const auto& kind) {
        if constexpr (requires { kind.body; })
            coding::writeMember(writer, bodyKey, kind.body, options);
    });
    writer.key(typeKey);
    writer.string(payloadType(value));
    writer.endObject();
}

ControllerWirePayload JsonCoder<ControllerWirePayload>::decode(const Json& json, const JsonOptions& options) {
    auto type = coding::read<std::string>(json, typeKey, options);
    if (const Kind* kind = findBy(kinds, &Kind::type, type))
        return kind->decode(json, options);
    return wire_payload::Unknown{std::move(type)};
}

} // namespace velk
