#include "VELK_Zarn_Host/clients/claude/window/sidebar_reader.hpp"

#include "VELK_Zarn_Host/clients/claude/claude_desktop.hpp"
#include "VELK_Zarn_Host/clients/claude/window/search_report.hpp"

namespace velk::claude {
namespace {

constexpr Duration discoveryRetryDelay = 10s;
constexpr double minimumRowWidth = 120;
/// Rows whose top edges are this close count as level.
constexpr double levelTolerance = 1;

class Candidates {
public:
    explicit Candidates(const std::vector<std::string>& titles) {
        for (const std::string& title : titles) {
            keys_.push_back(normalizedText(title));
            titleByKey_.emplace(keys_.back(), title);
        }
        std::ranges::sort(keys_);
    }

    const std::vector<std::string>& keys() const { return keys_; }

    /// The longest title that a row's label ends with: a row may name its task's state first.
    const std::string* matchingTitle(std::string_view label) const {
        const std::string normalized = normalizedText(label);
        std::string_view rest = normalized;
        while (!titleByKey_.contains(rest)) {
            const std::size_t space = rest.find(' ');
            if (space == std::string_view::npos)
                return nullptr;
            rest.remove_prefix(space + 1);
        }
        return lookUp(titleByKey_, rest);
    }

private:
    std::vector<std::string> keys_;
    std::map<std::string, std::string, std::less<>> titleByKey_;
};

AccessibilityElements discoverRows(const Element& application, const Candidates& candidates,
                                   std::vector<ObservabilityEvent>& reports) {
    const auto window = frontWindow(application);
    if (!window)
        return {};

    const AccessibilitySemanticFinder sidebars{
        .selector = {.label = labelled(AccessibilityStringMatch::exact("sidebar"))}, .limits = {14, 512}};
    const auto sidebar = sidebars.find(window);
    if (sidebar.matches.empty()) {
        reports.push_back(searchEvent("sidebar", false, sidebar));
        return {};
    }

    const AccessibilitySemanticFinder taskRows{
        .selector = {.roles = {"AXButton"},
                     .constraints = {AccessibilityFrameConstraint{.minimumWidth = minimumRowWidth}}},
        .limits = {12, 512},
        .cardinality = AccessibilitySearchCardinality::upTo(slotCount),
        .accept = [&](auto& node) { return candidates.matchingTitle(elementText(node)) != nullptr; }};
    auto rows = taskRows.find(sidebar.firstMatch());
    rows.metrics.elapsedNanoseconds += sidebar.metrics.elapsedNanoseconds;
    rows.metrics.visitedCount += sidebar.metrics.visitedCount;
    rows.metrics.attributeReadCount += sidebar.metrics.attributeReadCount;
    reports.push_back(searchEvent("sidebar.rows", !rows.matches.empty(), rows));
    return std::move(rows.matches);
}

std::vector<std::string> titlesTopDown(const AccessibilityElements& rows, const Candidates& candidates) {
    struct Row {
        double top;
        std::size_t discoveryOrder;
        const std::string* title;
    };
    std::vector<Row> resolved;
    for (const Element& row : rows) {
        const auto frame = frameOf(row);
        if (const auto* title = frame ? candidates.matchingTitle(elementText(row)) : nullptr)
            resolved.push_back({frame->y, resolved.size(), title});
    }

    // "Nearly level" is not transitive, so it cannot be a sort's order. Each band is measured from its first
    // row.
    std::ranges::sort(resolved, {}, &Row::top);
    for (auto band = resolved.begin(); band != resolved.end();) {
        const auto next = std::find_if(std::next(band), resolved.end(),
                                       [&](const Row& row) { return row.top - band->top > levelTolerance; });
        std::ranges::sort(band, next, {}, &Row::discoveryOrder);
        band = next;
    }

    std::vector<std::string> titles;
    for (const Row& row : resolved)
        titles.push_back(*row.title);
    return titles;
}

} // namespace

std::optional<std::vector<std::string>> SidebarReader::taskTitles(const Element& application,
                                                                  const Request& request,
                                                                  std::vector<ObservabilityEvent>& reports) {
    const Candidates candidates(request.candidates);
    if (candidates.keys() != candidates_) {
        reset();
        candidates_ = candidates.keys();
    }
    if (candidates_.empty())
        return std::vector<std::string>();

    auto titles = titlesTopDown(rows_, candidates);
    if (rows_.empty() || titles.size() != rows_.size()) {
        if (!request.isFrontmost || request.now < retryAfter_)
            return std::nullopt;
        rows_ = discoverRows(application, candidates, reports);
        retryAfter_ = rows_.empty() ? request.now + discoveryRetryDelay : Instant::min();
        titles = titlesTopDown(rows_, candidates);
    }
    return titles.empty() ? std::nullopt : std::optional(std::move(titles));
}

} // namespace velk::claude
