#include "VELK_Zarn_Host/app/single_instance_lock.hpp"
#include "support/locations.hpp"

#include <gmock/gmock.h>

namespace velk {
namespace {

std::vector<std::string> entries(const Path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.push_back(entry.path().filename());
    return names;
}

TEST(HostSingleInstanceLock, NamesItsFileByTheLettersAndNumbersOfTheIdentifier) {
    const std::pair<std::string, std::string> names[] = {
        {"com.\u24D0", "com.\u24D0"},         // a circled letter is a letter
        {"v\u00BD-2", "v\u00BD-2"},           // so is a vulgar fraction a number
        {"\u0301a b", "-a-b"},                // a mark alone is neither
        {"e\u0301/\u0661", "e\u0301-\u0661"}, // a letter keeps its mark, and Arabic digits stay
    };
    for (const auto& [identifier, name] : names) {
        const test::ScratchFolder folder;
        const auto lock = HostSingleInstanceLock::acquire(folder / "new", identifier);
        EXPECT_TRUE(lock) << identifier;
        EXPECT_THAT(entries(folder / "new"), testing::ElementsAre(name + ".single-instance.lock"));
        EXPECT_FALSE(HostSingleInstanceLock::acquire(folder / "new", identifier)) << identifier;
    }
}

TEST(HostSingleInstanceLock, IsNeverTakenWithoutAnIdentifier) {
    const test::ScratchFolder folder;
    EXPECT_FALSE(HostSingleInstanceLock::acquire(folder.path(), ""));
    EXPECT_TRUE(std::filesystem::is_empty(folder.path()));
}

} // namespace
} // namespace velk
