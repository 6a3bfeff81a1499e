#include "VELK_Zarn_Host/desktop_view/jpeg_encoder.hpp"

#include <libyuv.h>
#include <turbojpeg.h>

namespace velk {
namespace {

constexpr int firstQuality = 76;
constexpr int qualityAfterShrinking = 64;
constexpr int lowestQuality = 28;
constexpr int qualityStep = 12;
constexpr double shrinkFactor = 0.82;

/// JPEG is full range and a `Picture` is not, so the way between them leads through RGB.
struct Bitmap {
    explicit Bitmap(Picture::Size size)
        : size(size), pixels(static_cast<std::size_t>(stride() * size.height)) {}

    int stride() const { return 4 * size.width; }

    Picture::Size size;
    Bytes pixels;
};

Bitmap render(const Picture& picture) {
    Bitmap bitmap(picture.size);
    libyuv::I420ToARGB(picture.y.data(), picture.size.width, picture.u.data(), picture.chromaWidth(),
                       picture.v.data(), picture.chromaWidth(), bitmap.pixels.data(), bitmap.stride(),
                       picture.size.width, picture.size.height);
    return bitmap;
}

Bitmap shrunk(const Bitmap& source) {
    const auto shrink = [](int side) { return std::max(1, static_cast<int>(shrinkFactor * side)); };
    Bitmap result({shrink(source.size.width), shrink(source.size.height)});
    libyuv::ARGBScale(source.pixels.data(), source.stride(), source.size.width, source.size.height,
                      result.pixels.data(), result.stride(), result.size.width, result.size.height,
                      libyuv::kFilterBilinear);
    return result;
}

std::optional<Bytes> compress(const Bitmap& bitmap, int quality) {
    const std::unique_ptr<void, decltype(&tjDestroy)> compressor(tjInitCompress(), tjDestroy);
    unsigned long length = tjBufSize(bitmap.size.width, bitmap.size.height, TJSAMP_420);
    Bytes bytes(length);
    unsigned char* output = bytes.data();
    if (tjCompress2(compressor.get(), bitmap.pixels.data(), bitmap.size.width, bitmap.stride(),
                    bitmap.size.height, TJPF_BGRX, &output, &length, TJSAMP_420, quality,
                    TJFLAG_NOREALLOC) != 0)
        return std::nullopt;
    return Bytes(output, output + length);
}

} // namespace

EncodedJPEG encodeJPEG(const Picture& picture, std::size_t maximumBytes) {
    Bitmap bitmap = render(picture);
    for (int quality = firstQuality;; quality = qualityAfterShrinking) {
        for (; quality >= lowestQuality; quality -= qualityStep) {
            if (auto bytes = compress(bitmap, quality); bytes && bytes->size() <= maximumBytes)
                return {std::move(*bytes), bitmap.size};
        }
        if (bitmap.size == Picture::Size{1, 1})
            throw DesktopPreviewCaptureError(DesktopPreviewCaptureFailure::encodingFailed);
        bitmap = shrunk(bitmap);
    }
}

} // namespace velk
