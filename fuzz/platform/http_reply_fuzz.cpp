#include "platform/http_client.hpp"
#include "platform/qt/http/http_reply.hpp"

#include <cstdlib>
#include <limits>

using namespace velk;

namespace {

constexpr std::size_t maximumBody = 4096;

/// The body read in pieces of `step` bytes, or nothing when it is not complete; throws when it is refused.
std::optional<std::string> unchunk(std::string_view raw, std::size_t step, std::size_t wanted) {
    http_reply::Unchunker unchunker(maximumBody, wanted);
    for (std::size_t end = std::min(step, raw.size());; end = std::min(end + step, raw.size())) {
        if (auto body = unchunker.readOn(raw.substr(0, end)))
            return body;
        if (end == raw.size())
            return std::nullopt;
    }
}

} // namespace

// What a server may send: a head, and a chunked body that arrives in pieces of any size. However it arrives,
// the body reads the same, and never past its bound or what is wanted of it.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0)
        return 0;
    const std::size_t step = data[0] % 16 + 1;
    // Now and then, only a part of the body is wanted.
    const std::size_t wanted = data[0] >= 0xC0 ? data[0] - 0xC0 : std::numeric_limits<std::size_t>::max();
    const std::string_view raw(reinterpret_cast<const char*>(data) + 1, size - 1);
    try {
        http_reply::parseHead(raw);
    } catch (const HTTPError&) {
    }

    const auto outcome = [&](std::size_t step) -> std::optional<std::optional<std::string>> {
        try {
            return unchunk(raw, step, wanted);
        } catch (const HTTPError&) {
            return std::nullopt;
        }
    };
    const auto whole = outcome(raw.size() + 1);
    if (outcome(step) != whole || (whole && *whole && (*whole)->size() > std::min(maximumBody, wanted)))
        std::abort();
    return 0;
}
