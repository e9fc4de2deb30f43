/*
 * Sets up a test around an Exports object: the constructor fixes the time zone, then wires the
 * object to the fixture's own settings, set log and clock through callbacks. A test usually calls
 * startSet first, runs an export, and then looks at the returned result, the files in the set
 * folder and the count in saves. The callbacks hold the fixture's address, so it must not be
 * copied or moved.
 */
#pragma once

#include "model/app_settings.h"
#include "model/set_log.h"
#include "publish/exports.h"
#include "support/clock.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cstdlib>
#include <ctime>
#include <gtest/gtest.h>

namespace groovra::test {

// A set log in a temporary sets folder under a fixed local zone (UTC+2, no daylight saving),
// with the exports over it.
struct ExportFixture : ::testing::Test {
    // 2024-05-03 20:30:00 UTC, 22:30 local.
    static constexpr Instant kT0 = Instant::fromSecs(1714768200.0);

    ExportFixture() {
        if (const char* old = std::getenv("TZ")) savedTZ = QByteArray(old);
        ::setenv("TZ", "XST-2", 1);
        ::tzset();
        ControllerContext c;
        c.settings = [this]() -> const AppSettings& { return settings; };
        c.changeSettings = [this](std::function<void(AppSettings&)> edit) { edit(settings); };
        c.setlog = [this]() -> const SetLog& { return setlog; };
        c.log = [](const QString&) {};
        c.clock = &clock;
        exports = std::make_unique<Exports>(c);
        exports->hooks.saveSet = [this] {
            ++saves;
            return setlog.save();
        };
    }
    ~ExportFixture() override {
        // A null array means TZ was not set before, which differs from TZ set to an empty string.
        if (savedTZ.isNull())
            ::unsetenv("TZ");
        else
            ::setenv("TZ", savedTZ.constData(), 1);
        ::tzset();
    }

    QByteArray savedTZ;
    QTemporaryDir tmp;
    ManualClock clock{kT0 + 3600};
    AppSettings settings;
    // Built from tmp and clock, so both must stay declared above it.
    SetLog setlog{tmp.filePath(QStringLiteral("sets")), clock};
    std::unique_ptr<Exports> exports;
    int saves = 0;

    // A set started at kT0 with the given tracks (artist, title, offset).
    void startSet(const QList<Track>& tracks) {
        setlog.start(kT0, QStringLiteral("test"));
        for (const Track& t : tracks) {
            const qsizetype i = setlog.insert(t, t.offset);
            if (t.flagged) {
                // The flag goes on in a second step, through the index that insert returned.
                Track f = setlog.tracks()[i];
                f.flagged = true;
                setlog.replace(i, f);
            }
        }
        saves = 0;
    }
    // Needs a started set, because the folder is dereferenced without a check.
    QString inSet(const QString& name) const { return QDir(*setlog.dir()).filePath(name); }
    static QByteArray read(const QString& path) {
        // A file that can't be opened reads as empty, the same as an empty file.
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
};

inline Track track(const QString& artist, const QString& title, double offset, const QString& file = {}) {
    Track t(artist, title);
    t.offset = offset;
    t.filePath = file;
    return t;
}

}  // namespace groovra::test
