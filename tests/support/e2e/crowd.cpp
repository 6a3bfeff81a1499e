#include "support/e2e/crowd.hpp"

namespace velk::test {
namespace {

constexpr std::size_t memberCount = 10;
constexpr std::size_t burstLength = 10;

const std::array<ControllerWirePayload, 9> requests{
    wire_payload::ClientAction{{ClientID::mac, "mac.return"}},
    wire_payload::ClientAction{{ClientID::mac, "no.such.behaviour"}},
    wire_payload::ClientAction{{ClientID::claude, "resource.preview", "no-such-task"}},
    wire_payload::ClientAction{{ClientID::codex, "resource.preview", "no-such-task"}},
    wire_payload::ClientAction{{{"org.example.none"}, "any"}},
    wire_payload::ClientRefresh{{ClientID::cursor}},
    wire_payload::ClientAssetRequest{{ClientID::mac, "no-such-token"}},
    wire_payload::RemoteInputGesture{},
    wire_payload::Ping{},
};

bool holdsResult(const TestController& controller) {
    return std::ranges::any_of(controller.unread, [](const ControllerWireEnvelope& envelope) {
        return std::holds_alternative<wire_payload::ClientActionResult>(envelope.payload);
    });
}

} // namespace

Crowd::Crowd(RunningHost& host) : host_(host) {
    for (std::size_t number = 0; number < memberCount; ++number)
        host.pair(members_.emplace_back(Member{{.id = "phone-" + std::to_string(number)}}).identity);
    for (Member& member : members_)
        member.connection = host.connect(member.identity);
}

void Crowd::send(std::size_t requestCount) {
    for (std::size_t sent = 0; sent < requestCount; sent += memberCount * burstLength) {
        std::vector<std::vector<UUID>> actions;
        for (Member& member : members_)
            actions.push_back(sendBurst(*member.connection));

        for (std::size_t index = 0; index < memberCount; ++index) {
            if (random_() % 20 == 0) {
                replaceConnection(members_[index]);
                continue;
            }
            TestController& controller = *members_[index].connection;
            for (const UUID& action : actions[index])
                controller.awaitResult(action);
            controller.sync();
            if (holdsResult(controller))
                throw Error("An action was answered twice, or to another controller");
            controller.unread.clear();
        }
    }
}

std::vector<UUID> Crowd::sendBurst(TestController& controller) {
    std::vector<UUID> actions;
    for (std::size_t count = 0; count < burstLength; ++count) {
        const ControllerWirePayload& request = requests.at(random_() % requests.size());
        const UUID id = controller.send(request);
        if (std::holds_alternative<wire_payload::ClientAction>(request))
            actions.push_back(id);
    }
    return actions;
}

void Crowd::replaceConnection(Member& member) {
    member.connection = host_.open(member.identity.key());
    sendBurst(*member.connection);
    member.connection->hello(member.identity);
    member.connection->sync();
    if (holdsResult(*member.connection))
        throw Error("An action was answered before the hello");
}

} // namespace velk::test
