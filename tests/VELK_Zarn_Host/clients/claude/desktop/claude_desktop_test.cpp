// Dictation on a real desktop: through the clipboard and XTest into a stand-in for Claude's window.

#include "VELK_Zarn_Host/clients/claude/service/integration_service.hpp"
#include "platform/linux/desktop/linux_desktop.hpp"
#include "support/expectations.hpp"
#include "support/stand_in/stand_in_application.hpp"
#include "support/test_context.hpp"

namespace velk::claude {
namespace {

TEST(ClaudeDesktop, TakesDictation) {
    test::TestContext<test::RealLoop> context;
    test::RealLoop& loop = context.loop;
    test::StandInApplication window(loop, R"({"identifier": "com.anthropic.claudefordesktop",
        "children": [{"id": "composer", "role": "textArea", "focused": true}]})"_json);
    window.install(context.paths.home, "Claude");
    window.start();

    LinuxDesktop desktop(loop, context.children, context.paths.home);
    ClaudeDesktopIntegrationService service(context, desktop, [] { return false; });
    service.start();
    ASSERT_TRUE(loop.runUntil([&] { return service.snapshot().service.phase == ClaudeServicePhase::ready; }));

    const auto target = loop.run(service.freezeDictationTarget({}));
    loop.run(target->prepare("Ship it, s’il te plaît", {}));
    EXPECT_TRUE(window.waitForValue("composer", "Ship it, s’il te plaît"));
    loop.run(target->deliver("", {}));
    EXPECT_TRUE(window.waitForEvent("key Return"));
}

} // namespace
} // namespace velk::claude
