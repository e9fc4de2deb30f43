// The logo images of DJ 1 and DJ 2: imported into the support folder under a fixed name
// (an SVG cleaned on the way in) and removed again.
#include "station/station.h"

#include "server/svg_sanitizer.h"
#include "support/atomic_file.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>
#include <climits>

namespace groovra {

namespace {

constexpr qint64 kMaxLogoBytes = 8'000'000;
const QStringList kStoredTypes{QStringLiteral("png"), QStringLiteral("jpg"), QStringLiteral("svg")};

QString prefix(int dj) { return dj == 2 ? QStringLiteral("logo-dj2.") : QStringLiteral("logo."); }

// The overlay only has to see a new value; past the largest one it starts again at 0.
int nextStamp(int stamp) { return stamp < INT_MAX ? stamp + 1 : 0; }

}  // namespace

Done Station::importLogo(const QString& path, int dj) {
    const QString ext = QFileInfo(path).suffix().toLower();
    if (ext != u"jpeg" && !kStoredTypes.contains(ext)) return fail(QStringLiteral("The logo has to be a PNG, JPG or SVG file."));

    const QString unreadable = QStringLiteral("That file couldn't be read, or is over 8 MB.");
    QFile file(path);
    if (QFileInfo(path).isDir() || !file.open(QIODevice::ReadOnly)) return fail(unreadable);
    // One byte past the limit tells an oversized file (or an endless one) from a full one.
    QByteArray bytes = file.read(kMaxLogoBytes + 1);
    if (file.error() != QFileDevice::NoError || bytes.size() > kMaxLogoBytes) return fail(unreadable);
    file.close();

    const QString name = prefix(dj) + (ext == u"jpeg" ? QStringLiteral("jpg") : ext);

    if (ext == u"svg") {
        const QString unreadableSVG = QStringLiteral("That SVG couldn't be read.");
        QStringDecoder decode(QStringDecoder::Utf8, QStringConverter::Flag::Stateless);
        const QString svg = decode(bytes);
        if (decode.hasError() || !svg.contains(QStringLiteral("<svg"), Qt::CaseInsensitive)) return fail(unreadableSVG);
        const std::optional<QString> cleaned = SVGSanitizer::clean(svg);
        if (!cleaned) return fail(unreadableSVG);
        bytes = cleaned->toUtf8();
    }

    const QDir support(store_->locations().supportDir());
    support.mkpath(QStringLiteral("."));
    QString error;
    if (!writeFileAtomic(support.filePath(name), bytes, 0644, &error))
        return fail(QStringLiteral("The logo couldn't be saved: ") + error);
    for (const QString& other : kStoredTypes) {
        if (prefix(dj) + other != name) QFile::remove(support.filePath(prefix(dj) + other));
    }

    // Each step is its own settings change, read at its turn, so a change queued meanwhile is kept.
    if (dj == 2) {
        changeSettings([name](AppSettings& s) { s.b2b.logo2File = name; });
    } else {
        changeSettings([name](AppSettings& s) { s.look.logoFile = name; });
        changeSettings([](AppSettings& s) {
            if (s.look.logoLayout == u"text") s.look.logoLayout = QStringLiteral("beside");
        });
    }
    changeSettings([](AppSettings& s) { s.look.logoStamp = nextStamp(s.look.logoStamp); });
    return {};
}

void Station::removeLogo(int dj) {
    if (const std::optional<QString> file = djLogoURL(dj)) QFile::remove(*file);
    if (dj == 2) {
        changeSettings([](AppSettings& s) { s.b2b.logo2File.clear(); });
    } else {
        changeSettings([](AppSettings& s) { s.look.logoFile.clear(); });
        changeSettings([](AppSettings& s) { s.look.logoLayout = QStringLiteral("text"); });
    }
    changeSettings([](AppSettings& s) { s.look.logoStamp = nextStamp(s.look.logoStamp); });
}

std::optional<QString> StationImages::logo(int dj) const { return station.djLogoURL(dj); }
Done StationImages::importLogo(const QString& path, int dj) { return station.importLogo(path, dj); }
void StationImages::removeLogo(int dj) { station.removeLogo(dj); }
QString StationImages::previewBackground() const { return station.previewBackground(); }
Done StationImages::setPreviewBackground(const QString& imagePath) { return station.setPreviewBackground(imagePath); }
void StationImages::clearPreviewBackground() { station.clearPreviewBackground(); }

}  // namespace groovra
