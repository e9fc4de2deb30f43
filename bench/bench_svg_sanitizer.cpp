// Prints how long the SVG cleaner and a whole logo import take on 8 MB inputs: a large
// harmless logo and texts built to make a backtracking matcher work as hard as it can. Each
// must be cleaned or refused within 2 s.
#include "bench_station_fixture.h"
#include "server/svg_sanitizer.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>
#include <chrono>
#include <cstdio>

using namespace groovra;

namespace {


// Repeats the unit as long as head, units and tail together stay within 8,000,000 characters, so
// the tail needed to close a document always fits. With the 40-character svg head and the
// 7-character "<script", 1,142,851 units fit and the text ends at 7,999,997. The unit must not be
// empty, or the loop would never end.
QString filled(const QString& head, const QString& unit, const QString& tail = {}) {
    QString s = head;
    while (s.size() + unit.size() + tail.size() <= 8'000'000) s += unit;
    return s + tail;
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

    bench::BenchStation fixture;
    Station& station = fixture.station;
    const QString picked = fixture.tmp.filePath(QStringLiteral("picked.svg"));

    double worst = 0;
    for (const auto& input : inputs) {
        // The clock is restarted before the import, so writing the picked file between the two
        // measurements counts in neither.
        auto start = std::chrono::steady_clock::now();
        const std::optional<QString> out = SVGSanitizer::clean(input.text);
        const double cleanSeconds = bench::msSince(start) / 1000.0;

        QFile f(picked);
        // The same path serves every input, so Truncate is needed to keep the end of a longer
        // earlier text out of this one.
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) return 1;
        f.write(input.text.toUtf8());
        // Closing flushes QFile's buffer, so the import finds the whole text on disk.
        f.close();
        start = std::chrono::steady_clock::now();
        // Whether the logo is stored or refused is only printed. The exit code depends on the time
        // alone.
        const Done stored = station.images().importLogo(picked, 1);
        const double importSeconds = bench::msSince(start) / 1000.0;
        // One slow step of either kind on a single input is enough to fail the run.
        worst = std::max({worst, cleanSeconds, importSeconds});
        std::printf("bench_svg_sanitizer: %-22s %7.2f MB  clean %.3f s (%s)  import %.3f s (%s)\n", input.name,
                    double(input.text.toUtf8().size()) / 1e6, cleanSeconds, out ? "cleaned" : "refused",
                    importSeconds, stored ? "stored" : qPrintable(stored.error()));
    }
    std::printf("bench_svg_sanitizer: slowest %.3f s (limit 2 s): %s\n", worst, worst < 2.0 ? "ok" : "TOO SLOW");
    return worst < 2.0 ? 0 : 1;
}
