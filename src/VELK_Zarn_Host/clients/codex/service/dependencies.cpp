#include "VELK_Zarn_Host/clients/codex/service/dependencies.hpp"

#include "VELK_Zarn_Host/clients/codex/app_server/app_server_client.hpp"
#include "VELK_Zarn_Host/clients/codex/codex_application.hpp"

namespace velk {
namespace {

constexpr std::string_view socketInHome = ".codex/ipc/ipc.sock";

} // namespace

CodexIntegrationDependencies::CodexIntegrationDependencies(HostContext context, DesktopServices desktop,
                                                           TranscriptionEngine& engine,
                                                           std::unique_ptr<CodexAppServerServing> server)
    : appServer(server ? std::move(server)
                       : std::make_unique<CodexAppServerClient>(context.loop, context.children,
                                                                desktop.workspace, context.observability)),
      desktopIPC(context.loop, context.paths.home / socketInHome),
      desktopAttentionIPC(context.loop, context.paths.home / socketInHome),
      desktopReader{ChatGPTSidebarStateReader::defaultStateFileURL(context.paths.home)},
      sidebarAccessibilityReader(desktop),
      threadOpener(desktop.workspace),
      foregroundComposer(desktop, context.observability),
      applicationActivator(desktop.workspace),
      keyboardShortcuts(codexConfigurationFolderURL(context.paths.home), context.defaults, context.loop,
                        desktop),
      desktopMonitor(desktop.fileWatcher, desktopReader.stateURL.parent_path()),
      sessionObserver(context.loop, desktop.fileWatcher, context.paths.home / ".codex/sessions"),
      threadSettingsReader{context.paths.home / ".codex/state_5.sqlite"},
      transcription(engine) {}

} // namespace velk
