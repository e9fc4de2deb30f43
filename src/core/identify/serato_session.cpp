/*
 * Decodes Serato session bytes into entries, in two layers. parse() uses chunks() twice, for the
 * outer "oent" chunks and the "adat" chunks inside them, and hands each "adat" payload to entry().
 * That walks a similar layout with a numeric id in place of the tag, and turns the values into
 * fields through text() and number(). Payloads are views, so the input bytes must stay alive until
 * parsing ends.
 */
#include "identify/serato_session.h"

#include <limits>

namespace groovra::SeratoSession {

namespace {

// The caller must have 4 readable bytes at p. Reading them as unsigned keeps a byte of 0x80 or
// more from spreading its sign over the higher bits.
std::uint32_t be32(const char* p) {
    const auto* u = reinterpret_cast<const unsigned char*>(p);
    return (std::uint32_t(u[0]) << 24) | (std::uint32_t(u[1]) << 16) | (std::uint32_t(u[2]) << 8) | std::uint32_t(u[3]);
}

bool trimmable(QChar c) {
    return c.unicode() == 0 || c == QLatin1Char('\t') || c.category() == QChar::Separator_Space;
}

// Field ids of an "adat" payload that the history needs.
enum Field : std::uint32_t {
    fieldPath = 2,
    fieldTitle = 6,
    fieldArtist = 7,
    fieldAlbum = 8,
    fieldBpm = 15,
    fieldLabel = 21,
    fieldYear = 23,
    fieldStart = 28,
    fieldDeck = 31,
    fieldPlayed = 50,
    fieldKey = 51,
};

}  // namespace

QList<Chunk> chunks(QByteArrayView bytes) {
    QList<Chunk> out;
    qsizetype pos = 0;
    const qsizetype size = bytes.size();
    while (size - pos >= 8) {
        const char* head = bytes.data() + pos;
        const std::uint32_t length = be32(head + 4);
        // The length is compared with what remains and not added to pos first, so a huge value
        // cannot overflow. With 20 bytes left, a length of 12 fits and 13 ends the list.
        if (qint64(length) > qint64(size - pos - 8)) break;  // cut off: this chunk and the rest are dropped
        out.append(Chunk{QString::fromUtf8(head, 4), bytes.sliced(pos + 8, qsizetype(length))});
        // Moves on by at least 8, so a chunk with an empty payload cannot stall the loop.
        pos += 8 + qsizetype(length);
    }
    return out;
}

QString text(QByteArrayView bytes) {
    const qsizetype units = bytes.size() / 2;
    QString s(units, Qt::Uninitialized);
    QChar* out = s.data();
    const auto* in = reinterpret_cast<const unsigned char*>(bytes.data());
    for (qsizetype i = 0; i < units; ++i) out[i] = QChar(char16_t((in[2 * i] << 8) | in[2 * i + 1]));
    for (qsizetype i = 0; i < units; ++i) {
        if (out[i].isHighSurrogate() && i + 1 < units && out[i + 1].isLowSurrogate()) {
            // Steps over the low half of a valid pair, which would otherwise be judged alone and
            // replaced.
            ++i;
        } else if (out[i].isSurrogate()) {
            out[i] = QChar::ReplacementCharacter;
        }
    }
    qsizetype b = 0, e = units;
    while (b < e && trimmable(out[b])) ++b;
    while (e > b && trimmable(out[e - 1])) --e;
    return (b == 0 && e == units) ? s : s.mid(b, e - b);
}

std::uint64_t number(QByteArrayView bytes) {
    std::uint64_t value = 0;
    const qsizetype from = bytes.size() > 8 ? bytes.size() - 8 : 0;
    // The bytes 01 2C give 300; an empty value gives 0.
    for (qsizetype i = from; i < bytes.size(); ++i) value = (value << 8) | static_cast<unsigned char>(bytes[i]);
    return value;
}

// A field that occurs twice keeps its last value, and one that is cut off ends the reading with
// the earlier fields kept.
SeratoEntry entry(QByteArrayView bytes) {
    SeratoEntry e;
    qsizetype pos = 0;
    const qsizetype size = bytes.size();
    while (size - pos >= 8) {
        const std::uint32_t id = be32(bytes.data() + pos);
        const std::uint32_t length = be32(bytes.data() + pos + 4);
        if (qint64(length) > qint64(size - pos - 8)) break;
        const QByteArrayView value = bytes.sliced(pos + 8, qsizetype(length));
        // Moved on before the switch, so fields with an unknown id are skipped as well.
        pos += 8 + qsizetype(length);
        switch (id) {
        case fieldPath: e.path = text(value); break;
        case fieldTitle: e.title = text(value); break;
        case fieldArtist: e.artist = text(value); break;
        case fieldAlbum: e.album = text(value); break;
        case fieldLabel: e.label = text(value); break;
        case fieldKey: e.key = text(value); break;
        case fieldYear: e.year = seratoYear(text(value)); break;
        case fieldBpm: {
            const std::uint64_t bpm = number(value);
            e.bpm = bpm == 0 ? QString() : QString::number(bpm);
            break;
        }
        case fieldStart: e.start = Instant::fromSecs(double(number(value))); break;
        case fieldDeck: {
            const std::uint64_t deck = number(value);
            // A deck that does not fit the signed field is unknown.
            e.deck = deck > std::uint64_t(std::numeric_limits<std::int64_t>::max()) ? 0 : std::int64_t(deck);
            break;
        }
        // Only the first byte decides. SeratoSource::take() leaves out entries that are not
        // played.
        case fieldPlayed: e.played = !value.isEmpty() && value[0] != 0; break;
        default: break;
        }
    }
    return e;
}

QList<SeratoEntry> parse(QByteArrayView bytes) {
    QList<SeratoEntry> out;
    for (const Chunk& top : chunks(bytes)) {
        if (top.tag != QLatin1String("oent")) continue;
        for (const Chunk& inner : chunks(top.payload))
            if (inner.tag == QLatin1String("adat")) out.append(entry(inner.payload));
    }
    return out;
}

}  // namespace groovra::SeratoSession
