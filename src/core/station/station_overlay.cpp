// The overlay's configuration and where the logo files are.
#include "station/station.h"

#include "support/text.h"

#include <QDir>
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
    config["b2b"] = s.b2b.enabled && !s.b2b.dj2.isEmpty();
    config["dj1"] = json::utf8(s.b2b.dj1);
    config["dj2"] = json::utf8(s.b2b.dj2);
    config["dj2_logo"] = s.b2b.enabled && !s.b2b.logo2File.isEmpty();
    config["played_by"] = s.b2b.enabled && s.b2b.showPlayedBy;
    // ready(): enabled, a handle of 3 or more characters and an https relay.
    const bool qr = s.live.ready() && s.live.qrOn && qrVisible_;
    config["qr"] = qr ? json::utf8(s.live.pageURL()) : std::string();
    config["qr_size"] = held(s.live.qrSize, 2, 40);
    config["qr_gap"] = held(s.live.qrGap, 0, 20);
    return config;
}

std::optional<QString> Station::logoURL() const { return djLogoURL(1); }

std::optional<QString> Station::djLogoURL(int dj) const {
    const QString& name = dj == 2 ? settings_.b2b.logo2File : settings_.look.logoFile;
    // Only a bare name inside the support folder, whatever the settings file says.
    if (!text::isBareFileName(name)) return std::nullopt;
    return QDir(store_->locations().supportDir()).filePath(name);
}

}  // namespace groovra
