/*
 * Drives LookTab and its overlay preview against a started station. Clicks in the page scroll the
 * form, look changes reach the page in place, a new background loads it again, and messages posted
 * from another path are dropped. Input goes in as mouse events or as script run in the page, and
 * its effects come back later through the event loop, so the tests wait with runUntil. Where
 * nothing may happen, they let a fixed time pass before they look.
 */
#include "../settings/settings_fixture.h"
#include "doubles/fake_desktop.h"
#include "page_support.h"
#include "settings/look_tab.h"
#include "web/web_preview.h"

#include <QImage>
#include <QTcpServer>
#include <QScrollBar>
#include <gtest/gtest.h>

namespace groovra {
namespace {

using test::run;
using test::runUntil;
using test::Started;

// The Look tab shown, its preview loaded with the real overlay page.
struct ShownTab {
    // The signals are connected before show(), which starts the first load, so that load is
    // counted too. The lambdas hold this, so the object must stay where it was built.
    explicit ShownTab(Started& h) : tab(*h) {
        QObject::connect(tab.preview(), &WebPreview::loading, [this] { ++loads; });
        QObject::connect(tab.preview(), &WebPreview::loadFinished, [this] { ++finished; });
        tab.resize(1000, 700);
        tab.show();
        EXPECT_TRUE(test::pageReady(*tab.preview()));
    }
    LookTab tab;
    int loads = 0;
    int finished = 0;
};

TEST(LookPreview, AClickOnTheQRCodeScrollsTheFormToItsSectionOnce) {
    Started h([](AppSettings& s) {
        s.live.enabled = true;
        s.live.handle = "night";
        s.live.relayURL = "https://relay.example";
        s.live.qrOn = true;
    });
    ShownTab shown(h);
    LookTab& tab = shown.tab;
    WebPreview& preview = *tab.preview();
    // The page has its configuration by now but may not have laid out the QR element; centreOf
    // gives nothing until the element has a box.
    ASSERT_TRUE(runUntil([&] { return test::centreOf(preview, QStringLiteral("[data-el=qr]")).has_value(); }, 10000));
    QScrollBar* bar = tab.formArea()->verticalScrollBar();
    ASSERT_EQ(bar->value(), 0);

    test::click(preview, *test::centreOf(preview, QStringLiteral("[data-el=qr]")));
    ASSERT_TRUE(runUntil([&] { return tab.picked() == "qr"; }, 10000));
    EXPECT_EQ(tab.scrolls(), 1);
    // The form glides until the section stands at the top (or the form's end).
    ASSERT_TRUE(runUntil([&] { return bar->value() == tab.scrollTarget(); }, 3000));
    EXPECT_GT(tab.scrollTarget(), 0);
    const QWidget* anchor = tab.anchor(QStringLiteral("sec-qr"));
    // The section's top relative to the visible part of the form, so 0 is exactly at the upper
    // edge and up to 8 pixels are allowed. A section near the end cannot rise that far, and then
    // the bar must stand at its maximum.
    const int top = anchor->mapTo(tab.formArea()->viewport(), QPoint(0, 0)).y();
    EXPECT_TRUE(top <= 8 || bar->value() == bar->maximum()) << top;

    // The same element again: no second scroll.
    bar->setValue(0);
    test::click(preview, *test::centreOf(preview, QStringLiteral("[data-el=qr]")));
    // The condition is never true, so this just runs events for 800 ms, in which an unwanted
    // second scroll would show.
    runUntil([] { return false; }, 800);
    EXPECT_EQ(tab.scrolls(), 1);
    EXPECT_EQ(bar->value(), 0);
}

TEST(LookPreview, RedrawsAndLookChangesNeverReloadANewBackgroundDoes) {
    Started h;
    DesktopSwap desk;
    ShownTab shown(h);
    LookTab& tab = shown.tab;
    WebPreview& preview = *tab.preview();
    ASSERT_EQ(shown.loads, 1);

    for (int i = 0; i < 10; ++i) tab.refresh();
    h.change([](AppSettings& s) { s.look.size = 1.5; });
    test::drainEvents();
    // The page took the new look from the push, in place.
    ASSERT_TRUE(runUntil([&] { return run(preview, QStringLiteral("window.groovraOverlay.config.size")).toDouble() == 1.5; },
                         10000));
    // Read only after the page reports size 1.5, so a reload caused by the change would already
    // have been counted.
    EXPECT_EQ(shown.loads, 1);

    const QString shot = h.dir.filePath("shot.png");
    QImage image(32, 18, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    ASSERT_TRUE(image.save(shot));
    // Stands in for the user's choice of file when pickBackground() asks for one.
    desk->openAnswer = shot;
    tab.pickBackground();
    // The load is counted before pickBackground() returns, so no wait is needed here; finished
    // follows only once the page is in.
    EXPECT_EQ(shown.loads, 2);
    ASSERT_TRUE(runUntil([&] { return shown.finished == 2; }, 30000));
    ASSERT_TRUE(test::pageReady(preview));
    EXPECT_TRUE(run(preview, QStringLiteral("getComputedStyle(document.querySelector('#backdrop')).backgroundImage"))
                    .toString()
                    .contains(QStringLiteral("/preview-bg")));
    for (int i = 0; i < 10; ++i) tab.refresh();
    test::drainEvents();
    EXPECT_EQ(shown.loads, 2);
}

TEST(LookPreview, APageAtAnotherPathOrPortChangesNothing) {
    Started h;
    ShownTab shown(h);
    WebPreview& preview = *shown.tab.preview();
    const AppSettings before = h->settings();

    // Port 0 lets the system pick a free port, which therefore differs from the station's. The
    // server never answers: a connection alone is enough to show that the page tried to leave.
    QTcpServer other;
    ASSERT_TRUE(other.listen(QHostAddress::LocalHost, 0));
    int requests = 0;
    QObject::connect(&other, &QTcpServer::newConnection, [&] { ++requests; });
    run(preview, QStringLiteral("location.href = 'http://127.0.0.1:%1/overlay?preview&edit'; true").arg(other.serverPort()));
    // pushState changes the path without loading anything, so the same page with the same message
    // bridge now posts from /control. Only its address can make the message be refused.
    run(preview, QStringLiteral("history.pushState({}, '', '/control');"
                                "window.webkit.messageHandlers.groovra.postMessage({set: {size: 5}}); true"));
    runUntil([] { return false; }, 1500);
    EXPECT_EQ(requests, 0);
    EXPECT_EQ(h->settings(), before);

    // Back at the overlay's own path, the same message is taken.
    run(preview, QStringLiteral("history.pushState({}, '', '/overlay?preview&demo&edit&t=0');"
                                "window.webkit.messageHandlers.groovra.postMessage({set: {size: 5}}); true"));
    ASSERT_TRUE(runUntil([&] { return h->settings().look.size == 5; }, 5000));
}

TEST(LookPreview, TheWindowGivesItsPreviewBackWhenItHides) {
    Started h;
    QWidget window;
    auto* tab = new LookTab(*h, &window);
    (void)tab;
    window.resize(1000, 700);
    EXPECT_EQ(tab->preview()->view(), nullptr);
    window.show();
    ASSERT_TRUE(test::pageReady(*tab->preview()));
    window.hide();
    // The view need not be gone when hide() returns, so its end is waited for.
    ASSERT_TRUE(runUntil([&] { return tab->preview()->view() == nullptr; }, 3000));
    window.show();
    // pageReady allows for a null view while it waits, so this passes only once a new view exists
    // and its page has its configuration.
    ASSERT_TRUE(test::pageReady(*tab->preview()));
}

}  // namespace
}  // namespace groovra
