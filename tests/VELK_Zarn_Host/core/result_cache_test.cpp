#include "VELK_Zarn_Host/core/routing/result_cache.hpp"
#include "domain/client/action.hpp"

#include <gtest/gtest.h>

namespace velk {
namespace {

using Cache = HostResultCache<ClientActionResult>;

/// Stores results of about `bytes` each, and says which of them are still kept.
std::vector<bool> keptOf(std::size_t count, std::size_t bytes) {
    Cache cache;
    std::vector<UUID> ids(count);
    for (UUID& id : ids) {
        id = UUID::random();
        cache.store({.requestID = id, .detail = std::string(bytes, 'x')}, {"anna", id});
    }
    std::vector<bool> kept;
    for (const UUID& id : ids)
        kept.push_back(cache.value({"anna", id}) != nullptr);
    return kept;
}

TEST(HostResultCache, KeepsTheNewestWithinItsCountAndItsBytes) {
    const auto many = keptOf(Cache::capacity + 1, 1);
    EXPECT_FALSE(many.front());
    EXPECT_EQ(std::ranges::count(many, true), Cache::capacity);

    // Each a quarter of the bytes, with a little more: three fit.
    const auto large = keptOf(5, Cache::capacityBytes / 4);
    EXPECT_EQ(large, (std::vector<bool>{false, false, true, true, true}));

    // The largest result that a frame can carry.
    EXPECT_EQ(keptOf(2, ControllerWireLimits::maximumFrameBodyBytes - 1024),
              (std::vector<bool>{false, true}));
}

} // namespace
} // namespace velk
