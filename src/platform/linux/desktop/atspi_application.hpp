#pragma once

#include "platform/linux/desktop/bus_connection.hpp"
#include "platform/process_id.hpp"

#include <atomic>
#include <list>
#include <mutex>
#include <set>
#include <thread>

namespace velk {

/// Null when the desktop has none, its bus does not answer within the messaging time-out, or `stop` is
/// cancelled. Blocking.
std::shared_ptr<BusConnection> openAccessibilityBus(GCancellable* stop = nullptr);
/// Tells applications that somebody reads their trees. Many publish none until then.
bool announceAssistiveClient();

/// The processes that have let a call time out, until they answer again. Each is asked again in the
/// background meanwhile, so that a frozen application costs one time-out and not one for each later call.
/// Any thread.
class AtspiSilences : Pinned {
public:
    AtspiSilences() = default;
    /// Stops asking.
    ~AtspiSilences();

    bool isSilent(ProcessID process) const;
    /// Counts the time-out, and asks the service on `bus` until it answers.
    void fellSilent(ProcessID process, std::shared_ptr<BusConnection> bus, std::string service);
    /// Since the start.
    std::size_t timeOutsMissed() const;

private:
    struct Probe {
        std::atomic<bool> isDone = false;
        std::jthread thread;
    };

    mutable std::mutex mutex_;
    std::set<ProcessID> silent_;
    std::size_t timeOutsMissed_ = 0;
    std::list<Probe> probes_;
    GCancellable* stopping_ = g_cancellable_new();
};

/// One process on the accessibility bus, shared by all its elements. Any thread.
class AtspiApplication : Pinned {
public:
    AtspiApplication(std::shared_ptr<BusConnection> bus, ProcessID process,
                     std::shared_ptr<AtspiSilences> silences = nullptr)
        : bus_(std::move(bus)), process_(process), silences_(std::move(silences)) {}

    ProcessID process() const { return process_; }
    /// Has no service while the process is not on the bus.
    BusObject root();
    BusConnection::Reply call(const BusObject& object, const char* interface, const char* method,
                              GVariant* arguments = nullptr) const;

private:
    std::string findService() const;

    std::shared_ptr<BusConnection> bus_;
    ProcessID process_;
    std::shared_ptr<AtspiSilences> silences_;
    std::mutex mutex_;
    std::string service_;
};

} // namespace velk
