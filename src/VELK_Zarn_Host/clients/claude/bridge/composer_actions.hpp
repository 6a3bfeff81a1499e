#pragma once

#include "VELK_Zarn_Host/clients/claude/bridge/claude_application.hpp"
#include "domain/agent/claude_action.hpp"

namespace velk::claude {

/// What a placed transcript left in the composer.
struct ClaudeTranscriptPreparation {
    std::string expectedComposerText;
    /// A paste that was posted counts as verified: the composer is not read back.
    bool isVerified = false;
    bool operator==(const ClaudeTranscriptPreparation&) const = default;
};

/// Types into the composer and answers for the user.
class ComposerActions {
public:
    explicit ComposerActions(ClaudeApplication& claude) : claude_(claude) {}

    /// Pastes where Claude's keyboard focus is: provided that Claude is in front, or after bringing it there.
    /// With an expected composer, only while the window shows it right before the key.
    Task<ClaudeTranscriptPreparation> placeTranscript(std::string transcript, bool bringToFront,
                                                      std::optional<ClaudeComposerTarget> expected = {});
    /// Only while Claude is in front and shows no open menu.
    Task<> sendReturn();

    /// With a target, sends only if that composer is on show and holds a text, which it returns.
    Task<std::string> submitVisibleComposer(std::optional<ClaudeComposerTarget> expected);
    /// Nothing tells whether a request is on show. A menu that is open is closed first.
    Task<> respondToApproval(ClaudeApprovalDecision decision);

private:
    Task<bool> showsOtherThan(ClaudeComposerTarget expected);

    ClaudeApplication& claude_;
};

} // namespace velk::claude
