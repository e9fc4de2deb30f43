/*
 * Builds crate files and reads crates and the library database, working on bytes in memory and
 * leaving file access to the caller. Writing nests a path chunk in a track chunk, with be() and
 * utf16() supplying the length and text forms; reading walks the same two levels through
 * SeratoSession::chunks and passes over tags it does not need.
 */
#include "publish/serato_crate.h"

#include "identify/serato_session.h"
#include "model/loose.h"

#include <QtConcurrent/QtConcurrentMap>
#include <vector>

namespace groovra::SeratoCrate {

// Most significant byte first: 258 becomes 00 00 01 02.
QByteArray be(std::uint32_t value) {
    QByteArray out(4, '\0');
    for (int i = 0; i < 4; ++i) out[i] = char((value >> (24 - 8 * i)) & 0xFF);
    return out;
}

QByteArray utf16(const QString& text) {
    QByteArray out;
    out.reserve(text.size() * 2);
    for (const QChar c : text) {
        out.append(char(c.unicode() >> 8));
        out.append(char(c.unicode() & 0xFF));
    }
    return out;
}

// The length counts payload bytes, not characters. A three-character path makes a "ptrk" payload
// of 6 bytes, and the "otrk" around it has a length of 4 + 4 + 6 = 14.
QByteArray chunk(const QByteArray& tag, const QByteArray& payload) {
    return tag + be(std::uint32_t(payload.size())) + payload;
}

QByteArray data(const QStringList& paths) {
    QByteArray out = chunk("vrsn", utf16(QStringLiteral("1.0/Serato ScratchLive Crate")));
    for (const QString& path : paths) {
        const QString stored = path.startsWith(QLatin1Char('/')) ? path.mid(1) : path;
        out += chunk("otrk", chunk("ptrk", utf16(stored)));
    }
    return out;
}

QStringList paths(QByteArrayView crate) {
    QStringList out;
    for (const auto& top : SeratoSession::chunks(crate)) {
        if (top.tag != QLatin1String("otrk")) continue;
        for (const auto& inner : SeratoSession::chunks(top.payload))
            if (inner.tag == QLatin1String("ptrk")) out << SeratoSession::text(inner.payload);
    }
    return out;
}

QHash<QString, QString> library(QByteArrayView database, const QSet<QString>* titles) {
    struct Record {
        QString path, title, artist, key;
    };
    std::vector<Record> records;
    for (const auto& top : SeratoSession::chunks(database)) {
        if (top.tag != QLatin1String("otrk")) continue;
        Record r;
        for (const auto& field : SeratoSession::chunks(top.payload)) {
            if (field.tag == QLatin1String("pfil"))
                r.path = SeratoSession::text(field.payload);
            else if (field.tag == QLatin1String("tsng"))
                r.title = SeratoSession::text(field.payload);
            else if (field.tag == QLatin1String("tart"))
                r.artist = SeratoSession::text(field.payload);
        }
        if (!r.path.isEmpty() && !r.title.isEmpty()) records.push_back(std::move(r));
    }
    // Cleaning dominates on a large library: it runs on every core, the artist only for a
    // title that can match.
    QtConcurrent::blockingMap(records, [titles](Record& r) {
        const QString title = Loose::clean(r.title);
        // The set must hold titles already put through Loose::clean. A record passed over here
        // keeps its empty key, which the loop below takes as the sign to leave it out. Each thread
        // writes only its own record and merely reads the set, so no lock is needed.
        if (titles && !titles->contains(title)) return;
        r.key = QLatin1Char('~') + Loose::clean(r.artist) + QLatin1Char('|') + title;
    });
    QHash<QString, QString> out;
    // Inserting stays sequential and in file order; that is what lets the later record of a key
    // win.
    for (Record& r : records)
        if (!r.key.isEmpty()) out.insert(r.key, r.path);
    return out;
}

}  // namespace groovra::SeratoCrate
