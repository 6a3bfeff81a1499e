#pragma once

#include "base/codec.hpp"
#include "domain/client/client_id.hpp"

namespace velk {

/// Which clients the board cycles through, and in which order. Host and controllers each hold a copy; the
/// higher revision wins. Making it, decoding it and the editing operations leave it normalised; writing a
/// field directly does not.
struct ControllerClientConfiguration {
    static constexpr std::int64_t currentVersion = 8;
    /// Far more clients than anyone installs, each named by an identifier of a line.
    static constexpr std::size_t maximumClients = 1024;
    static constexpr std::size_t maximumClientIDBytes = 256;

    ControllerClientConfiguration() = default;
    ControllerClientConfiguration(std::int64_t version, std::vector<ClientID> orderedClients,
                                  std::vector<ClientID> enabledClients, std::uint64_t revision);

    std::int64_t version = currentVersion;
    /// Every known client, in board order.
    std::vector<ClientID> orderedClients;
    /// Says membership only.
    std::vector<ClientID> enabledClients;
    std::uint64_t revision = 0;

    static ControllerClientConfiguration default_();
    static ControllerClientConfiguration merged(const ControllerClientConfiguration& local,
                                                const ControllerClientConfiguration& remote);

    bool isEnabled(const ClientID& client) const;
    std::vector<ClientID> enabledClientsInOrder() const;
    std::vector<ClientID> disabledClientsInOrder() const;
    /// The previous one for a negative direction, else the next. Wraps around.
    std::optional<ClientID> adjacentEnabledClient(const std::optional<ClientID>& current,
                                                  std::int64_t direction) const;

    /// Whether it holds no more than the bounds above, which are what the host stores of a controller's copy.
    bool isWithinBounds() const;
    /// Drops repeats, and enabled clients that are not in the order.
    void normalize();
    void setEnabled(bool enabled, ClientID client);
    /// Offsets count in `enabledClientsInOrder` as it is before the move.
    void moveEnabledClients(const std::set<std::size_t>& sources, std::int64_t destination);
    void bumpRevision() { ++revision; }

    VELK_DEFAULTED(revision);
    VELK_RECORD(ControllerClientConfiguration, version, orderedClients, enabledClients, revision);
};

/// The keys go out in the order controllers write them, not sorted; the `Json` form cannot keep an order.
template <>
struct JsonCoder<ControllerClientConfiguration> {
    static Json encode(const ControllerClientConfiguration& value, const JsonOptions& options);
    static void write(JsonWriter& writer, const ControllerClientConfiguration& value,
                      const JsonOptions& options);
    static ControllerClientConfiguration decode(const Json& json, const JsonOptions& options);
};

} // namespace velk
