#include "adapter_runtime/line_codec.hpp"

#include <cstdlib>

namespace velk {
namespace {

struct Decoded {
    std::vector<AdapterRPCMessage> messages;
    bool wasRefused = false;
    friend bool operator==(const Decoded&, const Decoded&) = default;
};

Decoded decode(std::string_view output, std::size_t chunkSize) {
    Decoded decoded;
    AdapterLineDecoder decoder;
    try {
        for (std::size_t offset = 0; offset < output.size(); offset += chunkSize) {
            decoder.append(output.substr(offset, chunkSize));
            while (auto message = decoder.next())
                decoded.messages.push_back(std::move(*message));
        }
    } catch (const AdapterProcessError&) {
        decoded.wasRefused = true;
    }
    return decoded;
}

/// How the output is cut into chunks makes no difference, and the records inside fail only by not decoding.
void check(std::string_view output) {
    const Decoded whole = decode(output, output.size());
    if (whole != decode(output, 1 + output.size() % 13))
        std::abort();
    for (const AdapterRPCMessage& message : whole.messages) {
        ClientValueCodec::tryDecode<ClientStateSnapshot>(message.params.value_or(nullptr));
        ClientValueCodec::tryDecode<ClientActionResult>(message.result.value_or(nullptr));
        ClientValueCodec::tryDecode<ClientAsset>(message.result.value_or(nullptr));
    }
}

} // namespace
} // namespace velk

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    velk::check(velk::asText({data, size}));
    return 0;
}
