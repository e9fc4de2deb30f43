#pragma once

#include <QString>

namespace groovra {

// The phone link as a phone can use it: empty while this computer has no network (`online`
// false) or gives only localhost or a loopback address, which lead a phone nowhere.
QString phoneLinkForAPhone(const QString& phoneURL, bool online);

// Said in place of the QR code and link while no phone can reach this computer.
QString noNetworkText();

}  // namespace groovra
