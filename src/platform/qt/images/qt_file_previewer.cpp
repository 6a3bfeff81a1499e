#include "platform/qt/images/qt_file_previewer.hpp"

#include <QBuffer>
#include <QImageReader>
#include <QMimeDatabase>

namespace velk {
namespace {

/// A few kilobytes of PNG can claim gigabytes of pixels.
constexpr qint64 maximumDecodedPixels = 64'000'000;

std::optional<std::string> mediaType(const Path& file) {
    const QString name = QString::fromStdString("file" + file.extension().native());
    const QMimeType type = QMimeDatabase().mimeTypeForFile(name, QMimeDatabase::MatchExtension);
    return type.isDefault() ? std::nullopt : std::optional(type.name().toStdString());
}

std::optional<Bytes> thumbnail(ByteView bytes, int maximumSide) {
    QByteArray encoded = QByteArray::fromRawData(asText(bytes).data(), std::ssize(bytes));
    QBuffer source(&encoded);
    QImageReader reader(&source);
    reader.setAutoTransform(true);
    // A drawing can refer to other files, and its text needs fonts that only a windowed process has.
    if (reader.format().startsWith("svg"))
        return std::nullopt;
    const QSize size = reader.size();
    if (size.isEmpty() || qint64{size.width()} * size.height() > maximumDecodedPixels)
        return std::nullopt;
    if (std::max(size.width(), size.height()) > maximumSide)
        reader.setScaledSize(size.scaled(maximumSide, maximumSide, Qt::KeepAspectRatio).expandedTo({1, 1}));

    QBuffer png;
    if (!reader.read().save(&png, "PNG"))
        return std::nullopt;
    return Bytes(png.data().begin(), png.data().end());
}

} // namespace

FilePreviewer qtFilePreviewer() {
    return {mediaType, thumbnail};
}

} // namespace velk
