// Prints how long the live-playlist page reader takes over a large real-shaped page and
// over pages built to make its patterns backtrack (each 4 MiB, the download cap), and how
// long a session file of 1,000 entries takes to parse.
#include "identify/serato_live_playlist.h"
#include "identify/serato_session.h"

#include <QByteArray>
#include <QString>
#include <chrono>
#include <cstdio>
#include <functional>

using namespace groovra;

namespace {

// Feeds synthetic input held in memory to the two parsers, so neither network nor disk is in the
// figures. The small helpers build that input: fill repeats markup up to a size, while chunk,
// field and utf16be assemble the nested binary session. Each page goes once through page() and
// once through newest(), timed apart, and the session is then parsed 100 times for an average.
double timed(const std::function<void()>& fn) {
    const auto start = std::chrono::steady_clock::now();
    fn();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// Appends whole units only, so the result can fall short of the limit: "<h1>" with a limit of 10
// gives 8 characters. The limit counts UTF-16 units, not bytes in memory. The unit must not be
// empty, or the loop would never end.
QString fill(const QString& unit, qsizetype bytes) {
    QString s;
    s.reserve(bytes);
    while (s.size() + unit.size() <= bytes) s += unit;
    return s;
}

// Lays out a four-byte tag, the payload length with its high byte first, then the payload. A
// payload of 300 bytes gets the length bytes 00 00 01 2c. The tag must have at least four
// characters, since four are copied unchecked.
QByteArray chunk(const char* tag, const QByteArray& payload) {
    QByteArray out(tag, 4);
    const quint32 n = quint32(payload.size());
    out.append(char(n >> 24)).append(char(n >> 16)).append(char(n >> 8)).append(char(n));
    return out + payload;
}

// Like chunk, but with a numeric id in place of the tag: id 6 with a 4-byte value starts 00 00 00
// 06 00 00 00 04.
QByteArray field(quint32 id, const QByteArray& value) {
    QByteArray out;
    out.append(char(id >> 24)).append(char(id >> 16)).append(char(id >> 8)).append(char(id));
    const quint32 n = quint32(value.size());
    out.append(char(n >> 24)).append(char(n >> 16)).append(char(n >> 8)).append(char(n));
    return out + value;
}

// Writes each UTF-16 unit high byte first, so "A" becomes 00 41; a character outside the basic
// plane comes out as its two surrogates.
QByteArray utf16be(const QString& s) {
    QByteArray out;
    for (QChar c : s) out.append(char(c.unicode() >> 8)).append(char(c.unicode() & 0xff));
    return out;
}

}  // namespace

int main() {
    constexpr qsizetype kCap = SeratoLivePlaylist::kMaxPageBytes;
    QString real = QStringLiteral("<html><h1>1/2/24</h1>");
    // The minutes wrap at 60, so track 61 gets 1:01:00, the same time as track 1.
    for (int i = 1; i <= 2000; ++i)
        real += QStringLiteral("<div class=\"playlist-track\" id=\"track_%1\"><div class=\"playlist-trackname\">"
                               "Artist %1 - Title %1</div><div class=\"playlist-timestamp\">9:05 PM</div>"
                               "<div class=\"playlist-tracktime\">1:%2:00</div></div>\n")
                    .arg(i)
                    .arg(i % 60, 2, 10, QLatin1Char('0'));
    // Where a prefix stands before the filled text, the page may run past kCap by up to that
    // prefix's length.
    const struct {
        const char* name;
        QString html;
    } pages[] = {
        {"real-shaped, 2000 tracks", real},
        {"headings never closed", fill(QStringLiteral("<h1>"), kCap)},
        {"one block, names never closed", QStringLiteral("id=\"track_1\">") + fill(QStringLiteral("class=\"playlist-trackname\">"), kCap)},
        {"many blocks, names never closed",
         fill(QStringLiteral("id=\"track_1\">class=\"playlist-trackname\">class=\"playlist-trackname\">x"), kCap)},
        {"end marker, marked name never closed",
         QStringLiteral("end_track_id: 7 ") + fill(QStringLiteral("id=\"track_7\"class=\"playlist-trackname\">"), kCap)},
    };
    for (const auto& p : pages) {
        qsizetype tracks = 0;
        const double pageMs = timed([&] { tracks = SeratoLivePlaylist::page(p.html).tracks.size(); });
        const double newestMs = timed([&] { (void)SeratoLivePlaylist::newest(p.html); });
        std::printf("bench_serato_page: %-38s %8lld chars  page() %8.1f ms (%lld tracks)  newest() %8.1f ms\n", p.name,
                    static_cast<long long>(p.html.size()), pageMs, static_cast<long long>(tracks), newestMs);
    }

    QByteArray session = chunk("vrsn", utf16be(QStringLiteral("1.0/Serato Scratch LIVE Review")));
    for (int i = 0; i < 1000; ++i) {
        // Each entry nests four fields in an "adat" chunk inside an "oent" chunk, so the inner
        // lengths must be settled before the outer ones.
        QByteArray adat = field(6, utf16be(QStringLiteral("Title %1").arg(i))) +
                          field(7, utf16be(QStringLiteral("Artist %1").arg(i))) +
                          field(28, QByteArray::fromHex("65000000")) + field(50, QByteArray(1, 1));
        session += chunk("oent", chunk("adat", adat));
    }
    qsizetype entries = 0;
    // A hundred parses smooth out timer noise, and the printed time is divided by the same 100.
    const double sessionMs = timed([&] {
        for (int i = 0; i < 100; ++i) entries += SeratoSession::parse(session).size();
    });
    std::printf("bench_serato_page: session file of 1000 entries (%lld bytes) parsed in %.3f ms\n",
                static_cast<long long>(session.size()), sessionMs / 100);
    // Fails the run if the parser found no entries at all, as its time would then mean nothing.
    return entries > 0 ? 0 : 1;
}
