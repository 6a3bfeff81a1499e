#include "connectivity/relay/relay_url.hpp"
#include "connectivity/relay/session/handshake.hpp"
#include "connectivity/relay/session/packet_cipher.hpp"
#include "connectivity/relay/session/session_message.hpp"
#include "connectivity/relay/task_notification_crypto.hpp"
#include "support/expectations.hpp"

namespace velk {
namespace {

using enum ControllerRemoteChannel;

// The expected values come from an independent implementation.
const Bytes credential = *decodeHex("000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f");

TEST(RelayKeys, DerivationsMatchTheKnownAnswers) {
    using namespace ControllerRemoteCrypto;
    EXPECT_EQ(encodeHex(deviceRoot("host-1", "device-1", credential, control)),
              "4dc765c8bc18ba64572ad1e0c858bd844052b262f3cfb7f77ac191a5d543a63c");
    EXPECT_EQ(encodeHex(deviceRoot("host-1", "device-1", credential, desktopPreview)),
              "c0fb2b35a24d54afcd334efa9fdad98f81b7bc338bdc8c21f2c49d31f912f7ae");
    EXPECT_EQ(encodeHex(relayAuthorization("host-1", "device-1", credential)),
              "52dbf0268181803cdad7fb930bf467aa4d09fd6149613ddd337bd8d6dfb2a85e");
    EXPECT_EQ(encodeHex(TaskNotificationCrypto::relayAuthorization("host-1", "device-1", credential)),
              "a150015a9c3f9009558e08536c9ba31146b725b244788ad187e3606934736ee4");
    EXPECT_EQ(test::failureOf([] { relayAuthorization("h", "d", Bytes(31)); }),
              "Remote credential is invalid");
}

TEST(RelayKeys, TheHandshakeAndAPacketMatchTheKnownAnswers) {
    RemoteSessionIdentity identity{ControllerRemoteRole::controller, "host-1", "device-1", "connection-1",
                                   control};
    const Date now{1'700'000'000};
    RemoteHandshake controller(identity, credential);
    const auto hello =
        controller.begin({AgreementKey::fromPrivateKey(Bytes(32, 0x11)), Bytes(32, 0xAA)}, now);
    EXPECT_EQ(encodeHex(hello.proof), "ad2fff8759cbe207b78bf208b26bc2a3066d44c587ca545d1becdbd6a4d3d91d");

    const auto answer =
        RemoteHandshake(identity, credential)
            .answer(hello, {AgreementKey::fromPrivateKey(Bytes(32, 0x22)), Bytes(32, 0xBB)}, now);
    for (const RemoteSessionKeys& keys : {answer.keys, controller.finish(answer.hello, now)}) {
        EXPECT_EQ(encodeHex(keys.fromController.key),
                  "38a0ff98e822867578722843df3b0767c101f7ea1d4d4802496907eeeaed9d96");
        EXPECT_EQ(encodeHex(keys.fromHost.key),
                  "b8f7cfbaa12a81214906f52bcf44f7c7cb9420c8eed9d15fb1533b46790fe963");
        EXPECT_EQ(encodeHex(keys.fromController.noncePrefix) + encodeHex(keys.fromHost.noncePrefix),
                  "43646d7641351d2f");
    }
    RemotePacketCipher cipher(identity, answer.keys);
    cipher.seal({});
    EXPECT_EQ(encodeHex(cipher.seal(asBytes("hello"))),
              "02000000000000000143646d76000000000000000112ba86c76e0d14e47bd4b20248095adb9349c3d0f5");
}

TEST(RelayKeys, ASessionMessageIsReadFromAnotherWritersPropertyList) {
    const RemoteSessionMessage expected{.kind = RemoteSessionMessageKind::acknowledgment,
                                        .frameID = UUID::parse("1F0E9A4C-0000-4000-8000-000000000001"),
                                        .highestContiguousIndex = -1,
                                        .bytes = Bytes{}};
    EXPECT_EQ(RemoteSessionMessage::decode(*decodeHex(
                  "62706c6973743030d40102030405060708556279746573576672616d6549445f101668696768657374436f6e74"
                  "6967756f7573496e646578546b696e64405f102431463045394134432d303030302d343030302d383030302d30"
                  "303030303030303030303113ffffffffffffffff5e61636b6e6f776c6564676d656e740811171f383d3e656e00"
                  "0000000000010100000000000000090000000000000000000000000000007d")),
              expected);
    EXPECT_NE(encodeHex(expected.encode()).find("13ffffffffffffffff"), std::string::npos)
        << "-1 takes eight bytes";
    EXPECT_THROW(RemoteSessionMessage::decode(asBytes("bplist00")), Error);
}

/// A binary property list of these objects, the first at the top, with references and offsets of 4 bytes.
Bytes binaryPropertyList(const std::vector<Bytes>& objects) {
    Bytes list = toBytes("bplist00");
    std::vector<std::uint32_t> offsets;
    for (const Bytes& object : objects) {
        offsets.push_back(static_cast<std::uint32_t>(list.size()));
        append(list, object);
    }
    const std::uint64_t table = list.size();
    for (const std::uint32_t offset : offsets)
        appendBigEndian(list, offset);
    append(list, Bytes{0, 0, 0, 0, 0, 0, 4, 4});
    appendBigEndian(list, std::uint64_t{objects.size()});
    appendBigEndian(list, std::uint64_t{0});
    appendBigEndian(list, table);
    return list;
}

Bytes ascii(std::string_view text) {
    Bytes object{static_cast<std::uint8_t>(0x50 | text.size())};
    append(object, asBytes(text));
    return object;
}

/// An array (0xA) or dictionary (0xD) of these references.
Bytes container(std::uint8_t type, const std::vector<std::uint32_t>& references) {
    const std::size_t count = type == 0xD ? references.size() / 2 : references.size();
    Bytes object{static_cast<std::uint8_t>(type << 4 | std::min<std::size_t>(count, 0xF))};
    if (count >= 0xF) {
        object.push_back(0x12);
        appendBigEndian(object, static_cast<std::uint32_t>(count));
    }
    for (const std::uint32_t reference : references)
        appendBigEndian(object, reference);
    return object;
}

/// A ping with one more member, which the reader would build and then ignore.
Bytes pingWith(std::vector<Bytes> member) {
    std::vector<Bytes> objects{container(0xD, {1, 2, 3, 4}), ascii("kind"), ascii("extra"), ascii("ping")};
    std::ranges::move(member, std::back_inserter(objects));
    return binaryPropertyList(objects);
}

TEST(RelayKeys, AMessageThatWouldBuildTooMuchIsRefused) {
    // Nested one-element arrays, as deep as a packet allows.
    std::vector<Bytes> deep;
    for (std::uint32_t level = 0; level < 10'000; ++level)
        deep.push_back(container(0xA, {level + 5}));
    deep.push_back(container(0xA, {}));
    // Four arrays, each referring to the next fourteen times.
    std::vector<Bytes> expanding;
    for (std::uint32_t level = 0; level < 4; ++level)
        expanding.push_back(container(0xA, std::vector<std::uint32_t>(14, level + 5)));
    expanding.push_back(ascii("x"));

    EXPECT_EQ(RemoteSessionMessage::decode(pingWith({ascii("x")})).kind, RemoteSessionMessageKind::ping);
    for (std::vector<Bytes>* member : {&deep, &expanding}) {
        const Bytes list = pingWith(*member);
        ASSERT_LT(list.size(), ControllerRemoteProtocol::maximumMessageSize);
        EXPECT_EQ(test::failureOf([&] { RemoteSessionMessage::decode(list); }),
                  "Remote message could not be read");
    }
}

TEST(RelayKeys, AListIsReadInTheFormThatTheWalkChecked) {
    const std::string ping =
        R"(<plist version="1.0"><dict><key>kind</key><string>ping</string></dict></plist>)";
    std::string deep = ping;
    for (int level = 0; level < 200; ++level)
        deep.insert(deep.find("</dict>"), "<key>x" + std::to_string(level) + "</key><array>");
    for (int level = 0; level < 200; ++level)
        deep.insert(deep.rfind("</dict>"), "</array>");
    // A text list after the magic of a binary one, with a trailer that the walk takes, for one object that
    // is no container.
    std::string disguised = "bplist01" + deep;
    Bytes trailer{0};
    append(trailer, Bytes{0, 0, 0, 0, 0, 0, 1, 1});
    appendBigEndian(trailer, std::uint64_t{1});
    appendBigEndian(trailer, std::uint64_t{0});
    appendBigEndian(trailer, std::uint64_t{disguised.size()});
    disguised += asText(trailer);
    const std::pair<std::string, std::string> cases[] = {
        {"<?xml version=\"1.0\" encoding=\"UTF-8\"?>" + ping, "ping"},
        {deep, "Remote message could not be read"},
        {disguised, "Remote message could not be read"},
        {R"({"kind":"ping"})", "Remote message could not be read"},
    };
    for (const auto& [list, outcome] : cases) {
        SCOPED_TRACE(list.substr(0, 60));
        std::string read;
        try {
            read = rawValue(RemoteSessionMessage::decode(asBytes(list)).kind);
        } catch (const Error& error) {
            read = error.what();
        }
        EXPECT_EQ(read, outcome);
    }
}

TEST(RelayKeys, ANotificationIsSealedUnderTheKnownKey) {
    const TaskNotificationRoute route{
        "host-1", "Studio", ClientID::codex, "t/1", "Title", TaskNotificationKind::failure, Date{1.5}};
    EncryptedPushEnvelopeV1 envelope = TaskNotificationCrypto::seal(route, "host-1", credential);
    Bytes sealed = envelope.ciphertext;
    append(sealed, envelope.tag);
    EXPECT_EQ(
        asText(AESGCM::open(*decodeHex("dd80414d38c3c977947ac478b5aa3b2a174f96a00b4928df149703edfc2b822b"),
                            envelope.nonce, sealed)
                   .value()),
        R"({"clientID":"codex","hostID":"host-1","hostName":"Studio","kind":"failure","occurredAt":1500,)"
        R"("resourceID":"t\/1","resourceTitle":"Title","tapDestination":"taskPreview"})");

    EXPECT_EQ(TaskNotificationCrypto::open(envelope, credential), route);
    envelope.tag[0] ^= 1;
    EXPECT_THROW(TaskNotificationCrypto::open(envelope, credential), TaskNotificationCryptoError);
}

TEST(RelayURL, ResolvesRequestsAndSockets) {
    const std::array<const char*, 3> cases[] = {
        {"http://relay:8", "http://relay:8/v1/hosts", "ws://relay:8/v1/relay/a%2Fb/desktop-preview"},
        {"https://relay/base?x#y", "https://relay/v1/hosts",
         "wss://relay/base/v1/relay/a%2Fb/desktop-preview"},
        {"https://relay/base/", "https://relay/base/v1/hosts",
         "wss://relay/base/v1/relay/a%2Fb/desktop-preview"},
    };
    for (const auto& [base, request, socket] : cases) {
        EXPECT_EQ(RelayURL::parse(base)->resolving("v1/hosts"), request);
        EXPECT_EQ(RelayURL::parse(base)->webSocketURL("a/b", desktopPreview), socket);
    }
    for (const char* text : {"not a URL", "https://relay/%zz", "http://[::1", "https://<>"})
        EXPECT_FALSE(RelayURL::parse(text)) << text;
}

} // namespace
} // namespace velk
