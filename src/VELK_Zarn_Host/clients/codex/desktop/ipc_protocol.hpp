#pragma once

// The envelope of the desktop application's IPC socket. Nothing else knows its form; docs/codex.md describes
// it.

#include "VELK_Zarn_Host/clients/codex/desktop/ipc_error.hpp"
#include "base/json.hpp"

namespace velk {

/// Splits the stream into frames: a 4-byte little-endian length, then that much JSON.
class ChatGPTIPCFrameDecoder {
public:
    static constexpr std::size_t maximumFrameSize = std::size_t{64} << 20;

    /// The messages that `bytes` completes. Throws `invalidFrame`.
    std::vector<Json> append(std::string_view bytes);

private:
    std::string buffer_;
};

enum class ChatGPTConversationPatchFailure { invalidPatch, invalidPath };
std::string_view errorDescription(ChatGPTConversationPatchFailure failure);
using ChatGPTConversationPatchError = CodedError<ChatGPTConversationPatchFailure>;
inline bool operator==(const ChatGPTConversationPatchError& left,
                       const ChatGPTConversationPatchError& right) {
    return left.code() == right.code();
}

namespace chatgpt_ipc {

struct Request {
    std::string method;
    Json params;
};

struct Response {
    std::int64_t requestID = 0;
    Json result;
    std::optional<ChatGPTIPCError> error;
};

/// A whole conversation; null when no window has it loaded any more.
struct Snapshot {
    std::string threadID;
    std::int64_t revision = 0;
    Json state;
};

struct Patches {
    std::string threadID;
    std::int64_t baseRevision = 0;
    std::int64_t revision = 0;
    Json::Array patches;
};

struct Unknown {};
using Message = std::variant<Unknown, Response, Snapshot, Patches>;

Request initialize();
bool isCompatible(const Json& initializeResult);
/// If the conversation is loaded, its snapshot arrives before the response.
Request follow(const std::string& threadID);
Request unfollow(const std::string& threadID);

std::string frame(const Json& message);
std::string frame(std::int64_t requestID, const Request& request);
Message interpret(Json message);

/// What one message of patches may cost, in steps and in array elements moved: a patch at the front of a
/// long array moves all that follow, and a message of such patches would hold the loop for seconds.
inline constexpr std::size_t patchWorkPerMessage = std::size_t{1} << 18;

/// Takes what the patch costs from `work`. Throws `ChatGPTConversationPatchError`, also when `work` does not
/// cover it.
void applyPatch(Json& state, const Json& patch, std::size_t& work);

} // namespace chatgpt_ipc
} // namespace velk
