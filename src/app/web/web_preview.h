#pragma once

#include <QJsonObject>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <QWidget>
#include <chrono>
#include <functional>

class QLabel;
class QTimer;
class QWebChannel;
class QWebEngineProfile;
class QWebEngineView;

namespace groovra {

class PreviewBridge;
class PreviewPage;
class WindowRelease;

// A page of our own web server in an embedded web view with a transparent background, and
// the messages its script posts. Only the overlay page (http://127.0.0.1:<port>/overlay) is
// ever shown: other addresses are ignored, other navigations and new windows refused.
//
// The page posts through window.webkit.messageHandlers.groovra.postMessage(object), which
// is provided before its own scripts run and queues until the channel is open. Objects go
// to the handler; anything else, anything from a page that is not the overlay, and
// everything while there is no handler is dropped.
//
// The web view (and with it its page's renderer process) exists only from the first showing
// until release(): nothing runs for a preview that was never shown, and a window that closes
// gives its preview back, whether the preview was on screen then or on another tab.
class WebPreview : public QWidget {
    Q_OBJECT

public:
    using Handler = std::function<void(const QJsonObject&)>;

    explicit WebPreview(QWidget* parent = nullptr);
    ~WebPreview() override;

    // The address to show. It loads when its text differs from the address the view shows;
    // text that does not parse, or is no overlay address, is ignored.
    void setUrl(const QString& url);
    // The last address taken.
    QString url() const { return url_; }
    // Replaces the message handler; an empty one drops messages.
    void setHandler(Handler handler);
    // The page keeps this width / height, fitted inside the widget (16:9 unless told).
    void setAspectRatio(double widthOverHeight);
    double aspectRatio() const { return ratio; }
    // A load still running after this long is stopped (60 s unless told).
    void setLoadTimeout(std::chrono::milliseconds timeout) { loadTimeout = timeout; }

    // Drops the web view, its page and profile; the next showing makes them again.
    void release();
    // The web view, or null while there is none (always, where the web engine cannot run).
    QWebEngineView* view() const { return view_; }
    // Whether a sentence stands in for the page because the web engine cannot run here.
    bool refused() const { return refusal != nullptr; }
    // Where the page is drawn inside the widget.
    QRect pageRect() const;

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

Q_SIGNALS:
    // A load was asked of the view (not a redraw that left the address alone).
    void loading(const QUrl& url);
    // The view's load ended; false for a failed or stopped one.
    void loadFinished(bool ok);

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void ensureView();
    void loadIfChanged();
    void receive(const QJsonValue& message);

    QString url_;
    QString shown;  // what the current view was asked to load
    Handler handler;
    double ratio = 16.0 / 9.0;
    std::chrono::milliseconds loadTimeout{60'000};
    QWebEngineProfile* profile = nullptr;
    PreviewPage* page = nullptr;
    QWebEngineView* view_ = nullptr;
    QWebChannel* channel = nullptr;
    PreviewBridge* bridge = nullptr;
    QTimer* stopTimer;
    WindowRelease* windowRelease;
    QLabel* refusal = nullptr;  // stands in for the view where the web engine cannot run
};

}  // namespace groovra
