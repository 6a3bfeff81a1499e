#include "VELK_Zarn_Host/dictation/audio_conversion.hpp"

#include "VELK_Zarn_Host/core/transcription_engine.hpp"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswresample/swresample.h>
}
#include <fmt/core.h>

#include <algorithm>
#include <bit>
#include <cstring>

namespace velk {
namespace {

// Playlists and the other formats that name further files or addresses are not among these.
constexpr const char* allowedContainers = "mov,mp4,m4a,wav,caf,aiff,aac,mp3,flac,ogg";
constexpr int readBufferSize = 32 * 1024;
/// Above any real recording's; the resampler sizes its tables by the rate, so a header's claim of a huge one
/// costs gigabytes before a sample is read.
constexpr int highestSampleRate = 384'000;

[[noreturn]] void fail(std::string_view reason) {
    constexpr auto failure = LocalTranscriptionFailure::audioConversionFailed;
    throw LocalTranscriptionError(failure, fmt::format("{}: {}", errorDescription(failure), reason));
}

int check(int result) {
    if (result >= 0)
        return result;
    std::array<char, AV_ERROR_MAX_STRING_SIZE> reason{};
    av_strerror(result, reason.data(), reason.size());
    fail(reason.data());
}

void checkSampleRate(int rate) {
    if (rate <= 0 || rate > highestSampleRate)
        fail(fmt::format("its sample rate of {} Hz is not supported", rate));
}

/// Owns an object that FFmpeg frees through a pointer to its pointer.
template <typename T, void (*Free)(T**)>
using Owned = std::unique_ptr<T, decltype([](T* object) { Free(&object); })>;

void freeInput(AVIOContext** input) {
    av_freep(static_cast<void*>(&(*input)->buffer));
    avio_context_free(input);
}

/// A container that is read from memory.
class Container : Pinned {
public:
    explicit Container(ByteView file) : file_(file) {
        auto* buffer = static_cast<unsigned char*>(av_malloc(readBufferSize));
        input_.reset(avio_alloc_context(buffer, readBufferSize, 0, this, read, nullptr, seek));
        AVFormatContext* format = avformat_alloc_context();
        if (!input_ || !format)
            throw std::bad_alloc();
        format->pb = input_.get();
        format->format_whitelist = av_strdup(allowedContainers);
        format->io_open = [](auto...) { return AVERROR(EPERM); };
        check(avformat_open_input(&format, "", nullptr, nullptr));
        format_.reset(format);
    }

    AVFormatContext* get() const { return format_.get(); }

private:
    static int read(void* opaque, std::uint8_t* buffer, int size) {
        auto& self = *static_cast<Container*>(opaque);
        const std::int64_t count = std::min<std::int64_t>(size, std::ssize(self.file_) - self.position_);
        if (count <= 0)
            return AVERROR_EOF;
        std::memcpy(buffer, self.file_.data() + self.position_, static_cast<std::size_t>(count));
        self.position_ += count;
        return static_cast<int>(count);
    }

    static std::int64_t seek(void* opaque, std::int64_t offset, int whence) {
        auto& self = *static_cast<Container*>(opaque);
        if (whence == AVSEEK_SIZE)
            return std::ssize(self.file_);
        return whence == SEEK_SET && offset >= 0 ? self.position_ = offset : AVERROR(EINVAL);
    }

    ByteView file_;
    std::int64_t position_ = 0;
    Owned<AVIOContext, freeInput> input_;
    Owned<AVFormatContext, avformat_close_input> format_;
};

/// Packets of one stream in, speech out.
class SpeechDecoder {
public:
    SpeechDecoder(const AVCodecParameters& stream, std::int64_t expectedSamples, std::stop_token stop)
        : stop_(std::move(stop)) {
        // Some containers say the rate only in the first frame.
        if (stream.sample_rate != 0)
            checkSampleRate(stream.sample_rate);
        // A vector that grows by doubling holds up to three times the samples while it moves them.
        audio_.samples.reserve(static_cast<std::size_t>(
            std::clamp<std::int64_t>(expectedSamples, 0, SpeechAudio::maximumSamples)));
        const AVCodec* codec = avcodec_find_decoder(stream.codec_id);
        if (!codec)
            fail("its encoding is not supported");
        decoder_.reset(avcodec_alloc_context3(codec));
        check(avcodec_parameters_to_context(decoder_.get(), &stream));
        check(avcodec_open2(decoder_.get(), codec, nullptr));
    }

    void decode(const AVPacket* packet) {
        check(avcodec_send_packet(decoder_.get(), packet));
        for (;;) {
            const int result = avcodec_receive_frame(decoder_.get(), decoded_.get());
            if (result == AVERROR(EAGAIN) || result == AVERROR_EOF)
                return;
            check(result);
            if (stop_.stop_requested())
                throw CancellationError();
            checkSampleRate(decoded_->sample_rate);
            if (decoded_->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC)
                av_channel_layout_default(&decoded_->ch_layout, decoded_->ch_layout.nb_channels);
            resample(decoded_.get());
        }
    }

    SpeechAudio finish() {
        decode(nullptr);
        if (swr_is_initialized(resampler_.get()))
            resample(nullptr);
        return std::move(audio_);
    }

private:
    void resample(const AVFrame* frame) {
        // Checked before converting: at a claimed rate of 1 Hz, one small frame would expand to gigabytes.
        const std::int64_t expected =
            frame ? av_rescale(frame->nb_samples, SpeechAudio::sampleRate, std::max(frame->sample_rate, 1))
                  : 0;
        if (audio_.samples.size() + static_cast<std::size_t>(expected) > SpeechAudio::maximumSamples)
            fail("it is longer than an hour");

        av_frame_unref(speech_.get());
        av_channel_layout_default(&speech_->ch_layout, 1);
        speech_->sample_rate = SpeechAudio::sampleRate;
        speech_->format = AV_SAMPLE_FMT_S16;
        check(swr_convert_frame(resampler_.get(), speech_.get(), frame));
        const auto* samples = reinterpret_cast<const std::int16_t*>(speech_->data[0]);
        audio_.samples.insert(audio_.samples.end(), samples, samples + speech_->nb_samples);
    }

    std::stop_token stop_;
    Owned<AVCodecContext, avcodec_free_context> decoder_;
    Owned<SwrContext, swr_free> resampler_{swr_alloc()};
    Owned<AVFrame, av_frame_free> decoded_{av_frame_alloc()};
    Owned<AVFrame, av_frame_free> speech_{av_frame_alloc()};
    SpeechAudio audio_;
};

void appendLittleEndian(std::string& bytes, std::size_t value, std::size_t width) {
    for (std::size_t index = 0; index < width; ++index)
        bytes += static_cast<char>(value >> (8 * index));
}

} // namespace

SpeechAudio decodeSpeech(ByteView file, std::stop_token stop) {
    av_log_set_level(AV_LOG_QUIET);
    const Container container(file);
    const std::span streams(container.get()->streams, container.get()->nb_streams);
    const auto audio = std::ranges::find(streams, AVMEDIA_TYPE_AUDIO,
                                         [](auto* stream) { return stream->codecpar->codec_type; });
    if (audio == streams.end())
        fail("it holds no audio");
    const int streamIndex = (*audio)->index;

    // The length that the container says, a hint only; a second more for what the resampler holds back.
    const AVStream& stream = **audio;
    const std::int64_t expectedSamples =
        stream.duration > 0 && stream.time_base.num > 0 && stream.time_base.den > 0
            ? av_rescale_q(stream.duration, stream.time_base, {1, SpeechAudio::sampleRate}) +
                  SpeechAudio::sampleRate
            : 0;
    SpeechDecoder decoder(*(*audio)->codecpar, expectedSamples, stop);
    const Owned<AVPacket, av_packet_free> packet(av_packet_alloc());
    while (!stop.stop_requested()) {
        const int result = av_read_frame(container.get(), packet.get());
        if (result == AVERROR_EOF)
            return decoder.finish();
        check(result);
        if (packet->stream_index == streamIndex && packet->size > 0)
            decoder.decode(packet.get());
        av_packet_unref(packet.get());
    }
    throw CancellationError();
}

std::string wavHeader(std::size_t sampleCount) {
    static_assert(std::endian::native == std::endian::little);
    constexpr std::size_t sampleSize = sizeof(std::int16_t);
    constexpr std::size_t headerSize = 44;
    const std::size_t dataSize = sampleCount * sampleSize;

    std::string file = "RIFF";
    appendLittleEndian(file, headerSize - 8 + dataSize, 4);
    file += "WAVEfmt ";
    appendLittleEndian(file, 16, 4); // size of this chunk
    appendLittleEndian(file, 1, 2);  // PCM
    appendLittleEndian(file, 1, 2);  // channels
    appendLittleEndian(file, SpeechAudio::sampleRate, 4);
    appendLittleEndian(file, SpeechAudio::sampleRate * sampleSize, 4);
    appendLittleEndian(file, sampleSize, 2);
    appendLittleEndian(file, 8 * sampleSize, 2);
    file += "data";
    appendLittleEndian(file, dataSize, 4);
    return file;
}

void writeWAV(const FileDescriptor& file, const SpeechAudio& audio, const Path& path) {
    writeAll(file, wavHeader(audio.samples.size()), path);
    // The samples as they are: a copy of an hour would double what the recording already holds.
    writeAll(
        file,
        {reinterpret_cast<const char*>(audio.samples.data()), audio.samples.size() * sizeof(std::int16_t)},
        path);
}

} // namespace velk
