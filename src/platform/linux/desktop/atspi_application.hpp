#pragma once

#include "platform/linux/desktop/bus_connection.hpp"
#include "platform/process_id.hpp"

#include <mutex>

namespace velk {

/// Null when the desktop has none, its bus does not answer within the messaging time-out, or `stop` is
/// cancelled. Blocking.
std::shared_ptr<BusConnection> openAccessibilityBus(GCancellable* stop = nullptr);
/// Tells applications that somebody reads their trees. Many publish none until then.
bool announceAssistiveClient();

/// One process on the accessibility bus, shared by all its elements. Any thread.
class AtspiApplication : Pinned {
public:
    AtspiApplication(std::shared_ptr<BusConnection> bus, ProcessID process)
        : bus_(std::move(bus)), process_(process) {}

    ProcessID process() const { return process_; }
    /// Has no service while the process is not on the bus.
    BusObject root();
    BusConnection::Reply call(const BusObject& object, const char* interface, const char* method,
                              GVariant* arguments = nullptr) const;

private:
    std::string findService() const;

    std::shared_ptr<BusConnection> bus_;
    ProcessID process_;
    std::mutex mutex_;
    std::string service_;
};

} // namespace velk
