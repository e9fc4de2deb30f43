/*
 * Decides whether a link is of use to a phone, and words the notice for when it is not.
 */
#include "common/phone_link.h"

#include "model/brand.h"

#include <QHostAddress>
#include <QUrl>

namespace groovra {

QString phoneLinkForAPhone(const QString& phoneURL, bool online) {
    const QString host = QUrl(phoneURL).host();
    // A host name other than localhost is no IP literal, so QHostAddress stays null, is not
    // loopback, and the link passes.
    const bool reachable = online && !host.isEmpty() && host != u"localhost" && !QHostAddress(host).isLoopback();
    return reachable ? phoneURL : QString();
}

QString noNetworkText() {
    return QStringLiteral("A phone can reach %1 only once this computer is on a network. Connect it to the Wi-Fi "
                          "your phone uses, and the link shows here.")
        .arg(QLatin1String(Brand::displayName));
}

}  // namespace groovra
