#include "support/viewer/viewer.hpp"

extern "C" {
#include <libavcodec/avcodec.h>
}

namespace velk::test {
namespace {

void check(int status) {
    if (status < 0)
        throw Error("The stream does not decode");
}

/// The decoder configuration record of ISO/IEC 14496-15, with which a decoder takes length-prefixed units.
Bytes configurationRecord(const DesktopPreviewVideoConfiguration& configuration) {
    const Bytes& sequence = configuration.parameterSets.at(0);
    Bytes record{1, sequence.at(1), sequence.at(2), sequence.at(3),
                 static_cast<std::uint8_t>(0xFC | (configuration.nalUnitHeaderLength - 1))};
    for (std::size_t index = 0; index < 2; ++index) {
        record.push_back(index == 0 ? 0xE1 : 1);
        appendBigEndian(record, static_cast<std::uint16_t>(configuration.parameterSets.at(index).size()));
        append(record, configuration.parameterSets[index]);
    }
    return record;
}

class Decoder : Pinned {
public:
    Decoder(AVCodecID codec, const Bytes& configuration)
        : context_(avcodec_alloc_context3(avcodec_find_decoder(codec))) {
        context_->extradata =
            static_cast<std::uint8_t*>(av_mallocz(configuration.size() + AV_INPUT_BUFFER_PADDING_SIZE));
        context_->extradata_size = static_cast<int>(configuration.size());
        std::ranges::copy(configuration, context_->extradata);
        context_->err_recognition = AV_EF_EXPLODE;
        context_->flags |= AV_CODEC_FLAG_LOW_DELAY;
        check(avcodec_open2(context_, nullptr, nullptr));
    }
    ~Decoder() { avcodec_free_context(&context_); }

    DecodedPicture decode(const Bytes& bytes) {
        const std::shared_ptr<AVPacket> packet(av_packet_alloc(),
                                               [](AVPacket* owned) { av_packet_free(&owned); });
        const std::shared_ptr<AVFrame> frame(av_frame_alloc(), [](AVFrame* owned) { av_frame_free(&owned); });
        check(av_new_packet(packet.get(), static_cast<int>(bytes.size())));
        std::ranges::copy(bytes, packet->data);
        check(avcodec_send_packet(context_, packet.get()));
        check(avcodec_receive_frame(context_, frame.get()));
        return {frame->width, frame->height, [frame](double x, double y) {
                    const auto sample = [&](int plane, int divisor) {
                        return int{
                            frame->data[plane][int(y * frame->height) / divisor * frame->linesize[plane] +
                                               int(x * frame->width) / divisor]};
                    };
                    return std::array{sample(0, 1), sample(1, 2), sample(2, 2)};
                }};
    }

private:
    AVCodecContext* context_;
};

} // namespace

Viewer::Viewer(TestLoop& loop, std::unique_ptr<ControllerByteTransport> transport,
               const DesktopPreviewSessionGrant& grant)
    : connection(loop, std::move(transport)), loop_(loop) {
    connection.mediaProtocolVersion = static_cast<std::uint8_t>(grant.mediaProtocolVersion);
    connection.onPacket = [this](const DesktopPreviewMediaPacket& packet) {
        packets.push_back(packet);
        arrivalTimes.push_back(loop_.date());
    };
    connection.onStateChange = [this](const TransportState& state) {
        hasEnded_ |=
            state.phase == TransportState::Phase::failed || state.phase == TransportState::Phase::cancelled;
    };
    connection.start();
    connection.send(media_packet::Hello{grant.sessionID, grant.oneUseToken, connection.mediaProtocolVersion});
}

DesktopPreviewSessionGrant Viewer::requestGrant(TestController& controller, DesktopPreviewCodec codec,
                                                std::int64_t longEdge) {
    controller.send(wire_payload::DesktopPreviewSessionRequest{{{codec}, longEdge, 30}});
    return controller.await<wire_payload::DesktopPreviewSessionGrant>();
}

std::size_t Viewer::frameCount() const {
    return static_cast<std::size_t>(
        std::ranges::count_if(packets, [](const DesktopPreviewMediaPacket& packet) {
            return std::holds_alternative<media_packet::Frame>(packet) ||
                   std::holds_alternative<media_packet::VideoAccessUnit>(packet);
        }));
}

std::optional<DesktopPreviewFailureReason> Viewer::awaitClose() {
    if (!loop_.runUntil(
            [&] { return !packets.empty() && std::holds_alternative<media_packet::Close>(packets.back()); }))
        throw Error("The stream was not closed");
    return std::get<media_packet::Close>(packets.back()).reason;
}

DecodedPicture decodeLastPicture(std::span<const DesktopPreviewMediaPacket> packets) {
    std::optional<Decoder> video;
    DecodedPicture picture;
    for (const DesktopPreviewMediaPacket& packet : packets) {
        if (const auto* setUp = std::get_if<media_packet::VideoConfiguration>(&packet))
            video.emplace(AV_CODEC_ID_H264, configurationRecord(setUp->configuration));
        else if (const auto* unit = std::get_if<media_packet::VideoAccessUnit>(&packet))
            picture = video.value().decode(unit->frame.bytes);
        else if (const auto* still = std::get_if<media_packet::Frame>(&packet))
            picture = Decoder(AV_CODEC_ID_MJPEG, {}).decode(still->bytes);
    }
    return picture;
}

} // namespace velk::test
