#include "platform/qt/qt_event_loop.hpp"

#include "base/error.hpp"
#include "base/handover.hpp"

#include <QCoreApplication>
#include <QPointer>
#include <QRunnable>
#include <QSocketNotifier>
#include <QThreadPool>
#include <QTimer>
#include <fmt/core.h>

namespace velk {
namespace {

/// Background work mostly waits (for a disk, a bus, another application), so the core count is no guide.
constexpr int maximumBackgroundThreads = 32;

/// Qt's own frames must never see an exception.
void invoke(EventLoop& loop, const EventLoop::Callback& callback) {
    try {
        callback();
    } catch (...) {
        loop.reportUnhandled(std::current_exception());
    }
}

// The event and the runnable are ours and whole before Qt takes them, so that one handover covers each.

class PostedCall final : public QEvent {
public:
    static Type kind() {
        static const auto registered = static_cast<Type>(registerEventType());
        return registered;
    }

    explicit PostedCall(EventLoop::Callback callback) : QEvent(kind()), callback(std::move(callback)) {
        handover::send(this);
    }
    /// Qt deletes the calls that were never run, too.
    ~PostedCall() override { handover::receive(this); }

    EventLoop::Callback callback;
};

class Receiver final : public QObject {
public:
    explicit Receiver(EventLoop& loop) : loop_(loop) {}

    bool event(QEvent* event) override {
        // Before its type is read: another thread wrote it.
        handover::receive(event);
        if (event->type() != PostedCall::kind())
            return QObject::event(event);
        invoke(loop_, static_cast<PostedCall*>(event)->callback);
        return true;
    }

private:
    EventLoop& loop_;
};

class BackgroundWork final : public QRunnable {
public:
    BackgroundWork(EventLoop& loop, EventLoop::Callback work, const QThreadPool& pool)
        : loop_(loop), work_(std::move(work)), pool_(pool) {
        handover::send(this);
    }

    void run() override {
        handover::receive(this);
        invoke(loop_, std::exchange(work_, nullptr));
        handover::send(&pool_);
    }

private:
    EventLoop& loop_;
    EventLoop::Callback work_;
    const QThreadPool& pool_;
};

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
      receiver_(std::make_unique<Receiver>(*this)),
      pool_(std::make_unique<QThreadPool>()) {
    pool_->setMaxThreadCount(maximumBackgroundThreads);
}

QtEventLoop::~QtEventLoop() {
    pool_->waitForDone();
    handover::receive(pool_.get());
}

Date QtEventLoop::date() const {
    return Date{} + std::chrono::system_clock::now().time_since_epoch();
}

Instant QtEventLoop::now() const {
    return std::chrono::steady_clock::now();
}

void QtEventLoop::post(Callback callback) {
    QCoreApplication::postEvent(receiver_.get(), new PostedCall(std::move(callback)));
}

void QtEventLoop::runInBackground(Callback work) {
    pool_->start(new BackgroundWork(*this, std::move(work), *pool_));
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
            invoke(*this, *alive);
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
            invoke(*this, *alive);
    });
    return subscriptionFor(notifier, std::move(owned),
                           [](QSocketNotifier& ended) { ended.setEnabled(false); });
}

void QtEventLoop::reportUnhandled(std::exception_ptr error) {
    if (onUnhandled_)
        return onUnhandled_(std::move(error));
    std::fputs(fmt::format("Unhandled error: {}\n", describe(error)).c_str(), stderr);
}

} // namespace velk
