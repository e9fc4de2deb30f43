// The logo images of DJ 1 and DJ 2: imported into the support folder under a fixed name
// (an SVG cleaned on the way in) and removed again; the look preview's background picture.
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

Done StationImages::importLogo(const QString& path, int dj) {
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

    const QDir support(station.store_->locations().supportDir());
    support.mkpath(QStringLiteral("."));
    QString error;
    if (!writeFileAtomic(support.filePath(name), bytes, 0644, &error))
        return fail(QStringLiteral("The logo couldn't be saved: ") + error);
    for (const QString& other : kStoredTypes) {
        if (prefix(dj) + other != name) QFile::remove(support.filePath(prefix(dj) + other));
    }

    // Each step is its own settings change, read at its turn, so a change queued meanwhile is kept.
    if (dj == 2) {
        station.changeSettings([name](AppSettings& s) { s.b2b.logo2File = name; });
    } else {
        station.changeSettings([name](AppSettings& s) { s.look.logoFile = name; });
        station.changeSettings([](AppSettings& s) {
            if (s.look.logoLayout == u"text") s.look.logoLayout = QStringLiteral("beside");
        });
    }
    station.changeSettings([](AppSettings& s) { s.look.logoStamp = nextStamp(s.look.logoStamp); });
    return {};
}

void StationImages::removeLogo(int dj) {
    if (const std::optional<QString> file = logo(dj)) QFile::remove(*file);
    if (dj == 2) {
        station.changeSettings([](AppSettings& s) { s.b2b.logo2File.clear(); });
    } else {
        station.changeSettings([](AppSettings& s) { s.look.logoFile.clear(); });
        station.changeSettings([](AppSettings& s) { s.look.logoLayout = QStringLiteral("text"); });
    }
    station.changeSettings([](AppSettings& s) { s.look.logoStamp = nextStamp(s.look.logoStamp); });
}

std::optional<QString> StationImages::logo(int dj) const {
    const QString& name = dj == 2 ? station.settings_.b2b.logo2File : station.settings_.look.logoFile;
    // Only a file the logo import wrote, whatever the settings file says: an imported
    // "app.log" must neither be served nor removed.
    if (!isLogoName(name, dj)) return std::nullopt;
    return QDir(station.store_->locations().supportDir()).filePath(name);
}

bool StationImages::isLogoName(const QString& name, int dj) {
    const QString prefix = dj == 2 ? QStringLiteral("logo-dj2.") : QStringLiteral("logo.");
    if (!name.startsWith(prefix)) return false;
    const QStringView ext = QStringView(name).mid(prefix.size());
    return ext == QLatin1String("png") || ext == QLatin1String("jpg") || ext == QLatin1String("svg");
}

QString StationImages::previewBackground() const {
    return QDir(station.store_->locations().supportDir()).filePath(QStringLiteral("preview-bg"));
}

Done StationImages::setPreviewBackground(const QString& imagePath) {
    const QString target = previewBackground();
    QFile::remove(target);
    const QString unreadable = QStringLiteral("That file couldn't be read.");
    QFile source(imagePath);
    if (QFileInfo(imagePath).isDir() || !source.open(QIODevice::ReadOnly)) return fail(unreadable);
    const QByteArray bytes = source.readAll();
    if (source.error() != QFileDevice::NoError) return fail(unreadable);
    // Whole or not at all: the server never hands the page half a picture.
    QString error;
    if (!writeFileAtomic(target, bytes, 0644, &error)) return fail(QStringLiteral("The screenshot couldn't be saved: ") + error);
    return {};
}

void StationImages::clearPreviewBackground() { QFile::remove(previewBackground()); }

}  // namespace groovra
