#include "common/windows.h"
#include "help/help_scheme.h"
#include "help/help_view.h"
#include "platform/desktop.h"
#include "shell/window_contents.h"
#include "test_support.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QMouseEvent>
#include <QScreen>
#include <QTemporaryDir>
#include <QVBoxLayout>
#include <QWebEnginePage>
#include <QWebEngineView>
#include <QWindow>
#include <gtest/gtest.h>

namespace groovra {
namespace {

// Before the application object: the scheme, and a real display when there is one (the
// web view draws through the X server's GL there).
const bool prepared = [] {
    HelpScheme::registerScheme();
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    if (!qEnvironmentVariableIsEmpty("DISPLAY") && !qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "xcb");
    return true;
}();

void writeTo(const QString& path, const QByteArray& data) {
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.write(data);
}

void png(const QString& path, QColor color) {
    QDir().mkpath(QFileInfo(path).path());
    QImage image(4, 4, QImage::Format_RGB32);
    image.fill(color);
    image.save(path);
}

// The page turns green only when its own picture loaded and every read outside its
// folder failed: a picture through a link that leads out, a picture as a file address,
// and /etc/hostname read as a file address.
QByteArray greenPage(const QString& outside) {
    return QStringLiteral(R"(<!doctype html><html><head><title>waiting</title></head>
<body style="margin:0;background:#c00;height:100vh">
<a id="web" href="http://127.0.0.1:9/outside" style="display:block;height:20px">web</a>
<a id="blank" href="https://127.0.0.1:9/blank" target="_blank" style="display:block;height:20px">blank</a>
<script>
const want = {own: 'loaded', link: 'failed', file: 'failed', hostname: 'failed'};
const got = {};
function settle(key, value) {
  got[key] = value;
  if (Object.keys(got).length < Object.keys(want).length) return;
  const ok = Object.keys(want).every(k => got[k] === want[k]);
  document.body.style.background = ok ? '#00ff00' : '#ff0000';
  document.title = ok ? 'green' : 'red ' + JSON.stringify(got);
}
function picture(key, src) {
  const img = new Image();
  img.onload = () => settle(key, img.naturalWidth > 0 ? 'loaded' : 'failed');
  img.onerror = () => settle(key, 'failed');
  img.src = src;
}
picture('own', 'img/a.png');
picture('link', 'leak.png');
picture('file', 'file://%1');
const xhr = new XMLHttpRequest();
xhr.onload = () => settle('hostname', xhr.responseText.length ? 'read' : 'failed');
xhr.onerror = () => settle('hostname', 'failed');
try { xhr.open('GET', 'file:///etc/hostname'); xhr.send(); } catch (e) { settle('hostname', 'failed'); }
</script></body></html>)")
        .arg(outside)
        .toUtf8();
}

// Two web folders beside a picture that is not theirs; the first is GROOVRA_WEB_DIR.
class Folders : public ::testing::Environment {
public:
    void SetUp() override {
        const QString outside = base.filePath("outside.png");
        png(outside, Qt::blue);
        png(green() + "/img/a.png", Qt::green);
        QFile::link(outside, green() + "/leak.png");
        writeTo(green() + "/help.html", greenPage(outside));
        writeTo(other() + "/help.html",
              "<!doctype html><title>other</title><body style='margin:0;background:#0000ff;height:100vh'></body>");
        writeTo(other() + "/second.html",
              "<!doctype html><title>second</title><body style='margin:0;background:#0000ff;height:400vh'></body>");
        qputenv("GROOVRA_WEB_DIR", green().toUtf8());
        qputenv("GROOVRA_HOME", base.filePath("home").toUtf8());
        qputenv("GROOVRA_TEST_OPEN_LOG", openLog().toUtf8());
    }
    static QString green() { return base.filePath("green"); }
    static QString other() { return base.filePath("other"); }
    static QString openLog() { return base.filePath("opened.txt"); }
    static QTemporaryDir base;
};
QTemporaryDir Folders::base;
const auto* folders = ::testing::AddGlobalTestEnvironment(new Folders);

QWebEngineView* webOf(QWidget* window) { return window->findChild<HelpView*>()->web(); }

bool waitTitle(QWebEngineView* web, const std::function<bool(const QString&)>& done, int ms = 20000) {
    return test::runUntil([&] { return done(web->title()); }, ms);
}

// The colour in the middle of the window as it is on the screen.
QColor middle(QWidget* window) {
    QImage shot;
    test::runUntil([&] {
        shot = window->grab().toImage();
        // A page that has not been composited yet grabs empty.
        const QColor c = shot.pixelColor(shot.rect().center());
        return c == QColor(0, 255, 0) || c == QColor(0, 0, 255) || c == QColor(255, 0, 0);
    }, 5000);
    if (QScreen* screen = window->screen(); screen && QGuiApplication::platformName() == QLatin1String("xcb")) {
        const QColor c = shot.pixelColor(shot.rect().center());
        if (c != QColor(0, 255, 0) && c != QColor(0, 0, 255)) shot = screen->grabWindow(window->winId()).toImage();
    }
    return shot.pixelColor(shot.rect().center());
}

struct HelpWindows {
    HelpWindows() {
        setDesktop(std::make_shared<SystemDesktop>());
        installWindowContents(windows, nullptr);
        windows.show(Windows::Kind::help);
        window = windows.window(Windows::Kind::help);
        window->resize(700, 640);
    }
    Windows windows;
    QWidget* window = nullptr;
};

TEST(HelpWindow, ThePageOfTheWebFolderLoadsItsOwnFilesAndNothingOutside) {
    HelpWindows w;
    QWebEngineView* web = webOf(w.window);
    ASSERT_TRUE(waitTitle(web, [](const QString& t) { return t == "green" || t.startsWith("red"); }));
    EXPECT_EQ(web->title(), "green") << qPrintable(web->title());
    EXPECT_EQ(middle(w.window), QColor(0, 255, 0));
    EXPECT_EQ(web->url(), HelpScheme::address("help.html"));
    EXPECT_GE(w.window->minimumSizeHint().width(), 640);
    w.window->resize(300, 300);
    EXPECT_GE(w.window->width(), 640);
    EXPECT_GE(w.window->height(), 620);
}

TEST(HelpWindow, AnotherFolderShowsItsOwnPage) {
    HelpView view(Folders::other());
    view.resize(640, 620);
    view.show();
    ASSERT_TRUE(waitTitle(view.web(), [](const QString& t) { return t == "other"; }));
    EXPECT_EQ(middle(&view), QColor(0, 0, 255));
}

// The page lives only while its window is shown; the next showing is where the reader left it.
TEST(HelpWindow, ClosingEndsThePageAndItsRendererAndShowingAgainReturnsWhereTheReaderWas) {
    // The first web view of a process may lose its GPU command buffer while the engine starts
    // (seen under the sanitizers), and its page then never reports a scroll position: the
    // view under test is not the first.
    {
        HelpView first(Folders::other());
        first.resize(640, 620);
        first.show();
        ASSERT_TRUE(waitTitle(first.web(), [](const QString& t) { return t == "other"; }));
    }
    QWidget window;
    auto* help = new HelpView(Folders::other());
    (new QVBoxLayout(&window))->addWidget(help);
    window.resize(700, 640);
    window.show();
    ASSERT_NE(help->web(), nullptr);
    ASSERT_TRUE(waitTitle(help->web(), [](const QString& t) { return t == "other"; }));
    QWebEnginePage* page = help->web()->page();
    page->runJavaScript(QStringLiteral("location.href = 'second.html'"));
    ASSERT_TRUE(waitTitle(help->web(), [](const QString& t) { return t == "second"; }));
    // The title comes with the head; the page can scroll once its body is laid out.
    page->runJavaScript(QStringLiteral("if (document.readyState === 'complete') window.scrollTo(0, 700); "
                                       "else addEventListener('load', () => window.scrollTo(0, 700));"));
    ASSERT_TRUE(test::runUntil([&] { return page->scrollPosition().y() > 690; }, 15000));
    qint64 renderer = 0;
    ASSERT_TRUE(test::runUntil([&] { return (renderer = page->renderProcessPid()) > 0; }));

    window.hide();
    EXPECT_TRUE(test::runUntil([&] { return help->web() == nullptr; }, 2000));
    EXPECT_TRUE(test::runUntil([&] { return test::processEnded(renderer); }, 10000)) << "renderer " << renderer;

    window.show();
    ASSERT_NE(help->web(), nullptr);
    ASSERT_TRUE(waitTitle(help->web(), [](const QString& t) { return t == "second"; }));
    EXPECT_EQ(help->web()->url(), HelpScheme::address("second.html"));
    EXPECT_TRUE(test::runUntil([&] { return help->web()->page()->scrollPosition().y() > 690; }, 15000))
        << help->web()->page()->scrollPosition().y();
}

TEST(HelpWindow, WebLinksGoToTheBrowserAndTheWindowStays) {
    QFile::remove(Folders::openLog());
    HelpWindows w;
    QWebEngineView* web = webOf(w.window);
    ASSERT_TRUE(waitTitle(web, [](const QString& t) { return t == "green"; }));
    // Clicks as the user makes them: a new window is opened only from a user's gesture.
    for (int y : {10, 30}) {
        QWidget* target = web->focusProxy();
        QMouseEvent press(QEvent::MouseButtonPress, QPointF(10, y), target->mapToGlobal(QPointF(10, y)), Qt::LeftButton,
                          Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(target, &press);
        QMouseEvent release(QEvent::MouseButtonRelease, QPointF(10, y), target->mapToGlobal(QPointF(10, y)),
                            Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(target, &release);
        test::runUntil([] { return false; }, 300);
    }
    auto opened = [] {
        QFile f(Folders::openLog());
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    };
    ASSERT_TRUE(test::runUntil([&] { return opened().count('\n') >= 2; }, 10000)) << qPrintable(opened());
    EXPECT_EQ(opened(), "http://127.0.0.1:9/outside\nhttps://127.0.0.1:9/blank\n");
    test::runUntil([] { return false; }, 300);
    EXPECT_EQ(web->url(), HelpScheme::address("help.html"));
    EXPECT_EQ(web->title(), "green");
}

}  // namespace
}  // namespace groovra
