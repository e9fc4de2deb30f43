/*
 * Serves the files of one folder to the web engine under the program's own scheme. Each request
 * goes through requestStarted(), which has resolve() turn the address into a canonical path and
 * typeOf() name the content type, then hands the job an open file. A request that fails a step
 * ends in the job's fail() and gets no data.
 */
#include "help/help_scheme.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlScheme>

namespace groovra {

void HelpScheme::registerScheme() {
    static bool done = false;
    if (done) return;
    done = true;
    QWebEngineUrlScheme scheme(name);
    // A host part makes relative links resolve as they do on a web server.
    scheme.setSyntax(QWebEngineUrlScheme::Syntax::Host);
    // Not a local scheme: its pages get no access to file addresses at all.
    scheme.setFlags(QWebEngineUrlScheme::SecureScheme);
    QWebEngineUrlScheme::registerScheme(scheme);
}

QUrl HelpScheme::address(const QString& file) {
    QUrl url;
    url.setScheme(QString::fromLatin1(name));
    url.setHost(QString::fromLatin1(host));
    url.setPath(u'/' + file);
    return url;
}

HelpScheme::HelpScheme(QString folder, QObject* parent) : QWebEngineUrlSchemeHandler(parent), folder(std::move(folder)) {}

std::optional<QString> HelpScheme::resolve(const QString& folder, const QUrl& url) {
    if (url.scheme() != QLatin1String(name) || url.host() != QLatin1String(host)) return std::nullopt;
    // Decoding comes before the checks, so an encoded "..%2Fx" is seen as "../x", splits into ".."
    // and "x", and is refused.
    const QString path = url.path(QUrl::FullyDecoded);
    if (path.contains(QChar(0))) return std::nullopt;
    const QStringList parts = path.split(u'/', Qt::SkipEmptyParts);
    if (parts.isEmpty() || parts.contains(QStringLiteral(".."))) return std::nullopt;

    const QString root = QFileInfo(folder).canonicalFilePath();
    // The canonical path of a folder that does not exist is empty, so every address is then
    // refused.
    if (root.isEmpty()) return std::nullopt;
    // The canonical form follows every link, so a link that leads out shows here.
    const QString found = QFileInfo(QDir(root).filePath(parts.join(u'/'))).canonicalFilePath();
    // The added slash keeps out siblings with a longer name: for the root "/srv/web", the path
    // "/srv/web2/a" begins with the root but not with "/srv/web/".
    if (found.isEmpty() || !found.startsWith(root + u'/')) return std::nullopt;
    if (!QFileInfo(found).isFile()) return std::nullopt;
    return found;
}

QByteArray HelpScheme::typeOf(const QString& path) {
    static const std::pair<const char*, const char*> types[] = {
        {"html", "text/html"},      {"htm", "text/html"},         {"css", "text/css"},
        {"js", "text/javascript"},  {"json", "application/json"}, {"txt", "text/plain"},
        {"png", "image/png"},       {"jpg", "image/jpeg"},        {"jpeg", "image/jpeg"},
        {"gif", "image/gif"},       {"svg", "image/svg+xml"},     {"webp", "image/webp"},
        {"ico", "image/x-icon"},    {"woff2", "font/woff2"},      {"woff", "font/woff"},
        {"ttf", "font/ttf"},        {"otf", "font/otf"},
    };
    // Only the part after the last dot counts, in lower case: "app.min.JS" gives "js". An
    // extension outside the table, or none, falls through to the generic binary type.
    const QString ext = QFileInfo(path).suffix().toLower();
    for (const auto& [suffix, type] : types)
        if (ext == QLatin1String(suffix)) return type;
    return "application/octet-stream";
}

void HelpScheme::requestStarted(QWebEngineUrlRequestJob* job) {
    if (job->requestMethod() != "GET") {
        job->fail(QWebEngineUrlRequestJob::RequestDenied);
        return;
    }
    const auto path = resolve(folder, job->requestUrl());
    if (!path) {
        job->fail(QWebEngineUrlRequestJob::UrlNotFound);
        return;
    }
    auto* file = new QFile(*path);
    if (!file->open(QIODevice::ReadOnly)) {
        // No job is tied to the file yet, so it has to be deleted here.
        delete file;
        job->fail(QWebEngineUrlRequestJob::UrlNotFound);
        return;
    }
    // The engine reads the file after this returns: it lives as long as the job.
    connect(job, &QObject::destroyed, file, &QObject::deleteLater);
    job->reply(typeOf(*path), file);
}

}  // namespace groovra
