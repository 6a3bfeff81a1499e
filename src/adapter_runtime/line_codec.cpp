#include "adapter_runtime/line_codec.hpp"

namespace velk {
namespace {

void requireWithinLimit(std::string_view line, AdapterProcessFailure failure) {
    if (line.size() > VELKAdapterLimits::maximumMessageBytes)
        throw AdapterProcessError(failure);
}

} // namespace

std::string encodeAdapterLine(const AdapterRPCMessage& message) {
    std::string line = encodeJson(message, ClientValueCodec::options);
    requireWithinLimit(line, AdapterProcessFailure::hostMessageTooLarge);
    line += '\n';
    return line;
}

void AdapterLineDecoder::append(std::string_view chunk) {
    buffer_.erase(0, std::exchange(lineStart_, 0)).append(chunk);
}

std::optional<AdapterRPCMessage> AdapterLineDecoder::next() {
    std::string_view line;
    while (line.empty()) {
        const auto rest = std::string_view(buffer_).substr(lineStart_);
        line = rest.substr(0, rest.find('\n', searched_));
        requireWithinLimit(line, AdapterProcessFailure::messageTooLarge);
        if (line.size() == rest.size()) {
            searched_ = rest.size();
            return std::nullopt;
        }
        lineStart_ += line.size() + 1;
        searched_ = 0;
    }
    auto message = tryDecodeJson<AdapterRPCMessage>(line, ClientValueCodec::options);
    if (!message)
        throw AdapterProcessError(AdapterProcessFailure::malformedMessage);
    return message;
}

} // namespace velk
