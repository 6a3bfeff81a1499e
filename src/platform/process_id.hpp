#pragma once

#include <cstdint>

namespace velk {

using ProcessID = std::int32_t;

} // namespace velk
