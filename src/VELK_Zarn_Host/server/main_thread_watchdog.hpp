#pragma once

#include "observability/center.hpp"

namespace velk {

/// Records each time that the main thread was held up for two seconds or more, once it runs again.
Timer watchMainThread(EventLoop& loop, ObservabilityCenter& observability);

} // namespace velk
