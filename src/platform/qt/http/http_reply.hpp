#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace velk::http_reply {

inline constexpr std::string_view lineEnd = "\r\n";
inline constexpr std::string_view headEnd = "\r\n\r\n";

struct Head {
    int status = 0;
    /// By lower-case name.
    std::map<std::string, std::string> headers;
};

/// Throws `HTTPError` with the reason the reply cannot be used.
[[noreturn]] void refuse(std::string_view reason);

/// The status line and the header lines, without the empty line that ends them. Throws `HTTPError`.
Head parseHead(std::string_view head);

/// The body of a chunked reply, read on as its bytes arrive: a reply that trickles in small pieces is read
/// once, not again from its start at each piece.
class Unchunker {
public:
    /// Past `maximumBodyBytes` the body is refused; of it, only the first `wantedBytes` are read.
    Unchunker(std::size_t maximumBodyBytes, std::size_t wantedBytes)
        : maximumBodyBytes_(maximumBodyBytes), wantedBytes_(wantedBytes) {}

    /// The whole body, or its wanted part, once `raw` (what came after the head so far) holds it. Throws
    /// `HTTPError`.
    std::optional<std::string> readOn(std::string_view raw);

private:
    /// Where `needle` is in `rest`, looking only at what was not looked at before.
    std::size_t find(std::string_view rest, std::string_view needle);
    void advance(std::size_t count);

    std::size_t maximumBodyBytes_;
    std::size_t wantedBytes_;
    /// How much of the body's bytes is read, and how far past that a search has looked.
    std::size_t read_ = 0;
    std::size_t searched_ = 0;
    bool isAtTrailers_ = false;
    std::string body_;
};

} // namespace velk::http_reply
