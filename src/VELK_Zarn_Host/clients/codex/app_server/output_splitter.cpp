#include "VELK_Zarn_Host/clients/codex/app_server/output_splitter.hpp"

#include "base/text.hpp"

namespace velk {
namespace {

/// The id of a response that begins `{"id":7,"result":`.
std::optional<std::int64_t> leadingResponseID(std::string_view line) {
    constexpr std::string_view opening = R"({"id":)";
    constexpr std::string_view result = R"(,"result":)";
    constexpr std::size_t latestResultOffset = 31;

    const std::size_t end = line.substr(0, latestResultOffset + result.size()).find(result);
    if (!line.starts_with(opening) || end == std::string_view::npos)
        return std::nullopt;
    return text::parseInteger(line.substr(opening.size(), end - opening.size()));
}

} // namespace

std::vector<CodexOutputSplitter::Piece> CodexOutputSplitter::append(std::string_view chunk,
                                                                    const IsDiscarded& isDiscarded) {
    std::vector<Piece> pieces;
    for (std::size_t end; (end = chunk.find('\n')) != std::string_view::npos; chunk.remove_prefix(end + 1)) {
        extendLine(chunk.substr(0, end), isDiscarded);
        if (discardingResponseID_)
            pieces.emplace_back(Discarded{*discardingResponseID_});
        else if (overlongResponseID_)
            pieces.emplace_back(Overlong{*overlongResponseID_});
        else if (!isOverlong_)
            pieces.emplace_back(std::move(responseBuffer_));
        *this = {};
    }
    extendLine(chunk, isDiscarded);
    return pieces;
}

void CodexOutputSplitter::extendLine(std::string_view bytes, const IsDiscarded& isDiscarded) {
    if (discardingResponseID_ || isOverlong_)
        return;
    responseBuffer_ += bytes;
    const auto id = leadingResponseID(responseBuffer_);
    if (id && isDiscarded(*id))
        discardingResponseID_ = id;
    isOverlong_ = responseBuffer_.size() > maximumLineLength;
    if (isOverlong_)
        overlongResponseID_ = id;
    if (discardingResponseID_ || isOverlong_)
        std::string().swap(responseBuffer_);
}

} // namespace velk
