#include "support/loops.hpp"

#include "platform/qt/qt_event_loop.hpp"

#include <QCoreApplication>
#include <gtest/gtest.h>
#include <poll.h>

#include <thread>

namespace velk::test {
namespace {

void failTest(const std::exception_ptr& error) {
    ADD_FAILURE() << "Unhandled error: " << describe(error);
}

} // namespace

void TestLoop::reportUnhandled(std::exception_ptr error) {
    failTest(error);
}

ManualLoop::~ManualLoop() {
    // A posted callback may hold a timer or watch, which needs the tables.
    posted_.clear();
}

Date ManualLoop::date() const {
    return dateAtOrigin_.load() + now().time_since_epoch();
}

void ManualLoop::setDate(Date date) {
    dateAtOrigin_ = date - now().time_since_epoch();
}

void ManualLoop::post(Callback callback) {
    const std::scoped_lock lock(mutex_);
    posted_.push_back(std::move(callback));
}

template <typename Entry>
Subscription ManualLoop::add(std::map<std::uint64_t, std::shared_ptr<Entry>>& entries, Entry entry) {
    const auto owned = entries[++nextID_] = std::make_shared<Entry>(std::move(entry));
    return Subscription([&entries, id = nextID_, owned] { entries.erase(id); });
}

Timer ManualLoop::after(Duration delay, Callback callback) {
    return add(timers_, Alarm{now() + delay, std::nullopt, std::move(callback)});
}

Timer ManualLoop::every(Duration interval, Callback callback) {
    return add(timers_, Alarm{now() + interval, interval, std::move(callback)});
}

Subscription ManualLoop::watch(int descriptor, Readiness readiness, Callback callback) {
    return add(watches_, Watch{descriptor, readiness, std::move(callback)});
}

bool ManualLoop::runPosted() {
    std::unique_lock lock(mutex_);
    if (posted_.empty())
        return false;
    const Callback callback = std::move(posted_.front());
    posted_.pop_front();
    lock.unlock();
    callback();
    return true;
}

bool ManualLoop::runWatch() {
    bool ranOne = false;
    for (const auto& [id, watch] : std::map(watches_)) {
        pollfd request{watch->descriptor, short{POLLIN}, 0};
        if (watch->readiness == Readiness::writable)
            request.events = POLLOUT;
        if (watches_.contains(id) && ::poll(&request, 1, 0) > 0) {
            watch->callback();
            ranOne = true;
        }
    }
    return ranOne;
}

bool ManualLoop::runTimer(Instant latest) {
    const auto next =
        std::ranges::min_element(timers_, {}, [](const auto& entry) { return entry.second->due; });
    if (next == timers_.end() || next->second->due > latest)
        return false;
    const auto alarm = next->second;
    now_ = std::max(now(), alarm->due);
    if (alarm->interval)
        alarm->due += *alarm->interval;
    else
        timers_.erase(next);
    alarm->callback();
    return true;
}

void ManualLoop::drain() {
    while (runPosted() || runWatch() || runTimer(now())) {
    }
}

void ManualLoop::advance(Duration interval) {
    std::ignore = runUntil([] { return false; }, interval);
}

bool ManualLoop::runUntil(const Condition& condition, Duration limit) {
    const Instant end = now() + limit;
    do {
        drain();
        if (condition())
            return true;
    } while (runTimer(end));
    now_ = end;
    return false;
}

bool ManualLoop::waitUntil(const Condition& condition, Duration realLimit) {
    const Instant end = std::chrono::steady_clock::now() + realLimit;
    for (drain(); !condition(); drain()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

RealLoop::RealLoop() {
    static int argumentCount = 1;
    static char name[] = "test";
    static char* arguments[] = {name, nullptr};
    if (QCoreApplication::instance() == nullptr)
        application_ = std::make_shared<QCoreApplication>(argumentCount, arguments);
    loop_ = std::make_unique<QtEventLoop>(failTest);
}

RealLoop::~RealLoop() {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

bool RealLoop::runUntil(const Condition& condition, Duration limit) {
    // The condition may be about something outside the process, which would not wake the loop.
    const Timer lookAgain = every(5ms, [] {});
    for (const Instant end = now() + limit; !condition();) {
        if (now() > end)
            return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    return true;
}

void RealLoop::runFor(Duration interval) {
    std::ignore = runUntil([] { return false; }, interval);
}

} // namespace velk::test
