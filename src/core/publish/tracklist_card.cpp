/*
 * Draws a set's tracklist as a PNG card, from the header down to the closing rule. png() decodes
 * the logo, has layout() work out the row geometry, then paints downwards with a running cursor.
 * layout() is plain arithmetic that gets text widths through a callback, so it needs no painter or
 * fonts of its own. Both compute the header height, so a change to those numbers must be made in
 * both. The font families are shared state that registerFonts() updates, so it should run before
 * png().
 */
#include "publish/tracklist_card.h"

#include "model/tokens.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QFont>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QImage>
#include <QImageReader>
#include <QPainter>
#include <algorithm>
#include <cmath>

namespace groovra::TracklistCard {

namespace {

// Big enough for any logo a DJ would use; a bomb of a file stops here instead of in memory.
constexpr int kImageAllocationMB = 64;
// A point is a pixel on the card.
constexpr int kDotsPerMeter = 2835;

// Defaults that registerFonts() replaces with the family name read from the font file; a file that
// fails to load leaves its default standing.
QString interFamily = QStringLiteral("Inter");
QString monoFamily = QStringLiteral("DejaVu Sans Mono");

bool guiPresent() { return qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr; }

// Skips the first character and reads the rest as hex: "#1a2b3c" gives 26, 43, 60. A missing or
// unreadable colour becomes black.
QColor token(const Tokens::Table& table, const char* name) {
    const QString text = Tokens::color(table, QString::fromLatin1(name)).value_or(QString());
    bool ok = false;
    const uint value = text.mid(1).toUInt(&ok, 16);
    const uint rgb = ok ? value : 0;
    return QColor(int((rgb >> 16) & 0xFF), int((rgb >> 8) & 0xFF), int(rgb & 0xFF));
}

// The size check also protects png(), which divides by the width of the logo and the height of the
// mark.
std::optional<QImage> loadImage(const QString& path) {
    const QString ext = QFileInfo(path).suffix().toLower();
    if (ext != QLatin1String("png") && ext != QLatin1String("jpg") && ext != QLatin1String("jpeg")) return std::nullopt;
    QImageReader reader(path);
    reader.setAllocationLimit(kImageAllocationMB);
    QImage image = reader.read();
    if (image.isNull() || image.width() <= 0 || image.height() <= 0) return std::nullopt;
    return image;
}

enum class Role { heading, body, mono };

QFont font(Role role, double size, double kern) {
    QFont f(role == Role::mono ? monoFamily : interFamily);
    f.setPointSizeF(size);
    f.setWeight(role == Role::heading ? QFont::DemiBold : QFont::Normal);
    f.setLetterSpacing(QFont::AbsoluteSpacing, kern);
    f.setKerning(true);
    f.setHintingPreference(QFont::PreferNoHinting);
    return f;
}

// One line of text, cut with "…" when wider than `max`.
struct Line {
    QFont font;
    QString text;
    double width = 0;
};

// Measures against the device that will be painted, so the width matches the drawn text. Callers
// use that width to place whatever follows on the same line.
Line fitted(const QString& text, const QFont& f, double max, const QPaintDevice* device) {
    const QFontMetricsF metrics(f, device);
    Line line{f, text, metrics.horizontalAdvance(text)};
    if (line.width > max) {
        const QString cut = metrics.elidedText(text, Qt::ElideRight, std::max(0.0, max));
        // An empty cut leaves the whole text in place with its true width.
        if (!cut.isEmpty()) {
            line.text = cut;
            line.width = metrics.horizontalAdvance(cut);
        }
    }
    return line;
}

void draw(QPainter& p, const Line& line, double x, double baseline, const QColor& color) {
    p.setFont(line.font);
    p.setPen(color);
    p.drawText(QPointF(x, baseline), line.text);
}

}  // namespace

Layout layout(int width, int height, const QList<Row>& rows, bool logoDrawn,
              const std::function<double(double size)>& titleWidth) {
    Layout l;
    const double W = width, H = height;
    if (logoDrawn) {
        l.cursor = 250;
    } else {
        // Shrinks in steps of 4 until the title fits between the two 72 margins. At 40 it stops
        // even if still too wide, and png() then shortens the text instead.
        double size = 84;
        while (titleWidth(size) > W - 144 && size > 40) size -= 4;
        l.titleSize = size;
        l.cursor = 1.184 * size + 108;
    }
    l.cursor += 54;  // the date line

    // Height left for rows: 136 is the bottom margin of 72 plus the 64-high mark, and 36 is a gap
    // above it. A card 1080 high with a logo has its cursor at 304, leaving 944 - 36 - 304 = 604.
    const double space = (H - 136) - 36 - l.cursor;
    const auto count = double(rows.size());
    // The divisor is at least 1, so an empty list doesn't divide by zero. With 604 to fill, 10
    // rows get 60.4 each, while 5 rows stop at 74.
    l.rowHeight = std::clamp(space / std::max(count, 1.0), 46.0, 74.0);
    if (count * l.rowHeight > space) {
        l.rowHeight = 46;
        // One row's height is given up for the "AND n MORE" line. 20 rows in 604 would need 920 at
        // the minimum height; 13 fit, so 12 are shown and 8 are counted as more.
        l.shown = std::max(1, int(std::floor(space / 46)) - 1);
        // On a card too short for its header, even an empty list gets here, and the line above
        // yields 1; this keeps png() from reading past the rows.
        l.shown = std::min(l.shown, int(rows.size()));
    } else {
        l.shown = int(rows.size());
    }
    l.more = int(rows.size()) - l.shown;

    l.text = 0.42 * l.rowHeight;
    // "12:34" has 5 characters and fits the narrow column; "1:02:03" widens it for every row, so
    // the artists stay aligned.
    const bool hours = std::any_of(rows.begin(), rows.end(), [](const Row& r) { return r.time.size() > 5; });
    l.timeColumn = (hours ? 4.6 : 3.4) * l.text;
    l.artistX = 72 + l.timeColumn + 12;
    l.textWidth = W - 72 - l.artistX;
    return l;
}

QString family(bool mono) { return mono ? monoFamily : interFamily; }

bool registerFonts(const QString& webDir) {
    if (!guiPresent()) return false;
    // Set once a folder has been tried, even if a font failed to load. A call with an empty folder
    // name leaves it unset, so a later call can still register.
    static bool done = false;
    if (done || webDir.isEmpty()) return done;
    const QDir fonts(QDir(webDir).filePath(QStringLiteral("fonts")));
    const auto add = [&](const char* file, QString& familyName) {
        const int id = QFontDatabase::addApplicationFont(fonts.filePath(QString::fromLatin1(file)));
        const QStringList names = id >= 0 ? QFontDatabase::applicationFontFamilies(id) : QStringList();
        if (!names.isEmpty()) familyName = names.first();
    };
    add("Inter.woff2", interFamily);
    add("DejaVuSansMono.ttf", monoFamily);
    // Scripts the card fonts lack (Japanese, Chinese, Korean) come from Noto Sans CJK.
    for (const QString& f : {interFamily, monoFamily})
        QFont::insertSubstitutions(f, {QStringLiteral("Noto Sans CJK JP"), QStringLiteral("Noto Sans CJK KR")});
    done = true;
    return true;
}

bool drawable(const QString& path) { return loadImage(path).has_value(); }

std::optional<QByteArray> png(const Content& content, int width, int height, bool dark) {
    if (!guiPresent() || width <= 0 || height <= 0) return std::nullopt;
    const Tokens::Table& table = dark ? Tokens::booth() : Tokens::studio();
    const QColor surface = token(table, "surface"), ink = token(table, "ink"), muted = token(table, "muted"),
                 rule = token(table, "line");

    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    if (image.isNull()) return std::nullopt;
    // 2835 dots per metre is about 72 per inch, and a point is 1/72 inch. Set before anything is
    // measured, because the font metrics use the image's resolution.
    image.setDotsPerMeterX(kDotsPerMeter);
    image.setDotsPerMeterY(kDotsPerMeter);
    image.fill(surface);
    const double W = width, H = height;

    QPainter p(&image);
    p.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing | QPainter::SmoothPixmapTransform);

    // From here on the decoded image decides, not the path: a logo that can't be loaded falls back
    // to the title in both layout and drawing.
    std::optional<QImage> logo = content.logo ? loadImage(*content.logo) : std::nullopt;
    const QString title = content.show.toUpper();
    // The letter spacing scales with the size, so layout() has to measure with this same font at
    // each step.
    const auto titleFont = [](double size) { return font(Role::heading, size, -0.05 * size); };
    const Layout l = layout(width, height, content.rows, logo.has_value(), [&](double size) {
        return QFontMetricsF(titleFont(size), &image).horizontalAdvance(title);
    });

    double cursor;
    if (logo) {
        const double aspect = double(logo->height()) / logo->width();
        // At most 150 high and W - 144 wide, proportions kept: 600 by 200 becomes 450 by 150. The
        // lower edge stays at 222, so a flatter logo leaves its free space above.
        const double w = std::min(150.0 / aspect, W - 144);
        const double h = w * aspect;
        p.drawImage(QRectF(72, 222 - h, w, h), *logo);
        cursor = 250;
    } else {
        const Line line = fitted(title, titleFont(l.titleSize), W - 144, &image);
        p.save();
        // Moving the origin to the baseline first makes the 1.6 stretch grow upwards from it.
        // Widths are unaffected, so the fitted text still fits, and restore() keeps the stretch
        // off the later drawing.
        p.translate(72, 72 + 1.184 * l.titleSize);
        p.scale(1, 1.6);
        draw(p, line, 0, 0, ink);
        p.restore();
        cursor = 1.184 * l.titleSize + 108;
    }

    const Line date = fitted(QStringLiteral("TRACKLIST \u00B7 ") + content.date.toUpper(), font(Role::body, 24, 3),
                             W - 144, &image);
    draw(p, date, 72, cursor + 24, muted);
    cursor += 54;

    if (content.mark) {
        if (const std::optional<QImage> mark = loadImage(*content.mark)) {
            const double w = 64.0 * mark->width() / mark->height();
            p.drawImage(QRectF(W - 72 - w, H - 72 - 64, w, 64), *mark);
        }
    }

    const double T = l.text;
    const QFont timeFont = font(Role::mono, 0.86 * T, 0), artistFont = font(Role::heading, T, 0),
                sepFont = font(Role::body, T, 0), songFont = font(Role::body, T, 0);
    const Line sep = fitted(QStringLiteral(" / "), sepFont, 100, &image);
    for (int i = 0; i < l.shown; ++i) {
        const Row& row = content.rows[i];
        p.fillRect(QRectF(72, cursor, W - 144, 2), rule);
        // The baseline lies 0.36 T below the row's middle, which puts capitals roughly at centre
        // height.
        const double baseline = cursor + 0.5 * l.rowHeight + 0.36 * T;
        draw(p, fitted(row.time, timeFont, l.timeColumn, &image), 72, baseline, muted);
        // The artist may take 55% of the text width; the title gets what is really left, so a
        // short artist name leaves it more room.
        const Line artist = fitted(row.artist, artistFont, 0.55 * l.textWidth, &image);
        draw(p, artist, l.artistX, baseline, ink);
        draw(p, sep, l.artistX + artist.width, baseline, muted);
        const Line song = fitted(row.title, songFont, std::max(40.0, l.textWidth - artist.width - sep.width), &image);
        draw(p, song, l.artistX + artist.width + sep.width, baseline, ink);
        cursor += l.rowHeight;
    }
    p.fillRect(QRectF(72, cursor, W - 144, 2), rule);
    if (l.more > 0) {
        const Line more = fitted(QStringLiteral("AND %1 MORE").arg(l.more), font(Role::body, 22, 3), W - 144, &image);
        draw(p, more, 72, cursor + 0.5 * l.rowHeight + 8, muted);
    }
    // Painting has to be finished before the image is encoded.
    p.end();

    QByteArray bytes;
    QBuffer buffer(&bytes);
    if (!buffer.open(QIODevice::WriteOnly) || !image.save(&buffer, "PNG")) return std::nullopt;
    return bytes;
}

}  // namespace groovra::TracklistCard
