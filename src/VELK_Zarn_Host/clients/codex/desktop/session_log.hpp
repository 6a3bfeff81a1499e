#pragma once

// What the lines of a Codex session log say. A line that is not understood says nothing.

#include "base/time.hpp"

#include <vector>

namespace velk {

struct CodexObservedPhase {
    enum class Kind { idle, active, waitingForInput, waitingForApproval, completed, failed };

    Kind kind = Kind::idle;
    std::optional<std::string> turnID;
    /// The call that a waiting task waits for.
    std::string callID;

    bool operator==(const CodexObservedPhase&) const = default;
};

class CodexSessionPhaseReader {
public:
    /// True if the line changed the phase.
    bool consume(std::string_view line);
    const CodexObservedPhase& phase() const { return phase_; }

private:
    bool mayMatter(std::string_view line) const;

    CodexObservedPhase phase_;
    /// Calls run in parallel, so several can wait for the user. Oldest first.
    std::vector<CodexObservedPhase> waits_;
};

struct CodexAssistantTurnSnapshot {
    std::optional<std::string> text;
    std::optional<std::string> userMessage;
    std::vector<std::string> generatedImagePaths;
    std::optional<Date> startedAt;
    std::optional<Date> completedAt;
    std::optional<std::string> workingDirectory;
};

class CodexSessionTurnReader {
public:
    void consume(std::string_view line);
    std::optional<CodexAssistantTurnSnapshot> latestTurn() const;

private:
    CodexAssistantTurnSnapshot& currentTurn();
    void addUserMessage(std::optional<std::string> message);
    void addAnswer(std::optional<std::string> answer);

    std::optional<CodexAssistantTurnSnapshot> turn_;
    bool isTurnRunning_ = false;
    std::optional<std::string> workingDirectory_;
};

} // namespace velk
