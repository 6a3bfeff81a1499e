#include "VELK_Zarn_Host/clients/codex/desktop/session_log.hpp"

#include "VELK_Zarn_Host/clients/codex/non_blank.hpp"
#include "base/json.hpp"

#include <algorithm>
#include <array>
#include <cmath>

namespace velk {
namespace {

using Kind = CodexObservedPhase::Kind;

constexpr std::string_view turnStarted = "task_started";
constexpr std::string_view turnCompleted = "task_complete";
constexpr std::string_view turnAborted = "turn_aborted";
constexpr std::string_view escalation = "require_escalated";
constexpr std::string_view questionTool = "request_user_input";

/// The payload of a line of the given type; null for any other line.
const Json& payloadOf(const Json& line, std::string_view type) {
    static const Json nothing;
    return line["type"].stringView() == type ? line["payload"] : nothing;
}

std::optional<Kind> phaseAfterEvent(const Json& event) {
    const auto type = event["type"].stringView();
    if (type == turnStarted)
        return Kind::active;
    if (type == turnCompleted)
        return event["error"].isNull() ? Kind::completed : Kind::failed;
    if (type == turnAborted)
        return Kind::idle;
    return std::nullopt;
}

std::optional<Kind> phaseAfterCall(const Json& item) {
    if (item["type"].stringView() != "function_call")
        return std::nullopt;
    if (item["name"].stringView() == questionTool)
        return Kind::waitingForInput;
    if (text::contains(item["arguments"].stringView().value_or(""), escalation))
        return Kind::waitingForApproval;
    return std::nullopt;
}

std::string textOfItem(const Json& item) {
    std::vector<std::string_view> pieces;
    for (const Json& piece : item["content"].elements()) {
        if (const auto content = piece["text"].stringView())
            pieces.push_back(*content);
    }
    return text::join(pieces, "\n");
}

/// The runtime states its dates in whole seconds, and the line's own time has milliseconds: within a second
/// of the stated date, the finer one counts.
std::optional<Date> dateOf(const Json& secondsSince1970, std::optional<Date> finer) {
    const auto seconds = secondsSince1970.number();
    if (!seconds)
        return finer;
    const bool isRefined = finer && std::abs(finer->secondsSince1970 - *seconds) < 1;
    return isRefined ? finer : Date{*seconds};
}

} // namespace

/// Nearly all of a log is tool output, which is not worth parsing.
bool CodexSessionPhaseReader::mayMatter(std::string_view line) const {
    const auto isInLine = [line](std::string_view word) { return text::contains(line, word); };
    return std::ranges::any_of(std::array{turnStarted, turnCompleted, turnAborted, escalation, questionTool},
                               isInLine) ||
           std::ranges::any_of(waits_, isInLine, &CodexObservedPhase::callID);
}

bool CodexSessionPhaseReader::consume(std::string_view line) {
    if (!mayMatter(line))
        return false;
    const Json json = Json::tryParse(line).value_or(Json());
    const Json& event = payloadOf(json, "event_msg");
    const Json& item = payloadOf(json, "response_item");
    const auto callID = item["call_id"].string();
    const CodexObservedPhase before = phase_;

    if (const auto kind = phaseAfterEvent(event)) {
        waits_.clear();
        phase_ = {*kind, *kind == Kind::idle ? std::nullopt : event["turn_id"].string()};
    } else if (const auto wait = phaseAfterCall(item); wait && callID) {
        phase_ = waits_.emplace_back(CodexObservedPhase{*wait, phase_.turnID, *callID});
    } else if (item["type"].stringView() == "function_call_output" &&
               std::erase_if(waits_, [&](const auto& waiting) { return waiting.callID == callID; }) > 0) {
        phase_ = waits_.empty() ? CodexObservedPhase{Kind::active, phase_.turnID} : waits_.back();
    }
    return phase_ != before;
}

void CodexSessionTurnReader::consume(std::string_view line) {
    if (!text::contains(line, "event_msg") && !text::contains(line, "\"cwd\""))
        return;
    const Json json = Json::tryParse(line).value_or(Json());
    for (const std::string_view type : {"session_meta", "turn_context"}) {
        if (auto folder = nonBlank(payloadOf(json, type)["cwd"].string()))
            workingDirectory_ = std::move(folder);
    }

    const Json& event = payloadOf(json, "event_msg");
    const Json& item = event["item"];
    const auto type = event["type"].stringView() == "item_completed" ? item["type"].stringView()
                                                                     : event["type"].stringView();
    const auto written = Date::parseISO8601(json["timestamp"].stringView().value_or(""));

    if (type == turnStarted) {
        // Some versions log the user's message just before the turn that it starts.
        if (turn_ && (turn_->startedAt || turn_->completedAt || turn_->text))
            turn_.reset();
        currentTurn().startedAt = dateOf(event["started_at"], written);
        isTurnRunning_ = true;
    } else if (type == turnCompleted || type == turnAborted) {
        addAnswer(event["last_agent_message"].string());
        currentTurn().startedAt = dateOf(event["started_at"], currentTurn().startedAt);
        currentTurn().completedAt = dateOf(event["completed_at"], written);
        isTurnRunning_ = false;
    } else if (type == "user_message" || type == "UserMessage") {
        addUserMessage(event["message"].string().value_or(textOfItem(item)));
    } else if (type == "agent_message" || type == "AgentMessage") {
        addAnswer(event["message"].string().value_or(textOfItem(item)));
    } else if (type == "image_generation_end" || type == "ImageGeneration") {
        const auto path = (item.isNull() ? event : item)["saved_path"].string();
        auto& paths = currentTurn().generatedImagePaths;
        if (path && std::ranges::count(paths, *path) == 0)
            paths.push_back(*path);
    }
}

std::optional<CodexAssistantTurnSnapshot> CodexSessionTurnReader::latestTurn() const {
    auto turn = turn_;
    if (turn)
        turn->workingDirectory = workingDirectory_;
    return turn;
}

CodexAssistantTurnSnapshot& CodexSessionTurnReader::currentTurn() {
    return turn_ ? *turn_ : turn_.emplace();
}

void CodexSessionTurnReader::addUserMessage(std::optional<std::string> message) {
    if (!isTurnRunning_)
        turn_.reset();
    if (auto content = nonBlank(std::move(message)))
        currentTurn().userMessage = std::move(content);
}

void CodexSessionTurnReader::addAnswer(std::optional<std::string> answer) {
    if (auto content = nonBlank(std::move(answer)))
        currentTurn().text = std::move(content);
}

} // namespace velk
