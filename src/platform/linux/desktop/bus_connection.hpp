#pragma once

#include "base/files.hpp"
#include "base/time.hpp"
#include "base/utility.hpp"

#include <gio/gio.h>

#include <memory>
#include <vector>

namespace velk {

/// A D-Bus value, or nothing. Reading it as another type than it has gives nothing too.
class BusValue {
public:
    BusValue() = default;
    /// Takes over the reference.
    explicit BusValue(GVariant* value)
        : value_(value, [](GVariant* held) { g_clear_pointer(&held, g_variant_unref); }) {}

    explicit operator bool() const { return value_ != nullptr; }

    /// The members of an array, a structure or a dictionary entry.
    std::size_t size() const;
    BusValue operator[](std::size_t index) const;
    std::vector<BusValue> members() const;

    /// A string or an object path.
    std::optional<std::string> text() const;
    std::optional<std::int64_t> integer() const;
    std::optional<double> number() const;
    bool isTrue() const;

private:
    bool is(const GVariantType* type) const { return value_ && g_variant_is_of_type(value_.get(), type); }

    std::shared_ptr<GVariant> value_;
};

struct BusObject {
    std::string service;
    std::string path;
};

/// A private connection to a message bus. Connecting and calling wait for the peer. Any thread.
class BusConnection : Pinned {
public:
    struct Reply {
        /// The first value that the method returns.
        BusValue value;
        bool succeeded = false;
        bool timedOut = false;
        FileDescriptor descriptor;
    };

    /// Null when the bus cannot be reached within `timeout`, or `stop` is cancelled first: a frozen daemon
    /// accepts the connection and never answers.
    static std::shared_ptr<BusConnection> open(const std::string& address, Duration timeout,
                                               GCancellable* stop = nullptr);
    static std::shared_ptr<BusConnection> open(GBusType bus, Duration timeout, GCancellable* stop = nullptr);

    explicit BusConnection(GDBusConnection* connection) : connection_(connection) {}
    ~BusConnection();

    bool isOpen() const { return !g_dbus_connection_is_closed(connection_); }
    /// For subscribing to signals, whose callbacks come in the subscribing thread's own context.
    GDBusConnection* get() const { return connection_; }
    /// `arguments` is null or a floating tuple. A call cancelled by `stop` fails at once.
    Reply call(const BusObject& object, const char* interface, const char* method, GVariant* arguments,
               Duration timeout, GCancellable* stop = nullptr) const;

private:
    GDBusConnection* connection_;
};

} // namespace velk
