#include "support/expectations.hpp"

#include <fmt/core.h>

#include <cmath>

namespace velk {
namespace {

using Kind = JsonError::Kind;

VELK_ENUM(Mode, fast, default_);

struct Name {
    std::string rawValue;
    VELK_WRAPPER(Name);
};

struct Stop {
    VELK_CASE(Stop);
};
struct SetMode {
    Mode mode{};
    VELK_CASE(SetMode, mode);
    VELK_KEYS("_0");
};
using Command = std::variant<Stop, SetMode>;

struct Sample {
    UUID id;
    Date at;
    Bytes data;
    std::vector<Command> commands;
    std::map<Name, std::uint8_t> counts;
    std::optional<Json> extra;
    bool public_ = true;
    VELK_RECORD(Sample, id, at, data, commands, counts, extra, public_);
    VELK_DEFAULTED(public_);
};

constexpr std::string_view sampleText =
    R"({"at":1500.25,"commands":[{"stop":{}},{"setMode":{"_0":"default"}}],"counts":{"a\/b":255},"data":"AAH\/",)"
    R"("id":"1F0E9A4C-0000-4000-8000-00000000ABCD","public":false})";

TEST(Codec, WritesAndReadsARecord) {
    const Sample sample{.id = *UUID::parse("1f0e9a4c-0000-4000-8000-00000000abcd"),
                        .at = {1.50025},
                        .data = {0, 1, 255},
                        .commands = {Stop{}, SetMode{Mode::default_}},
                        .counts = {{Name{"a/b"}, 255}},
                        .public_ = false};
    const JsonOptions link{.dates = JsonOptions::Dates::millisecondsSince1970, .escapeSlashes = true};
    EXPECT_EQ(encodeJson(sample, link), sampleText);
    EXPECT_EQ(toJson(sample, link).dump(link), sampleText);
    EXPECT_EQ(decodeJson<Sample>(sampleText, link), sample);
    EXPECT_EQ(encodeJson(Date{978'307'260}), "60");
    // Read in one unit, a date must still be written in the other.
    for (const char* sign : {"", "-"}) {
        const Date largest = decodeJson<Date>(std::string(sign) + "1e305");
        EXPECT_EQ(decodeJson<Date>(encodeJson(largest, link), link), largest);
        EXPECT_THROW(decodeJson<Date>(std::string(sign) + "1e306"), JsonError);
    }

    Json lenient = Json::parse(sampleText);
    lenient.object()->erase("public");
    lenient.object()->insert({{"extra", nullptr}, {"unknown", 1}});
    EXPECT_TRUE(fromJson<Sample>(lenient).public_);
    EXPECT_FALSE(fromJson<Sample>(lenient).extra);
    EXPECT_EQ(decodeJson<Command>(R"({"later":1,"stop":{"ignored":1}})"), Command(Stop{}));
}

TEST(Codec, AFaultHasAKindAndAKeyPath) {
    const struct {
        const char* key;
        Json value;
        Kind kind;
        const char* path;
    } cases[] = {
        {"id", "1F0E9A4C-0000-4000-8000-00000000AB-D", Kind::dataCorrupted, "id"},
        {"at", nullptr, Kind::valueNotFound, "at"},
        {"data", "AAH", Kind::dataCorrupted, "data"},
        {"public", 1, Kind::typeMismatch, "public"},
        {"counts", R"({"a":256})"_json, Kind::dataCorrupted, "counts.a"},
        {"counts", R"({"a":1.5})"_json, Kind::dataCorrupted, "counts.a"},
        {"commands", R"([{"stop":{}},{"setMode":{}}])"_json, Kind::keyNotFound, "commands.1.setMode._0"},
        {"commands", R"([{"setMode":{"_0":"Fast"}}])"_json, Kind::dataCorrupted, "commands.0.setMode._0"},
        {"commands", R"([{"stop":1}])"_json, Kind::typeMismatch, "commands.0.stop"},
    };
    for (const auto& [key, value, kind, path] : cases) {
        Json json = Json::parse(sampleText);
        (*json.object())[key] = value;
        const auto error = test::thrownBy<JsonError>([&] { fromJson<Sample>(json); });
        ASSERT_TRUE(error) << path;
        EXPECT_EQ(error->kind(), kind) << path;
        EXPECT_EQ(error->path(), path);
    }
    for (const char* json : {"{}", R"({"stop":{},"setMode":{"_0":"fast"}})"})
        EXPECT_EQ(test::failureOf([&] { decodeJson<Command>(json); }),
                  "Invalid number of keys found, expected one.");
}

TEST(Json, NumbersAreExactAndOneCase) {
    for (const char* text :
         {"18446744073709551615", "-9223372036854775808", "9007199254740993", "0.1", "1e+300"})
        EXPECT_EQ(Json::parse(text).dump(), text);
    EXPECT_EQ(Json(20.0).dump(), "20");
    EXPECT_EQ(decodeJson<int>("3.0"), 3);
    EXPECT_EQ("3"_json, "3.0"_json);
    EXPECT_NE("9007199254740993"_json, "9007199254740992"_json);
    EXPECT_NE("1"_json, "true"_json);
    EXPECT_FALSE(tryDecodeJson<std::int64_t>("9223372036854775808.0"));
    EXPECT_FALSE(tryDecodeJson<std::uint64_t>("-1"));
    EXPECT_THROW(Json(NAN).dump(), JsonError);
}

TEST(Json, TextsAreEqualAsUnicodeWherePrecomposedOrNot) {
    // Marks of two classes, which canonical order sorts: "k" and `pairs` of them, in one order or the other.
    const auto marked = [](std::string_view base, std::size_t pairs, bool isAboveFirst,
                           std::string_view end) {
        std::string text(base);
        for (std::size_t index = 0; index < pairs; ++index)
            text += isAboveFirst ? "\u0301\u0323" : "\u0323\u0301";
        return text + std::string(end);
    };
    const std::tuple<Json, Json, bool> cases[]{
        // Thirty marks in a row are put in order; one more and a text only equals its own bytes.
        {marked("k", 15, true, ""), marked("k", 15, false, ""), true},
        {marked("k", 15, true, "\u0301"), marked("k", 15, false, "\u0301"), false},
        {marked("k", 15, true, "\u0301"), marked("k", 15, true, "\u0301"), true},
        {marked("\u00E9", 14, true, "\u0323"), marked("e\u0301", 14, false, "\u0323"), true},
        {marked("\u00E9", 15, true, ""), marked("e\u0301", 15, false, ""), false},
        {Json::Object{{marked("k", 15, true, ""), 1}}, Json::Object{{marked("k", 15, false, ""), 1}}, true},
        {Json::Object{{marked("k", 15, true, "\u0301"), 1}},
         Json::Object{{marked("k", 15, false, "\u0301"), 1}}, false},
        {"\u00E9", "e\u0301", true},
        {"K", "\u212A", true},
        {"e", "\u00E9", false},
        {"a", "b", false},
        {"\xFF", "\xFE", false},
        {Json::Array{"\u00C5"}, Json::Array{"A\u030A"}, true},
        {Json::Object{{"\u00E9", "\u00E9"}}, Json::Object{{"e\u0301", "e\u0301"}}, true},
        {Json::Object{{"\u00E9", 1}}, Json::Object{{"e\u0301", 2}}, false},
        {Json::Object{{"a", 1}}, Json::Object{{"b", 1}}, false},
        // One side spells a key twice: equal neither way round.
        {Json::Object{{"\u00E9", 1}, {"e\u0301", 1}}, Json::Object{{"\u00E9", 1}, {"z", 1}}, false},
        {Json::Object{{"\u00E9", Json::Array{"e\u0301"}}, {"a", 1}},
         Json::Object{{"e\u0301", Json::Array{"\u00E9"}}, {"a", 1}}, true},
        // One text that each side spells twice, in other ways: no spelling pairs with one of the other side.
        {Json::Object{{"\u1E09", 1}, {"c\u0327\u0301", 2}},
         Json::Object{{"\u00E7\u0301", 2}, {"\u0107\u0327", 1}}, false},
        {"1", 1, false},
    };
    for (const auto& [left, right, isEqual] : cases) {
        EXPECT_EQ(left == right, isEqual) << left.dump() << " " << right.dump();
        EXPECT_EQ(right == left, isEqual) << left.dump() << " " << right.dump();
    }
}

TEST(Json, RefusesMalformedAndOverDeepText) {
    const auto nested = [](std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); };
    EXPECT_TRUE(Json::tryParse(nested(512)));
    for (const std::string& text :
         {nested(513), nested(200'000), {}, {"{"}, {"1 2"}, {"1e999"}, {"\"\xFF\""}, {"1\0x", 3}}) {
        const auto error = test::thrownBy<JsonError>([&] { Json::parse(text); });
        EXPECT_TRUE(error && error->kind() == Kind::dataCorrupted) << text.substr(0, 20);
    }
}

TEST(Json, BuildsAtMostItsBoundOfValues) {
    const auto zeros = [](std::size_t count) {
        std::string text = "[0";
        for (std::size_t index = 1; index < count; ++index)
            text += ",0";
        return text + "]";
    };
    // The array counts too.
    EXPECT_EQ(Json::parse(zeros(JsonLimits::maximumValues - 1)).elements().size(),
              JsonLimits::maximumValues - 1);
    for (const std::string& text :
         {zeros(JsonLimits::maximumValues), "[\"\\u0041\"," + zeros(JsonLimits::maximumValues)}) {
        const auto error = test::thrownBy<JsonError>([&] { Json::parse(text); });
        ASSERT_TRUE(error);
        EXPECT_EQ(error->reason(),
                  fmt::format("The JSON holds more than {} values", JsonLimits::maximumValues));
    }
}

TEST(Json, LeavesOutTheMemberOnAPathWithoutCountingIt) {
    constexpr std::array<std::string_view, 2> path{"a", "b"};
    EXPECT_EQ(
        Json::parse(R"({"b":4,"a":{"c":[{"b":1}],"b":[1,{"b":2}],"d":{"b":3}},"x":{"a":{"b":5}}})", path),
        Json::parse(R"({"b":4,"a":{"c":[{"b":1}],"d":{"b":3}},"x":{"a":{"b":5}}})"));
    EXPECT_EQ(Json::parse(R"({"a":{"b":"\u0041","c":1}})", path), Json::parse(R"({"a":{"c":1}})"))
        << "also when the other parser reads it";
    for (const std::string_view text :
         {R"({"a":{"b":[}})", "{\"a\":{\"b\":\"\xFF\"}}", "{\"a\":{\"b\":\"\n\"}}"})
        EXPECT_THROW(Json::parse(text, path), JsonError) << "what is left out must still be JSON: " << text;
    // The nesting is bounded within what is left out as well, for either parser.
    const auto leftOutAtDepth = [](std::size_t depth, std::string_view inner) {
        return R"({"a":{"b":)" + std::string(depth, '[') + std::string(inner) + std::string(depth, ']') +
               "}}";
    };
    EXPECT_EQ(Json::parse(leftOutAtDepth(510, ""), path), Json::parse(R"({"a":{}})"));
    for (const std::string_view inner : {"", R"("\u0041")"}) {
        const auto error =
            test::thrownBy<JsonError>([&] { Json::parse(leftOutAtDepth(200'000, inner), path); });
        ASSERT_TRUE(error) << inner;
        EXPECT_EQ(error->reason(), "The JSON is nested too deeply") << inner;
    }
}

TEST(Json, ReadsTheCommonAndTheRareFormsAlike) {
    const std::pair<std::string_view, std::string_view> cases[] = {
        {" {\"b\" : [1, -2, 3.5e2, 0.25, true, null, {}, []],\r\n\t\"a\":\"x\\\"\\\\\\/\\n\"} ",
         R"({"a":"x\"\\/\n","b":[1,-2,350,0.25,true,null,{},[]]})"},
        {R"({"a":1,"a":[2]})", R"({"a":[2]})"},
        {R"(["é\u00e9", "\ud83d\ude00"])", R"(["éé","😀"])"},
        {"\xEF\xBB\xBF[-0]", "[0]"},
        {"1e-400", "0"},
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(Json::parse(text).dump(), expected) << text;
    for (const char* malformed : {"[1,]", R"({"a"})", R"({"a":1,})", "[01]", "[1 2]", "tru", "-", "1.", ".5",
                                  "+1", R"(["\x"])", "\"\x01\"", "\"\xC0\xAF\"", "[\"a\"", "{}}"})
        EXPECT_FALSE(Json::tryParse(malformed)) << malformed;
}

TEST(Json, WritesEscapesAndReplacesIllFormedText) {
    EXPECT_EQ(Json("a/\"\\\n\x01é\xFF").dump(), R"("a/\"\\\n\u0001é�")");
    EXPECT_EQ(R"({"b":[1,{}],"a":[]})"_json.dump({.pretty = true}),
              "{\n  \"a\": [],\n  \"b\": [\n    1,\n    {}\n  ]\n}");
}

} // namespace
} // namespace velk
