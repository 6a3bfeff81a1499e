#pragma once

#include "base/bytes.hpp"

namespace velk {

/// RFC 5869 with SHA-256. Throws `Error`.
Bytes hkdf(ByteView keyMaterial, ByteView salt, ByteView info, std::size_t length = 32);

} // namespace velk
