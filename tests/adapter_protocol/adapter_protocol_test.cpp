#include "adapter_protocol/limits.hpp"
#include "adapter_protocol/rpc_message.hpp"
#include "support/adapters/puppet.hpp"
#include "support/expectations.hpp"
#include "wire/limits.hpp"

namespace velk {
namespace {

std::string repeated(std::string_view piece, std::size_t count) {
    std::string text;
    while (count-- > 0)
        text += piece;
    return text;
}

ClientSettingDescriptor setting(std::string id, ClientSettingKind kind = ClientSettingKind::toggle,
                                std::vector<ClientOption> options = {}) {
    return {.id = std::move(id), .title = "Title", .kind = kind, .options = std::move(options)};
}

TEST(AdapterManifestValidator, NamesTheFirstRuleThatIsBroken) {
    using Manifest = AdapterBundleManifest;
    using Change = std::function<void(Manifest&)>;
    const auto id = [](std::string text) -> Change { return [=](Manifest& m) { m.client.id = {text}; }; };
    const auto executable = [](std::string path) -> Change {
        return [=](Manifest& m) { m.executable = path; };
    };
    const auto assign = [](ControlID control, std::string behavior) -> Change {
        return [=](Manifest& m) { m.client.defaultAssignments[control] = {behavior}; };
    };
    const auto settings = [](std::vector<ClientSettingDescriptor> list) -> Change {
        return [=](Manifest& m) { m.client.settings = list; };
    };
    const auto behavior = [](std::string id) -> Change {
        return [=](Manifest& m) {
            m.client.behaviors.push_back(m.client.behaviors.front());
            m.client.behaviors.back().id = id;
        };
    };
    constexpr auto choice = ClientSettingKind::choice;
    // Five bytes for each character.
    constexpr std::size_t streamedBytes = ControllerWireLimits::maximumRealtimeBehaviorIDBytes;
    const std::string longestStreamed =
        repeated("e\u0301\u0301", streamedBytes / 5) + std::string(streamedBytes % 5, 'e');
    // Behaviours of about 1 KiB each.
    const auto behaviors = [](std::size_t count) -> Change {
        return [=](Manifest& m) {
            for (std::size_t index = 0; index < count; ++index) {
                ControlBehaviorDescriptor behavior = m.client.behaviors[0];
                behavior.id = "many." + std::to_string(index);
                behavior.description = repeated("d", 1000);
                m.client.behaviors.push_back(std::move(behavior));
            }
        };
    };

    const std::pair<Change, std::string_view> cases[] = {
        {[](Manifest& m) { m.bundleSchemaVersion = m.adapterProtocolVersion = 2; },
         "unsupportedBundleSchema"},
        {[](Manifest& m) { m.adapterProtocolVersion = 0; }, "unsupportedAdapterProtocol"},
        // As long as the bundle's folder name may be, in bytes: twelve and three for each character.
        {id("café_1.x-y." + repeated("e\u0301", (VELKAdapterLimits::maximumClientIDBytes - 12) / 3)),
         "no error"},
        {id("café_1.x-y." + repeated("e\u0301", (VELKAdapterLimits::maximumClientIDBytes - 12) / 3) + "e"),
         "invalidClientID"},
        {id("a." + repeated("e", 129)), "invalidClientID"},
        {id("codex"), "invalidClientID"},
        {id("a..b"), "invalidClientID"},
        {id("a.b/c"), "invalidClientID"},
        {id("COM.Larkfen.x"), "reservedClientID"},
        {[](Manifest& m) { m.adapterVersion = m.executable = " \n"; }, "invalidVersion"},
        {[](Manifest& m) { m.adapterVersion = " " + repeated("1", 64); }, "invalidVersion"},
        {executable("bin/..run"), "no error"},
        {executable("/bin/sh"), "invalidExecutable"},
        {executable("bin/../run"), "invalidExecutable"},
        {executable("bin\\run"), "invalidExecutable"},
        {executable(std::string("run\0x", 5)), "invalidExecutable"},
        {[](Manifest& m) { m.client.subtitle = repeated("s", 257); }, "invalidPresentation"},
        {[](Manifest& m) { m.client.surfaceStyle = ControllerSurfaceStyle::local; }, "invalidPresentation"},
        {[](Manifest& m) { m.client.behaviors[1].compatibleControlTypes = {}; }, "invalidBehavior"},
        // As long as a stream's name may be, in bytes, and one more.
        {behavior(longestStreamed), "no error"},
        {behavior(longestStreamed + "e"), "invalidBehavior"},
        {[](Manifest& m) {
             m.client.behaviors[0].id = "é";
             m.client.behaviors[1].id = "e\u0301";
         },
         "duplicateBehavior"},
        {assign(ControlID::dial0, "notes.add"), "invalidDefaultAssignment"},
        {assign(ControlID::command2, "unknown"), "invalidDefaultAssignment"},
        {assign(ControlID::command2, "client.switcher"), "invalidDefaultAssignment"},
        {settings({setting("a"), setting("b", choice, {{"x", "X"}})}), "no error"},
        {settings({setting("a", choice), setting("a")}), "duplicateSetting"},
        {settings({setting("a", choice)}), "invalidSetting"},
        {settings({setting("a", choice, {{"x", "X"}, {"x", "Y"}})}), "invalidSetting"},
        {behaviors(700), "no error"},
        {behaviors(1100), "manifestTooLarge"},
    };
    for (const auto& [change, expected] : cases) {
        Manifest manifest = test::sampleManifest();
        change(manifest);
        EXPECT_EQ(test::failureOf([&] { AdapterManifestValidator::validate(manifest); }), expected)
            << encodeJson(manifest);
    }
}

TEST(AdapterRPCMessage, WritesANullResultButReadsItAsAbsent) {
    EXPECT_EQ(encodeJson(AdapterRPCMessage{.id = "1", .result = Json()}), R"({"id":"1","result":null})");
    EXPECT_FALSE(decodeJson<AdapterRPCMessage>(R"({"id":"1","result":null})").isResponse());
    EXPECT_TRUE(decodeJson<AdapterRPCMessage>(R"({"id":"1","result":false})").isResponse());
}

TEST(ClientValueCodec, CountsDatesFrom2001) {
    const auto resource = ClientValueCodec::decode<ClientResource>(
        R"({"id":"r","title":"","subtitle":"","updatedAt":10,"phase":"idle","metadata":{}})"_json);
    EXPECT_EQ(resource.updatedAt.secondsSince1970, 978'307'210);
}

} // namespace
} // namespace velk
