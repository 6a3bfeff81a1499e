#include "wire/frame_codec.hpp"

#include "wire/unit_reader.hpp"

namespace velk {

Bytes ControllerFrameCodec::encode(const ControllerWireEnvelope& envelope) {
    const std::string body = encodeJson(envelope, jsonOptions);
    if (body.size() > ControllerWireLimits::maximumFrameBodyBytes)
        throw ControllerFrameError(ControllerFrameErrorCode::frameTooLarge);
    return lengthPrefixed(asBytes(body));
}

namespace {

/// The body of a kind that this side does not know is not read, and so not built: a large one is first read
/// without its body.
ControllerWireEnvelope decodeEnvelope(std::string_view text) {
    static constexpr std::array<std::string_view, 2> body{"payload", "body"};
    if (text.size() >= ControllerWireLimits::outlinedBodyBytes) {
        const Json outline = Json::parse(text, body);
        const auto type = outline["payload"]["type"].stringView();
        if (type && !isKnownPayloadType(*type))
            return fromJson<ControllerWireEnvelope>(outline, ControllerFrameCodec::jsonOptions);
    }
    return decodeJson<ControllerWireEnvelope>(text, ControllerFrameCodec::jsonOptions);
}

} // namespace

std::vector<ControllerFrameCodec::Received> ControllerFrameCodec::decode(Bytes& buffer) {
    std::vector<Received> envelopes;
    UnitReader reader(buffer);
    for (;;) {
        if (reader.announcedLength() > ControllerWireLimits::maximumFrameBodyBytes)
            throw ControllerFrameError(ControllerFrameErrorCode::frameTooLarge);
        const auto body = reader.peek();
        if (!body)
            return envelopes;
        envelopes.push_back({decodeEnvelope(asText(*body)), UnitReader::prefixBytes + body->size()});
        reader.consume(*body);
    }
}

std::vector<ControllerFrameCodec::Received> ControllerFrameCodec::decode(ByteView buffer, std::size_t& offset,
                                                                         std::size_t most) {
    std::vector<Received> envelopes;
    while (envelopes.size() < most && buffer.size() - offset >= UnitReader::prefixBytes) {
        const std::size_t length = readBigEndian<std::uint32_t>(buffer.subspan(offset));
        if (length > ControllerWireLimits::maximumFrameBodyBytes)
            throw ControllerFrameError(ControllerFrameErrorCode::frameTooLarge);
        if (buffer.size() - offset - UnitReader::prefixBytes < length)
            break;
        const ByteView body = buffer.subspan(offset + UnitReader::prefixBytes, length);
        envelopes.push_back({decodeEnvelope(asText(body)), UnitReader::prefixBytes + length});
        offset += UnitReader::prefixBytes + length;
    }
    return envelopes;
}

} // namespace velk

static_assert(velk::ControllerWireLimits::maximumFrameBytes ==
              velk::UnitReader::prefixBytes + velk::ControllerWireLimits::maximumFrameBodyBytes);
