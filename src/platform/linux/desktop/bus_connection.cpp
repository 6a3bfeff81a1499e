#include "platform/linux/desktop/bus_connection.hpp"

#include <gio/gunixfdlist.h>

#include <condition_variable>
#include <mutex>
#include <thread>

namespace velk {

std::size_t BusValue::size() const {
    return value_ && g_variant_is_container(value_.get()) ? g_variant_n_children(value_.get()) : 0;
}

BusValue BusValue::operator[](std::size_t index) const {
    return index < size() ? BusValue(g_variant_get_child_value(value_.get(), index)) : BusValue();
}

std::vector<BusValue> BusValue::members() const {
    std::vector<BusValue> members;
    for (std::size_t index = 0; index < size(); ++index)
        members.push_back((*this)[index]);
    return members;
}

std::optional<std::string> BusValue::text() const {
    if (!is(G_VARIANT_TYPE_STRING) && !is(G_VARIANT_TYPE_OBJECT_PATH))
        return std::nullopt;
    return g_variant_get_string(value_.get(), nullptr);
}

std::optional<std::int64_t> BusValue::integer() const {
    if (is(G_VARIANT_TYPE_INT32))
        return g_variant_get_int32(value_.get());
    if (is(G_VARIANT_TYPE_UINT32))
        return g_variant_get_uint32(value_.get());
    return std::nullopt;
}

std::optional<double> BusValue::number() const {
    return is(G_VARIANT_TYPE_DOUBLE) ? std::optional(g_variant_get_double(value_.get())) : std::nullopt;
}

bool BusValue::isTrue() const {
    return is(G_VARIANT_TYPE_BOOLEAN) && g_variant_get_boolean(value_.get());
}

std::shared_ptr<BusConnection> BusConnection::open(const std::string& address, Duration timeout,
                                                   GCancellable* stop) {
    constexpr auto flags = static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                             G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION);
    g_autoptr(GCancellable) cancellable = g_cancellable_new();
    const auto forward = +[](GCancellable*, gpointer target) { g_cancellable_cancel(G_CANCELLABLE(target)); };
    const gulong forwarding =
        stop ? g_cancellable_connect(stop, G_CALLBACK(forward), cancellable, nullptr) : 0;
    // GLib gives the connection, its authentication and its greeting no time-out of their own.
    std::jthread deadline([&](const std::stop_token& finished) {
        std::mutex mutex;
        std::unique_lock lock(mutex);
        std::condition_variable_any().wait_for(lock, finished, timeout, [] { return false; });
        if (!finished.stop_requested())
            g_cancellable_cancel(cancellable);
    });
    auto* connection =
        g_dbus_connection_new_for_address_sync(address.c_str(), flags, nullptr, cancellable, nullptr);
    deadline.request_stop();
    deadline.join();
    if (stop)
        g_cancellable_disconnect(stop, forwarding);
    return connection ? std::make_shared<BusConnection>(connection) : nullptr;
}

std::shared_ptr<BusConnection> BusConnection::open(GBusType bus, Duration timeout, GCancellable* stop) {
    g_autofree gchar* address = g_dbus_address_get_for_bus_sync(bus, stop, nullptr);
    return address ? open(address, timeout, stop) : nullptr;
}

BusConnection::~BusConnection() {
    g_dbus_connection_close_sync(connection_, nullptr, nullptr);
    g_object_unref(connection_);
}

BusConnection::Reply BusConnection::call(const BusObject& object, const char* interface, const char* method,
                                         GVariant* arguments, Duration timeout, GCancellable* stop) const {
    // Names come from other programs, and GLib takes a malformed one for a bug of ours.
    const BusValue ownedArguments(arguments ? g_variant_ref_sink(arguments) : nullptr);
    if (!g_dbus_is_name(object.service.c_str()) || !g_variant_is_object_path(object.path.c_str()))
        return {};

    g_autoptr(GError) error = nullptr;
    g_autoptr(GUnixFDList) descriptors = nullptr;
    const BusValue values(g_dbus_connection_call_with_unix_fd_list_sync(
        connection_, object.service.c_str(), object.path.c_str(), interface, method, arguments, nullptr,
        G_DBUS_CALL_FLAGS_NONE, static_cast<int>(toMilliseconds(timeout)), nullptr, &descriptors, stop,
        &error));

    const bool hasDescriptor = descriptors && g_unix_fd_list_get_length(descriptors) > 0;
    return {.value = values[0],
            .succeeded = static_cast<bool>(values),
            .timedOut = g_error_matches(error, G_IO_ERROR, G_IO_ERROR_TIMED_OUT) != 0,
            .descriptor = FileDescriptor(hasDescriptor ? g_unix_fd_list_get(descriptors, 0, nullptr) : -1)};
}

} // namespace velk
