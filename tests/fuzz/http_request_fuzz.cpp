// libFuzzer target: the request parser reads whatever a network peer sends, in whatever
// pieces it arrives. It must stay inside its limits and never read past what it was given.
#include "server/http_parser.h"

#include <QByteArray>
#include <QString>
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

using namespace groovra;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    // The first byte decides how the rest arrives: in pieces of 1 to 64 bytes.
    const size_t piece = 1 + data[0] % 64;
    HTTPParser parser;
    QByteArray buf;
    for (size_t at = 1; at < size; at += piece) {
        buf.append(reinterpret_cast<const char*>(data + at), qsizetype(std::min(piece, size - at)));
        const HTTPParser::Status status = parser.parse(buf);
        if (status == HTTPParser::Status::needMore) {
            if (buf.size() > HTTPParser::maxHeaderBytes + HTTPParser::maxBodyBytes + 64) std::abort();
            continue;
        }
        if (status == HTTPParser::Status::complete) {
            const HTTPRequest r = parser.takeRequest();
            if (r.body.size() > HTTPParser::maxBodyBytes || r.method.isEmpty()) std::abort();
            (void)r.json();
            if (http::wantsUpgrade(r)) {
                (void)http::upgradePermitted(r, QStringLiteral("overlay"));
                (void)http::upgradePermitted(r, QStringLiteral("control"));
            }
            (void)http::loopbackHost(r.header(QStringLiteral("host")));
        }
        break;
    }
    // The pieces a request is made of, taken alone.
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data + 1), qsizetype(size - 1));
    QString path;
    std::map<QString, QString> query;
    http::parseTarget(text, path, query);
    (void)http::loopbackPeer(text);
    (void)http::loopbackHost(text);
    return 0;
}
