#include "help/help_view.h"

#include "help/help_scheme.h"
#include "platform/desktop.h"
#include "server/web_folder.h"
#include "web/web_engine_gate.h"
#include "web/window_release.h"

#include <QGuiApplication>
#include <QLabel>
#include <QOpenGLWidget>
#include <QShortcut>
#include <QVBoxLayout>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineSettings>
#include <QWebEngineView>

namespace groovra {

namespace {

bool isWeb(const QUrl& url) { return url.scheme() == QLatin1String("http") || url.scheme() == QLatin1String("https"); }

// Only the help scheme navigates inside the window; web links go to the browser.
class HelpPage : public QWebEnginePage {
public:
    using QWebEnginePage::QWebEnginePage;

protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType, bool) override {
        if (url.scheme() == QLatin1String(HelpScheme::name)) return true;
        if (isWeb(url)) desktop().openURL(url.toString());
        return false;
    }

    // A link that asks for a new window ("target=_blank") lands on a page that only hands
    // the address on and then goes.
    QWebEnginePage* createWindow(WebWindowType) override {
        auto* catcher = new Catcher(profile(), this);
        return catcher;
    }

private:
    class Catcher : public QWebEnginePage {
    public:
        Catcher(QWebEngineProfile* profile, QObject* parent) : QWebEnginePage(profile, parent) {}

    protected:
        bool acceptNavigationRequest(const QUrl& url, NavigationType, bool) override {
            if (isWeb(url)) desktop().openURL(url.toString());
            deleteLater();
            return false;
        }
    };
};

}  // namespace

HelpView::HelpView(const QString& folder, QWidget* parent)
    : QWidget(parent), root(folder.isEmpty() ? WebFolder::dir() : folder), layout(new QVBoxLayout(this)) {
    setObjectName(QStringLiteral("help"));
    setMinimumSize(640, 620);
    if (!WebEngineGate::usable()) {
        auto* refusal = new QLabel(WebEngineGate::helpSentence(root), this);
        refusal->setWordWrap(true);
        refusal->setAlignment(Qt::AlignCenter);
        refusal->setTextInteractionFlags(Qt::TextSelectableByMouse);
        layout->addWidget(refusal);
        return;
    }
    layout->setContentsMargins(0, 0, 0, 0);
    windowRelease = new WindowRelease(this, [this] { release(); });
    // A key typed in the page goes to the web engine first, and comes back to the window only
    // once the page is ready for it. Escape, which the page has no use for, is taken before.
    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    escape->setContext(Qt::WidgetWithChildrenShortcut);
    connect(escape, &QShortcut::activated, this, [this] { window()->close(); });
    // The view comes and goes with the window: the window is made GL-composed from the start,
    // or Qt would remake it each time a view is added (see WebPreview).
    if (QGuiApplication::platformName() != QLatin1String("offscreen")) (new QOpenGLWidget(this))->hide();
}

HelpView::~HelpView() { release(); }

void HelpView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (!windowRelease) return;
    windowRelease->follow();
    ensureView();
}

void HelpView::ensureView() {
    if (view) return;
    // A private profile: nothing is kept on disk, and the scheme serves this folder only.
    profile = new QWebEngineProfile(this);
    scheme = new HelpScheme(root, this);
    profile->installUrlSchemeHandler(HelpScheme::name, scheme);

    auto* page = new HelpPage(profile, this);
    QWebEngineSettings* settings = page->settings();
    settings->setAttribute(QWebEngineSettings::LocalContentCanAccessFileUrls, false);
    settings->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, false);
    settings->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, false);

    view = new QWebEngineView;
    view->setAccessibleName(QStringLiteral("Help"));
    view->setPage(page);
    layout->addWidget(view);
    if (!scrolled.isNull()) {
        const QPointF to = scrolled;
        connect(page, &QWebEnginePage::loadFinished, page, [page, to](bool ok) {
            if (ok) page->runJavaScript(QStringLiteral("window.scrollTo(%1, %2)").arg(to.x()).arg(to.y()));
        }, Qt::SingleShotConnection);
    }
    view->load(place.isValid() ? place : HelpScheme::address(QStringLiteral("help.html")));
}

void HelpView::release() {
    if (!view) return;
    QWebEnginePage* page = view->page();
    if (page->url().scheme() == QLatin1String(HelpScheme::name)) {
        place = page->url();
        scrolled = page->scrollPosition();
    }
    // The view goes before its page, and the page before the profile it was made with.
    delete view;
    view = nullptr;
    delete page;
    delete scheme;
    scheme = nullptr;
    delete profile;
    profile = nullptr;
}

}  // namespace groovra
