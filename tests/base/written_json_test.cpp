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

} // namespace
} // namespace velk
