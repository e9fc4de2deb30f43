#pragma once

// A started Station over temporary folders, fake audio and microphone, with a free port,
// and helpers to read what the settings file holds.

#include "station_harness.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QCoreApplication>
#include <QFile>
#include <QKeyEvent>
#include <QGroupBox>
#include <QSpinBox>
#include <QTabWidget>
#include <QLabel>
#include <QLineEdit>
#include <QWheelEvent>
#include <QWidget>

// Qt hands an ignored wheel turn on to the parents only when it came from the window system;
// QEvent lets this class (QtTest's) mark an event so.
class QSpontaneKeyEvent {
public:
    static void setSpontaneous(QEvent* event) { event->setSpontaneous(); }
};

namespace groovra::test {

struct Started : Harness {
    explicit Started(const std::function<void(AppSettings&)>& prepare = {},
                     const std::function<void(StationServices&)>& wire = {})
        : Harness(
              [&](AppSettings& s) {
                  freePort(s);
                  if (prepare) prepare(s);
              },
              wire) {
        // Serato's web host is never reached from a test.
        serato->fetch = [](QString) -> QCoro::Task<std::optional<QString>> { co_return std::nullopt; };
        station->start();
        drainEvents();
    }

    QString settingsPath() const { return support() + QStringLiteral("/settings.json"); }
    // The settings file as it stands, decoded.
    json::Json saved() const {
        QFile f(settingsPath());
        if (!f.open(QIODevice::ReadOnly)) return json::Json();
        return json::parse(f.readAll()).value_or(json::Json());
    }
    bool fileExists() const { return QFile::exists(settingsPath()); }
    // Removes the file, so that the next save shows by making it again.
    void forgetFile() { QFile::remove(settingsPath()); }
};

// Keys as the user presses them (ASCII text), through the widget's own event handling.
inline void pressKey(QWidget* w, Qt::Key key, const QString& text = {}) {
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
    QCoreApplication::sendEvent(w, &press);
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, text);
    QCoreApplication::sendEvent(w, &release);
}
inline void typeText(QWidget* w, const QString& text) {
    for (QChar c : text) pressKey(w, Qt::Key(c.toUpper().unicode()), QString(c));
}

// A wheel turn as the window system delivers it: to the widget under the pointer, then to its
// parents for as long as none takes it.
inline void turnWheelOver(QWidget* w, int delta) {
    const QPointF at(w->width() / 2.0, w->height() / 2.0);
    QWheelEvent turn(at, w->mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton, Qt::NoModifier,
                     Qt::NoScrollPhase, false);
    QSpontaneKeyEvent::setSpontaneous(&turn);
    QCoreApplication::instance()->notify(w, &turn);  // sendEvent() would take the mark off
}

// Every text a user can read in a widget tree.
inline QStringList visibleTexts(QWidget* root) {
    QStringList out;
    for (QWidget* w : root->findChildren<QWidget*>()) {
        if (auto* l = qobject_cast<QLabel*>(w)) out << l->text();
        if (auto* b = qobject_cast<QAbstractButton*>(w)) out << b->text();
        if (auto* e = qobject_cast<QLineEdit*>(w)) out << e->placeholderText();
        if (auto* c = qobject_cast<QComboBox*>(w))
            for (int i = 0; i < c->count(); ++i) out << c->itemText(i);
        if (auto* g = qobject_cast<QGroupBox*>(w)) out << g->title();
        if (auto* n = qobject_cast<QSpinBox*>(w)) out << n->prefix() << n->suffix();
        if (auto* t = qobject_cast<QTabWidget*>(w))
            for (int i = 0; i < t->count(); ++i) out << t->tabText(i);
        out << w->toolTip() << w->accessibleName() << w->windowTitle();
    }
    out.removeAll(QString());
    return out;
}

}  // namespace groovra::test
