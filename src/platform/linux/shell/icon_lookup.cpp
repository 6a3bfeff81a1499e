#include "platform/linux/shell/icon_lookup.hpp"

#include "base/text.hpp"
#include "platform/linux/xdg_paths.hpp"

#include <QBuffer>
#include <QGuiApplication>
#include <QImageReader>
#include <QXmlStreamReader>

namespace velk {
namespace {

constexpr std::size_t largestIconFile = 8 << 20;

/// Best first. Every application installs its icon in "hicolor"; the others hold the generic names.
std::vector<Path> candidatesFor(const Path& home, const std::string& icon) {
    if (icon.starts_with('/'))
        return {icon};
    if (icon.empty() || text::contains(icon, "/"))
        return {};

    std::vector<Path> dataFolders{xdgDataHome(home)};
    const std::string shared = environmentVariable("XDG_DATA_DIRS").value_or("/usr/local/share:/usr/share");
    std::ranges::copy(text::split(shared, ':'), std::back_inserter(dataFolders));

    std::vector<Path> candidates;
    for (const char* theme : {"hicolor", "Adwaita"}) {
        for (const std::string_view size :
             {"64x64", "128x128", "256x256", "96x96", "512x512", "scalable", "48x48", "32x32"}) {
            for (const Path& folder : dataFolders) {
                for (const char* group : {"apps", "legacy"})
                    candidates.push_back(folder / "icons" / theme / size / group /
                                         (icon + (size == "scalable" ? ".svg" : ".png")));
            }
        }
    }
    for (const Path& folder : dataFolders) {
        for (const char* extension : {".png", ".svg", ".xpm", ""})
            candidates.push_back(folder / "pixmaps" / (icon + extension));
    }
    return candidates;
}

bool hasTextElement(const QByteArray& svg) {
    for (QXmlStreamReader xml(svg); !xml.atEnd();) {
        if (xml.readNext() == QXmlStreamReader::StartElement && xml.name().startsWith(u"text"))
            return true;
    }
    return false;
}

QImage readScaled(const Path& file, int side) {
    QByteArray contents = QByteArray::fromStdString(readFile(file, largestIconFile));
    QBuffer buffer(&contents);
    QImageReader reader(&buffer);
    // Drawing text needs fonts, and asking for them without a graphical application aborts the process.
    const bool mayDrawText =
        reader.format() == "svgz" || (reader.format() == "svg" && hasTextElement(contents));
    if (mayDrawText && !qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        return {};
    reader.setScaledSize(reader.size().scaled(side, side, Qt::KeepAspectRatio));
    return reader.read();
}

Bytes centredPNG(const QImage& image, int side) {
    const QImage square = image.convertedTo(QImage::Format_ARGB32)
                              .copy((image.width() - side) / 2, (image.height() - side) / 2, side, side);
    QBuffer png;
    square.save(&png, "PNG");
    return toBytes(png.data().toStdString());
}

} // namespace

std::optional<Bytes> renderIcon(const Path& home, const std::string& icon, int side) {
    for (const Path& file : candidatesFor(home, icon)) {
        std::error_code ignored;
        try {
            if (const QImage image = exists(file, ignored) ? readScaled(file, side) : QImage();
                !image.isNull())
                return centredPNG(image, side);
        } catch (const FileError&) {
            // Another size may be readable.
        }
    }
    return std::nullopt;
}

} // namespace velk
