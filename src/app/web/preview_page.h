#pragma once

#include <QJsonValue>
#include <QObject>
#include <QUrl>
#include <QWebEnginePage>
#include <functional>

class QWebEngineProfile;

namespace groovra {

// Whether an address is the overlay page of the web server on this computer at `port`:
// plain http to 127.0.0.1, that port, the path "/overlay" and no user part.
bool isOverlayAddress(const QUrl& url, int port);

// A page that goes nowhere but the overlay page of one port: other navigations, new windows,
// permissions, full screen and sign-in prompts are refused.
class PreviewPage : public QWebEnginePage {
    Q_OBJECT

public:
    PreviewPage(QWebEngineProfile* profile, QObject* parent);

    void setPort(int port) { port_ = port; }
    int port() const { return port_; }

protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) override;
    QWebEnginePage* createWindow(WebWindowType type) override;

private:
    int port_ = -1;
};

// The object the page reaches as "groovra" on the web channel.
class PreviewBridge : public QObject {
    Q_OBJECT

public:
    explicit PreviewBridge(QObject* parent = nullptr) : QObject(parent) {}

    // Called for every message the page posts; decides itself what to keep.
    std::function<void(const QJsonValue&)> deliver;

    Q_INVOKABLE void post(const QJsonValue& message);
};

}  // namespace groovra
