#include "adapter_runtime/technique_broker.hpp"

#include "adapter_protocol/rpc_message.hpp"
#include "adapter_runtime/techniques/accessibility_technique.hpp"
#include "adapter_runtime/techniques/hook_technique.hpp"
#include "adapter_runtime/techniques/os_technique.hpp"
#include "adapter_runtime/techniques/stateless_techniques.hpp"

namespace velk {
namespace {

using enum ClientTechnique;

constexpr std::pair<AdapterRPCMethod, ClientTechnique> techniqueMethods[] = {
    {AdapterRPCMethod::techniqueInput, inputInjection},
    {AdapterRPCMethod::techniqueAccessibility, accessibilityAutomation},
    {AdapterRPCMethod::techniqueOS, osAPIs},
    {AdapterRPCMethod::techniqueCLI, cli},
    {AdapterRPCMethod::techniqueURL, URLs},
    {AdapterRPCMethod::techniqueEndpoint, localServers},
    {AdapterRPCMethod::techniqueStorage, storageInspection},
    {AdapterRPCMethod::techniqueHooks, customHooks},
};

std::set<ClientTechnique> everyTechnique() {
    constexpr auto all = allCases<ClientTechnique>();
    return {all.begin(), all.end()};
}

} // namespace

struct TechniqueBroker::Techniques {
    Techniques(EventLoop& loop, DesktopServices services, ChildProcesses& children, Path hookRoot)
        : desktop(services),
          children(children),
          accessibility(desktop.accessibility),
          os(desktop),
          hooks(loop, desktop.fileWatcher, std::move(hookRoot)) {}

    Task<ClientValue> run(ClientTechnique technique, const ClientValue& params,
                          std::size_t maximumResultBytes) {
        using ClientValueCodec::decode;
        switch (technique) {
        case inputInjection:
            return runInputTechnique(desktop.input, decode<InputTechniqueRequest>(params));
        case accessibilityAutomation:
            return accessibility.run(decode<AccessibilityTechniqueRequest>(params), maximumResultBytes);
        case osAPIs:
            return os.run(decode<OSTechniqueRequest>(params));
        case cli:
            return runCLITechnique(children, decode<CLITechniqueRequest>(params));
        case URLs:
            return runURLTechnique(desktop.workspace, decode<URLTechniqueRequest>(params));
        case localServers:
            return runEndpointTechnique(decode<EndpointTechniqueRequest>(params));
        case storageInspection:
            return runStorageTechnique(decode<StorageTechniqueRequest>(params), maximumResultBytes);
        case customHooks:
            break;
        }
        return hooks.run(decode<HookTechniqueRequest>(params), maximumResultBytes);
    }

    DesktopServices desktop;
    ChildProcesses& children;
    AccessibilityTechnique accessibility;
    OSTechnique os;
    HookTechnique hooks;
};

TechniqueBroker::TechniqueBroker(EventLoop& loop, DesktopServices desktop, ChildProcesses& children,
                                 std::set<ClientTechnique> allowedTechniques, Path hookRoot,
                                 Observer techniqueObserver)
    : children_(children),
      allowedTechniques_(std::move(allowedTechniques)),
      techniqueObserver_(std::move(techniqueObserver)),
      techniques_(std::make_unique<Techniques>(loop, desktop, children, std::move(hookRoot))) {}

TechniqueBroker::TechniqueBroker(EventLoop& loop, DesktopServices desktop, ChildProcesses& children,
                                 const Paths& paths)
    : TechniqueBroker(loop, desktop, children, everyTechnique(), paths.temporary / "VELK Zarn Hook Inboxes") {
}

TechniqueBroker::~TechniqueBroker() = default;

std::optional<ClientTechnique> TechniqueBroker::techniqueForMethod(std::string_view method) {
    for (const auto& [known, technique] : techniqueMethods) {
        if (rawValue(known) == method)
            return technique;
    }
    return std::nullopt;
}

Task<ClientValue> TechniqueBroker::handle(std::string method, std::optional<ClientValue> params,
                                          AutomationContext context, std::size_t maximumResultBytes) {
    const auto technique = techniqueForMethod(method);
    if (!technique || !allowedTechniques_.contains(*technique))
        throw AutomationError(AutomationFailure::permissionDenied,
                              "The adapter did not declare this automation technique");
    if (techniqueObserver_)
        techniqueObserver_(*technique, context);
    co_return co_await techniques_->run(*technique, std::move(params).value_or(Json::Object{}),
                                        maximumResultBytes);
}

} // namespace velk
