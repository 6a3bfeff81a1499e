#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace velk {

/// Cuts the App Server's output into lines, without keeping those that nobody wants.
class CodexOutputSplitter {
public:
    /// A response that was recognised by its first bytes and skipped.
    struct Discarded {
        std::int64_t requestID;
        bool operator==(const Discarded&) const = default;
    };
    /// A response too long to read, recognised by its first bytes.
    struct Overlong {
        std::int64_t requestID;
        bool operator==(const Overlong&) const = default;
    };
    using Piece = std::variant<std::string, Discarded, Overlong>;
    using IsDiscarded = std::function<bool(std::int64_t requestID)>;

    /// A longer line is dropped; a response is named as `Overlong`, so that its request can fail at once.
    static constexpr std::size_t maximumLineLength = std::size_t{64} << 20;

    std::vector<Piece> append(std::string_view chunk, const IsDiscarded& isDiscarded);

private:
    void extendLine(std::string_view bytes, const IsDiscarded& isDiscarded);

    std::string responseBuffer_;
    std::optional<std::int64_t> discardingResponseID_;
    bool isOverlong_ = false;
    std::optional<std::int64_t> overlongResponseID_;
};

} // namespace velk
