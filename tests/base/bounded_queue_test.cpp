#include "base/bounded_queue.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace velk {
namespace {

std::size_t length(const std::string& text) {
    return text.size();
}

std::vector<std::string> contents(const BoundedQueue<std::string>& queue) {
    return {queue.begin(), queue.end()};
}

TEST(BoundedQueue, RefusesPastEitherBoundAndKeepsWhatItHolds) {
    BoundedQueue<std::string> queue({.count = 3, .bytes = 10}, length);
    EXPECT_EQ(queue.push("abcd"), QueuePush::taken);
    EXPECT_EQ(queue.push("efghij"), QueuePush::taken) << "exactly at the byte bound";
    EXPECT_EQ(queue.push("k"), QueuePush::refused) << "one byte over";
    EXPECT_EQ(queue.push(""), QueuePush::taken);
    EXPECT_EQ(queue.push(""), QueuePush::refused) << "past the count, though it weighs nothing";
    EXPECT_EQ(contents(queue), (std::vector<std::string>{"abcd", "efghij", ""}));
    EXPECT_EQ(queue.bytes(), 10U);
}

TEST(BoundedQueue, DisplacesTheOldestUntilTheNewestFitsButNeverTakesOneLargerThanTheBound) {
    BoundedQueue<std::string> queue({.count = 3, .bytes = 10}, length, QueueOverflow::displaceOldest);
    for (const char* text : {"aaa", "bbb", "ccc"})
        EXPECT_EQ(queue.push(text), QueuePush::taken);
    EXPECT_EQ(queue.push("d"), QueuePush::displacedOldest) << "past the count";
    EXPECT_EQ(queue.push("eeeeeee"), QueuePush::displacedOldest) << "past the bytes: two must go";
    EXPECT_EQ(contents(queue), (std::vector<std::string>{"d", "eeeeeee"}));
    EXPECT_EQ(queue.push("12345678901"), QueuePush::refused);
    EXPECT_EQ(contents(queue), (std::vector<std::string>{"d", "eeeeeee"}));
    EXPECT_EQ(queue.bytes(), 8U);
}

TEST(BoundedQueue, AReplacedItemKeepsItsPlaceAndOnlyOthersGiveWay) {
    const auto startingWith = [](char letter) {
        return [letter](const std::string& text) { return text.front() == letter; };
    };
    BoundedQueue<std::string> queue({.count = 3, .bytes = 10}, length, QueueOverflow::displaceOldest);
    for (const char* text : {"aa", "bb", "cc"})
        ASSERT_EQ(queue.push(text), QueuePush::taken);
    EXPECT_EQ(queue.pushReplacing(startingWith('b'), "bbbb"), QueuePush::taken);
    EXPECT_EQ(contents(queue), (std::vector<std::string>{"aa", "bbbb", "cc"}));
    EXPECT_EQ(queue.pushReplacing(startingWith('d'), "d"), QueuePush::displacedOldest)
        << "a new one, past the count";
    EXPECT_EQ(queue.pushReplacing(startingWith('b'), "bbbbbbbb"), QueuePush::displacedOldest);
    EXPECT_EQ(contents(queue), (std::vector<std::string>{"bbbbbbbb", "d"})) << "the oldest but the replaced";
    EXPECT_EQ(queue.pushReplacing(startingWith('b'), "bbbbbbbbbb"), QueuePush::displacedOldest)
        << "the replaced one is the oldest, so the next one goes";
    EXPECT_EQ(contents(queue), (std::vector<std::string>{"bbbbbbbbbb"}));
    EXPECT_EQ(queue.pushReplacing(startingWith('b'), "bbbbbbbbbbb"), QueuePush::refused);
    EXPECT_EQ(queue.bytes(), 10U);

    BoundedQueue<std::string> refusing({.count = 3, .bytes = 10}, length);
    for (const char* text : {"aaaa", "bb"})
        ASSERT_EQ(refusing.push(text), QueuePush::taken);
    EXPECT_EQ(refusing.pushReplacing(startingWith('b'), "bbbbbb"), QueuePush::taken)
        << "exactly at the bound";
    EXPECT_EQ(refusing.pushReplacing(startingWith('b'), "bbbbbbb"), QueuePush::refused);
    EXPECT_EQ(contents(refusing), (std::vector<std::string>{"aaaa", "bbbbbb"}));
    EXPECT_EQ(refusing.bytes(), 10U);
}

TEST(BoundedQueue, EveryWayOutKeepsTheTotalRight) {
    BoundedQueue<std::string> queue({.count = 10, .bytes = 100}, length);
    for (const char* text : {"one", "three", "five", "seven"})
        ASSERT_EQ(queue.push(text), QueuePush::taken);
    EXPECT_EQ(queue.pop(), "one");
    EXPECT_EQ(queue.bytes(), 14U);
    EXPECT_EQ(queue.eraseIf([](const std::string& text) { return text.size() == 4; }), 1U);
    EXPECT_EQ(queue.bytes(), 10U);
    queue.updateFront([](std::string& text) { text.erase(0, 2); });
    EXPECT_EQ(queue.front(), "ree");
    EXPECT_EQ(queue.bytes(), 8U);
    EXPECT_TRUE(queue.fits(92));
    EXPECT_FALSE(queue.fits(93));
    EXPECT_EQ(queue.takeAll().size(), 2U);
    EXPECT_EQ(queue.bytes(), 0U);
    ASSERT_EQ(queue.push("x"), QueuePush::taken);
    queue.clear();
    EXPECT_TRUE(queue.empty());
    EXPECT_EQ(queue.bytes(), 0U);
}

TEST(BoundedQueue, AnItemThatGrowsInPlaceIsRefusedAndLetsNothingMoreIn) {
    BoundedQueue<std::string> queue({.count = 3, .bytes = 10}, length);
    ASSERT_EQ(queue.push("abcdefghij"), QueuePush::taken);
    EXPECT_THROW(queue.updateFront([](std::string& text) { text += "k"; }), std::logic_error);
    EXPECT_EQ(queue.bytes(), 11U);
    EXPECT_FALSE(queue.fits(0));
    EXPECT_EQ(queue.push(""), QueuePush::refused);
    queue.updateFront([](std::string& text) { text.erase(0, 3); });
    EXPECT_EQ(queue.push("ab"), QueuePush::taken) << "exactly at the bound again";
}

} // namespace
} // namespace velk
