#include "wire/media_packet.hpp"

#include "base/text.hpp"
#include "wire/unit_reader.hpp"

#include <bit>

namespace velk {
namespace {

using namespace media_packet;
using namespace DesktopPreviewMediaLimits;
using enum DesktopPreviewMediaCodecErrorCode;
using Reason = DesktopPreviewFailureReason;

constexpr std::string_view magic = "DTP1";
constexpr std::uint8_t jpegProtocolVersion = 1;
constexpr std::uint8_t jpegCodecByte = 1;

enum class Kind : std::uint8_t {
    hello = 1,
    status,
    frame,
    close,
    videoConfiguration,
    videoAccessUnit,
    keyFrameRequest
};

/// By wire code. Code 6 is reserved.
constexpr std::array<std::optional<Reason>, 12> closeReasons{std::nullopt,
                                                             Reason::unsupported,
                                                             Reason::permissionRequired,
                                                             Reason::authenticationRequired,
                                                             Reason::sessionUnavailable,
                                                             Reason::displayUnavailable,
                                                             std::nullopt,
                                                             Reason::disconnected,
                                                             Reason::expiredGrant,
                                                             Reason::invalidGrant,
                                                             Reason::captureFailed,
                                                             Reason::transportFailed};

void require(bool condition, DesktopPreviewMediaCodecErrorCode otherwise) {
    if (!condition)
        throw DesktopPreviewMediaCodecError(otherwise);
}

void requireSupported(std::uint8_t version) {
    require(version >= minimumProtocolVersion && version <= maximumProtocolVersion, unsupportedVersion);
}

bool isImageSize(std::int64_t width, std::int64_t height) {
    return std::min(width, height) >= 1 && std::max(width, height) <= maximumImageSide;
}

bool areParameterSets(const std::vector<Bytes>& sets) {
    constexpr unsigned nalTypeMask = 0x1F;
    constexpr unsigned sequenceAndPictureTypes = 1U << 7 | 1U << 8;
    std::size_t total = 0;
    unsigned types = 0;
    for (const Bytes& set : sets) {
        if (set.empty() || set.size() > maximumParameterSetBytes)
            return false;
        total += set.size();
        types |= 1U << (set.front() & nalTypeMask);
    }
    return sets.size() <= maximumParameterSetCount && total <= maximumParameterSetTotalBytes &&
           (types & sequenceAndPictureTypes) == sequenceAndPictureTypes;
}

bool isValid(const Frame& frame) {
    return isImageSize(frame.width, frame.height) && std::isfinite(frame.capturedAt.secondsSince1970);
}

bool isValid(const DesktopPreviewVideoConfiguration& video) {
    return video.codec == DesktopPreviewCodec::h264 && video.id != 0 &&
           isImageSize(video.width, video.height) &&
           contains(std::array{1, 2, 4}, video.nalUnitHeaderLength) && areParameterSets(video.parameterSets);
}

bool isValid(const DesktopPreviewEncodedFrame& frame) {
    return frame.configurationID != 0 && std::isfinite(frame.capturedAt.secondsSince1970) &&
           frame.presentationTimeMicroseconds <= maximumPresentationTime && frame.durationMicroseconds >= 1 &&
           frame.durationMicroseconds <= maximumDuration && !frame.bytes.empty() &&
           frame.bytes.size() <= maximumFrameBytes;
}

class PacketWriter {
public:
    explicit PacketWriter(std::uint8_t version) : version_(version) {}

    const Bytes& packet() const { return packet_; }

    void operator()(const Hello& hello) {
        require(hello.oneUseToken.size() <= maximumTokenBytes, tokenTooLarge);
        require(hello.mediaProtocolVersion == version_, unsupportedVersion);
        begin(Kind::hello);
        append(packet_, hello.sessionID.bytes);
        putCounted<std::uint16_t>(hello.oneUseToken);
    }

    void operator()(const Status& status) {
        const std::string message = text::sanitized(status.message.value_or(""));
        require(message.size() <= maximumMessageBytes, messageTooLarge);
        begin(Kind::status);
        put<std::uint8_t>(status.status);
        putCounted<std::uint16_t>(asBytes(message));
    }

    void operator()(const Frame& frame) {
        require(version_ == jpegProtocolVersion && frame.codec == DesktopPreviewCodec::jpeg,
                unsupportedCodec);
        require(frame.bytes.size() <= maximumFrameBytes, frameTooLarge);
        require(isValid(frame), malformed);
        begin(Kind::frame);
        put<std::uint64_t>(frame.sequence);
        putDate(frame.capturedAt);
        put<std::uint32_t>(frame.width);
        put<std::uint32_t>(frame.height);
        put<std::uint8_t>(jpegCodecByte);
        putCounted<std::uint32_t>(frame.bytes);
    }

    void operator()(const Close& close) {
        begin(Kind::close);
        put<std::uint8_t>(std::ranges::find(closeReasons, close.reason) - closeReasons.begin());
    }

    void operator()(const VideoConfiguration& packet) {
        const auto& video = packet.configuration;
        require(version_ == videoProtocolVersion && isValid(video), malformed);
        begin(Kind::videoConfiguration);
        put<std::uint32_t>(video.id);
        put<std::uint32_t>(video.width);
        put<std::uint32_t>(video.height);
        put<std::uint8_t>(video.nalUnitHeaderLength);
        put<std::uint8_t>(video.parameterSets.size());
        for (const Bytes& set : video.parameterSets)
            putCounted<std::uint16_t>(set);
    }

    void operator()(const VideoAccessUnit& packet) {
        const auto& frame = packet.frame;
        require(version_ == videoProtocolVersion && isValid(frame), frameTooLarge);
        begin(Kind::videoAccessUnit);
        put<std::uint32_t>(frame.configurationID);
        put<std::uint64_t>(frame.sequence);
        putDate(frame.capturedAt);
        put<std::uint64_t>(frame.presentationTimeMicroseconds);
        put<std::uint32_t>(frame.durationMicroseconds);
        put<std::uint8_t>(frame.isKeyFrame);
        putCounted<std::uint32_t>(frame.bytes);
    }

    void operator()(const KeyFrameRequest&) {
        require(version_ == videoProtocolVersion, unsupportedVersion);
        begin(Kind::keyFrameRequest);
    }

private:
    void begin(Kind kind) {
        append(packet_, asBytes(magic));
        put<std::uint8_t>(version_);
        put<std::uint8_t>(kind);
    }

    template <typename Integer>
    void put(auto value) {
        appendBigEndian(packet_, static_cast<Integer>(value));
    }

    void putDate(Date date) { put<std::uint64_t>(std::bit_cast<std::uint64_t>(date.secondsSince1970)); }

    template <typename Length>
    void putCounted(ByteView bytes) {
        put<Length>(bytes.size());
        append(packet_, bytes);
    }

    std::uint8_t version_;
    Bytes packet_;
};

class PacketReader {
public:
    explicit PacketReader(ByteView packet) : rest_(packet) {}

    DesktopPreviewMediaPacket read() {
        require(asText(take(magic.size())) == magic, malformed);
        version_ = get<std::uint8_t>();
        requireSupported(version_);
        auto packet = body(Kind{get<std::uint8_t>()});
        require(rest_.empty(), malformed);
        return packet;
    }

private:
    DesktopPreviewMediaPacket body(Kind kind) {
        switch (kind) {
        case Kind::hello:
            return hello();
        case Kind::status:
            return status();
        case Kind::frame:
            return frame();
        case Kind::close:
            return close();
        case Kind::videoConfiguration:
            return videoConfiguration();
        case Kind::videoAccessUnit:
            return videoAccessUnit();
        case Kind::keyFrameRequest:
            requireVersion(videoProtocolVersion);
            return KeyFrameRequest{};
        }
        throw DesktopPreviewMediaCodecError(malformed);
    }

    Hello hello() {
        Hello hello{.mediaProtocolVersion = version_};
        std::ranges::copy(take(hello.sessionID.bytes.size()), hello.sessionID.bytes.begin());
        hello.oneUseToken = getCounted<std::uint16_t>(maximumTokenBytes, tokenTooLarge);
        return hello;
    }

    Status status() {
        const auto status = desktopPreviewMediaStatus(get<std::uint8_t>());
        require(status.has_value(), malformed);
        const std::string message(asText(getCounted<std::uint16_t>(maximumMessageBytes, messageTooLarge)));
        require(text::isValidUTF8(message), malformed);
        return {*status, message.empty() ? std::nullopt : std::optional(message)};
    }

    Frame frame() {
        requireVersion(jpegProtocolVersion);
        Frame frame{.sequence = get<std::uint64_t>(),
                    .capturedAt = getDate(),
                    .width = get<std::uint32_t>(),
                    .height = get<std::uint32_t>()};
        require(isValid(frame), malformed);
        require(get<std::uint8_t>() == jpegCodecByte, unsupportedCodec);
        frame.bytes = getCounted<std::uint32_t>(maximumFrameBytes, frameTooLarge);
        return frame;
    }

    Close close() {
        const auto code = get<std::uint8_t>();
        require(code < closeReasons.size(), malformed);
        return {closeReasons[code]};
    }

    VideoConfiguration videoConfiguration() {
        requireVersion(videoProtocolVersion);
        DesktopPreviewVideoConfiguration video{.id = get<std::uint32_t>(),
                                               .width = get<std::uint32_t>(),
                                               .height = get<std::uint32_t>(),
                                               .nalUnitHeaderLength = get<std::uint8_t>()};
        video.parameterSets.resize(get<std::uint8_t>());
        for (Bytes& set : video.parameterSets)
            set = getCounted<std::uint16_t>(maximumParameterSetBytes, malformed);
        require(isValid(video), malformed);
        return {std::move(video)};
    }

    VideoAccessUnit videoAccessUnit() {
        requireVersion(videoProtocolVersion);
        DesktopPreviewEncodedFrame frame{
            .configurationID = get<std::uint32_t>(),
            .sequence = get<std::uint64_t>(),
            .capturedAt = getDate(),
            .presentationTimeMicroseconds = get<std::uint64_t>(),
            .durationMicroseconds = get<std::uint32_t>(),
            .isKeyFrame = getFlag(),
            .bytes = getCounted<std::uint32_t>(maximumFrameBytes, malformed),
        };
        require(isValid(frame), malformed);
        return {std::move(frame)};
    }

    void requireVersion(std::uint8_t version) const { require(version_ == version, unsupportedVersion); }

    ByteView take(std::size_t count) {
        require(count <= rest_.size(), malformed);
        return std::exchange(rest_, rest_.subspan(count)).first(count);
    }

    template <typename Integer>
    Integer get() {
        return readBigEndian<Integer>(take(sizeof(Integer)));
    }

    Date getDate() { return {std::bit_cast<double>(get<std::uint64_t>())}; }

    bool getFlag() {
        const auto byte = get<std::uint8_t>();
        require(byte <= 1, malformed);
        return byte == 1;
    }

    template <typename Length>
    Bytes getCounted(std::size_t limit, DesktopPreviewMediaCodecErrorCode tooLarge) {
        const std::size_t length = get<Length>();
        require(length <= limit, tooLarge);
        const ByteView bytes = take(length);
        return {bytes.begin(), bytes.end()};
    }

    ByteView rest_;
    std::uint8_t version_ = 0;
};

} // namespace

std::optional<DesktopPreviewMediaStatus> desktopPreviewMediaStatus(std::uint8_t code) {
    const DesktopPreviewMediaStatus status{code};
    const bool isKnown =
        status >= DesktopPreviewMediaStatus::preparing && status <= DesktopPreviewMediaStatus::unavailable;
    return isKnown ? std::optional(status) : std::nullopt;
}

Json JsonCoder<DesktopPreviewMediaStatus>::encode(const DesktopPreviewMediaStatus& value,
                                                  const JsonOptions&) {
    return static_cast<int>(value);
}

DesktopPreviewMediaStatus JsonCoder<DesktopPreviewMediaStatus>::decode(const Json& json,
                                                                       const JsonOptions& options) {
    if (const auto status = desktopPreviewMediaStatus(fromJson<std::uint8_t>(json, options)))
        return *status;
    coding::throwCorrupted("The number names no media status");
}

Bytes DesktopPreviewMediaPacketCodec::encode(const DesktopPreviewMediaPacket& packet, std::uint8_t version) {
    requireSupported(version);
    PacketWriter writer(version);
    std::visit(writer, packet);
    require(writer.packet().size() <= maximumPacketBytes, packetTooLarge);
    return lengthPrefixed(writer.packet());
}

DesktopPreviewMediaPacket DesktopPreviewMediaPacketCodec::decode(ByteView packet) {
    return PacketReader(packet).read();
}

std::vector<DesktopPreviewMediaPacket> DesktopPreviewMediaPacketCodec::extractPackets(Bytes& buffer) {
    std::vector<DesktopPreviewMediaPacket> packets;
    UnitReader reader(buffer);
    for (;;) {
        require(reader.announcedLength() <= maximumPacketBytes, packetTooLarge);
        const auto packet = reader.peek();
        if (!packet)
            return packets;
        reader.consume(*packet);
        packets.push_back(decode(*packet));
    }
}

} // namespace velk
