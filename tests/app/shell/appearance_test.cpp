/*
 * Checks how the program settles on dark or light and how that answer spreads. A theme word, the
 * desktop portal's answer and the window colour of the system palette go into one rule, first
 * tested alone as a table. A live Appearance is then driven through FakePortal and setTheme, and
 * the results are read back from its signal, from Ink and from the application's style and
 * palette. Those are shared by the whole process, so the tests that build an Appearance declare an
 * AppScope before it. The last test follows the stored theme from the settings to a callback.
 */
#include "platform/appearance.h"
#include "style/hex_color.h"
#include "style/ink.h"

#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QStyle>
#include <gtest/gtest.h>
#include <set>

using namespace groovra;

namespace {

class FakePortal : public SchemeSource {
public:
    // Starts empty, which stands for having no portal at all; Scheme::none is a portal that states
    // no preference.
    std::optional<Scheme> value;
    std::optional<Scheme> scheme() override { return value; }
    // Stores the value before the signal goes out, so a receiver that asks scheme() again gets the
    // new answer. It does not compare with the old value: setting the same scheme twice emits
    // twice, which OneDeliveryPerChange relies on.
    void set(Scheme s) {
        value = s;
        Q_EMIT schemeChanged(s);
    }
};

QPalette windowOf(QColor c) {
    QPalette p;
    p.setColor(QPalette::Window, c);
    return p;
}

// Appearance changes the application's style and palette: each test puts them back.
class AppScope {
public:
    // The style is kept by name because setStyle deletes the style object it replaces, so a saved
    // pointer would dangle.
    AppScope() : style(QApplication::style()->name()), palette(QApplication::palette()), dark(Ink::dark()) {}
    ~AppScope() {
        // The palette goes back after the style, so that it overwrites any colours the style
        // switch brought in.
        QApplication::setStyle(style);
        QApplication::setPalette(palette);
        Ink::setDark(dark);
    }

private:
    QString style;
    QPalette palette;
    bool dark;
};

TEST(Appearance, RuleTable) {
    using S = SchemeSource::Scheme;
    const QPalette light = windowOf(QColor(0xEE, 0xEE, 0xEE));
    const QPalette darkPalette = windowOf(QColor(0x22, 0x22, 0x22));
    struct Case {
        const char* theme;
        std::optional<S> portal;
        const QPalette* system;
        bool dark;
    };
    // The first four rows set the sources against the expected loser: "dark" wins over a light
    // portal and an #EEEEEE window, and "system" with a dark portal over the same window gives
    // true. An empty theme behaves as "system" does.
    const Case cases[] = {
        {"dark", S::light, &light, true},
        {"light", S::dark, &darkPalette, false},
        {"system", S::dark, &light, true},
        {"system", S::light, &darkPalette, false},
        {"system", S::none, &darkPalette, true},   // no preference: the palette decides
        {"system", std::nullopt, &light, false},  // no portal
        {"Dark", std::nullopt, &light, false},     // only the exact words force
        {"", S::dark, &light, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Appearance::resolve(QString::fromLatin1(c.theme), c.portal, *c.system), c.dark) << c.theme;
}

TEST(Appearance, OneDeliveryPerChange) {
    AppScope scope;
    auto portal = std::make_shared<FakePortal>();
    portal->value = SchemeSource::Scheme::light;
    Appearance appearance(portal);
    std::vector<bool> delivered;
    // Connected after construction, so the list holds later changes only. The connection is
    // direct, and the checks below need no turn of the event loop.
    QObject::connect(&appearance, &Appearance::darkChanged, [&](bool d) { delivered.push_back(d); });
    EXPECT_FALSE(appearance.dark());

    portal->set(SchemeSource::Scheme::dark);
    portal->set(SchemeSource::Scheme::dark);  // the portal repeats itself
    EXPECT_EQ(delivered, std::vector<bool>{true});
    EXPECT_TRUE(Ink::dark());

    appearance.setTheme(QStringLiteral("dark"));  // same answer, forced now
    EXPECT_EQ(delivered.size(), 1u);
    portal->set(SchemeSource::Scheme::light);  // a forced theme ignores the portal
    EXPECT_EQ(delivered.size(), 1u);
    EXPECT_TRUE(appearance.dark());

    // The portal was left at light while the theme was forced, so the answer goes from true to
    // false and one more delivery follows.
    appearance.setTheme(QStringLiteral("system"));  // follows the portal again at once
    EXPECT_EQ(delivered, (std::vector<bool>{true, false}));
    EXPECT_FALSE(Ink::dark());
}

// A link laid out under one theme takes the other theme's link colour when the theme changes.
TEST(Appearance, LinksFollowAThemeChange) {
    AppScope scope;
    Appearance appearance(nullptr);
    appearance.setTheme(QStringLiteral("light"));
    QLabel label(QStringLiteral("<a href=\"https://example.org\">WWWWWWWW</a>"));
    label.resize(label.sizeHint());
    // Renders the label without showing it and gathers its distinct colours. The mask drops the
    // alpha byte, so pixels and palette colours compare by red, green and blue alone.
    auto linkColours = [&] {
        std::set<QRgb> found;
        const QImage image = label.grab().toImage();
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) found.insert(image.pixel(x, y) & 0xFFFFFF);
        return found;
    };
    const QRgb link = QApplication::palette().color(QPalette::Link).rgb() & 0xFFFFFF;
    appearance.setTheme(QStringLiteral("dark"));
    const QRgb darkLink = QApplication::palette().color(QPalette::Link).rgb() & 0xFFFFFF;
    // With equal colours the two checks at the end would contradict each other.
    ASSERT_NE(link, darkLink);
    const std::set<QRgb> shown = linkColours();
    EXPECT_TRUE(shown.count(darkLink));
    EXPECT_FALSE(shown.count(link));
}

TEST(Appearance, ForcedThemesUseFusionAndTheTokenPalettes) {
    AppScope scope;
    const QPalette before = QApplication::palette();
    Appearance appearance(nullptr);
    appearance.setTheme(QStringLiteral("dark"));
    EXPECT_EQ(QApplication::style()->name().toLower(), QStringLiteral("fusion"));
    EXPECT_EQ(hexFromColor(QApplication::palette().color(QPalette::Window)), QStringLiteral("#0D0D0D"));
    EXPECT_EQ(hexFromColor(Ink::surface()), QStringLiteral("#0D0D0D"));
    appearance.setTheme(QStringLiteral("light"));
    EXPECT_EQ(hexFromColor(QApplication::palette().color(QPalette::Window)), QStringLiteral("#D6D6D6"));
    EXPECT_EQ(hexFromColor(QApplication::palette().color(QPalette::Text)), QStringLiteral("#121212"));
    // Back to the system: its own palette again.
    appearance.setTheme(QStringLiteral("system"));
    EXPECT_EQ(QApplication::palette().color(QPalette::Window), before.color(QPalette::Window));
}

}  // namespace

#include "model/file_locations.h"
#include "model/secret_store.h"
#include "model/settings_store.h"
#include "shell/settings_watch.h"
#include "test_support.h"

#include <QTemporaryDir>

namespace {

TEST(Appearance, ThemeWatchDeliversAtOnceThenOnlyChanges) {
    QTemporaryDir dir;
    auto locations = std::make_shared<FolderLocations>(dir.path());
    Station station(std::make_shared<SettingsStore>(locations), std::make_shared<MemorySecrets>());
    QStringList got;
    QObject owner;
    SettingsWatch::follow(
        station, [](const AppSettings& s) { return s.theme; }, [&got](const QString& theme) { got << theme; }, &owner);
    // Checked before any event is handled: the first delivery happens inside follow().
    EXPECT_EQ(got, QStringList{QStringLiteral("system")});

    station.changeSettings([](AppSettings& s) { s.theme = QStringLiteral("dark"); });
    ASSERT_TRUE(test::runUntil([&] { return got.size() == 2; }));
    EXPECT_EQ(got.last(), QStringLiteral("dark"));

    // Another setting, or the same theme again: nothing is delivered.
    station.changeSettings([](AppSettings& s) { s.showDockIcon = !s.showDockIcon; });
    station.changeSettings([](AppSettings& s) { s.theme = QStringLiteral("dark"); });
    // Gives an unwanted delivery the chance to arrive before the count is checked.
    test::drainEvents(20);
    EXPECT_EQ(got.size(), 2);
    station.changeSettings([](AppSettings& s) { s.theme = QStringLiteral("system"); });
    ASSERT_TRUE(test::runUntil([&] { return got.size() == 3; }));
}

}  // namespace
