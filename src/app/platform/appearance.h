#pragma once

#include <QObject>
#include <QDBusVariant>
#include <QPalette>
#include <QString>
#include <memory>
#include <optional>

namespace groovra {

// The desktop's colour-scheme preference, as the freedesktop portal states it.
class SchemeSource : public QObject {
    Q_OBJECT

public:
    // The portal's values: 0 no preference, 1 prefers dark, 2 prefers light.
    enum class Scheme { none = 0, dark = 1, light = 2 };
    // Nothing when there is no one to ask.
    virtual std::optional<Scheme> scheme() = 0;

Q_SIGNALS:
    void schemeChanged(Scheme scheme);
};

// org.freedesktop.appearance color-scheme through the desktop portal on the session bus,
// with its SettingChanged signal.
class PortalSchemeSource : public SchemeSource {
    Q_OBJECT

public:
    PortalSchemeSource();
    std::optional<Scheme> scheme() override;

private Q_SLOTS:
    void settingChanged(const QString& space, const QString& key, const QDBusVariant& value);

private:
    std::optional<Scheme> last;
    bool asked = false;
};

// Light or dark for the whole program. "light" and "dark" force the Fusion style with the
// token tables' palettes; any other theme follows the portal, or without one the lightness
// of the system palette, and leaves the platform's own style and palette alone. Every
// resolution sets the style kit's colours and repaints the widgets; darkChanged() comes
// once per actual change.
class Appearance : public QObject {
    Q_OBJECT

public:
    explicit Appearance(std::shared_ptr<SchemeSource> source = nullptr, QObject* parent = nullptr);
    ~Appearance() override;

    void setTheme(const QString& theme);
    const QString& theme() const { return theme_; }
    bool dark() const { return dark_; }

    // The rule itself.
    static bool resolve(const QString& theme, std::optional<SchemeSource::Scheme> portal, const QPalette& system);
    // The token table's palette.
    static QPalette palette(bool dark);

Q_SIGNALS:
    void darkChanged(bool dark);

private:
    void apply();
    std::shared_ptr<SchemeSource> source;
    QString theme_ = QStringLiteral("system");
    bool dark_ = false;
    bool forced = false;
    QString systemStyle;
    QPalette systemPalette;
};

}  // namespace groovra
