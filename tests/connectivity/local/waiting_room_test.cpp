#include "connectivity/waiting_room.hpp"
#include "support/loops.hpp"

#include <gtest/gtest.h>

#include <deque>

namespace velk {
namespace {

using ControllerWireLimits::maximumWaitingPerAddress;

struct Room {
    explicit Room(WaitingRoom::Eviction eviction)
        : room(loop, ControllerWireLimits::maximumWaiting, eviction) {}

    /// Returns its number.
    int enter(const std::string& address) {
        const int number = static_cast<int>(present.size());
        present.push_back(true);
        room.enter(&present[number], address, [this, number] { present[number] = false; });
        return number;
    }
    std::size_t countFrom(int first, int last) const {
        return static_cast<std::size_t>(std::count(present.begin() + first, present.begin() + last, true));
    }

    test::ManualLoop loop;
    WaitingRoom room;
    std::deque<bool> present;
};

TEST(WaitingRoom, AnAddressThatHasItsSharePushesOutOnlyItsOwn) {
    for (const auto eviction : {WaitingRoom::Eviction::oldest, WaitingRoom::Eviction::oldestInHandshake}) {
        Room room(eviction);
        const int phone = room.enter("192.168.1.20");
        const int stranger = room.enter("192.168.1.66");
        for (std::size_t count = 1; count < maximumWaitingPerAddress; ++count)
            room.enter("192.168.1.66");
        EXPECT_EQ(room.countFrom(stranger, stranger + static_cast<int>(maximumWaitingPerAddress)),
                  maximumWaitingPerAddress);
        for (int count = 0; count < 1000; ++count)
            room.enter("192.168.1.66");
        EXPECT_TRUE(room.present[phone]);
        EXPECT_FALSE(room.present[stranger]);
        EXPECT_EQ(room.countFrom(stranger, static_cast<int>(room.present.size())), maximumWaitingPerAddress);
    }
}

TEST(WaitingRoom, ManyAddressesStillShareTheRoomAndOneThatProvedAKeyStaysLongest) {
    Room room(WaitingRoom::Eviction::oldestInHandshake);
    const int viewer = room.enter("192.168.1.20");
    room.room.handshaken(&room.present[viewer]);
    // Connections of no known address count as nobody's.
    for (int count = 0; count < 100; ++count)
        room.enter(count % 2 ? "" : "10.0.0." + std::to_string(count));
    EXPECT_TRUE(room.present[viewer]);
    EXPECT_EQ(room.countFrom(0, static_cast<int>(room.present.size())), ControllerWireLimits::maximumWaiting);
}

} // namespace
} // namespace velk
