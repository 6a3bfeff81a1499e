#pragma once

#include "base/json.hpp"

namespace velk {

/// A value whose shape the model does not fix.
using ClientValue = Json;

} // namespace velk
