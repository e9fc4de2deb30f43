#pragma once

#include <QString>
#include <QUrl>
#include <QWebEngineUrlSchemeHandler>
#include <optional>

namespace groovra {

// The help page's own address space: "groovra-help://help/<file>" serves regular files of
// one web folder and nothing else, so the page can read its pictures and fonts but no file
// outside the folder.
class HelpScheme : public QWebEngineUrlSchemeHandler {
    Q_OBJECT

public:
    static constexpr const char* name = "groovra-help";
    static constexpr const char* host = "help";

    // Makes the scheme known to the web engine; must run before the application object
    // exists. Later calls do nothing.
    static void registerScheme();
    // The address of a file of the folder ("help.html").
    static QUrl address(const QString& file);

    explicit HelpScheme(QString folder, QObject* parent = nullptr);

    // The canonical path of the regular file inside the canonical folder that the address
    // names; none for anything else (another host, "..", a link leading out, a folder, a
    // missing file).
    static std::optional<QString> resolve(const QString& folder, const QUrl& url);
    // The content type of a file, from its extension.
    static QByteArray typeOf(const QString& path);

    void requestStarted(QWebEngineUrlRequestJob* job) override;

private:
    QString folder;
};

}  // namespace groovra
