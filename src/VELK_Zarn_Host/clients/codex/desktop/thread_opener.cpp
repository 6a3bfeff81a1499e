#include "VELK_Zarn_Host/clients/codex/desktop/thread_opener.hpp"

#include "VELK_Zarn_Host/clients/codex/action_error.hpp"
#include "base/text.hpp"

namespace velk {
namespace {

constexpr std::string_view newTaskSegment = "new";

} // namespace

Task<> ChatGPTThreadOpener::openThread(std::string threadID) const {
    // The id may come from a controller, and must not lead to any other page of the application, such as
    // the new task's.
    const auto segment = text::pathSegment(threadID);
    if (!segment || segment == newTaskSegment || !co_await open(*segment))
        throw CodexActionError(CodexActionFailure::threadUnavailable);
}

Task<> ChatGPTThreadOpener::openNewTask() const {
    if (!co_await open(std::string(newTaskSegment)))
        throw CodexActionError(CodexActionFailure::chatGPTMissing);
}

Task<bool> ChatGPTThreadOpener::open(std::string segment) const {
    const bool opened = co_await workspace_.openURL("codex://threads/" + segment);
    this_task::throwIfCancelled();
    co_return opened;
}

} // namespace velk
