/*
 * Strips secrets from text with three patterns applied in turn, and wraps a log sink so that its
 * lines pass through them first.
 */
#include "support/scrub.h"

#include <QRegularExpression>

namespace groovra {

QString scrubbed(QString text) {
    static const QRegularExpression userInfo(QStringLiteral(R"(([a-zA-Z][a-zA-Z0-9+.-]*://)[^/\s@]*@)"));
    static const QRegularExpression query(QStringLiteral(R"(([a-zA-Z][a-zA-Z0-9+.-]*://[^\s?#]*)[?#][^\s]*)"));
    // The value may be quoted (JSON) and may follow an Authorization scheme.
    static const QRegularExpression secret(
        QStringLiteral(R"re(\b([\w-]*(?:token|key|secret|password|passwd|auth|signature|credential|verifier|code)[\w-]*)("?\s*[=:]\s*"?)(?:(?:Bearer|Basic|Token|OAuth)\s+)?[^\s,;&"]+)re"),
        QRegularExpression::CaseInsensitiveOption);
    text.replace(userInfo, QStringLiteral("\\1"));
    text.replace(query, QStringLiteral("\\1"));
    // "Authorization: Bearer abc" becomes "Authorization: (hidden)".
    text.replace(secret, QStringLiteral("\\1\\2(hidden)"));
    return text;
}

LogFn scrubbing(LogFn log) {
    return [log = std::move(log)](const QString& line) {
        if (log) log(scrubbed(line));
    };
}

}  // namespace groovra
