#pragma once

// What the Phone tab shows and how its Apply reads the port, as plain functions.

#include <QString>
#include <optional>

namespace groovra {

struct PhoneView {
    QString scan;      // beside the QR code: how to scan it, or why no phone can reach this computer yet
    QString phoneURL;  // empty while no phone can reach it: no QR code, no link to copy
    QString inUse;     // "In use: " and the port the server listens on
    QString portNote;  // empty: no note line
    bool operator==(const PhoneView&) const = default;
};

// `online`: the network path is usable (see phoneLinkForAPhone).
PhoneView phoneView(const QString& phoneURL, bool online, quint16 port, const QString& portNote);

// A whole decimal number: one optional leading "+" or "-", then digits only (no spaces);
// none when it does not fit a signed 64-bit number.
std::optional<qint64> parseWhole(const QString& text);
// The port "Apply" stores for the field's text: a whole number from 1024 to 65000, else none.
std::optional<int> appliedPort(const QString& text);

// The texts of the tab that name this computer.
QString phoneScanText();
QString openHereLabel();

}  // namespace groovra
