#include "base/json.hpp"
#include "base/written_json.hpp"
#include "support/expectations.hpp"

namespace velk {
namespace {

TEST(WrittenJson, GivesEachMemberAndElementAsWritten) {
    using Members = std::map<std::string, std::string_view, std::less<>>;
    EXPECT_EQ(writtenMembers(R"( { "a" : -0.0 , "b\u0022":"}\"],", "c":[1E400, {"d":[]}],
                                   "a":123456789012345678901234567890 } )"),
              (Members{{"a", "123456789012345678901234567890"},
                       {"b\"", R"("}\"],")"},
                       {"c", R"([1E400, {"d":[]}])"}}));
    EXPECT_EQ(writtenMembers("{ }"), Members());
    EXPECT_EQ(writtenElements(R"([true,null , "x\\" ,{"y":"]"}])"),
              (std::vector<std::string_view>{"true", "null", R"("x\\")", R"({"y":"]"})"}));
    EXPECT_EQ(writtenElements("[\n]"), std::vector<std::string_view>());
}

TEST(WrittenJson, SkipsAByteOrderMarkAndSaysWhetherItReadsAsTheReaderDoes) {
    const std::string mark(byteOrderMark);
    const std::string array = mark + R"([{"a":1}, 2])";
    EXPECT_EQ(writtenElements(array), (std::vector<std::string_view>{R"({"a":1})", "2"}));
    EXPECT_TRUE(readsAs(writtenElements(array), Json::parse(array)));
    const std::string object = mark + R"( {"a":[1],"b":{"c":1,"c":2}})";
    EXPECT_EQ(writtenMembers(object).at("a"), "[1]");
    EXPECT_TRUE(readsAs(writtenMembers(object), Json::parse(object)));

    EXPECT_FALSE(readsAs(std::vector<std::string_view>{"1"}, Json::parse("[1,2]")));
    EXPECT_FALSE(readsAs(std::vector<std::string_view>{"1", "3"}, Json::parse("[1,2]")));
    EXPECT_FALSE(readsAs(writtenMembers(R"({"a":1})"), Json::parse(R"({"b":1})")));
    EXPECT_FALSE(readsAs(writtenMembers(R"({"a":1})"), Json::parse("[1]")));
}

} // namespace
} // namespace velk
