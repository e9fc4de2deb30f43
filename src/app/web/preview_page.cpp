/*
 * Confines a web page to the overlay address of one port and passes on what its script posts. The
 * address test decides each navigation against the port set beforehand, so setPort must precede a
 * load. Messages go to whatever deliver holds.
 */
#include "web/preview_page.h"

#include <QWebEngineFullScreenRequest>
#include <QWebEngineProfile>

namespace groovra {

bool isOverlayAddress(const QUrl& url, int port) {
    // QUrl::port() is -1 when the address names none, so the port >= 0 test stops that matching an
    // unset port. Query and fragment are not compared.
    return url.isValid() && port >= 0 && url.scheme() == QLatin1String("http") &&
           url.host() == QLatin1String("127.0.0.1") && url.port() == port && url.userInfo().isEmpty() &&
           url.path() == QLatin1String("/overlay");
}

PreviewPage::PreviewPage(QWebEngineProfile* profile, QObject* parent) : QWebEnginePage(profile, parent) {
    connect(this, &QWebEnginePage::featurePermissionRequested, this,
            [this](const QUrl& origin, QWebEnginePage::Feature feature) {
                setFeaturePermission(origin, feature, QWebEnginePage::PermissionDeniedByUser);
            });
    connect(this, &QWebEnginePage::fullScreenRequested, this,
            [](QWebEngineFullScreenRequest request) { request.reject(); });
}

bool PreviewPage::acceptNavigationRequest(const QUrl& url, NavigationType, bool) {
    // Subframes too: nothing of another origin gets a frame the page could post from.
    return isOverlayAddress(url, port_);
}

QWebEnginePage* PreviewPage::createWindow(WebWindowType) { return nullptr; }

void PreviewBridge::post(const QJsonValue& message) {
    // With no receiver set, the message is dropped.
    if (deliver) deliver(message);
}

}  // namespace groovra
