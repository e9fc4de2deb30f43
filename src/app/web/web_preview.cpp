#include "web/web_preview.h"

#include "web/preview_page.h"
#include "web/web_engine_gate.h"
#include "web/window_release.h"

#include <QFile>
#include <QGuiApplication>
#include <QJsonValue>
#include <QLabel>
#include <QOpenGLWidget>
#include <QPainter>
#include <QTimer>
#include <QWebChannel>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineSettings>
#include <QWebEngineView>
#include <cmath>

namespace groovra {

namespace {

// The page was written for a host that hands it window.webkit.messageHandlers.groovra; this
// gives it one over the web channel. Messages posted before the channel opens wait.
const char kShim[] = R"JS(
(function () {
  'use strict';
  var queue = [], bridge = null;
  window.webkit = window.webkit || {};
  window.webkit.messageHandlers = window.webkit.messageHandlers || {};
  window.webkit.messageHandlers.groovra = {
    postMessage: function (message) { if (bridge) bridge.post(message); else queue.push(message); }
  };
  function open() {
    if (typeof qt === 'undefined' || !qt.webChannelTransport) return false;
    new QWebChannel(qt.webChannelTransport, function (channel) {
      bridge = channel.objects.groovra;
      queue.splice(0).forEach(function (message) { bridge.post(message); });
    });
    return true;
  }
  if (!open()) document.addEventListener('DOMContentLoaded', open, { once: true });
})();
)JS";

QString channelScript() {
    static const QString source = [] {
        QFile f(QStringLiteral(":/qtwebchannel/qwebchannel.js"));
        QString text;
        if (f.open(QIODevice::ReadOnly)) text = QString::fromUtf8(f.readAll());
        return text + QLatin1Char('\n') + QLatin1String(kShim);
    }();
    return source;
}

}  // namespace

WebPreview::WebPreview(QWidget* parent)
    : QWidget(parent), stopTimer(new QTimer(this)), windowRelease(new WindowRelease(this, [this] { release(); })) {
    stopTimer->setSingleShot(true);
    connect(stopTimer, &QTimer::timeout, this, [this] {
        if (page) page->triggerAction(QWebEnginePage::Stop);
    });
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    // A web view needs a GL-composed window. Declared now, before the window exists, the
    // window is made that way at once; otherwise Qt remakes it when the view first shows,
    // which flickers and drops the keyboard focus (and the keys typed meanwhile). The
    // offscreen platform has no GL to compose with.
    if (!WebEngineGate::usable()) {
        refusal = new QLabel(WebEngineGate::previewSentence(), this);
        refusal->setWordWrap(true);
        refusal->setAlignment(Qt::AlignCenter);
        refusal->setMargin(12);
        return;
    }
    if (QGuiApplication::platformName() != QLatin1String("offscreen")) (new QOpenGLWidget(this))->hide();
}

WebPreview::~WebPreview() { release(); }

void WebPreview::setUrl(const QString& text) {
    const QUrl parsed(text, QUrl::StrictMode);
    if (!isOverlayAddress(parsed, parsed.port())) return;
    url_ = text;
    loadIfChanged();
}

void WebPreview::setHandler(Handler next) { handler = std::move(next); }

void WebPreview::setAspectRatio(double widthOverHeight) {
    if (!(widthOverHeight > 0) || !std::isfinite(widthOverHeight) || widthOverHeight == ratio) return;
    ratio = widthOverHeight;
    updateGeometry();
    if (view_) view_->setGeometry(pageRect());
    update();
}

QRect WebPreview::pageRect() const {
    // Fitted inside the widget, less the 1-pixel border.
    const QRectF room = QRectF(rect()).adjusted(1, 1, -1, -1);
    if (room.width() <= 0 || room.height() <= 0) return QRect();
    QSizeF size(room.width(), room.width() / ratio);
    if (size.height() > room.height()) size = QSizeF(room.height() * ratio, room.height());
    const QPointF topLeft(room.left() + (room.width() - size.width()) / 2, room.top());
    return QRectF(topLeft, size).toAlignedRect() & rect().adjusted(1, 1, -1, -1);
}

int WebPreview::heightForWidth(int width) const { return int(std::lround((width - 2) / ratio)) + 2; }

QSize WebPreview::sizeHint() const { return {400, heightForWidth(400)}; }

void WebPreview::ensureView() {
    if (view_ || refusal) return;
    profile = new QWebEngineProfile(this);  // no storage name: off the record
    profile->settings()->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, false);
    page = new PreviewPage(profile, this);
    page->setBackgroundColor(Qt::transparent);

    bridge = new PreviewBridge(this);
    bridge->deliver = [this](const QJsonValue& message) { receive(message); };
    channel = new QWebChannel(this);
    channel->registerObject(QStringLiteral("groovra"), bridge);
    page->setWebChannel(channel);

    QWebEngineScript script;
    script.setName(QStringLiteral("groovra-channel"));
    script.setInjectionPoint(QWebEngineScript::DocumentCreation);
    script.setWorldId(QWebEngineScript::MainWorld);
    script.setRunsOnSubFrames(false);
    script.setSourceCode(channelScript());
    page->scripts().insert(script);

    connect(page, &QWebEnginePage::loadFinished, this, [this](bool ok) {
        stopTimer->stop();
        Q_EMIT loadFinished(ok);
    });

    view_ = new QWebEngineView(this);
    view_->setPage(page);
    view_->setContextMenuPolicy(Qt::NoContextMenu);
    view_->setGeometry(pageRect());
    view_->show();
    shown.clear();
}

void WebPreview::release() {
    stopTimer->stop();
    // The page goes before its profile, and the view before its page.
    delete view_;
    view_ = nullptr;
    delete page;
    page = nullptr;
    delete channel;
    channel = nullptr;
    delete bridge;
    bridge = nullptr;
    delete profile;
    profile = nullptr;
    shown.clear();
}

void WebPreview::loadIfChanged() {
    if (!page || url_.isEmpty() || url_ == shown) return;
    const QUrl target(url_, QUrl::StrictMode);
    shown = url_;
    page->setPort(target.port());
    Q_EMIT loading(target);
    stopTimer->start(loadTimeout);
    page->load(target);
}

void WebPreview::receive(const QJsonValue& message) {
    // Only the overlay page of the port we showed may speak, and only in objects.
    if (!page || !isOverlayAddress(page->url(), page->port())) return;
    if (!message.isObject() || !handler) return;
    const Handler current = handler;  // the handler may replace itself
    current(message.toObject());
}

void WebPreview::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // A tab switch keeps the page; the window closing gives it back.
    windowRelease->follow();
    ensureView();
    loadIfChanged();
}

void WebPreview::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    if (view_) view_->setGeometry(pageRect());
    if (refusal) refusal->setGeometry(pageRect());
}

void WebPreview::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    QColor line = palette().color(QPalette::WindowText);
    line.setAlphaF(0.15f);
    painter.setPen(QPen(line, 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(QRectF(pageRect()).adjusted(-0.5, -0.5, 0.5, 0.5));
}

}  // namespace groovra
