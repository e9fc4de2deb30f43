// The overlay's configuration, and a note of logo names in the settings the import did not write.
#include "station/station.h"

#include "support/text.h"

#include <cmath>

namespace groovra {

namespace {
// Within [low, high]; what is not a number takes `low`.
double held(double value, double low, double high) {
    if (std::isnan(value)) return low;
    return std::min(high, std::max(low, value));
}
}  // namespace

json::Json Station::overlayConfig() const {
    const AppSettings& s = settings_;
    json::Json config = s.look.lookJson();
    config["line1"] = json::utf8(text::clean(s.look.line1));
    config["line2"] = json::utf8(text::clean(s.look.line2));
    config["b2b"] = s.b2b.enabled && !s.b2b.dj2.isEmpty();
    config["dj1"] = json::utf8(text::clean(s.b2b.dj1));
    config["dj2"] = json::utf8(text::clean(s.b2b.dj2));
    config["dj2_logo"] = s.b2b.enabled && images_.logo(2).has_value();
    if (!images_.logo(1)) config["logo_layout"] = "text";
    config["played_by"] = s.b2b.enabled && s.b2b.showPlayedBy;
    // ready(): enabled, a handle of 3 or more characters and an https relay.
    const bool qr = s.live.ready() && s.live.qrOn && qrVisible_;
    config["qr"] = qr ? json::utf8(s.live.pageURL()) : std::string();
    config["qr_size"] = held(s.live.qrSize, 2, 40);
    config["qr_gap"] = held(s.live.qrGap, 0, 20);
    return config;
}

void Station::noteForeignLogos(const AppSettings* old, const LogFn& log) const {
    if (!log) return;
    const QString names[2] = {settings_.look.logoFile, settings_.b2b.logo2File};
    const QString before[2] = {old ? old->look.logoFile : QString(), old ? old->b2b.logo2File : QString()};
    for (int i = 0; i < 2; ++i) {
        if (names[i].isEmpty() || names[i] == before[i] || StationImages::isLogoName(names[i], i + 1)) continue;
        log(QStringLiteral("Settings: %1 names \"%2\", which is not a logo file; no logo is shown")
                .arg(i ? QStringLiteral("b2b.logo2File") : QStringLiteral("look.logoFile"), text::stripControls(names[i])));
    }
}

}  // namespace groovra
