#include "publish/serato_crate.h"

#include "identify/serato_session.h"
#include "model/loose.h"

namespace groovra::SeratoCrate {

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

QHash<QString, QString> library(QByteArrayView database) {
    QHash<QString, QString> out;
    for (const auto& top : SeratoSession::chunks(database)) {
        if (top.tag != QLatin1String("otrk")) continue;
        QString path, title, artist;
        for (const auto& field : SeratoSession::chunks(top.payload)) {
            if (field.tag == QLatin1String("pfil"))
                path = SeratoSession::text(field.payload);
            else if (field.tag == QLatin1String("tsng"))
                title = SeratoSession::text(field.payload);
            else if (field.tag == QLatin1String("tart"))
                artist = SeratoSession::text(field.payload);
        }
        if (!path.isEmpty() && !title.isEmpty()) out.insert(Loose::key(artist, title), path);
    }
    return out;
}

}  // namespace groovra::SeratoCrate
