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
/// Whether an object is below the observed one costs a call for each level up. A check makes at most this
/// many, as 32 walks of 24 levels would; what it cannot tell counts as a change.
constexpr std::size_t maximumAncestryReads = 768;
/// Objects already placed, remembered for each observation, up to this many of each kind.
constexpr std::size_t maximumPlacedObjects = 1024;

enum class Placement { inside, outside, unknown };

struct PlacedObjects {
    std::set<std::string> inside;
    std::set<std::string> outside;
};

/// Walks up from each object until it meets the observed one, an object already placed or the top, and places
/// all it passed alike: a deep tree costs its depth once, and then about a call for each new object. After a
/// time-out nothing more is asked. Blocking.
std::map<std::string, Placement> placementsOf(AtspiApplication& application, const BusObject& observed,
                                              const std::string& service,
                                              const std::set<std::string>& sources,
                                              const PlacedObjects& known) {
    std::map<std::string, Placement> placements;
    const auto placed = [&](const std::string& path) -> std::optional<Placement> {
        if (path == observed.path || known.inside.contains(path))
            return Placement::inside;
        if (known.outside.contains(path))
            return Placement::outside;
        const auto found = placements.find(path);
        return found != placements.end() && found->second != Placement::unknown ? std::optional(found->second)
                                                                                : std::nullopt;
    };
    std::size_t reads = 0;
    bool isAnswering = true;
    for (const std::string& source : sources) {
        std::vector<std::string> passed;
        std::string path = source;
        std::optional<Placement> placement;
        while (!(placement = placed(path))) {
            // A parent that comes round again would be walked for ever.
            if (!isAnswering || reads >= maximumAncestryReads || contains(passed, path))
                break;
            passed.push_back(path);
            AtspiQuery query(application, {service, path});
            ++reads;
            const auto reply = query.call("org.freedesktop.DBus.Properties", "Get",
                                          g_variant_new("(ss)", ATSPI_DBUS_INTERFACE_ACCESSIBLE, "Parent"));
            isAnswering = !reply.timedOut;
            const auto parent = AtspiQuery::objectIn(reply.value[0]);
            if (parent && parent->service == observed.service) {
                path = parent->path;
                continue;
            }
            // At the top, or below another application, unless the object is gone.
            ++reads;
            if (parent || query.states())
                placement = Placement::outside;
            break;
        }
        for (const std::string& object : passed)
            placements[object] = placement.value_or(Placement::unknown);
        placements.try_emplace(source, placement.value_or(Placement::unknown));
    }
    return placements;
}

} // namespace

struct AtspiAccessibility::Stop : velk::Pinned {
    Stop() : cancellable(g_cancellable_new()) {}
    ~Stop() { g_object_unref(cancellable); }
    GCancellable* cancellable;
};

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
    PlacedObjects placed;
};

AtspiAccessibility::AtspiAccessibility(EventLoop& loop)
    : loop_(loop),
      stop_(std::make_shared<Stop>()),
      silences_(std::make_shared<AtspiSilences>()),
      scope_(loop),
      observing_(loop) {
    // A bus that does not answer must not hold up the start.
    scope_.spawn(reconnect());
    // Some toolkits read which events are wanted only when they start, so they are asked at once.
    streamOpened_.emplace();
    observing_.spawn(openStream(*streamOpened_));
}

AtspiAccessibility::~AtspiAccessibility() {
    g_cancellable_cancel(stop_->cancellable);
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

std::size_t AtspiAccessibility::timeOutsMissed() const {
    return silences_->timeOutsMissed();
}

AccessibilityElement AtspiAccessibility::applicationElement(ProcessID process) {
    return AccessibilityElement(
        std::make_shared<AtspiElement>(std::make_shared<AtspiApplication>(bus_, process, silences_)));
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
    bus_ = co_await offMain([stop = stop_] { return openAccessibilityBus(stop->cancellable); });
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
    stream_ = co_await offMain([&loop = loop_, batchBegan, stop = stop_] {
        return AtspiEventStream::open(loop, batchBegan, stop->cancellable);
    });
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
        return path == observation->object->path || observation->placed.inside.contains(path);
    };
    if (isWhole || std::ranges::any_of(sources, isInside)) {
        observation->changed();
        return;
    }

    std::set<std::string> unplaced;
    std::ranges::copy_if(sources, std::inserter(unplaced, unplaced.end()), [&](const std::string& path) {
        return !observation->placed.outside.contains(path);
    });
    if (!unplaced.empty()) {
        // The walk starts on a later turn, and the next report must not start another meanwhile.
        observation->isChecking = true;
        observing_.spawn(checkAncestry(observation, std::move(unplaced)));
    }
}

Task<> AtspiAccessibility::checkAncestry(std::shared_ptr<Observation> observation,
                                         std::set<std::string> sources) {
    const auto placements =
        co_await offMain([application = observation->application, observed = *observation->object,
                          service = observation->service, sources, known = observation->placed] {
            return placementsOf(*application, observed, service, sources, known);
        });
    observation->isChecking = false;

    for (const auto& [path, placement] : placements) {
        auto& placed =
            placement == Placement::inside ? observation->placed.inside : observation->placed.outside;
        if (placement != Placement::unknown) {
            if (placed.size() >= maximumPlacedObjects)
                placed.clear();
            placed.insert(path);
        }
    }
    if (observation->isEnded)
        co_return;
    if (std::ranges::any_of(
            sources, [&](const std::string& path) { return placements.at(path) != Placement::outside; })) {
        observation->pacer->reported();
        observation->changed();
    }
    if (!observation->pending.empty() || observation->hasOverflowed)
        observation->pacer->note();
}

} // namespace velk
