#include "domain/controller/presentation.hpp"

namespace velk {

ControllerClientPresentation ControllerClientPresentation::local() {
    return {.surfaceStyle = ControllerSurfaceStyle::local,
            .connection = {ConnectionCapability::standalone, HostConnectionPhase::unavailable, "Local"},
            .capabilities = {ControllerCapability::demo}};
}

} // namespace velk
