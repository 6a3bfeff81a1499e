#pragma once

#include "platform/byte_transport.hpp"

namespace velk {

/// The path of a connected socket: the one interface that holds its local address. Absent when none does, as
/// for a socket of another family.
std::optional<NetworkPath> localNetworkPath(int socket);

} // namespace velk
