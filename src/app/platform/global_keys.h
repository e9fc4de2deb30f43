#pragma once

#include "model/settings_records.h"
#include "support/async.h"

#include <QObject>
#include <QString>
#include <memory>
#include <optional>

namespace groovra {

// Key combinations taken for the whole desktop session, also while another program is in
// front. Combinations are the stored form (key code and modifier mask of the settings file);
// each backend translates them. Activations come once per physical press, on the main thread.
class GlobalKeys : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

    // Takes `combo` under `id`, replacing what `id` held. False when refused now; a backend
    // that learns the answer later reports a refusal through refused(id). `description`
    // tells a desktop that shows the list what the key does.
    virtual bool grab(const QString& id, const ShortcutCombo& combo, const QString& description = {}) = 0;
    virtual void ungrab(const QString& id) = 0;
    virtual bool available() const = 0;
    // Why available() is false; empty otherwise.
    virtual QString reason() const { return {}; }
    // The unshifted key symbol of a native key code, where the backend knows the keyboard map.
    virtual std::optional<quint32> baseKeysym(quint32 /*nativeKeyCode*/) const { return std::nullopt; }

    // The backend for this session, chosen once: X11 grabs on an X server (never through
    // XWayland), else the desktop portal when the session bus offers it, else none, which
    // logs one line saying so.
    static std::unique_ptr<GlobalKeys> create(const LogFn& log);

    // Why the last grab that returned false was refused.
    const QString& lastRefusal() const { return refusal; }

    // A combination this desktop can take: a key of the table and modifiers among control,
    // option, shift and command, at least one of them.
    static bool expressible(const ShortcutCombo& combo);

Q_SIGNALS:
    void activated(const QString& id);
    void refused(const QString& id, const QString& why);

protected:
    bool refuse(QString why) {
        refusal = std::move(why);
        return false;
    }

private:
    QString refusal;
};

// The backend where none works: every grab fails.
class NullGlobalKeys final : public GlobalKeys {
public:
    NullGlobalKeys(QString reason, const LogFn& log);
    bool grab(const QString&, const ShortcutCombo&, const QString&) override { return refuse(reason_); }
    void ungrab(const QString&) override {}
    bool available() const override { return false; }
    QString reason() const override { return reason_; }

private:
    QString reason_;
};

}  // namespace groovra
