#include "base/keyed_queue.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace velk {
namespace {

std::vector<std::string> drained(KeyedQueue<std::string>& queue) {
    std::vector<std::string> items;
    while (!queue.empty())
        items.push_back(queue.pop());
    return items;
}

TEST(KeyedQueue, ANewerItemOfAKeyKeepsItsPlaceAndOnlyOthersGiveWay) {
    // Keys count with their items: "a" and "aaa" weigh 4.
    KeyedQueue<std::string> queue({.count = 3, .bytes = 12},
                                  [](const std::string& item) { return item.size(); });
    for (const auto& [key, item] : {std::pair{"a", "aaa"}, {"b", "bbb"}, {"c", "c"}})
        EXPECT_EQ(queue.push(key, item), QueuePush::taken);
    EXPECT_EQ(queue.push("a", "aaaaa"), QueuePush::taken) << "exactly at the byte bound";
    EXPECT_EQ(queue.bytes(), 12U);
    // The oldest grows one byte past it: the next oldest gives way, never the one that grew.
    EXPECT_EQ(queue.push("a", "aaaaaaa"), QueuePush::displacedOldest);
    EXPECT_EQ(queue.bytes(), 10U);
    EXPECT_EQ(queue.push("d", std::string(12, 'd')), QueuePush::refused) << "larger than the bound alone";
    EXPECT_EQ(queue.push("d", "d"), QueuePush::taken);
    EXPECT_EQ(queue.push("e", "e"), QueuePush::displacedOldest);
    EXPECT_EQ(queue.eraseIf([](const std::string& item) { return item == "d"; }), 1U);
    EXPECT_EQ(queue.push("d", "d"), QueuePush::taken) << "an erased key is new again, and goes last";
    EXPECT_EQ(drained(queue), (std::vector<std::string>{"c", "e", "d"}));
    EXPECT_EQ(queue.bytes(), 0U);
}

TEST(KeyedQueue, ThoseBeyondTheCountGiveWayOldestFirst) {
    KeyedQueue<std::string> queue({.count = 2, .bytes = 100}, [](const std::string&) { return 0; });
    for (const char* key : {"a", "b", "a", "c"})
        queue.push(key, key);
    EXPECT_EQ(drained(queue), (std::vector<std::string>{"b", "c"}));
}

} // namespace
} // namespace velk
