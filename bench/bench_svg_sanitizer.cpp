// Prints how long the SVG cleaner and a whole logo import take on 8 MB inputs: a large
// harmless logo and texts built to make a backtracking matcher work as hard as it can. Each
// must be cleaned or refused within 2 s.
#include "model/file_locations.h"
#include "model/secret_store.h"
#include "model/settings_store.h"
#include "platform/fake_audio_backend.h"
#include "platform/midi_backend.h"
#include "server/svg_sanitizer.h"
#include "station/station.h"
#include "support/scheduler.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>
#include <chrono>
#include <cstdio>

using namespace groovra;

namespace {


QString filled(const QString& head, const QString& unit, const QString& tail = {}) {
    QString s = head;
    while (s.size() + unit.size() + tail.size() <= 8'000'000) s += unit;
    return s + tail;
}

double since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QString svg = QStringLiteral("<svg xmlns=\"http://www.w3.org/2000/svg\">");
    const struct {
        const char* name;
        QString text;
    } inputs[] = {
        {"harmless paths", filled(svg, QStringLiteral("<path d=\"M0 0h10v10z\" fill=\"url(#g)\"/>\n"),
                                  QStringLiteral("</svg>"))},
        {"embedded PNG", filled(svg + QStringLiteral("<image href=\"data:image/png;base64,"), QStringLiteral("QUJD"),
                                QStringLiteral("\"/></svg>"))},
        {"open <script", filled(svg, QStringLiteral("<script"))},
        {"open <!DOCTYPE", filled(svg, QStringLiteral("<!DOCTYPE"))},
        {"DOCTYPE without end", filled(svg + QStringLiteral("<!DOCTYPE"), QStringLiteral("a"))},
        {"script without end", filled(svg + QStringLiteral("<script>"), QStringLiteral("</scrip"))},
        {"handlers without end", filled(svg, QStringLiteral(" onx= "))},
        {"href without end", filled(svg, QStringLiteral(" href=\""))},
        {"url( without end", filled(svg, QStringLiteral("url("))},
        {"nested joins", filled(svg, QStringLiteral("<scr<script></script>ipt>"))},
    };

    QTemporaryDir tmp;
    ManualScheduler scheduler;
    FakeAudioBackend audio;
    StationServices services;
    services.scheduler = &scheduler;
    services.audio = &audio;
    services.midiBackend = std::make_shared<FakeMidiBackend>();
    Station station(std::make_shared<SettingsStore>(std::make_shared<FolderLocations>(tmp.path())),
                    std::make_shared<MemorySecrets>(), std::move(services));
    const QString picked = tmp.filePath(QStringLiteral("picked.svg"));

    double worst = 0;
    for (const auto& input : inputs) {
        auto start = std::chrono::steady_clock::now();
        const std::optional<QString> out = SVGSanitizer::clean(input.text);
        const double cleanSeconds = since(start);

        QFile f(picked);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) return 1;
        f.write(input.text.toUtf8());
        f.close();
        start = std::chrono::steady_clock::now();
        const std::optional<QString> refusal = station.importLogo(picked, 1);
        const double importSeconds = since(start);
        worst = std::max({worst, cleanSeconds, importSeconds});
        std::printf("bench_svg_sanitizer: %-22s %7.2f MB  clean %.3f s (%s)  import %.3f s (%s)\n", input.name,
                    double(input.text.toUtf8().size()) / 1e6, cleanSeconds, out ? "cleaned" : "refused",
                    importSeconds, refusal ? qPrintable(*refusal) : "stored");
    }
    std::printf("bench_svg_sanitizer: slowest %.3f s (limit 2 s): %s\n", worst, worst < 2.0 ? "ok" : "TOO SLOW");
    station.shutdown();
    return worst < 2.0 ? 0 : 1;
}
