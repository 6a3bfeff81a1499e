#include "VELK_Zarn_Host/desktop_view/h264_encoder.hpp"

#include "wire/media_packet.hpp"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/opt.h>
}
#include <fmt/core.h>

namespace velk {
namespace {

constexpr const char* encoderName = "libx264";
/// x264 cannot change its frame rate while it runs, so a slower tier gets its budget per frame through the
/// bit rate.
constexpr int nominalFramesPerSecond = 30;
constexpr int noKeyFrameInterval = 1 << 30;

constexpr int nalIDRSlice = 5;
constexpr int nalSequenceParameters = 7;
constexpr int nalPictureParameters = 8;

void check(int status, std::string_view what) {
    if (status < 0)
        throw Error(fmt::format("The video encoder {} ({})", what, status));
}

[[noreturn]] void failEncoding() {
    throw DesktopPreviewCaptureError(DesktopPreviewCaptureFailure::encodingFailed);
}

/// The NAL units of a byte stream, without their start codes.
std::vector<ByteView> splitNALUnits(ByteView annexB) {
    constexpr std::string_view startCode("\0\0\1", 3);
    const std::string_view stream = asText(annexB);
    std::vector<ByteView> units;
    for (std::size_t start = stream.find(startCode); start != stream.npos;) {
        start += startCode.size();
        const std::size_t next = stream.find(startCode, start);
        std::string_view unit = stream.substr(start, next - start);
        // A trailing zero belongs to the next, four-byte start code.
        unit = unit.substr(0, unit.find_last_not_of('\0') + 1);
        if (!unit.empty())
            units.push_back(asBytes(unit));
        start = next;
    }
    return units;
}

std::int64_t roundedMicroseconds(Duration duration) {
    return std::chrono::round<std::chrono::microseconds>(duration).count();
}

} // namespace

bool DesktopPreviewH264Encoder::probeAvailability() {
    return avcodec_find_encoder_by_name(encoderName) != nullptr;
}

DesktopPreviewH264Encoder::DesktopPreviewH264Encoder(DesktopPreviewH264Mode mode, const Clock& clock)
    : mode_(mode), clock_(clock) {}

DesktopPreviewH264Encoder::~DesktopPreviewH264Encoder() {
    avcodec_free_context(&codec_);
}

void DesktopPreviewH264Encoder::open(Picture::Size size, DesktopPreviewVideoTier tier) {
    av_log_set_level(AV_LOG_QUIET);
    const AVCodec* encoder = avcodec_find_encoder_by_name(encoderName);
    codec_ = avcodec_alloc_context3(encoder);
    if (!encoder || !codec_)
        failEncoding();

    codec_->width = size.width & ~1;
    codec_->height = size.height & ~1;
    codec_->pix_fmt = AV_PIX_FMT_YUV420P;
    codec_->colorspace = AVCOL_SPC_SMPTE170M;
    codec_->color_range = AVCOL_RANGE_MPEG;
    codec_->time_base = {1, nominalFramesPerSecond};
    codec_->framerate = {nominalFramesPerSecond, 1};
    codec_->thread_count = 1;
    codec_->gop_size =
        mode_ == DesktopPreviewH264Mode::legacyV2 ? 2 * settings(tier).framesPerSecond : noKeyFrameInterval;
    applyRate(tier);
    for (const auto& [name, value] : {std::pair{"preset", "ultrafast"},
                                      {"tune", "zerolatency"},
                                      {"profile", "main"},
                                      {"forced-idr", "1"}})
        check(av_opt_set(codec_->priv_data, name, value, 0), fmt::format("rejected {}", name));
    check(avcodec_open2(codec_, encoder, nullptr), "could not be created");
}

void DesktopPreviewH264Encoder::applyRate(DesktopPreviewVideoTier tier) {
    const auto [framesPerSecond, bitsPerSecond] = settings(tier);
    codec_->bit_rate = codec_->rc_max_rate =
        std::int64_t{bitsPerSecond} * nominalFramesPerSecond / framesPerSecond;
    // With half a second of buffer, no second carries more than one and a half times the rate.
    codec_->rc_buffer_size = bitsPerSecond / 2;
}

DesktopPreviewH264Output DesktopPreviewH264Encoder::encode(const DesktopPreviewCapturedSample& sample,
                                                           DesktopPreviewVideoTier tier, bool forceKeyFrame,
                                                           Instant timeOrigin) {
    const Instant startedAt = clock_.now();
    const Picture& picture = *sample.picture;
    if (!codec_)
        open(picture.size, tier);
    if (!avcodec_is_open(codec_) || picture.size.width < codec_->width ||
        picture.size.height < codec_->height)
        failEncoding();
    applyRate(tier);

    AVFrame* frame = av_frame_alloc();
    AVPacket* packet = av_packet_alloc();
    const ScopeExit release([&] {
        av_frame_free(&frame);
        av_packet_free(&packet);
    });
    frame->format = codec_->pix_fmt;
    frame->width = codec_->width;
    frame->height = codec_->height;
    frame->pts = static_cast<std::int64_t>(sequence_);
    frame->pict_type = forceKeyFrame ? AV_PICTURE_TYPE_I : AV_PICTURE_TYPE_NONE;
    for (int index = 0; const Bytes* plane : {&picture.y, &picture.u, &picture.v}) {
        // Lent as a buffer, or FFmpeg would copy it.
        frame->data[index] = const_cast<std::uint8_t*>(plane->data());
        frame->buf[index] = av_buffer_create(
            frame->data[index], plane->size(), [](void*, std::uint8_t*) {}, nullptr, AV_BUFFER_FLAG_READONLY);
        frame->linesize[index] = index == 0 ? picture.size.width : picture.chromaWidth();
        ++index;
    }
    check(avcodec_send_frame(codec_, frame), "failed");
    check(avcodec_receive_packet(codec_, packet), "produced no encoded frame");

    DesktopPreviewH264Output output = makeOutput({packet->data, static_cast<std::size_t>(packet->size)});
    output.frame.capturedAt = sample.capturedAt;
    output.frame.presentationTimeMicroseconds = roundedMicroseconds(sample.presentationTime - timeOrigin);
    output.frame.durationMicroseconds = roundedMicroseconds(settings(tier).frameInterval());
    output.encodeDuration = clock_.now() - startedAt;
    return output;
}

DesktopPreviewH264Output DesktopPreviewH264Encoder::makeOutput(ByteView annexB) {
    DesktopPreviewH264Output output;
    std::vector<Bytes> parameterSets;
    for (const ByteView unit : splitNALUnits(annexB)) {
        const int type = unit[0] & 0x1F;
        if (type == nalSequenceParameters || type == nalPictureParameters) {
            parameterSets.emplace_back(unit.begin(), unit.end());
            continue;
        }
        output.frame.isKeyFrame |= type == nalIDRSlice;
        appendBigEndian(output.frame.bytes, static_cast<std::uint32_t>(unit.size()));
        append(output.frame.bytes, unit);
    }
    if (output.frame.bytes.empty() ||
        output.frame.bytes.size() > DesktopPreviewMediaLimits::maximumFrameBytes)
        failEncoding();

    if (!parameterSets.empty() && parameterSets != configuration_.parameterSets) {
        configuration_ = {.id = configuration_.id + 1,
                          .codec = DesktopPreviewCodec::h264,
                          .width = codec_->width,
                          .height = codec_->height,
                          .nalUnitHeaderLength = sizeof(std::uint32_t),
                          .parameterSets = std::move(parameterSets)};
        output.configuration = configuration_;
    }
    output.frame.configurationID = configuration_.id;
    output.frame.sequence = ++sequence_;
    return output;
}

} // namespace velk
