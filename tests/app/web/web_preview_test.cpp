#include "../settings/settings_fixture.h"
#include "page_support.h"
#include "web/web_preview.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QMouseEvent>
#include <QTabWidget>
#include <QTcpServer>
#include <QTcpSocket>
#include <QWebEnginePage>
#include <QWebEngineView>
#include <gtest/gtest.h>

namespace groovra {
namespace {

// Before the application object exists: a real X server when there is one, and the shared
// GL contexts the web engine asks for.
[[maybe_unused]] const bool kPrepared = [] {
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM") && qEnvironmentVariableIsSet("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "xcb");
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    return true;
}();

using test::run;
using test::runUntil;
using test::Started;

QString overlay(quint16 port, const QString& query = QStringLiteral("preview&demo&edit&t=0")) {
    return QStringLiteral("http://127.0.0.1:%1/overlay?%2").arg(port).arg(query);
}

// A shown preview of the real overlay page, loaded, with its configuration in.
struct Shown {
    explicit Shown(Started& h, const QString& query = QStringLiteral("preview&demo&edit&t=0")) {
        preview.setHandler([this](const QJsonObject& m) { got.append(m); });
        QObject::connect(&preview, &WebPreview::loading, [this] { ++loads; });
        QObject::connect(&preview, &WebPreview::loadFinished, [this](bool ok) { finished.append(ok); });
        preview.resize(640, 362);
        preview.setUrl(overlay(h->port(), query));
        preview.show();
        EXPECT_TRUE(runUntil([&] { return !finished.isEmpty(); }, 30000));
        EXPECT_TRUE(test::pageReady(preview));
    }
    WebPreview preview;
    QJsonArray got;
    int loads = 0;
    QList<bool> finished;
};

// A second web server on another port that serves one page posting a "set", and counts
// the requests it got.
struct Foreign {
    Foreign() {
        server.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&server, &QTcpServer::newConnection, [this] {
            while (QTcpSocket* s = server.nextPendingConnection()) {
                QObject::connect(s, &QTcpSocket::readyRead, s, [this, s] {
                    s->readAll();
                    ++requests;
                    const QByteArray body =
                        "<!doctype html><script>window.webkit.messageHandlers.groovra.postMessage("
                        "{set: {size: 5}});</script>";
                    s->write("HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nConnection: close\r\nContent-Length: " +
                             QByteArray::number(body.size()) + "\r\n\r\n" + body);
                    s->disconnectFromHost();
                });
            }
        });
    }
    QString url(const char* path = "/overlay") const {
        return QStringLiteral("http://127.0.0.1:%1%2").arg(server.serverPort()).arg(QLatin1String(path));
    }
    QTcpServer server;
    int requests = 0;
};

TEST(WebPreview, TheOverlayPagePostsThroughTheShimAndOnlyObjectsReachTheHandler) {
    Started h;
    Shown s(h);
    ASSERT_EQ(s.finished, QList<bool>{true});

    // A real click on the track block, where the page shows it.
    const auto at = test::centreOf(s.preview, QStringLiteral("[data-el=track]"));
    ASSERT_TRUE(at);
    test::click(s.preview, *at);
    ASSERT_TRUE(runUntil([&] { return !s.got.isEmpty(); }, 10000));
    EXPECT_EQ(s.got.first().toObject(), (QJsonObject{{"select", "track"}}));

    // Texts, lists and numbers are not messages; an object still is.
    run(s.preview, QStringLiteral("const h = window.webkit.messageHandlers.groovra;"
                                  "h.postMessage('text'); h.postMessage([1]); h.postMessage(5);"
                                  "h.postMessage({set: {line1: 'A'}}); true"));
    ASSERT_TRUE(runUntil([&] { return s.got.size() == 2; }, 10000));
    test::drainEvents();
    ASSERT_EQ(s.got.size(), 2);
    EXPECT_EQ(s.got[1].toObject(), (QJsonObject{{"set", QJsonObject{{"line1", "A"}}}}));

    // Without a handler a message is dropped, and a new handler gets only what follows.
    s.preview.setHandler({});
    run(s.preview, QStringLiteral("window.webkit.messageHandlers.groovra.postMessage({select: 'qr'}); true"));
    QJsonArray later;
    s.preview.setHandler([&](const QJsonObject& m) { later.append(m); });
    run(s.preview, QStringLiteral("window.webkit.messageHandlers.groovra.postMessage({select: 'logo'}); true"));
    ASSERT_TRUE(runUntil([&] { return !later.isEmpty(); }, 10000));
    test::drainEvents();
    EXPECT_EQ(later, (QJsonArray{QJsonObject{{"select", "logo"}}}));
    EXPECT_EQ(s.got.size(), 2);
}

TEST(WebPreview, RedrawsLoadOnceANewAddressLoadsAgainAndOtherAddressesAreIgnored) {
    Started h;
    Shown s(h);
    ASSERT_EQ(s.loads, 1);
    int started = 0;
    QObject::connect(s.preview.view(), &QWebEngineView::loadStarted, [&] { ++started; });

    for (int i = 0; i < 10; ++i) s.preview.setUrl(overlay(h->port()));
    for (const QString& ignored :
         {QStringLiteral("not an address"), QStringLiteral("http://127.0.0.1:%1/control").arg(h->port()),
          QStringLiteral("http://localhost:%1/overlay").arg(h->port()),
          QStringLiteral("https://127.0.0.1:%1/overlay").arg(h->port()),
          QStringLiteral("http://127.0.0.1/overlay"), QStringLiteral("http://u@127.0.0.1:%1/overlay").arg(h->port())})
        s.preview.setUrl(ignored);
    test::drainEvents(20);
    EXPECT_EQ(s.loads, 1);
    EXPECT_EQ(started, 0);
    EXPECT_EQ(s.preview.url(), overlay(h->port()));

    s.preview.setUrl(overlay(h->port(), QStringLiteral("preview&demo&edit&t=1")));
    ASSERT_TRUE(runUntil([&] { return s.finished.size() == 2; }, 30000));
    EXPECT_EQ(s.loads, 2);
    EXPECT_EQ(started, 1);
    EXPECT_EQ(s.preview.view()->url().toString(), overlay(h->port(), QStringLiteral("preview&demo&edit&t=1")));
}

TEST(WebPreview, PagesOfAnotherPortOrPathNeitherLoadNorPost) {
    Started h;
    Shown s(h);
    Foreign other;
    const QUrl home = s.preview.view()->url();

    // The page cannot take the view elsewhere, open windows or frame another origin.
    run(s.preview, QStringLiteral("location.href = '%1'; true").arg(other.url()));
    EXPECT_EQ(run(s.preview, QStringLiteral("window.open('%1') === null").arg(other.url())).toBool(), true);
    run(s.preview, QStringLiteral("const f = document.createElement('iframe'); f.src = '%1';"
                                  "document.body.appendChild(f); true").arg(other.url()));
    runUntil([] { return false; }, 1500);
    EXPECT_EQ(other.requests, 0);
    EXPECT_EQ(s.preview.view()->url(), home);

    // The right origin at another path does not speak for the overlay.
    run(s.preview, QStringLiteral("history.pushState({}, '', '/elsewhere?edit');"
                                  "window.webkit.messageHandlers.groovra.postMessage({set: {size: 5}}); true"));
    runUntil([] { return false; }, 1000);
    EXPECT_TRUE(s.got.isEmpty()) << QJsonDocument(s.got).toJson().toStdString();
}

TEST(WebPreview, NoWebViewUntilShownNoneAfterTheWindowHidesAndALoadStopsAfterItsTime) {
    Started h;
    QWidget window;
    auto* preview = new WebPreview(&window);
    int loads = 0;
    QObject::connect(preview, &WebPreview::loading, [&] { ++loads; });
    preview->setUrl(overlay(h->port()));
    EXPECT_EQ(preview->view(), nullptr);
    EXPECT_EQ(loads, 0);

    window.resize(400, 300);
    window.show();
    ASSERT_NE(preview->view(), nullptr);
    EXPECT_EQ(loads, 1);

    window.hide();
    ASSERT_TRUE(runUntil([&] { return preview->view() == nullptr; }, 2000));
    window.show();
    ASSERT_NE(preview->view(), nullptr);
    EXPECT_EQ(loads, 2);

    // A server that takes the connection and never answers: the load is stopped.
    QTcpServer silent;
    silent.listen(QHostAddress::LocalHost, 0);
    QList<bool> finished;
    QObject::connect(preview, &WebPreview::loadFinished, [&](bool ok) { finished.append(ok); });
    runUntil([&] { return !finished.isEmpty(); }, 30000);
    finished.clear();
    preview->setLoadTimeout(std::chrono::milliseconds(400));
    preview->setUrl(QStringLiteral("http://127.0.0.1:%1/overlay").arg(silent.serverPort()));
    ASSERT_TRUE(runUntil([&] { return !finished.isEmpty(); }, 10000));
    EXPECT_EQ(finished, QList<bool>{false});
}

// A window closed while its preview sits on another tab gives the page back: the preview got
// no hide of its own then, so only the window's tells it.
TEST(WebPreview, AWindowClosedWhileThePreviewIsOnAnotherTabEndsItsRenderer) {
    Started h;
    QTabWidget window;
    auto* preview = new WebPreview;
    window.addTab(preview, QStringLiteral("Look"));
    window.addTab(new QWidget, QStringLiteral("General"));
    preview->setUrl(overlay(h->port()));
    window.resize(500, 400);
    window.show();
    ASSERT_NE(preview->view(), nullptr);
    qint64 renderer = 0;
    ASSERT_TRUE(runUntil([&] { return (renderer = preview->view()->page()->renderProcessPid()) > 0; }, 30000));

    window.setCurrentIndex(1);
    test::drainEvents();
    EXPECT_NE(preview->view(), nullptr) << "a tab switch keeps the page";
    window.hide();
    EXPECT_TRUE(runUntil([&] { return preview->view() == nullptr; }, 2000));
    EXPECT_TRUE(runUntil([&] { return test::processEnded(renderer); }, 10000)) << "renderer " << renderer;

    // Back on its tab with the window shown again, the page is made anew.
    window.show();
    window.setCurrentIndex(0);
    test::drainEvents();
    EXPECT_NE(preview->view(), nullptr);
}

}  // namespace
}  // namespace groovra
