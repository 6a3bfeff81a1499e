#include "platform/qt/http/http_reply.hpp"

#include "base/text.hpp"
#include "platform/http_client.hpp"

#include <fmt/format.h>

#include <charconv>
#include <ranges>

namespace velk::http_reply {
namespace {

std::optional<std::size_t> hexadecimal(std::string_view digits) {
    std::size_t value = 0;
    const auto [end, failure] = std::from_chars(digits.begin(), digits.end(), value, 16);
    return failure == std::errc{} && end == digits.end() && !digits.empty() ? std::optional(value)
                                                                            : std::nullopt;
}

} // namespace

void refuse(std::string_view reason) {
    throw HTTPError(fmt::format("The server's reply could not be used: {}", reason));
}

Head parseHead(std::string_view head) {
    const auto lines = text::split(head, '\n');
    int status = 0;
    const std::string_view first = lines.empty() ? std::string_view() : text::trimmed(lines.front());
    if (!first.starts_with("HTTP/1.") || first.size() < 12 || first[8] != ' ' ||
        std::from_chars(first.data() + 9, first.data() + 12, status).ec != std::errc{} || status < 100)
        refuse("its status line is malformed");
    std::map<std::string, std::string> headers;
    for (const std::string_view line : lines | std::views::drop(1)) {
        const auto colon = line.find(':');
        if (colon == line.npos)
            refuse("a header line is malformed");
        const auto [place, isNew] = headers.emplace(text::lowercased(text::trimmed(line.substr(0, colon))),
                                                    std::string(text::trimmed(line.substr(colon + 1))));
        // Which of two lengths frames the body is a guess that the server and a proxy may make apart.
        if (!isNew && place->first == "content-length" &&
            place->second != text::trimmed(line.substr(colon + 1)))
            refuse("its length is given twice");
    }
    return {status, std::move(headers)};
}

std::optional<std::string> Unchunker::readOn(std::string_view raw) {
    for (;;) {
        if (body_.size() >= wantedBytes_)
            return body_;
        const std::string_view rest = raw.substr(read_);
        if (isAtTrailers_)
            // Trailers, if any, end with an empty line.
            return rest.starts_with(lineEnd) || find(rest, headEnd) != rest.npos ? std::optional(body_)
                                                                                 : std::nullopt;
        const auto sizeEnd = find(rest, lineEnd);
        if (sizeEnd == rest.npos)
            return std::nullopt;
        const std::string_view sizeLine = rest.substr(0, sizeEnd);
        const auto size = hexadecimal(sizeLine.substr(0, sizeLine.find(';')));
        // Of a chunk, only what is wanted is read, and only that counts.
        const std::size_t used = size ? std::min(*size, wantedBytes_ - body_.size()) : 0;
        if (!size || used > maximumBodyBytes_ - body_.size())
            refuse("its body is malformed or too large");
        const std::size_t dataStart = sizeEnd + lineEnd.size();
        if (*size == 0) {
            advance(dataStart);
            isAtTrailers_ = true;
            continue;
        }
        if (used < *size) {
            if (rest.size() - dataStart < used)
                return std::nullopt;
            body_.append(rest.substr(dataStart, used));
            return body_;
        }
        if (rest.size() - dataStart < *size + lineEnd.size())
            return std::nullopt;
        if (rest.substr(dataStart + *size, lineEnd.size()) != lineEnd)
            refuse("a chunk is longer than it says");
        body_.append(rest.substr(dataStart, *size));
        advance(dataStart + *size + lineEnd.size());
    }
}

std::size_t Unchunker::find(std::string_view rest, std::string_view needle) {
    const std::size_t found = rest.find(needle, searched_);
    searched_ =
        found == rest.npos && rest.size() >= needle.size() ? rest.size() - needle.size() + 1 : searched_;
    return found;
}

void Unchunker::advance(std::size_t count) {
    read_ += count;
    searched_ = 0;
}

} // namespace velk::http_reply
