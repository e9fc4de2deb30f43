/*
 * Checks HelpScheme against real files and symbolic links in a temporary directory. The Folder
 * fixture builds the tree first, then a table of addresses goes through resolve, which yields
 * either a path or nothing. The content type table needs no files, since typeOf is given just a
 * path.
 */
#include "help/help_scheme.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace groovra {
namespace {

// Returns void because ASSERT_TRUE leaves by a plain return; a failed open ends this helper but
// not its caller.
void write(const QString& path, const QByteArray& data = "x") {
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(data);
}

// base/web is the folder; base/x lies beside it, where a path that climbs out would land.
struct Folder {
    Folder() {
        write(web() + "/help.html");
        write(web() + "/img/a.png");
        write(base.filePath("x"));
        // QFile::link takes the target first and the link's name second: web/out points to base/x.
        QFile::link(base.filePath("x"), web() + "/out");
        QFile::link(base.path(), web() + "/up");
        QFile::link(web() + "/help.html", web() + "/alias.html");
    }
    // Only composes the path; the folder itself comes into being through mkpath in write.
    QString web() const { return base.filePath("web"); }
    QTemporaryDir base;
};

TEST(HelpScheme, ServesOnlyRegularFilesInsideTheFolder) {
    Folder f;
    // Served paths are compared in canonical form, so the test also holds where the temporary
    // directory is itself reached through a link.
    const QString root = QFileInfo(f.web()).canonicalFilePath();
    struct Case {
        const char* address;
        const char* served;  // relative to the folder; null: refused
    } cases[] = {
        {"groovra-help://help/help.html", "help.html"},
        {"groovra-help://help/img/a.png", "img/a.png"},
        {"groovra-help://help/alias.html", "help.html"},  // a link that stays inside
        {"groovra-help://help/../x", nullptr},
        {"groovra-help://help/%2e%2e/x", nullptr},
        {"groovra-help://help/%2E%2E%2Fx", nullptr},
        {"groovra-help://help/img/%2e%2e/%2e%2e/x", nullptr},
        {"groovra-help://help/out", nullptr},    // a link to a file outside
        {"groovra-help://help/up/x", nullptr},   // through a link to a folder outside
        {"groovra-help://help/", nullptr},       // the folder itself
        {"groovra-help://help", nullptr},
        {"groovra-help://help/img", nullptr},    // a folder inside
        {"groovra-help://help/missing.html", nullptr},
        {"groovra-help://other/help.html", nullptr},
        {"file:///etc/hostname", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.address);
        // Each address is parsed both in QUrl's tolerant mode and strictly, so that the outcome
        // must not depend on how the URL was built.
        for (const QUrl& url : {QUrl(QString::fromLatin1(c.address)),
                                QUrl::fromEncoded(QByteArray(c.address), QUrl::StrictMode)}) {
            const auto found = HelpScheme::resolve(f.web(), url);
            if (c.served)
                EXPECT_EQ(found.value_or("(refused)"), root + u'/' + QString::fromLatin1(c.served));
            else
                EXPECT_FALSE(found) << qPrintable(*found);
        }
    }
    // A folder that does not exist serves nothing.
    EXPECT_FALSE(HelpScheme::resolve(f.base.filePath("gone"), HelpScheme::address("help.html")));
    EXPECT_EQ(HelpScheme::address("help.html").toString(), "groovra-help://help/help.html");
}

TEST(HelpScheme, TypesComeFromTheExtension) {
    // The upper-case PNG shows that case is ignored, and "notes" shows the fallback for a path
    // without an extension.
    const std::pair<const char*, const char*> cases[] = {
        {"help.html", "text/html"},   {"tokens.css", "text/css"},        {"fonts/Inter.woff2", "font/woff2"},
        {"brand/logo.PNG", "image/png"}, {"brand/logo.svg", "image/svg+xml"}, {"notes", "application/octet-stream"},
    };
    for (const auto& [path, type] : cases) EXPECT_EQ(HelpScheme::typeOf(path), type) << path;
}

}  // namespace
}  // namespace groovra
