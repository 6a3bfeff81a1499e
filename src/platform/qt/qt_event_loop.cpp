#include "platform/qt/qt_event_loop.hpp"

#include "base/error.hpp"

#include <QPointer>
#include <QSocketNotifier>
#include <QThreadPool>
#include <QTimer>
#include <fmt/core.h>

namespace velk {
namespace {

/// Background work mostly waits (for a disk, a bus, another application), so the core count is no guide.
constexpr int maximumBackgroundThreads = 32;

/// Owns the callback at once and the Qt object a turn later, because both may be in use when it ends.
template <typename Source, typename Stop>
Subscription subscriptionFor(Source* source, std::shared_ptr<EventLoop::Callback> callback, Stop stop) {
    return Subscription([source = QPointer<Source>(source), callback = std::move(callback), stop] {
        if (source) {
            stop(*source);
            source->deleteLater();
        }
    });
}

} // namespace

QtEventLoop::QtEventLoop(ErrorHandler onUnhandled)
    : onUnhandled_(std::move(onUnhandled)),
      receiver_(std::make_unique<QObject>()),
      pool_(std::make_unique<QThreadPool>()) {
    pool_->setMaxThreadCount(maximumBackgroundThreads);
}

QtEventLoop::~QtEventLoop() {
    pool_->waitForDone();
}

Date QtEventLoop::date() const {
    return Date{} + std::chrono::system_clock::now().time_since_epoch();
}

Instant QtEventLoop::now() const {
    return std::chrono::steady_clock::now();
}

void QtEventLoop::post(Callback callback) {
    QMetaObject::invokeMethod(
        receiver_.get(), [this, callback = std::move(callback)] { invoke(callback); }, Qt::QueuedConnection);
}

void QtEventLoop::runInBackground(Callback work) {
    pool_->start([this, work = std::move(work)] { invoke(work); });
}

Timer QtEventLoop::after(Duration delay, Callback callback) {
    return startTimer(delay, false, std::move(callback));
}

Timer QtEventLoop::every(Duration interval, Callback callback) {
    return startTimer(interval, true, std::move(callback));
}

Timer QtEventLoop::startTimer(Duration interval, bool repeats, Callback callback) {
    constexpr Duration longest = std::chrono::milliseconds(std::numeric_limits<int>::max());
    auto owned = std::make_shared<Callback>(std::move(callback));
    auto* timer = new QTimer(receiver_.get());
    timer->setTimerType(Qt::PreciseTimer);
    timer->setSingleShot(!repeats);
    timer->callOnTimeout([this, weak = std::weak_ptr(owned)] {
        if (const auto alive = weak.lock())
            invoke(*alive);
    });
    timer->start(std::chrono::ceil<std::chrono::milliseconds>(std::clamp(interval, 0ns, longest)));
    return subscriptionFor(timer, std::move(owned), [](QTimer& ended) { ended.stop(); });
}

Subscription QtEventLoop::watch(int descriptor, Readiness readiness, Callback callback) {
    const auto type = readiness == Readiness::readable ? QSocketNotifier::Read : QSocketNotifier::Write;
    auto owned = std::make_shared<Callback>(std::move(callback));
    auto* notifier = new QSocketNotifier(descriptor, type, receiver_.get());
    QObject::connect(notifier, &QSocketNotifier::activated, [this, weak = std::weak_ptr(owned)] {
        if (const auto alive = weak.lock())
            invoke(*alive);
    });
    return subscriptionFor(notifier, std::move(owned),
                           [](QSocketNotifier& ended) { ended.setEnabled(false); });
}

void QtEventLoop::reportUnhandled(std::exception_ptr error) {
    if (onUnhandled_)
        return onUnhandled_(std::move(error));
    std::fputs(fmt::format("Unhandled error: {}\n", describe(error)).c_str(), stderr);
}

void QtEventLoop::invoke(const Callback& callback) {
    try {
        callback();
    } catch (...) {
        reportUnhandled(std::current_exception());
    }
}

} // namespace velk
