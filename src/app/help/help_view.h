#pragma once

#include <QPointF>
#include <QString>
#include <QUrl>
#include <QWidget>

class QVBoxLayout;
class QWebEngineProfile;
class QWebEngineView;

namespace groovra {

class HelpScheme;
class WindowRelease;

// The Help window's content: the web folder's "help.html", in a page that can read only that
// folder, with no script channel. Web links open in the browser and never inside the window.
// The page and its renderer process exist only while the window is shown: closing it ends
// them, and the next showing loads the page where the reader left it (address and scroll).
// Where the web engine cannot run, a sentence stands in for the page.
class HelpView : public QWidget {
    Q_OBJECT

public:
    // `folder`: the web folder; empty means the program's one.
    explicit HelpView(const QString& folder = {}, QWidget* parent = nullptr);
    ~HelpView() override;

    // The web view while the window is shown; null otherwise, and where the web engine cannot run.
    QWebEngineView* web() const { return view; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void ensureView();
    void release();

    QString root;
    QVBoxLayout* layout;
    WindowRelease* windowRelease = nullptr;  // none where the web engine cannot run
    QWebEngineProfile* profile = nullptr;
    HelpScheme* scheme = nullptr;
    QWebEngineView* view = nullptr;
    QUrl place;  // where the reader was when the window closed
    QPointF scrolled;
};

}  // namespace groovra
