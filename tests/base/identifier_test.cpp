#include "base/identifier.hpp"
#include "support/locations.hpp"

#include <gtest/gtest.h>

#include <fstream>

namespace velk {
namespace {

std::string repeated(std::string_view piece, int times) {
    std::string text;
    while (times-- > 0)
        text += piece;
    return text;
}

TEST(Identifier, IsOneToAFileNamesBytes) {
    const std::pair<std::string, bool> cases[] = {
        {"", false},
        {"a", true},
        {"0f8fad5b-d9cb-469f-a165-70867728950e", true},
        {std::string(maximumIdentifierBytes, 'x'), true},
        {std::string(maximumIdentifierBytes + 1, 'x'), false},
        // Bytes are counted, not characters: 85 and 86 three-byte characters.
        {repeated("€", 85), true},
        {repeated("€", 86), false},
        {std::string(5'000'000, 's'), false}};
    for (const auto& [text, accepted] : cases) {
        EXPECT_EQ(isIdentifier(text), accepted) << text.size();
        EXPECT_EQ(identifier(text), accepted ? std::optional(text) : std::nullopt) << text.size();
        EXPECT_EQ(identifierOrAbsent(text), identifier(text)) << text.size();
    }
    EXPECT_EQ(identifierOrAbsent(std::nullopt), std::nullopt);
}

TEST(Identifier, TheLongestNamesAFile) {
    const test::ScratchFolder folder;
    const std::string longest(maximumIdentifierBytes, 'i');
    EXPECT_TRUE(std::ofstream(folder / longest).is_open());
    EXPECT_FALSE(std::ofstream(folder / (longest + "i")).is_open());
}

} // namespace
} // namespace velk
