#include "VELK_Zarn_Host/clients/claude/window/claude_window.hpp"

namespace velk::claude {

void ClaudeWindow::attach(std::optional<ProcessID> process, std::optional<Element> application) {
    if (std::exchange(process_, process) != process) {
        context_.reset();
        sidebar_.reset();
    }
    application_ = std::move(application);
}

WindowContext* ClaudeWindow::currentWindowContext() {
    if (!application_)
        return nullptr;
    application_->enableManualAccessibility();
    const auto window = frontWindow(*application_);

    if (context_ && window) {
        if (context_->window() != *window)
            sidebar_.reset();
        else if (isEditableTextElement(context_->composer()))
            return &*context_;
    }
    context_.reset();
    const auto composer = window ? findComposer(*application_, *window, reports_) : std::nullopt;
    return composer ? &context_.emplace(*application_, *window, *composer) : nullptr;
}

std::optional<ClaudeVisibleComposerInspection> ClaudeWindow::inspectVisibleComposer() {
    WindowContext* context = currentWindowContext();
    return context ? std::optional(context->inspect()) : std::nullopt;
}

std::optional<SidebarOrder> ClaudeWindow::sidebarTaskTitles(const SidebarReader::Request& request) {
    return application_ ? sidebar_.taskTitles(*application_, request, reports_) : std::nullopt;
}

} // namespace velk::claude
