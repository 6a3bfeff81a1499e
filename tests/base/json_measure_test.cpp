#include "base/json_measure.hpp"
#include "support/expectations.hpp"

namespace velk {
namespace {

TEST(JsonMeasure, CountsValuesAndDepthAsTheReaderBuildsThem) {
    struct Case {
        std::string_view text;
        std::size_t values;
        std::size_t depth;
    };
    const auto cases = std::to_array<Case>({
        {"1", 1, 0},
        {R"("a\"b: {[")", 1, 0},
        {"{}", 1, 1},
        {"[[],{}]", 3, 2},
        {R"({"a":1,"b":[true,null,-1.5e3]})", 6, 2},
        {R"({"k\\":"v","x\"":{"y":"z"}})", 4, 2},
        {"{\n  \"a\": [\n    1,\n    false\n  ]\n}", 4, 2},
        {R"(["\u00e9", "é"])", 3, 1},
    });
    for (const auto& [text, values, depth] : cases) {
        const JsonMeasure measure = measureJson(text);
        EXPECT_EQ(measure.bytes, text.size()) << text;
        EXPECT_EQ(measure.values, values) << text;
        EXPECT_EQ(measure.depth, depth) << text;
        EXPECT_NO_THROW(Json::parse(text)) << text;
    }
}

TEST(JsonMeasure, TellsReadableTextFromTextTheReaderRefusesAtEachBound) {
    const auto array = [](std::size_t elements) {
        std::string text = "[";
        for (std::size_t element = 0; element < elements; ++element)
            text += element == 0 ? "0" : ",0";
        return text + "]";
    };
    const auto nested = [](std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); };
    struct Case {
        std::string text;
        bool isReadable;
    };
    const std::vector<Case> cases{
        {array(JsonLimits::maximumValues - 1), true},
        {array(JsonLimits::maximumValues), false},
        {nested(JsonLimits::maximumDepth), true},
        {nested(JsonLimits::maximumDepth + 1), false},
    };
    for (const auto& [text, isReadable] : cases) {
        EXPECT_EQ(measureJson(text).isReadable(text.size()), isReadable) << text.size();
        EXPECT_EQ(Json::tryParse(text).has_value(), isReadable) << text.size();
    }
    EXPECT_FALSE(measureJson("[0]").isReadable(2));
}

} // namespace
} // namespace velk
