/*
 * Turns the settings and the link's state into the texts and the button state of the OBS page, and
 * converts the port between number and text. It holds no state and touches no widget, so the
 * result depends on the arguments alone.
 */
#include "settings/obs_view.h"

#include "settings/settings_view_model.h"

namespace groovra {

OBSView obsView(const AppSettings& settings, const QString& overlayURL, const QString& portNote,
                const QString& obsStatus, bool connected, bool adding) {
    OBSView v;
    v.overlayURL = overlayURL;
    const Look::Size canvas = settings.look.canvasSize();
    // Each arg() fills the lowest marker left, so the width has to come first: a 1920 × 1080
    // canvas reads "width to 1920 and the height to 1080".
    v.sourceCaption = QStringLiteral("In OBS: add a Browser source, paste this URL, and set the width to %1 and the "
                                     "height to %2 (your canvas size, from Settings > Look). Add ?only=logo or "
                                     "?only=track to split the logo and the track ID into two sources.")
                          .arg(canvas.width)
                          .arg(canvas.height);
    v.portNote = portNote;
    v.status = obsStatus;
    // Each press while a request is out added another source.
    v.addEnabled = connected && !adding;
    return v;
}

QString obsPortText(int port, const QLocale& locale) { return numberLocale(locale).toString(port); }

std::optional<int> parseOBSPort(const QString& text, const QLocale& locale) {
    const auto v = parseNumber(text, locale, true);
    if (!v) return std::nullopt;
    return int(*v);
}

QString addOverlayNote(const std::optional<QString>& error) {
    // An error is shown word for word; only its absence counts as success.
    return error.value_or(QStringLiteral("Added to the current scene."));
}

}  // namespace groovra
