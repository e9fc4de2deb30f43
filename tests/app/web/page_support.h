#pragma once

// Running script in a preview's page and clicking where the page shows an element.

#include "test_support.h"
#include "web/web_preview.h"

#include <QMouseEvent>
#include <QWebEnginePage>
#include <QWebEngineView>
#include <gtest/gtest.h>

namespace groovra::test {

// The script's value, run in the page's main world.
inline QVariant run(WebPreview& p, const QString& script) {
    QVariant out;
    bool done = false;
    p.view()->page()->runJavaScript(script, [&](const QVariant& v) {
        out = v;
        done = true;
    });
    EXPECT_TRUE(runUntil([&] { return done; }, 10000)) << script.toStdString();
    return out;
}

// Until the page has its configuration (it loaded and asked the server).
inline bool pageReady(WebPreview& p) {
    return runUntil([&] {
        return p.view() && run(p, QStringLiteral("!!(window.groovraOverlay && window.groovraOverlay.config)")).toBool();
    }, 30000);
}

// The middle of the first element that matches, in the view's coordinates.
inline std::optional<QPoint> centreOf(WebPreview& p, const QString& selector) {
    const QVariantList box = run(p, QStringLiteral("(() => { const e = document.querySelector('%1');"
                                                   " if (!e || !e.getClientRects().length) return null;"
                                                   " const r = e.getBoundingClientRect();"
                                                   " return [r.left + r.width / 2, r.top + r.height / 2]; })()")
                                        .arg(selector))
                                 .toList();
    if (box.size() != 2) return std::nullopt;
    return QPoint(box[0].toInt(), box[1].toInt());
}

// Mouse events as the window system delivers them to the view.
inline void mouse(WebPreview& p, QEvent::Type type, QPoint at, Qt::MouseButtons buttons) {
    QWidget* target = p.view()->focusProxy();
    ASSERT_TRUE(target);
    QMouseEvent e(type, at, target->mapToGlobal(at), type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton,
                  buttons, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &e);
}

inline void click(WebPreview& p, QPoint at) {
    mouse(p, QEvent::MouseButtonPress, at, Qt::LeftButton);
    mouse(p, QEvent::MouseButtonRelease, at, Qt::NoButton);
}

}  // namespace groovra::test
