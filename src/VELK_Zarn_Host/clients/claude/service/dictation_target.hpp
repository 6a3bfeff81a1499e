#pragma once

#include "VELK_Zarn_Host/clients/claude/bridge/accessibility_bridge.hpp"
#include "VELK_Zarn_Host/clients/claude/service/snapshot_publisher.hpp"
#include "VELK_Zarn_Host/core/dictation_target.hpp"

namespace velk::claude {

/// The composer that Claude showed when dictation began.
class ClaudeDictationTarget final : public FrozenDictationTarget {
public:
    /// The paste and the Return wait their turn among the `actions`.
    ClaudeDictationTarget(ClaudeDesktopAccessibilityBridge& bridge, SnapshotPublisher& state,
                          SerialLane& actions);

    /// Where the text goes, in the user's words: the task's title, or "New Claude task".
    const std::string& title() const { return title_; }
    std::uint64_t mappingRevision() const { return mappingRevision_; }

    Task<> prepare(std::string transcript, UUID requestID) override;
    /// What `prepare` does, with what it left in the composer.
    Task<ClaudeTranscriptPreparation> prepareTranscript(std::string transcript);
    Task<> deliver(std::string transcript, UUID requestID) override;
    bool isSubmittedBy(const std::optional<std::string>& targetID) const override;

private:
    bool isSessionSelected() const;
    Task<> requireSessionSelected();
    Task<ClaudeTranscriptPreparation> place(std::string transcript);
    Task<> send();

    ClaudeDesktopAccessibilityBridge& bridge_;
    SnapshotPublisher& state_;
    SerialLane& actions_;
    /// Absent for the composer of a new task.
    std::optional<std::string> sessionID_;
    std::string title_;
    std::uint64_t mappingRevision_ = 0;
};

/// Brings Claude to the front and freezes the composer that it shows.
Task<std::unique_ptr<FrozenDictationTarget>> captureDictationTarget(ClaudeDesktopAccessibilityBridge& bridge,
                                                                    SnapshotPublisher& state,
                                                                    SerialLane& actions);

} // namespace velk::claude
