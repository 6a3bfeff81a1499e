#include "VELK_Zarn_Host/clients/custom/external_adapter_manager.hpp"
#include "base/text.hpp"
#include "support/adapters/puppet.hpp"
#include "support/desktop/fake_desktop.hpp"
#include "support/expectations.hpp"
#include "support/test_context.hpp"

#include <fmt/core.h>
#include <gmock/gmock.h>

#include <csignal>

namespace velk {
namespace {

using testing::ElementsAre;
using testing::IsEmpty;

struct Manager : testing::Test {
    /// A real child answers while the clock stands still.
    void finish(const TaskHandle& task) {
        ASSERT_TRUE(context.loop.waitUntil([&] { return !task.isRunning(); }));
    }

    void installAndApprove(const Path& bundle) {
        finish(manager->install(bundle));
        const ClientID id = manager->justInstalled().value();
        finish(manager->approve(id, record(id).installed.digest));
        ASSERT_TRUE(becomesReady(id)) << manager->failureDetail().value_or("");
    }
    void installAndApprove(const test::Puppet& client) {
        installAndApprove(client.write(context.root.path()));
    }

    bool becomesReady(const ClientID& id) {
        const auto adapter = registry.find(id);
        return adapter && context.loop.waitUntil(
                              [&] { return adapter->state().servicePhase == ClientServicePhase::ready; });
    }

    ClientActionResult execute(const ClientAction& action) {
        std::optional<ClientActionResult> result;
        const auto listening =
            registry.onActionResult().subscribe([&](const auto& heard) { result = heard; });
        registry.find(action.clientID)->execute(action, UUID::random());
        EXPECT_TRUE(context.loop.waitUntil([&] { return result.has_value(); }));
        return result.value();
    }

    const ExternalAdapterRecord& record(const ClientID& id) const {
        return *findBy(manager->records(), &ExternalAdapterRecord::id, id);
    }
    Json enabledList() const { return context.defaults.value("externalAdapters.enabledClientIDs"); }
    Path dataFolder(const ClientID& id) const { return context.paths.product / "Adapter Data" / id.rawValue; }

    test::TestContext<> context;
    test::FakeDesktop desktop{context.loop};
    HostClientAdapterRegistry registry;
    std::optional<ExternalAdapterManager> manager{std::in_place, context, desktop, registry};
    const test::Puppet puppet{{"org.a"}};
};

TEST_F(Manager, RunsTheSampleBundleFromInstallationToRemoval) {
    const ClientID notes{"org.example.notes"};
    finish(manager->install(test::sampleBundle()));
    EXPECT_EQ(registry.installedManifests().at(0).id, notes);
    finish(manager->enable(notes));
    EXPECT_EQ(manager->failureDetail(), "The adapter has not been approved");
    EXPECT_THAT(registry.adapters(), IsEmpty());

    installAndApprove(test::sampleBundle());
    EXPECT_EQ(manager->failureDetail(), std::nullopt);
    EXPECT_EQ(enabledList(), R"(["org.example.notes"])"_json);
    EXPECT_TRUE(execute({.clientID = notes, .behaviorID = "notes.add", .value = "Buy milk"}).success);

    TaskScope scope(context.loop);
    finish(scope.spawn([&]() -> Task<> {
        const auto target = co_await registry.find(notes)->dictationTarget()->freezeDictationTarget({});
        co_await target->prepare("Call home", {});
        co_await target->deliver("Call home", {});
    }));
    EXPECT_EQ(manager->runtime(notes)->state().detail, "Notes: 2");
    EXPECT_TRUE(execute({.clientID = notes, .behaviorID = "notes.copy"}).success);
    EXPECT_EQ(desktop.pasteboard.text(), "Buy milk\nCall home\n");

    manager->deactivate(notes);
    finish(manager->remove(notes));
    EXPECT_THAT(manager->records(), IsEmpty());
    EXPECT_THAT(registry.adapters(), IsEmpty());
    EXPECT_THAT(registry.installedManifests(), IsEmpty());
    EXPECT_EQ(enabledList(), "[]"_json);
    finish(manager->enable(notes));
    EXPECT_EQ(manager->failureDetail(), "The adapter is not installed");
}

TEST_F(Manager, HandsDictationValuesBackUnchangedAndOutlivesItsClient) {
    installAndApprove(puppet);
    execute(puppet.action("handlers['adapter.dictation.capture'] = lambda _: {'task': 4}\n"
                          "handlers['adapter.dictation.prepare'] = lambda params: [params['target']]"));
    TaskScope scope(context.loop);
    std::unique_ptr<FrozenDictationTarget> target;
    finish(scope.spawn([&]() -> Task<> {
        target = co_await registry.find(puppet.id)->dictationTarget()->freezeDictationTarget({});
        co_await target->prepare("Hello", {});
        co_await target->deliver("Hello", {});
    }));
    EXPECT_EQ(test::reported(execute(puppet.action("detail = received[-2]['params']"))),
              R"({"requestID":"00000000-0000-0000-0000-000000000000","transcript":"Hello",
                  "target":{"task":4},"preparation":[{"task":4}]})"_json);

    manager.reset();
    EXPECT_EQ(test::failureOf([&] { context.loop.run(target->deliver("Hello", {})); }),
              "The adapter is not running");
}

TEST_F(Manager, RefusesADictationValueThatCouldNotGoBackWithItsTranscript) {
    installAndApprove(puppet);
    const auto dictate = [&](std::size_t targetBytes, std::size_t preparationBytes,
                             std::size_t transcriptBytes) {
        execute(puppet.action(fmt::format("handlers['adapter.dictation.capture'] = lambda _: 'x' * {}\n"
                                          "handlers['adapter.dictation.prepare'] = lambda _: 'y' * {}",
                                          targetBytes, preparationBytes)));
        TaskScope scope(context.loop);
        std::string failure = "none";
        finish(scope.spawn([&]() -> Task<> {
            try {
                const auto target =
                    co_await registry.find(puppet.id)->dictationTarget()->freezeDictationTarget({});
                co_await target->prepare(std::string(transcriptBytes, 'z'), {});
                co_await target->deliver(std::string(transcriptBytes, 'z'), {});
            } catch (const Error& error) {
                failure = error.what();
            }
        }));
        return failure;
    };
    const std::string refused = "The adapter's dictation value leaves no room for the transcript";
    EXPECT_EQ(dictate(600'000, 1'000, 40'000), "none");
    EXPECT_EQ(dictate(600'000, 600'000, 5), refused);
    EXPECT_EQ(dictate(600'000, 450'000, 40'000), refused);
    EXPECT_EQ(dictate(1'000'000, 0, 5), refused);
    EXPECT_EQ(dictate(5, 5, 1'100'000), "The host's message to the adapter exceeded the 1 MiB message limit");
}

TEST_F(Manager, StartsOnlyWhatIsEnabledAndStillApprovedAtTheNextLaunch) {
    const test::Puppet edited{{"org.b"}};
    const test::Puppet disabled{{"org.c"}};
    for (const auto& client : {disabled, edited, puppet})
        installAndApprove(client);
    finish(manager->deactivate(disabled.id));
    EXPECT_EQ(enabledList(), R"(["org.a","org.b"])"_json);
    test::appendToFile(record(edited.id).installed.executableURL, "#");

    manager.emplace(context, desktop, registry);
    finish(manager->reload(false));
    EXPECT_EQ(manager->records().size(), 3);
    EXPECT_THAT(registry.adapters(), IsEmpty());

    finish(manager->reload(true));
    EXPECT_THAT(registry.adapters(), ElementsAre(testing::Key(puppet.id)));
    EXPECT_TRUE(record(puppet.id).isEnabled);
    EXPECT_EQ(enabledList(), R"(["org.a"])"_json);
}

TEST_F(Manager, ABundleThatItsAdapterSpoiledIsNamedAndHidesNoOtherClient) {
    const test::Puppet spoiler{{"org.b"}};
    for (const auto& client : {puppet, spoiler})
        installAndApprove(client);
    // Its working folder is its bundle.
    execute(spoiler.action("os.symlink('/', 'link')"));

    manager.emplace(context, desktop, registry);
    finish(manager->reload(true));
    EXPECT_THAT(registry.adapters(), ElementsAre(testing::Key(puppet.id)));
    EXPECT_THAT(manager->records(),
                ElementsAre(testing::Field(&ExternalAdapterRecord::installed,
                                           testing::Property(&InstalledAdapter::id, puppet.id))));
    EXPECT_EQ(manager->failureDetail(),
              "org.b.velkzarnclient: Adapter bundles may not contain symbolic links");
    EXPECT_EQ(enabledList(), R"(["org.a","org.b"])"_json);

    std::filesystem::remove(context.paths.product / "Adapters/org.b.velkzarnclient/link");
    manager.emplace(context, desktop, registry);
    finish(manager->reload(true));
    EXPECT_EQ(manager->failureDetail(), std::nullopt);
    EXPECT_TRUE(becomesReady(spoiler.id));
}

TEST_F(Manager, AClientThatCannotStartKeepsNoneOfTheOthersFromStarting) {
    const test::Puppet later{{"org.b"}};
    for (const auto& client : {puppet, later})
        installAndApprove(client);
    manager.emplace(context, desktop, registry);
    // Its data folder is where a folder cannot be made.
    std::filesystem::remove_all(dataFolder(puppet.id));
    test::appendToFile(dataFolder(puppet.id), "");

    finish(manager->reload(true));
    EXPECT_THAT(registry.adapters(), ElementsAre(testing::Key(later.id)));
    EXPECT_THAT(manager->failureDetail().value_or(""), testing::HasSubstr(dataFolder(puppet.id).native()));
    EXPECT_EQ(enabledList(), R"(["org.a","org.b"])"_json);
}

TEST_F(Manager, RunsOperationsInTurnAndHearsNothingOfADeactivatedClient) {
    installAndApprove(puppet);
    const Json oldChild = test::reported(execute(puppet.action("detail = os.getpid()")));
    std::vector<std::string> states;
    const auto listening = registry.onState().subscribe(
        [&](const ClientStateSnapshot& state, const ClientManifest&) { states.push_back(state.detail); });

    manager->deactivate(puppet.id);
    manager->enable(puppet.id);
    finish(manager->enable(puppet.id));
    ASSERT_TRUE(becomesReady(puppet.id));
    ASSERT_TRUE(context.loop.waitUntil([&] { return ::kill(fromJson<pid_t>(oldChild), 0) != 0; }));
    context.loop.drain();
    EXPECT_EQ(readFile(dataFolder(puppet.id) / "stopped"), "yes");
    EXPECT_EQ(text::split(readFile(dataFolder(puppet.id) / "launches"), '\n').size(), 2);
    EXPECT_THAT(states, ElementsAre("Ready"));
}

TEST_F(Manager, ApprovingEditedContentsReplacesTheRunningClient) {
    installAndApprove(puppet);
    test::appendToFile(record(puppet.id).installed.executableURL, "#");
    finish(manager->refresh());
    finish(manager->approve(puppet.id, record(puppet.id).installed.digest));
    EXPECT_EQ(manager->runtime(puppet.id)->installed(), record(puppet.id).installed);
    EXPECT_TRUE(becomesReady(puppet.id));
}

TEST_F(Manager, ShowsWhatAFailedOperationHasAlreadyDone) {
    installAndApprove(puppet);
    const Path approvals = context.paths.product / "Adapters/approvals.json";
    std::filesystem::remove(approvals);
    std::filesystem::create_directory(approvals);

    finish(manager->install(puppet.write(context.root.path())));
    EXPECT_THAT(manager->failureDetail().value_or(""), testing::HasSubstr("approvals.json"));
    EXPECT_FALSE(record(puppet.id).isEnabled);
    EXPECT_THAT(registry.adapters(), IsEmpty());
}

} // namespace
} // namespace velk
