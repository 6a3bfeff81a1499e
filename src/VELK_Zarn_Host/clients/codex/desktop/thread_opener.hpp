#pragma once

#include "platform/workspace.hpp"

namespace velk {

/// Opens tasks through the application's URL scheme. Success means only that the link was handed over. Throws
/// `CodexActionError`.
class ChatGPTThreadOpener {
public:
    explicit ChatGPTThreadOpener(Workspace& workspace) : workspace_(workspace) {}

    Task<> openThread(std::string threadID) const;
    Task<> openNewTask() const;

private:
    Task<bool> open(std::string segment) const;

    Workspace& workspace_;
};

} // namespace velk
