#include "support/claude/claude_model_stand_in.hpp"

#include "base/json.hpp"
#include "base/text.hpp"

#include <fmt/core.h>

#include <functional>

namespace velk::test {
namespace {

using Blocks = Json::Array;

/// The blocks of the latest user message, whose content may also be one text.
Blocks latestUserBlocks(const Json& request) {
    Blocks blocks;
    for (const Json& message : request["messages"].elements()) {
        if (message["role"].stringView() != "user")
            continue;
        const Json& content = message["content"];
        blocks =
            content.array() ? *content.array() : Blocks{Json::Object{{"type", "text"}, {"text", content}}};
    }
    return blocks;
}

/// How many results the conversation holds for the tools of the answer.
int runsOf(const Json& request, std::string_view ownID) {
    int count = 0;
    for (const Json& message : request["messages"].elements()) {
        for (const Json& block : message["content"].elements())
            count += block["type"].stringView() == "tool_result" &&
                     block["tool_use_id"].stringView().value_or("").starts_with(ownID);
    }
    return count;
}

Json textBlock(std::string_view text) {
    return Json::Object{{"type", "text"}, {"text", text}};
}

bool hasBlock(const Blocks& blocks, std::string_view type, std::string_view key,
              const std::function<bool(std::string_view)>& accept) {
    return std::ranges::any_of(blocks, [&](const Json& block) {
        return block["type"].stringView() == type && accept(block[key].stringView().value_or(""));
    });
}

std::string event(std::string_view name, const Json& data) {
    return fmt::format("event: {}\ndata: {}\n\n", name, data.dump());
}

/// What the service sends for a message with these blocks, as server-sent events.
std::string stream(const Json& message, const Blocks& blocks) {
    Json start = message;
    (*start.object())["content"] = Blocks{};
    (*start.object())["stop_reason"] = nullptr;
    std::string events = event("message_start", Json::Object{{"type", "message_start"}, {"message", start}});
    for (std::int64_t index = 0; const Json& block : blocks) {
        const bool isText = block["type"].stringView() == "text";
        Json opening = block;
        (*opening.object())[isText ? "text" : "input"] = isText ? Json("") : Json(Json::Object{});
        const Json delta =
            isText ? Json::Object{{"type", "text_delta"}, {"text", block["text"]}}
                   : Json::Object{{"type", "input_json_delta"}, {"partial_json", block["input"].dump()}};
        events += event(
            "content_block_start",
            Json::Object{{"type", "content_block_start"}, {"index", index}, {"content_block", opening}});
        events += event("content_block_delta",
                        Json::Object{{"type", "content_block_delta"}, {"index", index}, {"delta", delta}});
        events += event("content_block_stop", Json::Object{{"type", "content_block_stop"}, {"index", index}});
        ++index;
    }
    events +=
        event("message_delta", Json::Object{{"type", "message_delta"},
                                            {"delta", Json::Object{{"stop_reason", message["stop_reason"]},
                                                                   {"stop_sequence", nullptr}}},
                                            {"usage", Json::Object{{"output_tokens", 5}}}});
    return events + event("message_stop", Json::Object{{"type", "message_stop"}});
}

} // namespace

Blocks ClaudeModelStandIn::reply(const Json& request) {
    const Blocks latest = latestUserBlocks(request);
    const bool isToolResult = hasBlock(latest, "tool_result", "tool_use_id", [](auto) { return true; });
    for (std::size_t index = 0; index < answers_.size(); ++index) {
        const auto& [prompt, answer] = answers_[index];
        const std::string ownID = fmt::format("toolu_{}_", index);
        const bool hasRun = hasBlock(latest, "tool_result", "tool_use_id",
                                     [&](std::string_view id) { return id.starts_with(ownID); });
        const bool isAsked = !isToolResult && hasBlock(latest, "text", "text",
                                                       [&](std::string_view text) { return text == prompt; });
        if (hasRun && runsOf(request, ownID) >= answer.runs)
            return {textBlock(answer.afterCommand)};
        if (!hasRun && !isAsked)
            continue;
        Blocks blocks = hasRun ? Blocks() : Blocks{textBlock(answer.text)};
        if (answer.command)
            blocks.push_back(Json::Object{
                {"type", "tool_use"},
                {"id", fmt::format("{}{}", ownID, responseCount_)},
                {"name", "Bash"},
                {"input", Json::Object{{"command", *answer.command}, {"description", "Run the command"}}}});
        return blocks;
    }
    return {textBlock("OK.")};
}

ClaudeModelStandIn::ClaudeModelStandIn()
    : server_([this](const auto& request) { return respond(request); }) {}

void ClaudeModelStandIn::answer(std::string prompt, Answer answer) {
    answers_.emplace_back(std::move(prompt), std::move(answer));
}

LoopbackHTTPServer::Response ClaudeModelStandIn::respond(const LoopbackHTTPServer::Request& request) {
    if (request.method != "POST" || !request.target.starts_with("/v1/messages"))
        return {.status = 404};
    if (text::contains(request.target, "count_tokens"))
        return {.headers = {{"content-type", "application/json"}}, .body = R"({"input_tokens":1})"};

    const Json body = Json::parse(request.body);
    const Blocks blocks = reply(body);
    const bool usesTool = blocks.back()["type"].stringView() == "tool_use";
    // Claude Code joins the blocks of messages that share an identifier, so every one is new. A tool's also
    // names the answer that it belongs to.
    const Json message = Json::Object{{"id", fmt::format("msg_{}", responseCount_++)},
                                      {"type", "message"},
                                      {"role", "assistant"},
                                      {"model", body["model"]},
                                      {"content", blocks},
                                      {"stop_reason", usesTool ? "tool_use" : "end_turn"},
                                      {"stop_sequence", nullptr},
                                      {"usage", Json::Object{{"input_tokens", 5}, {"output_tokens", 5}}}};
    if (body["stream"] == Json(true))
        return {.headers = {{"content-type", "text/event-stream"}}, .body = stream(message, blocks)};
    return {.headers = {{"content-type", "application/json"}}, .body = message.dump()};
}

} // namespace velk::test
