#pragma once

// The techniques that keep nothing from one request to the next.

#include "adapter_runtime/techniques/requests.hpp"
#include "platform/child_process.hpp"
#include "platform/workspace.hpp"

namespace velk {

Task<ClientValue> runInputTechnique(InputDevice& device, InputTechniqueRequest request);
Task<ClientValue> runCLITechnique(ChildProcesses& children, CLITechniqueRequest request);
Task<ClientValue> runURLTechnique(Workspace& workspace, URLTechniqueRequest request);
Task<ClientValue> runEndpointTechnique(EndpointTechniqueRequest request);
/// `maximumResultBytes` bounds the result as written in JSON.
Task<ClientValue> runStorageTechnique(StorageTechniqueRequest request, std::size_t maximumResultBytes);

} // namespace velk
