#include "wire/frame_codec.hpp"
#include "wire/unit_reader.hpp"

#include <cstdlib>

namespace velk {
namespace {

std::vector<ControllerFrameCodec::Received> accepted(Bytes buffer) {
    try {
        return ControllerFrameCodec::decode(buffer);
    } catch (const Error&) {
        return {};
    }
}

/// Whatever is accepted can be sent on, and is accepted again.
void check(Bytes buffer) {
    for (const auto& [envelope, frameBytes] : accepted(std::move(buffer))) {
        if (accepted(ControllerFrameCodec::encode(envelope)).size() != 1)
            std::abort();
    }
}

} // namespace
} // namespace velk

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    velk::check({data, data + size});
    // Mutations rarely keep a length right, so the input is also tried as a body.
    velk::check(velk::lengthPrefixed({data, size}));
    return 0;
}
