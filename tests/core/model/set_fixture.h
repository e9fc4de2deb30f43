#pragma once

#include "model/set_log.h"
#include "support/clock.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QStringList>
#include <QTemporaryDir>
#include <cstdlib>
#include <ctime>
#include <gtest/gtest.h>

namespace groovra::test {

// A fixed local time zone two hours east of UTC with no daylight saving, so folder names
// and clock texts (local) differ visibly from the set files' UTC times.
class ScopedTimeZone {
public:
    explicit ScopedTimeZone(const char* tz) {
        if (const char* old = std::getenv("TZ")) saved = QByteArray(old);
        had = std::getenv("TZ") != nullptr;
        ::setenv("TZ", tz, 1);
        ::tzset();
    }
    ~ScopedTimeZone() {
        if (had)
            ::setenv("TZ", saved.constData(), 1);
        else
            ::unsetenv("TZ");
        ::tzset();
    }

private:
    QByteArray saved;
    bool had = false;
};

inline QByteArray readBytes(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

inline bool writeBytes(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

// 2025-03-14 20:30:00 UTC, 22:30 in the fixture's zone.
inline constexpr Instant kT0 = Instant::fromSecs(1741984200.0);

struct SetFixture : ::testing::Test {
    ScopedTimeZone zone{"XST-2"};
    QTemporaryDir tmp;
    ManualClock clock{kT0};
    QStringList lines;
    SetLog setlog{tmp.filePath("sets"), clock};

    SetFixture() {
        setlog.log = [this](const QString& line) { lines << line; };
    }
    QString root() const { return tmp.filePath("sets"); }
    QString file(const QString& name) const { return QDir(setlog.dir().value_or(QString())).filePath(name); }
    std::optional<SetLog::File> stored() const { return TracklistFiles::readFile(setlog.dir().value_or(QString())); }
    // Removes the four files so a test can tell whether an operation saved.
    void dropFiles() {
        for (const char* n : {TracklistFiles::jsonName, TracklistFiles::textName, TracklistFiles::chaptersName,
                              TracklistFiles::csvName})
            QFile::remove(file(QString::fromLatin1(n)));
    }
    bool saved() const { return QFile::exists(file(QString::fromLatin1(TracklistFiles::jsonName))); }
};

inline Track track(const QString& artist, const QString& title, const QString& key = QString()) {
    Track t(artist, title);
    t.key = key;
    return t;
}

}  // namespace groovra::test
