#include "adapter_runtime/techniques/accessibility_technique.hpp"

#include "adapter_protocol/rpc_message.hpp"
#include "adapter_runtime/process_error.hpp"
#include "automation/read_only_storage.hpp"

namespace velk {
namespace {

using enum AutomationFailure;

constexpr std::int64_t defaultMaximumDepth = 8;
constexpr std::int64_t defaultMaximumVisited = 1000;

std::vector<std::string> defaultAttributes() {
    return {"AXRole", "AXTitle", "AXDescription", "AXValue", "AXIdentifier", "AXEnabled", "AXFocused"};
}

} // namespace

Task<ClientValue> AccessibilityTechnique::run(AccessibilityTechniqueRequest request,
                                              std::size_t maximumResultBytes) {
    if (request.operation == "snapshot")
        co_return co_await snapshot(request, maximumResultBytes);

    const auto handle = UUID::parse(request.handle.value_or(""));
    if (request.operation == "action") {
        if (!handle || !request.name)
            throw AutomationError(invalidRequest, "An Accessibility handle and action are required");
        co_await automation_.performHandleAction(*request.name, *handle);
    } else if (request.operation == "set") {
        if (!handle || !request.name || !request.value)
            throw AutomationError(invalidRequest,
                                  "An Accessibility handle, attribute, and value are required");
        co_await automation_.setHandleAttribute(*request.name, *request.value, *handle);
    } else if (request.operation == "clear") {
        automation_.releaseHandles();
    } else {
        throw AutomationError(unsupported, "Unsupported Accessibility operation");
    }
    co_return true;
}

Task<ClientValue> AccessibilityTechnique::snapshot(const AccessibilityTechniqueRequest& request,
                                                   std::size_t maximumResultBytes) {
    if (!request.processIdentifier)
        throw AutomationError(invalidRequest, "An Accessibility process ID is required");
    try {
        co_return ClientValueCodec::encode(co_await automation_.snapshot(
            *request.processIdentifier, request.maximumDepth.value_or(defaultMaximumDepth),
            request.maximumVisited.value_or(defaultMaximumVisited),
            request.attributes.value_or(defaultAttributes()), maximumResultBytes));
    } catch (const ResultTooLargeError&) {
        // As for any other answer too large to send.
        throw AdapterProcessError(AdapterProcessFailure::hostMessageTooLarge);
    }
}

} // namespace velk
