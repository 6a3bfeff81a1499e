#include "wire/frame_codec.hpp"

#include "wire/unit_reader.hpp"

namespace velk {

Bytes ControllerFrameCodec::encode(const ControllerWireEnvelope& envelope) {
    const std::string body = encodeJson(envelope, jsonOptions);
    if (body.size() > maximumBodyBytes)
        throw ControllerFrameError(ControllerFrameErrorCode::frameTooLarge);
    return lengthPrefixed(asBytes(body));
}

std::vector<ControllerWireEnvelope> ControllerFrameCodec::decode(Bytes& buffer) {
    std::vector<ControllerWireEnvelope> envelopes;
    UnitReader reader(buffer);
    for (;;) {
        if (reader.announcedLength() > maximumBodyBytes)
            throw ControllerFrameError(ControllerFrameErrorCode::frameTooLarge);
        const auto body = reader.peek();
        if (!body)
            return envelopes;
        envelopes.push_back(decodeJson<ControllerWireEnvelope>(asText(*body), jsonOptions));
        reader.consume(*body);
    }
}

} // namespace velk
