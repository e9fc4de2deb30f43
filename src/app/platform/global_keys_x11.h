#pragma once

#include "platform/global_keys.h"

#include <QAbstractNativeEventFilter>
#include <map>
#include <vector>
#include <xcb/xcb_keysyms.h>

namespace groovra {

// Passive key grabs on the root window of the X server the application runs on. A grab
// covers every mix of Caps Lock and Num Lock; a variant that another client holds fails the
// whole grab. Presses arrive through Qt's native event filter; a held key fires once.
class X11GlobalKeys final : public GlobalKeys, public QAbstractNativeEventFilter {
public:
    X11GlobalKeys(xcb_connection_t* connection, quint32 root);
    ~X11GlobalKeys() override;

    bool grab(const QString& id, const ShortcutCombo& combo, const QString& description) override;
    void ungrab(const QString& id) override;
    bool available() const override { return true; }
    std::optional<quint32> baseKeysym(quint32 nativeKeyCode) const override;

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

private:
    struct Grab {
        QString id;
        ShortcutCombo combo;
        quint16 modifiers = 0;           // X modifier bits, without the lock keys
        std::vector<quint8> keycodes;    // every key that types the symbol
    };

    // Takes the X grabs of `g` (filled in from the current keyboard map); false when refused.
    bool take(Grab& g);
    void release(const Grab& g);
    void readModifierMap();
    // After the keyboard map changed: the same symbols on their new keys.
    void regrab();
    std::vector<quint16> lockVariants() const;

    xcb_connection_t* connection;
    quint32 root;
    xcb_key_symbols_t* symbols;
    quint16 numLock = 0;
    bool regrabQueued = false;
    std::vector<Grab> grabs;
    // Keys pressed and not yet released, with the server time of their last press: another
    // press of one of them is the key repeating.
    std::map<quint8, quint32> held;
    std::map<quint8, quint32> releasedAt;  // the server time of a held key's release
};

}  // namespace groovra
