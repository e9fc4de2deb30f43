#include "help/help_view.h"

#include "help/help_scheme.h"
#include "platform/desktop.h"
#include "server/web_folder.h"
#include "web/web_engine_gate.h"

#include <QLabel>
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

HelpView::HelpView(const QString& folder, QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("help"));
    setMinimumSize(640, 620);
    const QString root = folder.isEmpty() ? WebFolder::dir() : folder;
    auto* layout = new QVBoxLayout(this);
    if (!WebEngineGate::usable()) {
        auto* refusal = new QLabel(WebEngineGate::helpSentence(root), this);
        refusal->setWordWrap(true);
        refusal->setAlignment(Qt::AlignCenter);
        refusal->setTextInteractionFlags(Qt::TextSelectableByMouse);
        layout->addWidget(refusal);
        return;
    }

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
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(view);
    view->load(HelpScheme::address(QStringLiteral("help.html")));
}

HelpView::~HelpView() {
    if (!view) return;
    // The page must go before the profile it was made with.
    QWebEnginePage* page = view->page();
    delete view;
    delete page;
}

}  // namespace groovra
