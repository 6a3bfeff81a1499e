#include "VELK_Zarn_Host/clients/claude/window/window_context.hpp"

#include "VELK_Zarn_Host/clients/claude/window/menu_options.hpp"
#include "VELK_Zarn_Host/clients/claude/window/page_url.hpp"
#include "VELK_Zarn_Host/clients/claude/window/search_report.hpp"
#include "base/regex.hpp"
#include "base/text.hpp"

namespace velk::claude {
namespace {

constexpr int ancestorLimit = 20;

/// The window's child that holds the element, or the highest ancestor within reach.
Element mainPaneAncestor(Element element, const Element& window) {
    for (int step = 0; step < ancestorLimit; ++step) {
        const auto parent = parentOf(element);
        if (!parent || *parent == window)
            break;
        element = *parent;
    }
    return element;
}

AccessibilitySemanticSearchResult searchForComposers(const Element& window) {
    std::optional<Rect> lowerHalf;
    if (const auto frame = frameOf(window))
        lowerHalf = Rect{frame->x, frame->midY(), frame->width, frame->height / 2};

    const AccessibilitySemanticFinder textInputs{
        .selector = {.roles = {"AXTextArea", "AXTextField"}},
        .limits = {32, 512},
        .cardinality = AccessibilitySearchCardinality::upTo(2),
        .prefetchAttributes = {"AXPosition", "AXSize"},
        .prefetchMinimumDepth = 1,
        .shouldDescend =
            [&](auto& node, std::int64_t depth) {
                return depth == 0 || !lowerHalf || !node.frame() || node.frame()->intersects(*lowerHalf);
            },
        .accept = [](auto& node) { return node.isSettable("AXValue") || node.isSettable("AXSelectedText"); }};
    return textInputs.find(window);
}

} // namespace

std::optional<Element> findComposer(const Element& application, const Element& window,
                                    std::vector<ObservabilityEvent>& reports) {
    if (auto composer = nearestAncestor(focusedElement(application), ancestorLimit, isEditableTextElement))
        return composer;

    const auto search = searchForComposers(window);
    const Element* composer =
        findBy(search.matches, [](const Element& match) { return boolAttribute(match, "AXFocused"); }, true);
    if (!composer && search.matches.size() == 1)
        composer = &search.matches.front();
    reports.push_back(searchEvent("composer", composer != nullptr, search));
    return composer ? std::optional(*composer) : std::nullopt;
}

WindowContext::WindowContext(Element application, Element window, Element composer)
    : application_(std::move(application)),
      window_(std::move(window)),
      composer_(std::move(composer)),
      mainPane_(mainPaneAncestor(composer_, window_)) {}

const ComposerToolbar* WindowContext::toolbar() {
    if (!toolbar_ || !toolbar_->stillExists())
        toolbar_ = ComposerToolbar::find(composer_, window_, application_);
    return toolbar_ ? &*toolbar_ : nullptr;
}

Element WindowContext::menuRoot() const {
    return openMenu(application_).value_or(mainPane_);
}

ClaudeComposerTarget WindowContext::composerTarget() {
    if (!urlCarrier_) {
        const auto hasURL = [](const Element& element) { return urlAttribute(element).has_value(); };
        urlCarrier_ = nearestAncestor(composer_, ancestorLimit, hasURL, window_);
    }
    const auto url = urlCarrier_ ? urlAttribute(*urlCarrier_) : std::nullopt;
    return {url ? sessionIDFromURL(*url) : std::nullopt};
}

ClaudeVisibleComposerInspection WindowContext::inspect() {
    const ComposerToolbar* controls = toolbar();
    return {composerTarget(), controls ? std::optional(controls->composerState()) : std::nullopt};
}

std::string WindowContext::composerText() const {
    const std::string value = composer_.attributeValue<std::string>("AXValue").value_or("");
    // Claude enables the button as soon as anything is typed, so with it disabled any text is a placeholder.
    if (!text::trimmed(value).empty() && isSendButtonDisabled())
        return {};

    for (const char* name : {"AXPlaceholderValue", "AXDescription", "AXHelp"}) {
        const std::string placeholder(
            text::trimmed(composer_.attributeValue<std::string>(name).value_or("")));
        if (placeholder.empty())
            continue;
        if (text::equalsIgnoringCase(text::trimmed(value), placeholder))
            return {};
        if (value.starts_with(placeholder + "\n"))
            return value.substr(placeholder.size() + 1);
    }
    static const Regex outerLineBreaks(R"(\A\v+|\v+\z)");
    return outerLineBreaks.replaceAll(value, "");
}

bool WindowContext::isSendButtonDisabled() const {
    const AccessibilitySemanticFinder disabledSendButtons{
        .selector = {.roles = {"AXButton"},
                     .label = labelled(AccessibilityStringMatch::exact("send")),
                     .enabled = false},
        .limits = {7, 128},
        .childrenPolicy = AccessibilityChildrenPolicy::visiblePreferred};
    return !disabledSendButtons.find(toolbar_ ? toolbar_->root : mainPane_).matches.empty();
}

} // namespace velk::claude
