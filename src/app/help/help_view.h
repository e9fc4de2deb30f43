#pragma once

#include <QString>
#include <QWidget>

class QWebEngineProfile;
class QWebEngineView;

namespace groovra {

class HelpScheme;

// The Help window's content: the web folder's "help.html", loaded once when the view is
// made, in a page that can read only that folder, with no script channel. Web links open in
// the browser and never inside the window. Where the web engine cannot run, a sentence
// stands in for the page.
class HelpView : public QWidget {
    Q_OBJECT

public:
    // `folder`: the web folder; empty means the program's one.
    explicit HelpView(const QString& folder = {}, QWidget* parent = nullptr);
    ~HelpView() override;

    QWebEngineView* web() const { return view; }

private:
    QWebEngineProfile* profile = nullptr;
    HelpScheme* scheme = nullptr;
    QWebEngineView* view = nullptr;  // none where the web engine cannot run
};

}  // namespace groovra
