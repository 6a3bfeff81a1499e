#include "VELK_Zarn_Host/ui/icons.hpp"

#include "base/utility.hpp"

#include <QBuffer>
#include <QIconEngine>
#include <QImageReader>
#include <QPainter>
#include <QPixmapCache>

namespace velk {

namespace resources {
std::string_view applicationIcon();
}

namespace {

struct Glyph {
    std::string_view name;
    /// SVG path data, stroked in a square of 24.
    std::string_view path;
};

constexpr Glyph glyphs[] = {
    {"apple.terminal", "M3 5h18v14H3zM7 9l3 3-3 3M13 15h4"},
    {"asterisk", "M12 4v16M5 8l14 8M19 8L5 16"},
    {"checkmark", "M5 13l5 5 9-12"},
    {"chevron.down", "M4 8l8 8 8-8"},
    {"chevron.left", "M16 4l-8 8 8 8"},
    {"chevron.right", "M8 4l8 8-8 8"},
    {"circle", "M9 12a3 3 0 1 0 6 0a3 3 0 1 0-6 0M10.5 12a1.5 1.5 0 1 0 3 0a1.5 1.5 0 1 0-3 0M7.5 12a4.5 4.5 "
               "0 1 0 9 0a4.5 4.5 0 1 0-9 0M12 12h.1"},
    {"cursorarrow", "M6 3v16l4.5-4 3 6 2.5-1.2-3-5.8h6z"},
    {"desktopcomputer", "M3 4h18v12H3zM12 16v4M8 20h8"},
    {"folder", "M3 5h6l2 3h10v11H3z"},
    {"iphone", "M9 3h6q2 0 2 2v14q0 2-2 2H9q-2 0-2-2V5q0-2 2-2zM11 18h2"},
    {"iphone.gen3.radiowaves.left.and.right", "M10 4h4q2 0 2 2v12q0 2-2 2h-4q-2 0-2-2V6q0-2 2-2zM5 9q-2 3 0 "
                                              "6M19 9q2 3 0 6M2.5 7q-3 5 0 10M21.5 7q3 5 0 10"},
    {"line.3.horizontal", "M4 7h16M4 12h16M4 17h16"},
    {"lock.shield", "M12 3l8 3v6q0 6-8 9q-8-3-8-9V6zM9 11.5h6V15H9zM10 11v-1a2 2 0 0 1 4 0v1"},
    {"macbook.and.iphone", "M20 7V5H4v11M1.5 18.5H13M16 10h6v10h-6z"},
    {"menubar.arrow.up.rectangle", "M3 4h18v16H3zM3 8h18M12 17v-6M9.5 13.5L12 11l2.5 2.5"},
    {"network", "M3 12a9 9 0 1 0 18 0a9 9 0 1 0-18 0h18M12 3q-8 9 0 18q8-9 0-18"},
    {"note", "M5 3h14v18H5zM9 8h6M9 12h6M9 16h3"},
    {"plus", "M12 5v14M5 12h14"},
    {"square.grid.2x2", "M4 4h6v6H4zM14 4h6v6h-6zM4 14h6v6H4zM14 14h6v6h-6z"},
    {"square.stack.3d.up", "M12 3l9 5-9 5-9-5zM3 12l9 5 9-5M3 16l9 5 9-5"},
    {"waveform", "M4 10v4M8 6v12M12 3v18M16 8v8M20 10.5v3"},
    {"waveform.path.ecg.rectangle", "M3 5h18v14H3zM3 12h5l2-4 4 8 2-4h5"},
    {"wifi", "M2 9q10-8 20 0M5.5 13q6.5-5.5 13 0M9 16.5q3-2.5 6 0M12 20h.1"},
};
constexpr std::string_view fallbackPath =
    "M4 8V4h4M16 4h4v4M20 16v4h-4M8 20H4v-4M11 4h2M20 11v2M11 20h2M4 11v2";

std::string_view glyphPath(std::string_view name) {
    for (const std::string_view candidate : {name, name.substr(0, name.find('.'))}) {
        if (const Glyph* glyph = findBy(glyphs, &Glyph::name, candidate))
            return glyph->path;
    }
    return fallbackPath;
}

QString colorAttribute(const char* attribute, const QColor& color) {
    return QString(R"(%1="%2" %1-opacity="%3")").arg(attribute, color.name()).arg(color.alphaF());
}

/// Asks for its picture at each use, so that it follows the palette.
class VectorIcon final : public QIconEngine {
public:
    using Source = std::function<QString(QIcon::Mode)>;

    explicit VectorIcon(Source source) : source_(std::move(source)) {}

    QIconEngine* clone() const override { return new VectorIcon(source_); }
    QList<QSize> availableSizes(QIcon::Mode, QIcon::State) override { return {{22, 22}, {32, 32}, {64, 64}}; }

    void paint(QPainter* painter, const QRect& area, QIcon::Mode mode, QIcon::State state) override {
        painter->drawPixmap(area, pixmap(area.size() * painter->device()->devicePixelRatio(), mode, state));
    }

    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State) override {
        const QString picture = source_(mode);
        const QString key = QString("%1 %2 ").arg(size.width()).arg(size.height()) + picture;
        QPixmap rendered;
        if (!QPixmapCache::find(key, &rendered)) {
            QByteArray bytes = picture.toUtf8();
            QBuffer buffer(&bytes);
            QImageReader reader(&buffer, "svg");
            reader.setScaledSize(size);
            rendered = QPixmap::fromImage(reader.read());
            QPixmapCache::insert(key, rendered);
        }
        return rendered;
    }

private:
    Source source_;
};

} // namespace

QIcon symbolIcon(std::string_view name, Tint tint) {
    if (name.empty())
        return {};
    return QIcon(new VectorIcon([path = glyphPath(name), tint](QIcon::Mode mode) {
        return QString(
                   R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 24 24"><path d="%1" %2 )"
                   R"(fill="none" stroke-width="1.8" stroke-linecap="round" stroke-linejoin="round"/></svg>)")
            .arg(qt(path), colorAttribute("stroke", mode == QIcon::Disabled ? shade(0.25) : color(tint)));
    }));
}

QIcon applicationIcon() {
    return trayIcon(std::nullopt);
}

// In its own colours: nothing says whether the panel behind it is light or dark.
QIcon trayIcon(std::optional<Tint> badge) {
    return QIcon(new VectorIcon([badge](QIcon::Mode) {
        QString picture = qt(resources::applicationIcon());
        if (badge) {
            picture.replace(
                "</svg>",
                QString(R"(<circle cx="48" cy="16" r="14" stroke="#fff" stroke-width="4" %1/></svg>)")
                    .arg(colorAttribute("fill", QColor(badge == Tint::red ? 0xe5251b : 0xff9f0a))));
        }
        return picture;
    }));
}

} // namespace velk
