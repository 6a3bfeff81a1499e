#include "platform/linux/desktop/atspi_accessibility.hpp"

#include "base/background.hpp"
#include "platform/accessibility_change_pacer.hpp"
#include "platform/linux/desktop/atspi_element.hpp"
#include "platform/linux/desktop/atspi_event_stream.hpp"

namespace velk {
namespace {

constexpr Duration reconnectPause = 2s;
/// However many events arrive, the main thread takes them at most this often.
constexpr Duration distributionSpacing = 50ms;
/// Whether an object is below the observed one costs a call for each level, so only so many are asked a
/// report, and only so high. What cannot be told counts as a change.
constexpr std::size_t maximumAncestryChecks = 32;
constexpr int maximumAncestryDepth = 24;
/// Objects already placed, remembered for each observation, up to this many.
constexpr std::size_t maximumPlacedObjects = 1024;

enum class Placement { inside, outside, unknown };

/// Walks up from the object. Blocking.
Placement placementOf(AtspiApplication& application, const BusObject& observed, BusObject object) {
    for (int depth = 0; depth < maximumAncestryDepth; ++depth) {
        if (object.path == observed.path)
            return Placement::inside;
        AtspiQuery query(application, object);
        const auto parent = AtspiQuery::objectIn(query.property(ATSPI_DBUS_INTERFACE_ACCESSIBLE, "Parent"));
        if (!parent || parent->service != observed.service)
            return parent || query.states() ? Placement::outside : Placement::unknown;
        object = *parent;
    }
    return Placement::unknown;
}

} // namespace

struct AtspiAccessibility::Observation {
    std::shared_ptr<AtspiApplication> application;
    /// Absent for the whole application.
    std::optional<BusObject> object;
    std::function<void()> changed;
    std::function<void()> started;
    std::optional<AccessibilityChangePacer> pacer;

    /// Known once it is followed.
    std::string service;
    std::shared_ptr<AtspiEventStream> stream;
    std::set<std::string> pending;
    bool hasOverflowed = false;
    bool isChecking = false;
    bool isEnded = false;
    std::set<std::string> inside;
    std::set<std::string> outside;
};

AtspiAccessibility::AtspiAccessibility(EventLoop& loop)
    : loop_(loop), bus_(openAccessibilityBus()), scope_(loop), observing_(loop) {
    // Some toolkits read which events are wanted only when they start, so they are asked at once.
    if (bus_) {
        streamOpened_.emplace();
        observing_.spawn(openStream(*streamOpened_));
    }
}

AtspiAccessibility::~AtspiAccessibility() {
    for (const auto& observation : observations_)
        end(observation);
}

bool AtspiAccessibility::isTrusted() {
    if (bus_ && bus_->isOpen())
        return true;
    if (scope_.isEmpty())
        scope_.spawn(reconnect());
    return false;
}

AccessibilityElement AtspiAccessibility::applicationElement(ProcessID process) {
    return AccessibilityElement(
        std::make_shared<AtspiElement>(std::make_shared<AtspiApplication>(bus_, process)));
}

Subscription AtspiAccessibility::observe(const AccessibilityElement& element, std::function<void()> changed,
                                         std::function<void()> started) {
    const auto* atspi = dynamic_cast<const AtspiElement*>(&element.object());
    if (!atspi)
        return {};
    const auto observation = std::make_shared<Observation>();
    observation->application = atspi->application();
    observation->object = atspi->busObject();
    observation->changed = std::move(changed);
    observation->started = std::move(started);
    observation->pacer.emplace(loop_, [this, watched = std::weak_ptr(observation)] {
        if (const auto observation = watched.lock())
            check(observation);
    });
    observations_.push_back(observation);
    observing_.spawn(begin(observation));
    return Subscription([this, watched = std::weak_ptr(observation)] {
        if (const auto observation = watched.lock()) {
            end(observation);
            observations_.remove(observation);
        }
    });
}

Task<> AtspiAccessibility::reconnect() {
    bus_ = co_await offMain(openAccessibilityBus);
    co_await sleepFor(reconnectPause);
}

Task<> AtspiAccessibility::begin(std::shared_ptr<Observation> observation) {
    const std::string service =
        co_await offMain([application = observation->application] { return application->root().service; });
    if ((!stream_ || !stream_->isOpen()) && !streamOpened_) {
        streamOpened_.emplace();
        observing_.spawn(openStream(*streamOpened_));
    }
    if (streamOpened_)
        co_await Promise<>(*streamOpened_).wait();
    if (service.empty() || !stream_ || observation->isEnded)
        co_return;
    observation->service = service;
    observation->stream = stream_;
    stream_->follow(service);
    if (const auto started = std::exchange(observation->started, nullptr))
        started();
}

Task<> AtspiAccessibility::openStream(Promise<> opened) {
    const auto batchBegan = lifetime_.guard([this] {
        if (!distribution_)
            distribution_ = loop_.after(distributionSpacing, [this] {
                distribution_ = {};
                distribute();
            });
    });
    stream_ =
        co_await offMain([&loop = loop_, batchBegan] { return AtspiEventStream::open(loop, batchBegan); });
    streamOpened_.reset();
    opened.resolve();
}

void AtspiAccessibility::end(const std::shared_ptr<Observation>& observation) {
    observation->isEnded = true;
    if (const auto stream = std::exchange(observation->stream, nullptr))
        stream->unfollow(observation->service);
}

void AtspiAccessibility::distribute() {
    if (!stream_)
        return;
    const auto sources = stream_->take();
    for (const auto& observation : std::vector(observations_.begin(), observations_.end())) {
        const auto* sent = observation->stream == stream_ ? lookUp(sources, observation->service) : nullptr;
        if (!sent)
            continue;
        if (sent->empty())
            observation->hasOverflowed = true;
        observation->pending.insert(sent->begin(), sent->end());
        if (observation->pending.size() > AtspiEventStream::maximumSources) {
            observation->pending.clear();
            observation->hasOverflowed = true;
        }
        observation->pacer->note();
    }
}

void AtspiAccessibility::check(const std::shared_ptr<Observation>& observation) {
    if (observation->isChecking || observation->isEnded)
        return;
    const auto sources = std::exchange(observation->pending, {});
    const bool isWhole = !observation->object || std::exchange(observation->hasOverflowed, false);
    const auto isInside = [&](const std::string& path) {
        return path == observation->object->path || observation->inside.contains(path);
    };
    if (isWhole || std::ranges::any_of(sources, isInside)) {
        observation->changed();
        return;
    }

    std::set<std::string> unplaced;
    std::ranges::copy_if(sources, std::inserter(unplaced, unplaced.end()),
                         [&](const std::string& path) { return !observation->outside.contains(path); });
    if (!unplaced.empty())
        observing_.spawn(checkAncestry(observation, std::move(unplaced)));
}

Task<> AtspiAccessibility::checkAncestry(std::shared_ptr<Observation> observation,
                                         std::set<std::string> sources) {
    observation->isChecking = true;
    const auto placements =
        co_await offMain([application = observation->application, observed = *observation->object,
                          service = observation->service, sources = std::move(sources)] {
            std::map<std::string, Placement> placements;
            for (const std::string& path : sources) {
                const bool isAsked = placements.size() < maximumAncestryChecks;
                placements[path] =
                    isAsked ? placementOf(*application, observed, {service, path}) : Placement::unknown;
            }
            return placements;
        });
    observation->isChecking = false;

    bool hasChanged = false;
    for (const auto& [path, placement] : placements) {
        hasChanged |= placement != Placement::outside;
        auto& placed = placement == Placement::inside ? observation->inside : observation->outside;
        if (placement != Placement::unknown) {
            if (placed.size() >= maximumPlacedObjects)
                placed.clear();
            placed.insert(path);
        }
    }
    if (observation->isEnded)
        co_return;
    if (hasChanged)
        observation->changed();
    if (!observation->pending.empty() || observation->hasOverflowed)
        observation->pacer->note();
}

} // namespace velk
