#pragma once

#include "hotkeys/hotkey.h"
#include "hotkeys/shortcut_recorder.h"
#include "hotkeys/shortcuts.h"
#include "platform/global_keys.h"

#include <QObject>
#include <functional>
#include <memory>
#include <optional>

namespace groovra {

class Station;

// The program's global keys: the backend of this session, the pause key, the user shortcuts
// and the recorder. Every press reaches one dispatch, queued to the main loop, which runs the
// pause action or the shortcut's command, or hands the press to a capture under way.
class Hotkeys : public QObject {
    Q_OBJECT

public:
    // Without `keys` the backend is chosen for this session.
    explicit Hotkeys(LogFn log, std::unique_ptr<GlobalKeys> keys = nullptr);
    ~Hotkeys() override;

    GlobalKeys& keys() { return *keys_; }
    Hotkey& hotkey() { return hotkey_; }
    Shortcuts& shortcuts() { return shortcuts_; }
    ShortcutRecorder& recorder() { return recorder_; }

    // How a shortcut's command is run; set by followShortcuts().
    std::function<void(const QString& command)> perform;

    // Launch: the user shortcuts of the Station's settings are registered now and again after
    // every change of them; their commands run through the Station's command table.
    void followShortcuts(Station& station);
    // Launch: the pause key toggles detection, and is taken when the settings switch it on.
    void startPauseKey(Station& station);

    // Captures one combination for the shortcut editor (see ShortcutRecorder::record).
    void record(ShortcutRecorder::Completion done, QWidget* window = nullptr) {
        recorder_.record(std::move(done), window);
    }

    // For the Settings window: empty where global shortcuts work, else a sentence saying why not.
    QString note() const;

private:
    void dispatch(const QString& keyId);
    void refused(const QString& keyId, const QString& why);

    LogFn log;
    std::unique_ptr<GlobalKeys> keys_;
    Hotkey hotkey_;
    Shortcuts shortcuts_;
    ShortcutRecorder recorder_;
    std::optional<ShortcutSettings> applied;
};

}  // namespace groovra
