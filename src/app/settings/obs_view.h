#pragma once

// What the OBS tab shows, as plain functions of the settings and the Station's state.

#include "model/app_settings.h"

#include <QLocale>
#include <QString>
#include <array>
#include <optional>

namespace groovra {

struct OBSView {
    QString overlayURL;
    QString sourceCaption;
    QString portNote;  // empty: no note line
    QString status;
    bool addEnabled = false;
    bool operator==(const OBSView&) const = default;
};

// `adding`: an "Add overlay to OBS" request is still out.
OBSView obsView(const AppSettings& settings, const QString& overlayURL, const QString& portNote,
                const QString& obsStatus, bool connected, bool adding);

// The OBS port as the field shows it: the locale's digits, no grouping.
QString obsPortText(int port, const QLocale& locale = QLocale());
// A committed entry of the OBS port field, stored as typed without a range check; none for
// text that is not a whole number fitting an int.
std::optional<int> parseOBSPort(const QString& text, const QLocale& locale = QLocale());

struct TriggerChoice {
    const char* value;
    const char* label;
};
inline constexpr std::array<TriggerChoice, 3> kTriggerChoices{{
    {"stream", "Streaming"},
    {"record", "Recording"},
    {"either", "Either"},
}};

// The sentence "Add overlay to OBS" ends with.
QString addOverlayNote(const std::optional<QString>& error);

}  // namespace groovra
