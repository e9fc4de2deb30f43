/*
 * Checks the application's secondary windows: the lookup from text to kind, the title and resizing
 * rule of the kinds, and a lifetime in which a window is built on its first show, hidden by close
 * and reused afterwards. Tests that open windows own a Windows object, drive it with show and
 * close, and read the widget back through window(kind). The About view's link and the tray icons
 * are checked on their own.
 */
#include "common/windows.h"
#include "shell/about_view.h"

#include "doubles/fake_desktop.h"
#include "test_support.h"

#include <QLabel>
#include <gtest/gtest.h>

using namespace groovra;

namespace {

TEST(WindowKinds, FromStringIsExact) {
    EXPECT_EQ(Windows::fromString(QStringLiteral("help")), Windows::Kind::help);
    EXPECT_EQ(Windows::fromString(QStringLiteral("settings")), Windows::Kind::settings);
    // The lookup neither trims nor folds case, and a miss is nullopt rather than some default
    // kind.
    for (const char* text : {"Help", "", " about", "welcome ", "SETTINGS", "window"})
        EXPECT_EQ(Windows::fromString(QString::fromLatin1(text)), std::nullopt) << text;
    for (Windows::Kind kind : Windows::kinds) EXPECT_EQ(Windows::fromString(Windows::name(kind)), kind);
}

TEST(WindowKinds, TitlesAndResizing) {
    Windows windows;
    const std::pair<Windows::Kind, const char*> table[] = {
        {Windows::Kind::settings, "Groovra Settings"},
        {Windows::Kind::welcome, "Welcome to Groovra"},
        {Windows::Kind::help, "Groovra Help"},
        {Windows::Kind::about, "About Groovra"},
    };
    for (const auto& [kind, title] : table) {
        windows.show(kind);
        QWidget* w = windows.window(kind);
        ASSERT_NE(w, nullptr);
        EXPECT_EQ(w->windowTitle(), QString::fromLatin1(title));
        // Equal minimum and maximum sizes are how a Qt widget is held at a fixed size, so this is
        // compared with resizable() both ways.
        const bool fixed = w->minimumSize() == w->maximumSize();
        EXPECT_EQ(fixed, !Windows::resizable(kind)) << title;
        windows.close(kind);
    }
}

TEST(WindowKinds, OneWindowAfterTwoShowsAndCloseBeforeShowBuildsNothing) {
    Windows windows;
    int built = 0;
    windows.setContentFactory(Windows::Kind::help, [&built] {
        ++built;
        return new QLabel(QStringLiteral("content"));
    });
    // Closing a window that was never shown must neither create it nor run the factory, which
    // counts its calls in built.
    windows.close(Windows::Kind::help);
    EXPECT_EQ(windows.window(Windows::Kind::help), nullptr);
    EXPECT_EQ(built, 0);

    windows.show(Windows::Kind::help);
    QWidget* first = windows.window(Windows::Kind::help);
    windows.show(Windows::Kind::help);
    EXPECT_EQ(windows.window(Windows::Kind::help), first);
    EXPECT_EQ(built, 1);
    EXPECT_TRUE(first->isVisible());
    EXPECT_TRUE(windows.anyVisible());

    // A closed window comes back the same, content not rebuilt.
    auto* label = first->findChild<QLabel*>();
    ASSERT_NE(label, nullptr);
    // The edit marks this very label: a rebuilt one would read "content" again.
    label->setText(QStringLiteral("edited"));
    windows.close(Windows::Kind::help);
    EXPECT_FALSE(first->isVisible());
    EXPECT_FALSE(windows.anyVisible());
    windows.show(Windows::Kind::help);
    EXPECT_EQ(windows.window(Windows::Kind::help), first);
    EXPECT_EQ(first->findChild<QLabel*>()->text(), QStringLiteral("edited"));
    EXPECT_EQ(built, 1);
}

TEST(WindowKinds, PositionIsKeptAcrossClose) {
    Windows windows;
    windows.show(Windows::Kind::settings);
    QWidget* w = windows.window(Windows::Kind::settings);
    w->move(123, 145);
    test::drainEvents();
    // The position reached is kept for the comparison instead of (123, 145), since a window
    // manager may place the window elsewhere. Events are drained first so that the move has
    // settled.
    const QPoint at = w->pos();
    w->close();  // the close button's way
    test::drainEvents();
    windows.show(Windows::Kind::settings);
    test::drainEvents();
    EXPECT_EQ(w->pos(), at);
}

TEST(WindowKinds, AboutLinkGoesThroughTheDesktop) {
    // The swap has to be in place before the link is activated; the address then lands in the
    // double's urls, where the test reads it.
    DesktopSwap desktop;
    AboutView about;
    auto* link = about.findChild<QLabel*>(QStringLiteral("company-link"));
    ASSERT_NE(link, nullptr);
    // Emitted by hand in place of a click, so the connection is tested without finding the link's
    // place in the label.
    Q_EMIT link->linkActivated(QStringLiteral("https://groovra.app"));
    EXPECT_EQ(desktop->urls, QStringList{QStringLiteral("https://groovra.app")});
    EXPECT_EQ(about.width(), 360);
    EXPECT_TRUE(AboutView::copyrightLine().startsWith(QStringLiteral("\u00A9 20")));
}

}  // namespace

#include "shell/tray.h"

namespace {

TEST(WindowKinds, TrayIconsDrawEvenWithoutAnIconTheme) {
    const QImage listening = Tray::icon(true).pixmap(22, 22).toImage();
    const QImage paused = Tray::icon(false).pixmap(22, 22).toImage();
    ASSERT_FALSE(listening.isNull());
    ASSERT_FALSE(paused.isNull());
    EXPECT_NE(listening, paused);
    int opaque = 0;
    // A pixmap can be non-null and still fully transparent, so pixels with alpha above 0 are
    // counted. More than 20 of the 484 in a 22 by 22 icon must be painted.
    for (int y = 0; y < listening.height(); ++y)
        for (int x = 0; x < listening.width(); ++x) opaque += qAlpha(listening.pixel(x, y)) > 0;
    EXPECT_GT(opaque, 20);
}

}  // namespace
