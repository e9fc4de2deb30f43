#pragma once

#include "model/settings_records.h"

#include <QObject>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <optional>

namespace groovra {

class GlobalKeys;

// Captures one key combination from the keyboard for the shortcut editor: the next key press
// in the application that is not a lone modifier. Escape, a key this desktop cannot use, or a
// combination without Ctrl, Alt or Super ends it with none.
class ShortcutRecorder : public QObject {
    Q_OBJECT

public:
    using Completion = std::function<void(std::optional<ShortcutCombo>)>;

    // `keys` reads the keyboard map where the backend knows it; may be null.
    explicit ShortcutRecorder(const GlobalKeys* keys = nullptr);
    ~ShortcutRecorder() override;

    // Starts a capture; a capture already running ends with none. `done` runs once, on the
    // main thread. Hiding `window` (when given) ends the capture with none.
    void record(Completion done, QWidget* window = nullptr);
    // Ends a running capture with none.
    void cancel();
    bool active() const { return bool(pending); }
    // A key the desktop took for us was pressed during the capture: it is the capture's key.
    void offer(int keyCode, int modifiers);

    // The combination of a key code and a mask, with its label; none without Ctrl, Alt or Super.
    static std::optional<ShortcutCombo> combo(int keyCode, int modifiers);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void finish(std::optional<ShortcutCombo> result);

    const GlobalKeys* keys;
    Completion pending;
    QPointer<QWidget> window;
};

}  // namespace groovra
