/*
 * Turns the next real key press in the application into a shortcut combination. record() stores
 * the completion and installs an application-wide event filter; a set completion is what marks a
 * capture as running. Key presses, offer(), cancel(), a hidden window and a new record() all end
 * in finish(), which removes the filter and reports the result.
 */
#include "hotkeys/shortcut_recorder.h"

#include "hotkeys/shortcut_text.h"
#include "platform/global_keys.h"
#include "platform/global_keys_table.h"

#include <QCoreApplication>
#include <QKeyEvent>

namespace groovra {

namespace {

bool modifierOnly(int key) {
    switch (key) {
    case Qt::Key_Control:
    case Qt::Key_Alt:
    case Qt::Key_AltGr:
    case Qt::Key_Shift:
    case Qt::Key_Meta:
    case Qt::Key_Super_L:
    case Qt::Key_Super_R:
    case Qt::Key_Hyper_L:
    case Qt::Key_Hyper_R:
    case Qt::Key_CapsLock:
    case Qt::Key_NumLock:
    case Qt::Key_ScrollLock:
    case Qt::Key_Mode_switch:
        return true;
    default:
        return false;
    }
}

int maskOf(Qt::KeyboardModifiers m) {
    int mask = 0;
    if (m & Qt::ControlModifier) mask |= KeyMask::control;
    if (m & Qt::AltModifier) mask |= KeyMask::option;
    if (m & Qt::ShiftModifier) mask |= KeyMask::shift;
    if (m & Qt::MetaModifier) mask |= KeyMask::command;
    return mask;
}

}  // namespace

ShortcutRecorder::ShortcutRecorder(const GlobalKeys* keys) : keys(keys) {}

// A capture still running is dropped without calling its completion. The application object may
// already be gone, hence the check.
ShortcutRecorder::~ShortcutRecorder() {
    if (pending && QCoreApplication::instance()) QCoreApplication::instance()->removeEventFilter(this);
}

std::optional<ShortcutCombo> ShortcutRecorder::combo(int keyCode, int modifiers) {
    // Shift does not count by itself: Shift+K gives none, Ctrl+Shift+K a combination.
    if (!(modifiers & (KeyMask::control | KeyMask::option | KeyMask::command))) return std::nullopt;
    return ShortcutCombo{keyCode, modifiers, shortcutLabel(keyCode, modifiers)};
}

void ShortcutRecorder::record(Completion done, QWidget* w) {
    // The earlier capture's completion runs here, before the new one takes its place.
    finish(std::nullopt);
    pending = std::move(done);
    window = w;
    QCoreApplication::instance()->installEventFilter(this);
}

void ShortcutRecorder::cancel() { finish(std::nullopt); }

void ShortcutRecorder::offer(int keyCode, int modifiers) {
    if (pending) finish(keyCode == 53 ? std::nullopt : combo(keyCode, modifiers));
}

void ShortcutRecorder::finish(std::optional<ShortcutCombo> result) {
    if (!pending) return;
    // The state is cleared before the call, so the completion may start another capture without
    // losing it. The explicit null is needed because a moved-from std::function has no specified
    // content.
    Completion done = std::move(pending);
    pending = nullptr;
    window = nullptr;
    QCoreApplication::instance()->removeEventFilter(this);
    done(std::move(result));
}

bool ShortcutRecorder::eventFilter(QObject* watched, QEvent* event) {
    if (!pending) return false;
    if (event->type() == QEvent::Hide && window && watched == window) {
        finish(std::nullopt);
        return false;
    }
    if (event->type() == QEvent::ShortcutOverride) {
        // The press is ours: no shortcut of a window may take it first.
        event->accept();
        return true;
    }
    if (event->type() != QEvent::KeyPress) return false;
    const auto* press = static_cast<QKeyEvent*>(event);
    // A lone modifier passes on and the capture keeps waiting for the key that follows.
    if (modifierOnly(press->key())) return false;

    const KeyEntry* key = nullptr;
    // The physical key is tried first because Qt's key follows the modifiers: on a US layout
    // Shift+1 arrives as an exclamation mark. Qt's key and then the native symbol are the
    // fallbacks.
    if (keys && press->nativeScanCode())
        if (const auto sym = keys->baseKeysym(press->nativeScanCode())) key = KeyTable::byKeysym(*sym);
    if (!key) key = KeyTable::byQtKey(press->key());
    if (!key && press->nativeVirtualKey()) key = KeyTable::byKeysym(press->nativeVirtualKey());

    if (!key || key->code == 53)
        finish(std::nullopt);
    else
        finish(combo(key->code, maskOf(press->modifiers())));
    return true;
}

}  // namespace groovra
