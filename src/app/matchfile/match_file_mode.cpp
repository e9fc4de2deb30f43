#include "matchfile/match_file_mode.h"

#include "identify/fingerprint/fingerprint_catalogue.h"
#include "identify/fingerprint_recognition_service.h"
#include "identify/recognizer.h"
#include "model/file_locations.h"
#include "support/async.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QThreadPool>
#include <QTimer>
#include <qcoro/qcorosignal.h>

#include <cstdio>
#include <cstdlib>
#include <memory>

namespace groovra {

namespace {

constexpr double kWindowSeconds = 12;
constexpr double kSkipSeconds = 30;
// A catalogue that never finishes loading must not hold a script up for ever.
constexpr int kLimitMs = 120'000;

void print(const QString& text) {
    const QByteArray bytes = (text + QLatin1Char('\n')).toUtf8();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
}

QString matchText(const Track& track) {
    return QStringLiteral("MATCH\ntitle: %1\nartist: %2\nartwork: %3\nshazam id: %4\nurl: %5")
        .arg(track.title, track.artist, track.art, track.key, track.shazamURL);
}

// The error's details as key-value pairs.
QString errorText(const RecognitionError& e) {
    QStringList pairs;
    if (!e.details.isEmpty()) pairs << e.details;
    if (e.underlying) pairs << QStringLiteral("underlying error: %1 %2").arg(e.underlying->domain, QString::number(e.underlying->code));
    return QStringLiteral("ERROR %1 %2: %3\n%4")
        .arg(e.domain, QString::number(e.code), e.description, pairs.join(QStringLiteral(", ")));
}

QCoro::Task<> matchOnce(std::shared_ptr<FingerprintRecognitionService> service, QString file) {
    int status = 3;
    try {
        // Recordings added since the last run count too.
        FingerprintCatalogue& catalogue = service->catalogue();
        while (catalogue.updating()) co_await qCoro(&catalogue, &FingerprintCatalogue::updateFinished);

        const std::optional<Track> track = co_await Recognizer::matchFile(service, file, kWindowSeconds, kSkipSeconds);
        print(track ? matchText(*track) : QStringLiteral("NO MATCH"));
        status = track ? 0 : 2;
    } catch (const RecognitionFailure& e) {
        print(errorText(e.error));
    } catch (const std::exception& e) {
        RecognitionError error;
        error.domain = QStringLiteral("groovra");
        error.code = 1;
        error.description = QString::fromUtf8(e.what());
        print(errorText(error));
    }
    QCoreApplication::exit(status);
}

}  // namespace

int runMatchFile(const QString& path) {
    static int argc = 1;
    static char name[] = "groovra";
    static char* argv[] = {name, nullptr};
    std::unique_ptr<QCoreApplication> own;
    if (!QCoreApplication::instance()) own = std::make_unique<QCoreApplication>(argc, argv);

    const QString file = QFileInfo(path).absoluteFilePath();
    // No log: standard output carries the answer alone.
    auto service = makeFingerprintRecognitionService(DirectLocations());
    QTimer::singleShot(kLimitMs, [] {
        RecognitionError error;
        error.domain = QStringLiteral("groovra");
        error.code = 2;
        error.description = QStringLiteral("The match took longer than 120 seconds.");
        print(errorText(error));
        std::fflush(stdout);
        // The match may be stuck on a pool thread that nothing can wait for.
        std::_Exit(3);
    });
    QTimer::singleShot(0, [&] {
        detached(matchOnce(service, file), [](const QString& line) { std::fprintf(stderr, "%s\n", qPrintable(line)); },
                 QStringLiteral("The match"));
    });
    const int status = QCoreApplication::exec();
    // The file was read on a pool thread that may still hold the service.
    QThreadPool::globalInstance()->waitForDone();
    service.reset();
    return status;
}

}  // namespace groovra
