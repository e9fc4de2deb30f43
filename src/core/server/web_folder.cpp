/*
 * Picks the folder of web pages once per process and turns its files into HTTP answers. dir()
 * keeps what find() chose, and page() and font() look names up under it. A page is put together by
 * plain text replacement in its HTML, while a font's path is checked and its bytes then go out
 * unchanged through file().
 */
#include "server/web_folder.h"

#include "support/regular_file.h"
#include "support/text.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace groovra {

namespace {

HTTPResponse notFound() { return HTTPResponse::text(QStringLiteral("Not found"), 404); }

// Read on the main thread while it serves: a FIFO in the folder must not stop the server.
QString readText(const QString& path) { return QString::fromUtf8(readRegularFile(path).value_or(QByteArray())); }

}  // namespace

QString WebFolder::find(const QString& env, const QString& appDir) {
    if (!env.isEmpty()) return env;
    if (!appDir.isEmpty()) {
        // For appDir "/usr/bin" this tries "/usr/bin/web", then "/usr/share/groovra/web"; a folder
        // counts when it holds overlay.html.
        for (const QString& candidate : {appDir + QStringLiteral("/web"), appDir + QStringLiteral("/../share/groovra/web")}) {
            if (QFileInfo::exists(candidate + QStringLiteral("/overlay.html"))) return QDir::cleanPath(candidate);
        }
    }
    return QStringLiteral(GROOVRA_SOURCE_DIR "/resources/web");
}

QString WebFolder::dir() {
    // The first call fixes the answer, so the application object must exist by then: without it
    // the program's folder is left out of the search for the rest of the process.
    static const QString dir =
        find(qEnvironmentVariable("GROOVRA_WEB_DIR"),
             QCoreApplication::instance() ? QCoreApplication::applicationDirPath() : QString());
    return dir;
}

HTTPResponse WebFolder::file(const QString& path, const QString& type) {
    auto bytes = readRegularFile(path);
    if (!bytes) return notFound();
    return HTTPResponse{200, type, std::move(*bytes), {}};
}

HTTPResponse WebFolder::page(const QString& name, const QString& theme) {
    const QDir web(dir());
    const auto bytes = readRegularFile(web.filePath(name));
    if (!bytes) return notFound();
    QString html = QString::fromUtf8(*bytes);
    html.replace(QStringLiteral("/*TOKENS*/"), readText(web.filePath(QStringLiteral("tokens.css"))));
    html.replace(QStringLiteral("<!--LOGO-->"), readText(web.filePath(QStringLiteral("brand/logo-primary.svg"))));
    // The theme is written into the HTML, so it is matched against fixed words and not passed
    // through: "blue" becomes "system".
    const QString safeTheme = theme == u"light" || theme == u"dark" ? theme : QStringLiteral("system");
    html.replace(QStringLiteral("data-theme=\"system\""), QStringLiteral("data-theme=\"%1\"").arg(safeTheme));
    HTTPResponse response{200, QStringLiteral("text/html; charset=utf-8"), html.toUtf8(), {}};
    // The page's address carries the key: it must not travel on in a Referer.
    response.headers.emplace_back(QStringLiteral("Referrer-Policy"), QStringLiteral("no-referrer"));
    return response;
}

HTTPResponse WebFolder::font(const QString& path) {
    const QString name = path.mid(path.lastIndexOf(u'/') + 1);
    if (!text::isBareFileName(name)) return notFound();
    // Both paths are resolved through symbolic links before they are compared, and the added slash
    // keeps a sibling such as "fonts2" from matching "fonts".
    const QString folder = QFileInfo(QDir(dir()).filePath(QStringLiteral("fonts"))).canonicalFilePath();
    const QString resolved = QFileInfo(QDir(folder).filePath(name)).canonicalFilePath();
    if (folder.isEmpty() || resolved.isEmpty() || !resolved.startsWith(folder + u'/')) return notFound();
    const QString type = name.endsWith(QStringLiteral(".woff2")) ? QStringLiteral("font/woff2") : QStringLiteral("font/ttf");
    return file(resolved, type);
}

}  // namespace groovra
