#pragma once

#include "base/promise.hpp"
#include "base/task.hpp"
#include "platform/accessibility.hpp"

#include <list>
#include <set>

namespace velk {

class AtspiEventStream;
class AtspiSilences;
class BusConnection;

/// AT-SPI, spoken over D-Bus directly because its client library belongs to one thread. Nothing grants trust
/// here: it means that the accessibility bus is reachable.
class AtspiAccessibility final : public Accessibility {
public:
    explicit AtspiAccessibility(EventLoop& loop);
    ~AtspiAccessibility() override;

    /// False until the bus, opened in the background, has answered. While it answers false, it tries to
    /// connect again.
    bool isTrusted() override;
    AccessibilityElement applicationElement(ProcessID process) override;
    /// Observations made before the bus went away stay silent.
    Subscription observe(const AccessibilityElement& element, std::function<void()> changed,
                         std::function<void()> started = {}) override;
    /// The calls to applications that timed out, since the start.
    std::size_t timeOutsMissed() const;

private:
    struct Observation;
    struct Stop;

    Task<> reconnect();
    Task<> begin(std::shared_ptr<Observation> observation);
    Task<> openStream(Promise<> opened);
    void end(const std::shared_ptr<Observation>& observation);
    void distribute();
    void check(const std::shared_ptr<Observation>& observation);
    Task<> checkAncestry(std::shared_ptr<Observation> observation, std::set<std::string> sources);

    EventLoop& loop_;
    /// Cancelled at the end, so that the loop's exit does not wait for a bus that never answers.
    std::shared_ptr<Stop> stop_;
    std::shared_ptr<BusConnection> bus_;
    std::shared_ptr<AtspiSilences> silences_;
    std::shared_ptr<AtspiEventStream> stream_;
    /// While a stream is being opened.
    std::optional<Promise<>> streamOpened_;
    std::list<std::shared_ptr<Observation>> observations_;
    Timer distribution_;
    Lifetime lifetime_;
    TaskScope scope_;
    TaskScope observing_;
};

} // namespace velk
