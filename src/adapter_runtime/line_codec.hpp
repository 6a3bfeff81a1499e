#pragma once

#include "adapter_runtime/process_error.hpp"

namespace velk {

/// The message with its line feed. Throws `AdapterProcessError` (`hostMessageTooLarge`) or `JsonError`.
std::string encodeAdapterLine(const AdapterRPCMessage& message);

/// Finds the messages in an adapter's output, however that was cut into chunks.
class AdapterLineDecoder {
public:
    void append(std::string_view chunk);
    /// Absent until another line is complete. Throws `AdapterProcessError` (`messageTooLarge` or
    /// `malformedMessage`), after which the stream is of no use.
    std::optional<AdapterRPCMessage> next();

private:
    std::string buffer_;
    std::size_t lineStart_ = 0;
    /// How much of the current line is known to hold no line feed.
    std::size_t searched_ = 0;
};

} // namespace velk
