#pragma once

#include "platform/global_keys.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <map>

namespace groovra {

// The desktop portal's global shortcuts, for desktops where programs cannot grab keys
// themselves. The portal takes a whole list at once: one session holds the pause key and
// every user shortcut, and after changes (gathered within one turn of the event loop) a new
// session is bound with the whole list. The portal's answer to the bind decides which keys
// were taken; the others are reported through refused().
class PortalGlobalKeys final : public GlobalKeys {
    Q_OBJECT

public:
    explicit PortalGlobalKeys(QDBusConnection bus);
    ~PortalGlobalKeys() override;

    // Empty when the bus offers the portal's global shortcuts, else why not.
    static QString probe(QDBusConnection bus);

    bool grab(const QString& id, const ShortcutCombo& combo, const QString& description) override;
    void ungrab(const QString& id) override;
    bool available() const override { return true; }

    // "CTRL+ALT+SHIFT+LOGO+p" for a stored combination; empty when it cannot be said.
    static QString trigger(const ShortcutCombo& combo);

private Q_SLOTS:
    void onResponse(const QDBusMessage& message);
    void onActivated(const QDBusMessage& message);

private:
    struct Key {
        ShortcutCombo combo;
        QString description;
    };
    enum class Stage { idle, creating, binding };

    void schedule();
    void rebuild();
    void bind();
    void finish();
    void refuseAll(const std::map<QString, Key>& keys, const QString& why);
    // Waits for the Response of the request with this token; the path is known before the
    // call, so no answer can come before we listen.
    QString listen(const QString& token);
    void stopListening();
    void call(const QString& method, const QList<QVariant>& args);

    QDBusConnection bus;
    std::map<QString, Key> wanted;
    std::map<QString, Key> sent;  // the list of the bind under way
    QString session;
    QString request;  // the path whose Response we wait for
    Stage stage = Stage::idle;
    bool queued = false;
    bool dirty = false;
    int serial = 0;
};

}  // namespace groovra
