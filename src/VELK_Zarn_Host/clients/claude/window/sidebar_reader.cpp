#include "VELK_Zarn_Host/clients/claude/window/sidebar_reader.hpp"

#include "VELK_Zarn_Host/clients/claude/claude_desktop.hpp"
#include "VELK_Zarn_Host/clients/claude/window/search_report.hpp"

namespace velk::claude {
namespace {

constexpr Duration discoveryRetryDelay = 10s;
constexpr double minimumRowWidth = 120;
/// Rows whose top edges are this close count as level.
constexpr double levelTolerance = 1;
/// Enough to count the rows above the board's slots.
constexpr std::size_t maximumRows = 24;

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
        .cardinality = AccessibilitySearchCardinality::upTo(maximumRows)};
    auto rows = taskRows.find(sidebar.firstMatch());
    rows.metrics.elapsedNanoseconds += sidebar.metrics.elapsedNanoseconds;
    rows.metrics.visitedCount += sidebar.metrics.visitedCount;
    rows.metrics.attributeReadCount += sidebar.metrics.attributeReadCount;
    const bool showsCandidate = std::ranges::any_of(
        rows.matches, [&](const Element& row) { return candidates.matchingTitle(elementText(row)); });
    reports.push_back(searchEvent("sidebar.rows", showsCandidate, rows));
    return showsCandidate ? std::move(rows.matches) : AccessibilityElements();
}

struct ResolvedRow {
    double top;
    std::size_t discoveryOrder;
    /// Null for a row that shows no candidate.
    const std::string* title;
};

/// The rows that are still there, from top to bottom.
std::vector<ResolvedRow> rowsTopDown(const AccessibilityElements& rows, const Candidates& candidates) {
    std::vector<ResolvedRow> resolved;
    for (const Element& row : rows) {
        if (const auto frame = frameOf(row))
            resolved.push_back({frame->y, resolved.size(), candidates.matchingTitle(elementText(row))});
    }

    // "Nearly level" is not transitive, so it cannot be a sort's order. Each band is measured from its first
    // row.
    std::ranges::sort(resolved, {}, &ResolvedRow::top);
    for (auto band = resolved.begin(); band != resolved.end();) {
        const auto next = std::find_if(std::next(band), resolved.end(), [&](const ResolvedRow& row) {
            return row.top - band->top > levelTolerance;
        });
        std::ranges::sort(band, next, {}, &ResolvedRow::discoveryOrder);
        band = next;
    }
    return resolved;
}

/// Only as many known rows as the board has slots: the rest follow their recency.
SidebarOrder orderOf(const std::vector<ResolvedRow>& rows) {
    SidebarOrder order;
    bool isInPlace = true;
    for (const ResolvedRow& row : rows) {
        if (order.titles.size() == slotCount)
            break;
        isInPlace = isInPlace && row.title;
        if (row.title)
            order.titles.push_back(*row.title);
        if (isInPlace)
            order.rowsInPlace = order.titles.size();
    }
    return order;
}

} // namespace

std::optional<SidebarOrder> SidebarReader::taskTitles(const Element& application, const Request& request,
                                                      std::vector<ObservabilityEvent>& reports) {
    const Candidates candidates(request.candidates);
    if (candidates.keys() != candidates_) {
        reset();
        candidates_ = candidates.keys();
    }
    if (candidates_.empty())
        return SidebarOrder();

    auto rows = rowsTopDown(rows_, candidates);
    if (rows_.empty() || rows.size() != rows_.size()) {
        if (!request.isFrontmost || request.now < retryAfter_)
            return std::nullopt;
        rows_ = discoverRows(application, candidates, reports);
        retryAfter_ = rows_.empty() ? request.now + discoveryRetryDelay : Instant::min();
        rows = rowsTopDown(rows_, candidates);
    }
    auto order = orderOf(rows);
    return order.titles.empty() ? std::nullopt : std::optional(std::move(order));
}

} // namespace velk::claude
