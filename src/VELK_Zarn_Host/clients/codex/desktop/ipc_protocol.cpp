#include "VELK_Zarn_Host/clients/codex/desktop/ipc_protocol.hpp"

#include <span>

namespace velk {
namespace {

constexpr std::size_t lengthSize = 4;
constexpr std::int64_t protocolVersion = 1;

std::size_t readLength(std::string_view bytes) {
    std::size_t length = 0;
    for (std::size_t index = lengthSize; index-- > 0;)
        length = length << 8 | static_cast<unsigned char>(bytes[index]);
    return length;
}

ChatGPTIPCError responseError(const Json& error) {
    const auto code = error["code"].stringView();
    if (code == "owner-unavailable")
        return ChatGPTIPCError(ChatGPTIPCFailure::ownerUnavailable);
    if (code == "unsupported")
        return ChatGPTIPCError(ChatGPTIPCFailure::incompatibleResponse);
    if (const auto message = error["message"].string())
        return {ChatGPTIPCFailure::requestFailed, *message};
    return ChatGPTIPCError(ChatGPTIPCFailure::requestFailed);
}

/// Marks a message whose conversation could not be read.
constexpr std::string_view unreadableKey = "velk.unreadable";

std::size_t depthOf(const Json& value) {
    std::size_t deepest = 0;
    for (const Json& element : value.elements())
        deepest = std::max(deepest, depthOf(element));
    for (const auto& [key, member] : value.members())
        deepest = std::max(deepest, depthOf(member));
    return deepest + 1;
}

Json& existingChild(Json& parent, const Json& step) {
    if (const auto key = step.string(); key && parent.find(*key))
        return parent.object()->at(*key);
    if (const auto index = step.unsignedInteger(); index && *index < parent.elements().size())
        return (*parent.array())[*index];
    throw ChatGPTConversationPatchError(ChatGPTConversationPatchFailure::invalidPath);
}

void addChild(Json& parent, const Json& step, const Json& value) {
    const auto index = step.unsignedInteger();
    if (const auto key = step.string(); key && parent.object())
        parent.object()->insert_or_assign(*key, value);
    else if (index && parent.array() && *index <= parent.elements().size())
        parent.array()->insert(parent.array()->begin() + static_cast<std::ptrdiff_t>(*index), value);
    else
        throw ChatGPTConversationPatchError(ChatGPTConversationPatchFailure::invalidPath);
}

void removeChild(Json& parent, const Json& step) {
    existingChild(parent, step);
    if (Json::Array* array = parent.array())
        array->erase(array->begin() + *step.integer());
    else
        parent.object()->erase(*step.string());
}

/// A conversation that the reader cannot build, past its bound of values say, fails alone: the message is
/// read without it and marked, and following again would bring the same.
std::optional<Json> withoutConversation(std::string_view text) {
    for (const std::string_view member : {"state", "patches"}) {
        try {
            Json message = Json::parse(text, std::array{member});
            if (Json::Object* envelope = message.object();
                envelope && !envelope->contains(std::string(member))) {
                envelope->insert_or_assign(std::string(unreadableKey), true);
                return message;
            }
        } catch (const JsonError&) {
        }
    }
    return std::nullopt;
}

} // namespace

std::vector<Json> ChatGPTIPCFrameDecoder::append(std::string_view bytes) {
    buffer_ += bytes;
    std::vector<Json> messages;
    std::string_view rest = buffer_;
    while (rest.size() >= lengthSize) {
        const std::size_t length = readLength(rest);
        if (length > maximumFrameSize)
            throw ChatGPTIPCError(ChatGPTIPCFailure::invalidFrame);
        if (rest.size() - lengthSize < length)
            break;
        auto message = Json::tryParse(rest.substr(lengthSize, length));
        if (!message)
            message = withoutConversation(rest.substr(lengthSize, length));
        if (!message)
            throw ChatGPTIPCError(ChatGPTIPCFailure::invalidFrame);
        messages.push_back(std::move(*message));
        rest.remove_prefix(lengthSize + length);
    }
    buffer_.erase(0, buffer_.size() - rest.size());
    return messages;
}

std::string_view errorDescription(ChatGPTConversationPatchFailure failure) {
    return failure == ChatGPTConversationPatchFailure::invalidPatch ? "The conversation patch is invalid"
                                                                    : "The conversation has no such path";
}

namespace chatgpt_ipc {

Request initialize() {
    return {"initialize", Json::Object{{"client", "velk_zarn_host"}, {"version", protocolVersion}}};
}

bool isCompatible(const Json& initializeResult) {
    return initializeResult["version"].integer() == protocolVersion;
}

Request follow(const std::string& threadID) {
    return {"thread-follower-follow", Json::Object{{"conversationId", threadID}}};
}

Request unfollow(const std::string& threadID) {
    return {"thread-follower-unfollow", Json::Object{{"conversationId", threadID}}};
}

std::string frame(const Json& message) {
    const std::string body = message.dump();
    std::string length;
    for (std::size_t index = 0; index < lengthSize; ++index)
        length += static_cast<char>(body.size() >> (8 * index));
    return length + body;
}

std::string frame(std::int64_t requestID, const Request& request) {
    return frame(Json::Object{
        {"type", "request"}, {"id", requestID}, {"method", request.method}, {"params", request.params}});
}

Message interpret(Json message) {
    const auto type = message["type"].stringView();
    if (const auto id = message["id"].integer(); id && type == "response") {
        const Json& error = message["error"];
        return Response{*id, message["result"],
                        error.isNull() ? std::nullopt : std::optional(responseError(error))};
    }

    const auto threadID = message["conversationId"].string();
    const auto revision = message["revision"].integer();
    if (!threadID || !revision)
        return Unknown{};
    // No state: the mirror is dropped, and the conversation is not followed again.
    if (message.find(unreadableKey))
        return Snapshot{*threadID, *revision, nullptr};
    if (type == "snapshot")
        return Snapshot{*threadID, *revision, std::move((*message.object())["state"])};
    if (const auto base = message["baseRevision"].integer(); base && type == "patches")
        return Patches{*threadID, *base, *revision, message["patches"].elements()};
    return Unknown{};
}

void applyPatch(Json& state, const Json& patch, std::size_t& work) {
    const auto operation = patch["op"].stringView();
    const Json::Array& path = patch["path"].elements();
    const Json* value = patch.find("value");
    const bool setsValue = value && (operation == "add" || operation == "replace");
    // Patches could otherwise nest the document deeper than the stack can destroy.
    const bool isTooDeep = value && path.size() + depthOf(*value) > JsonLimits::maximumDepth;
    if (path.empty() || isTooDeep || !(setsValue || operation == "remove"))
        throw ChatGPTConversationPatchError(ChatGPTConversationPatchFailure::invalidPatch);

    Json* parent = &state;
    for (const Json& step : std::span(path).first(path.size() - 1))
        parent = &existingChild(*parent, step);

    // An element added or removed moves those after it.
    std::size_t cost = path.size();
    if (const auto index = path.back().unsignedInteger(); index && parent->array())
        cost += parent->elements().size() - std::min<std::size_t>(*index, parent->elements().size());
    if (cost > work)
        throw ChatGPTConversationPatchError(ChatGPTConversationPatchFailure::invalidPatch);
    work -= cost;

    if (operation == "add")
        addChild(*parent, path.back(), *value);
    else if (operation == "replace")
        existingChild(*parent, path.back()) = *value;
    else
        removeChild(*parent, path.back());
}

} // namespace chatgpt_ipc
} // namespace velk
