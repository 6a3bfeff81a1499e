#pragma once

#include "base/signal.hpp"
#include "domain/agent/codex_state.hpp"

namespace velk {

/// The snapshot that controllers see, and the one way to change it.
class CodexStateStore : Pinned {
public:
    explicit CodexStateStore(CodexStateSnapshot initial) : snapshot_(std::move(initial)) {}

    const CodexStateSnapshot& operator*() const { return snapshot_; }
    const CodexStateSnapshot* operator->() const { return &snapshot_; }
    const Signal<CodexStateSnapshot>& onSnapshot() const { return onSnapshot_; }

    /// A copy of the task on a key, which stays good across suspensions.
    std::optional<CodexThreadDescriptor> slot(const std::optional<std::string>& threadID) const;

    /// Edits a copy and publishes it with the next sequence number, unless only update times differ: those
    /// change with every line that a running task writes.
    template <std::invocable<CodexStateSnapshot&> Edit>
    void update(Edit edit) {
        CodexStateSnapshot next = snapshot_;
        edit(next);
        publishIfChanged(std::move(next));
    }

private:
    void publishIfChanged(CodexStateSnapshot next);

    CodexStateSnapshot snapshot_;
    Signal<CodexStateSnapshot> onSnapshot_;
};

std::vector<std::string> threadIDsOf(const std::vector<CodexThreadDescriptor>& tasks);

} // namespace velk
