#include "VELK_Zarn_Host/ui/model/menu_bar.hpp"

#include <gmock/gmock.h>

namespace velk::test {
namespace {

using enum ClientResourcePhase;

ClientResource task(std::string id, std::string index, ClientResourcePhase phase = active) {
    return {.id = std::move(id),
            .title = "Task",
            .phase = phase,
            .metadata = {{"task.recentIndex", std::move(index)}}};
}

struct TaskClient final : HostClientAdapter {
    ClientManifest description;
    std::vector<ClientResource> tasks;
    std::vector<ClientAction> actions;

    const ClientManifest& manifest() const override { return description; }
    ClientStateSnapshot state() const override { return {.resources = tasks}; }
    void refresh() override {}
    void execute(const ClientAction& action, UUID) override { actions.push_back(action); }
    void realtime(const ClientRealtimeAction&) override {}
};

TEST(MenuBar, ListsTheMostRecentTasksThatAreNotIdle) {
    const ClientStateSnapshot state{
        .resources = {task("too old", "10"), task("c", "+3"), task("d", "3"), task("idle", "0", idle),
                      task("a", "-1"), task("unknown", "0", unknown), task("b", "2", failed),
                      task("letter", "1x"), task("empty", ""), task("signs", "+-1"),
                      task("overflow", "-99999999999999999999")}};
    std::string ids;
    for (const ClientResource& listed : recentMenuTasks(state, 4))
        ids += listed.id;
    EXPECT_EQ(ids, "abcd");
}

TEST(MenuBar, OnlyARunningTaskSaysForHowLong) {
    EXPECT_EQ(menuTaskTitle(task("", "0"), {59}), "Task");
    EXPECT_EQ(menuTaskTitle(task("", "0"), {60}), "Task (1m)");
    EXPECT_EQ(menuTaskTitle(task("", "0"), {185 * 60}), "Task (3h 5m)");
    EXPECT_EQ(menuTaskTitle(task("", "0", waitingForInput), {600}), "Task");
}

TEST(MenuBar, AFailureOutranksAQuestionAndApplicationsAreNoTasks) {
    HostClientAdapterRegistry registry;
    MenuBarTasks tasks(registry);
    const auto add = [&](ClientManifest manifest, ClientResourcePhase phase) {
        const auto client = std::make_shared<TaskClient>();
        client->description = std::move(manifest);
        client->tasks = {task("one", "0", phase)};
        registry.add(client);
        return client;
    };

    add({.id = ClientID::mac, .presentationMetadata = {{"resourceLayout", "rankedApplications"}}}, failed);
    EXPECT_EQ(tasks.content().attention(), std::nullopt);
    const auto claude = add({.id = ClientID::claude}, waitingForApproval);
    EXPECT_EQ(tasks.content().attention(), MenuBarAttention::needsAttention);
    add({.id = ClientID::codex}, failed);
    EXPECT_EQ(tasks.content().attention(), MenuBarAttention::failed);

    // What a client publishes counts from then on, and a removed client's tasks go with it.
    const auto codex = registry.find(ClientID::codex);
    registry.remove(ClientID::codex);
    EXPECT_EQ(tasks.content().attention(), MenuBarAttention::needsAttention);
    claude->tasks = {task("one", "0", idle), task("two", "1")};
    EXPECT_EQ(tasks.content().attention(), MenuBarAttention::needsAttention);
    claude->publishState();
    EXPECT_EQ(tasks.content().attention(), std::nullopt);
    EXPECT_EQ(tasks.content().clients.at(0).tasks.at(0).id, "two");
    registry.add(codex);
    EXPECT_EQ(tasks.content().attention(), MenuBarAttention::failed);

    openMenuTask(registry, ClientID::cursor, "gone");
    openMenuTask(registry, ClientID::claude, "one");
    EXPECT_THAT(claude->actions,
                testing::ElementsAre(ClientAction{
                    .clientID = ClientID::claude, .behaviorID = "resource.open", .targetID = "one"}));
}

} // namespace
} // namespace velk::test
