#include "VELK_Zarn_Host/clients/claude/bridge/voice_chat.hpp"

#include "VELK_Zarn_Host/clients/claude/bridge/shortcuts.hpp"
#include "VELK_Zarn_Host/clients/claude/window/page_url.hpp"
#include "VELK_Zarn_Host/clients/claude/window/search_report.hpp"

#include <fmt/core.h>

namespace velk::claude {
namespace {

using enum ControlFailure;

constexpr Duration chatPageLimit = 2s;
constexpr Duration chatSelectionLimit = 500ms;
constexpr int startAttempts = 5;
constexpr Duration attemptTime = 100ms;
constexpr Duration lastAttemptTime = attemptTime + 1s;
constexpr int pageAncestorLimit = 32;

AccessibilitySemanticFinder usableControls(std::string role, const std::vector<std::string>& titles,
                                           AccessibilitySearchCardinality cardinality) {
    using accessibility_constraint::BoolNot;
    return {.selector = {.roles = {std::move(role)},
                         .label = labelled(AccessibilityStringMatch::oneOf(titles)),
                         .constraints = {BoolNot{"AXEnabled", false}, BoolNot{"AXHidden", true}}},
            .limits = {18, 512},
            .cardinality = cardinality,
            .childrenPolicy = AccessibilityChildrenPolicy::visiblePreferred};
}

std::optional<Element> newChatPage(const ClaudeWindow& claude) {
    const auto& application = claude.application();
    if (!application)
        return std::nullopt;
    application->enableManualAccessibility();
    const auto window = frontWindow(*application);
    const auto isPage = [](const Element& element) {
        return isNewChatURL(urlAttribute(element).value_or(""));
    };
    return window ? nearestAncestor(focusedElement(*application), pageAncestorLimit, isPage, window)
                  : std::nullopt;
}

bool voiceControlsVisible(const ClaudeWindow& claude) {
    const auto controls =
        usableControls("AXButton", {"turn off microphone", "stop"}, AccessibilitySearchCardinality::first());
    return claude.application() && !controls.find(frontWindow(*claude.application())).matches.empty();
}

Task<bool> isSelected(Element radioButton) {
    return offMain([radioButton] { return boolAttribute(radioButton, "AXValue") == true; });
}

} // namespace

/// Looks for one control of the new-chat page as often as it is asked to, and reports all of that as one
/// search.
class VoiceChat::NewChatSearch {
public:
    NewChatSearch(ClaudeApplication& claude, std::string role, std::string title)
        : claude_(claude),
          finder_(usableControls(std::move(role), {std::move(title)},
                                 AccessibilitySearchCardinality::exactlyOne())) {}

    Task<std::optional<Element>> find() {
        auto search = co_await claude_.withWindow([finder = finder_](ClaudeWindow& window) {
            const auto page = newChatPage(window);
            return page ? std::optional(finder.find(page)) : std::nullopt;
        });
        if (!search)
            co_return std::nullopt;
        if (total_)
            addCost(search->metrics, total_->metrics);
        total_ = std::move(search);
        co_return total_->matches.size() == 1 ? total_->firstMatch() : std::nullopt;
    }

    void report(std::string_view selectorID, bool found) const {
        if (total_)
            claude_.recordAccessibilitySearch(searchEvent(selectorID, found, *total_));
    }

private:
    ClaudeApplication& claude_;
    AccessibilitySemanticFinder finder_;
    std::optional<AccessibilitySemanticSearchResult> total_;
};

Task<> VoiceChat::toggleVoiceChat() {
    require(claude_.desktop().accessibility.isTrusted(), accessibilityDenied);
    if (std::exchange(nextVoiceActionIsStop_, false)) {
        require(claude_.post(shortcut::escape), voiceChatUnavailable);
        co_return;
    }
    co_await startVoiceChat();
    // Not before it has started: with no conversation to end, Escape would decline a request.
    nextVoiceActionIsStop_ = true;
}

Task<> VoiceChat::startVoiceChat() {
    co_await claude_.openLink(fmt::format("claude://{}/new", webDomain));
    require(co_await selectChatMode(), voiceChatUnavailable);

    NewChatSearch search(claude_, "AXButton", "Use voice mode");
    const bool hasStarted = co_await pressUseVoiceMode(search);
    search.report("voice.start", hasStarted);
    require(hasStarted, voiceChatUnavailable);
}

Task<bool> VoiceChat::selectChatMode() {
    NewChatSearch appearance(claude_, "AXRadioButton", "Chat");
    NewChatSearch selection = appearance;

    const auto chat = co_await pollFor(chatPageLimit, [&] { return appearance.find(); });
    appearance.report("voice.chat", chat.has_value());
    if (!chat)
        co_return false;
    if (co_await isSelected(*chat))
        co_return true;
    if (!co_await offMain([chat] { return pressElement(*chat); }))
        co_return false;

    const bool hasSelected = co_await pollFor(chatSelectionLimit, [&]() -> Task<bool> {
        const auto current = co_await selection.find();
        co_return current&& co_await isSelected(*current);
    });
    selection.report("voice.chatSelected", hasSelected);
    co_return hasSelected;
}

Task<bool> VoiceChat::pressUseVoiceMode(NewChatSearch& search) {
    const auto isTalking = [this] { return claude_.withWindow(voiceControlsVisible); };
    for (int attempt = 1; attempt <= startAttempts; ++attempt) {
        const bool isLast = attempt == startAttempts;
        if (co_await isTalking())
            co_return true;
        const auto button = co_await search.find();
        if (!button) {
            if (!isLast)
                co_await sleepFor(attemptTime);
            continue;
        }

        const auto press = [button](ClaudeWindow& window) {
            if (window.application())
                focusElement(*button, *window.application());
            return pressElement(*button);
        };
        if (!co_await claude_.withWindow(press))
            co_return false;
        if (co_await pollFor(isLast ? lastAttemptTime : attemptTime, isTalking))
            co_return true;
    }
    co_return false;
}

} // namespace velk::claude
