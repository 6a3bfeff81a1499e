#include "base/composed_text.hpp"
#include "base/crypto.hpp"
#include "base/regex.hpp"
#include "base/text.hpp"
#include "base/time.hpp"

#include <gmock/gmock.h>

namespace velk {
namespace {

using testing::ElementsAre;

TEST(Text, CountsAndCutsWhatTheUserSees) {
    const std::string mixed = "e\u0301👨‍👩‍👧\r\n🇳🇴x";
    EXPECT_EQ(text::characterCount(mixed), 5U);
    EXPECT_EQ(text::firstCharacters(mixed, 2), "e\u0301👨‍👩‍👧");
    EXPECT_EQ(text::firstCharacters(mixed, 0), "");
    EXPECT_EQ(text::firstCharacters(mixed, 6), mixed);
    EXPECT_EQ(text::trimmed("\u00A0\n a b\u2028"), "a b");
    EXPECT_EQ(text::trimmed(" \t"), "");
    EXPECT_THAT(text::words(" a\u3000b\n\nc"), ElementsAre("a", "b", "c"));
    for (const std::string_view line : {"\u3000a\xFF b", "ab", " \n", ""})
        EXPECT_EQ(text::firstWord(line), text::words(line).empty() ? "" : text::words(line).front()) << line;
    EXPECT_EQ(text::sanitized("a\xC3(\xED\xA0\x80"), "a�(���");
}

TEST(Text, ComparesWithoutRegardToCase) {
    EXPECT_TRUE(text::equalsIgnoringCase("STRASSE É", "straße e\u0301"));
    EXPECT_FALSE(text::containsIgnoringCase("résumé", "resume"));
    // Past 30 marks in a row a text is not put in order, which would cost the square of the run.
    for (const std::size_t marks : {29U, 30U}) {
        std::string run;
        for (std::size_t index = 0; index < marks; ++index)
            run += index % 2 == 0 ? "\u0323" : "\u0331";
        EXPECT_EQ(text::equalsIgnoringCase("\u00C9" + run, "e\u0301" + run), marks == 29) << marks;
        EXPECT_TRUE(text::equalsIgnoringCase("E\u0301" + run, "e\u0301" + run)) << marks;
        EXPECT_EQ(text::composed("e\u0301" + run) == text::composed("\u00E9" + run), marks == 29) << marks;
    }
    EXPECT_EQ(text::capitalized("myAdapter\téCOLE"), "Myadapter\tÉcole");
    EXPECT_TRUE(text::collatesBefore("éclair", "Zed"));
    EXPECT_FALSE(text::collatesBefore("a", "A") || text::collatesBefore("A", "a"));
}

TEST(Text, AnIdentifierStaysOnePathSegment) {
    EXPECT_EQ(text::pathSegment("../a b?é#"), "..%2Fa%20b%3F%C3%A9%23");
    for (const char* refused : {"", ".", ".."})
        EXPECT_FALSE(text::pathSegment(refused));
    EXPECT_EQ(text::percentDecoded("a%2fb%20"), "a/b ");
    for (const char* malformed : {"%", "%2", "%zz"})
        EXPECT_FALSE(text::percentDecoded(malformed));
}

TEST(Text, IntegersMayBearEitherSignButOnlyOne) {
    const std::pair<std::string_view, std::optional<std::int64_t>> cases[] = {
        {"42", 42},
        {"+42", 42},
        {"-42", -42},
        {"+-42", std::nullopt},
        {"++42", std::nullopt},
        {"+", std::nullopt},
        {"", std::nullopt},
        {" 42", std::nullopt},
        {"4 2", std::nullopt},
        {"+9223372036854775807", INT64_MAX},
        {"9223372036854775808", std::nullopt}};
    for (const auto& [written, read] : cases)
        EXPECT_EQ(text::parseSignedInteger(written), read) << written;
    EXPECT_EQ(text::parseInteger("+42"), std::nullopt);
}

TEST(Text, ARegexSurvivesLongInput) {
    const Regex pattern(R"(id=(\w+)( done)?)");
    EXPECT_THAT(*pattern.search(std::string(1'000'000, 'x') + " id=7"), ElementsAre("id=7", "7", ""));
    EXPECT_EQ(pattern.replaceAll("id=a, id=b done", "<$1>"), "<a>, <b>");
}

TEST(Bytes, Base64IsStrict) {
    for (const auto& [plain, encoded] :
         {std::pair{"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foob", "Zm9vYg=="}}) {
        EXPECT_EQ(encodeBase64(asBytes(plain)), encoded);
        EXPECT_EQ(decodeBase64(encoded), toBytes(plain));
    }
    for (const char* malformed : {"Zg", "Zg=", "Z===", "====", "Zg==Zg==", "Zm9\n", "Zm-_"})
        EXPECT_FALSE(decodeBase64(malformed)) << malformed;
}

TEST(Crypto, MatchesPublishedVectors) {
    EXPECT_EQ(encodeHex(sha256(asBytes("abc"))),
              "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_EQ(encodeHex(hmacSHA256(asBytes("Jefe"), asBytes("what do ya want for nothing?"))),
              "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843");
    EXPECT_EQ(encodeHex(hmacSHA256({}, {})),
              "b613679a0814d9ec772f95d778c35fc5ff1697c493715653c6c712144292c5ad");
}

TEST(Date, ReadsISO8601) {
    EXPECT_EQ(Date::parseISO8601("2023-11-14T22:13:20Z"), Date{1'700'000'000});
    EXPECT_EQ(Date::parseISO8601("2023-11-14T20:43:20.250-01:30"), Date{1'700'000'000.25});
    EXPECT_EQ(Date::parseISO8601("0001-01-01T00:00:00+0000"), Date{-62'135'596'800});
    for (const char* malformed : {"2023-02-30T00:00:00Z", "2023-11-14T24:00:00Z", "2023-11-14T22:13:20", ""})
        EXPECT_FALSE(Date::parseISO8601(malformed)) << malformed;
}

} // namespace
} // namespace velk
