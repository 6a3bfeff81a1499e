#include "VELK_Zarn_Host/ui/model/pages/diagnostics_page.hpp"

#include "VELK_Zarn_Host/ui/model/formatting.hpp"
#include "base/background.hpp"
#include "base/text.hpp"

#include <fmt/core.h>

namespace velk {
namespace {

using namespace form;

constexpr Duration snapshotInterval = 250ms;
constexpr std::size_t maximumOperations = 100;
constexpr char exportName[] = "velk-zarn-host-diagnostics.jsonl";
constexpr int disclosureSize = 12;
constexpr int timeColumnWidth = 9;

Text outcomeText(const std::optional<ObservabilityOutcome>& outcome) {
    if (!outcome)
        return {};
    return isProblem(*outcome) ? warning(title(*outcome)) : secondary(title(*outcome));
}

std::string metricsText(const ObservabilityAccessibilityMetrics& metrics) {
    return fmt::format("{}: {}, {} visited, {} reads, {} failures, {} attempt{}{}",
                       metrics.selectorID.rawValue, metrics.searchOutcome.rawValue, metrics.visitedCount,
                       metrics.attributeReadCount, metrics.attributeFailureCount, metrics.attempts,
                       metrics.attempts == 1 ? "" : "s", metrics.budgetExhausted ? ", budget exhausted" : "");
}

Text summaryText(const DiagnosticsOperation& operation) {
    Text summary{operation.title()};
    if (const auto metrics = operation.accessibilityMetrics(); !metrics.empty()) {
        summary.caption = metricsText(metrics.back());
    } else if (const auto code = operation.failureCode()) {
        summary.caption = code->rawValue;
        summary.captionTint = Tint::orange;
    } else {
        summary.caption = operation.detailText();
    }
    return summary;
}

Row operationRow(const DiagnosticsOperation& operation, std::string disclosure) {
    Text time = secondary(timeOfDayText(operation.date()));
    time.caption = title(operation.domain());
    time.minimumWidth = timeColumnWidth;
    Text result = outcomeText(operation.outcome());
    if (const auto duration = operation.durationMilliseconds())
        result.caption = fmt::format("{} ms", *duration);
    return {operation.id,
            {Symbol{std::move(disclosure), Tint::secondary, disclosureSize}, time, summaryText(operation),
             Spacer{}, result}};
}

Row eventRow(const ObservabilityEvent& event) {
    Text outcome = outcomeText(event.outcome);
    outcome.style = Text::Style::caption;
    return {event.id.string(),
            {Symbol{.size = 2 * disclosureSize}, caption(timeOfDayText(event.date), Tint::tertiary),
             caption(stageTitle(event), Tint::primary), Spacer{}, outcome}};
}

} // namespace

DiagnosticsPage::DiagnosticsPage(HostContext context, Dialogs& dialogs, ChangeNotifier& changes)
    : context_(context), dialogs_(dialogs), changes_(changes) {
    takeSnapshot();
    events_ = context.observability.changes().subscribe([this] {
        if (!nextSnapshot_)
            nextSnapshot_ = context_.loop.after(snapshotInterval, [this] { takeSnapshot(); });
    });
}

void DiagnosticsPage::takeSnapshot() {
    nextSnapshot_.cancel();
    operations_ = DiagnosticsOperation::operations(context_.observability.events());
    filter();
}

void DiagnosticsPage::filter() {
    visible_.clear();
    for (const DiagnosticsOperation& operation : operations_) {
        if (visible_.size() < maximumOperations && matches(operation))
            visible_.push_back(&operation);
    }
    changes_.notify();
}

bool DiagnosticsPage::matches(const DiagnosticsOperation& operation) const {
    return (!domain_ || findBy(operation.events, &ObservabilityEvent::domain, *domain_)) &&
           (query_.empty() || text::containsIgnoringCase(operation.searchText(), query_));
}

Form DiagnosticsPage::form() {
    Section list{
        .footer = caption(
            "Stored on this Mac for seven days. Never includes task titles, transcripts, or credentials.")};
    for (const DiagnosticsOperation* operation : visible_)
        appendRows(*operation, list.rows);
    if (visible_.empty())
        list.rows.push_back(
            leading("", secondary(query_.empty() ? "No diagnostics yet." : "No matching diagnostics.")));
    return {"Diagnostics", {std::move(list)}, tools()};
}

void DiagnosticsPage::appendRows(const DiagnosticsOperation& operation, std::vector<Row>& rows) {
    if (operation.events.size() == 1)
        return rows.push_back(operationRow(operation, ""));

    const bool isExpanded = expanded_.contains(operation.id);
    rows.push_back(operationRow(operation, isExpanded ? "chevron.down" : "chevron.right"));
    rows.back().open = lifetime_.guard([this, id = operation.id] {
        if (expanded_.erase(id) == 0)
            expanded_.insert(id);
        changes_.notify();
    });
    if (isExpanded)
        std::ranges::transform(operation.events, std::back_inserter(rows), eventRow);
}

std::vector<Item> DiagnosticsPage::tools() {
    const bool hasEvents = !operations_.empty();
    const SearchField search{lifetime_.guard([this](const std::string& query) {
        query_ = query;
        filter();
    })};
    Picker areas{"Filter",
                 {{"", "All Areas"}},
                 std::string(domain_ ? rawValue(*domain_) : ""),
                 lifetime_.guard([this](const std::string& id) {
                     domain_ = fromRawValue<ObservabilityDomain>(id);
                     filter();
                 }),
                 hasEvents};
    for (const ObservabilityDomain domain : allCases<ObservabilityDomain>())
        areas.options.push_back({std::string(rawValue(domain)), title(domain)});
    const Action clear = lifetime_.guard([this] {
        context_.observability.clear();
        takeSnapshot();
    });
    return {search, areas, Button{"Clear", clear, Button::Role::destructive, hasEvents},
            Button{"Export", lifetime_.guard([this] { exportEvents(); }), Button::Role::normal, hasEvents}};
}

void DiagnosticsPage::exportEvents() {
    const auto chosen = lifetime_.guard([this, events = context_.observability.events()](const Path& file) {
        tasks_.spawn(save(file, events));
    });
    dialogs_.chooseFileToSave("Export Diagnostics", context_.paths.home / exportName, chosen);
}

/// Up to a megabyte, flushed to a disk that may be slow.
Task<> DiagnosticsPage::save(Path file, ObservabilityEvents events) {
    try {
        co_await offMain([file, events = std::move(events)] {
            writeFileAtomically(file, ObservabilityJournal::jsonLines(events));
        });
    } catch (const FileError& error) {
        dialogs_.alert("The diagnostics could not be exported.", error.what());
    }
}

} // namespace velk
