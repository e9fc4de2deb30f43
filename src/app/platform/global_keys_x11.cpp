/*
 * Grabs keys on the root window through xcb and turns their presses into activated() signals.
 * grab() and regrab() both use take(), which fills in a Grab from the key table and the current
 * keyboard map; release() gives back the same keycodes. nativeEventFilter() matches presses
 * against `grabs` and queues regrab() when the keyboard map changes. `numLock` is shared by
 * grabbing, releasing and matching, so it may change only while no grabs are held.
 */
#include "platform/global_keys_x11.h"

#include "platform/global_keys_table.h"

#include <QCoreApplication>
#include <QTimer>
#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>
#include <cstdlib>

namespace groovra {

namespace {

constexpr quint32 kNumLockSym = 0xff7f;
constexpr quint8 kBadAccess = 10;
// Longer than any key-repeat delay: a press that much later is a new press even when the
// release before it went elsewhere.
constexpr quint32 kRepeatWindowMs = 1500;

// Alt is taken to be Mod1 and Super Mod4, as is usual; only Num Lock is looked up. Mask 6144 (4096
// + 2048) becomes 4 | 8 = 12.
quint16 xModifiers(int mask) {
    quint16 m = 0;
    if (mask & KeyMask::control) m |= XCB_MOD_MASK_CONTROL;
    if (mask & KeyMask::option) m |= XCB_MOD_MASK_1;
    if (mask & KeyMask::shift) m |= XCB_MOD_MASK_SHIFT;
    if (mask & KeyMask::command) m |= XCB_MOD_MASK_4;
    return m;
}

}  // namespace

X11GlobalKeys::X11GlobalKeys(xcb_connection_t* connection, quint32 root)
    : connection(connection), root(root), symbols(xcb_key_symbols_alloc(connection)) {
    // Needed before the first grab, because lockVariants() relies on `numLock`.
    readModifierMap();
    QCoreApplication::instance()->installNativeEventFilter(this);
}

X11GlobalKeys::~X11GlobalKeys() {
    // The application object may already be gone when this runs.
    if (QCoreApplication::instance()) QCoreApplication::instance()->removeNativeEventFilter(this);
    for (const Grab& g : grabs) release(g);
    // The ungrab requests sit in xcb's buffer until flushed. The connection itself is borrowed and
    // stays open.
    xcb_flush(connection);
    xcb_key_symbols_free(symbols);
}

// X matches the modifier state of a passive grab exactly, so each lock state needs a grab of its
// own. With Num Lock on Mod2 (16) the variants are 0, 2, 16 and 18.
std::vector<quint16> X11GlobalKeys::lockVariants() const {
    std::vector<quint16> out{0, XCB_MOD_MASK_LOCK};
    if (numLock) {
        out.push_back(numLock);
        out.push_back(quint16(numLock | XCB_MOD_MASK_LOCK));
    }
    return out;
}

void X11GlobalKeys::readModifierMap() {
    numLock = 0;
    xcb_keycode_t* numCodes = xcb_key_symbols_get_keycode(symbols, kNumLockSym);
    xcb_get_modifier_mapping_reply_t* map =
        xcb_get_modifier_mapping_reply(connection, xcb_get_modifier_mapping(connection), nullptr);
    if (map && numCodes) {
        const xcb_keycode_t* codes = xcb_get_modifier_mapping_keycodes(map);
        const int perModifier = map->keycodes_per_modifier;
        // The reply is eight rows of `perModifier` keycodes, one row per modifier bit; a hit in
        // row 4 gives 1 << 4 = 16. Zero marks an unused slot. Without a hit `numLock` stays 0 and
        // the Caps Lock variants alone are used.
        for (int mod = 0; mod < 8 && !numLock; ++mod)
            for (int i = 0; i < perModifier && !numLock; ++i) {
                const xcb_keycode_t code = codes[mod * perModifier + i];
                for (const xcb_keycode_t* n = numCodes; code && *n != XCB_NO_SYMBOL; ++n)
                    if (*n == code) numLock = quint16(1u << mod);
            }
    }
    std::free(map);
    std::free(numCodes);
}

bool X11GlobalKeys::take(Grab& g) {
    const KeyEntry* key = KeyTable::byCode(g.combo.keyCode);
    if (!key) return refuse(QStringLiteral("the key is not one this program knows"));
    g.modifiers = xModifiers(g.combo.modifiers);
    g.keycodes.clear();
    // A symbol can sit on several keys, and each of them is grabbed. The list ends with
    // XCB_NO_SYMBOL and must be freed here.
    if (xcb_keycode_t* codes = xcb_key_symbols_get_keycode(symbols, key->keysym)) {
        for (const xcb_keycode_t* c = codes; *c != XCB_NO_SYMBOL; ++c) g.keycodes.push_back(*c);
        std::free(codes);
    }
    if (g.keycodes.empty()) return refuse(QStringLiteral("no key of this keyboard types it"));

    // All requests go out before the first answer is awaited, which saves a round trip per
    // variant.
    std::vector<xcb_void_cookie_t> cookies;
    for (quint8 code : g.keycodes)
        for (quint16 lock : lockVariants())
            cookies.push_back(xcb_grab_key_checked(connection, 1, root, quint16(g.modifiers | lock), code,
                                                   XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
    bool taken = true;
    bool elsewhere = false;
    // Goes on after a failure, so each error is collected and a BadAccess among them is still
    // noticed.
    for (const xcb_void_cookie_t& cookie : cookies) {
        if (xcb_generic_error_t* error = xcb_request_check(connection, cookie)) {
            taken = false;
            elsewhere = elsewhere || error->error_code == kBadAccess;
            std::free(error);
        }
    }
    if (taken) return true;
    // Some variants may have succeeded; ungrabbing those that did not has no effect.
    release(g);
    return refuse(elsewhere ? QStringLiteral("another program holds it") : QStringLiteral("the X server refused it"));
}

void X11GlobalKeys::release(const Grab& g) {
    for (quint8 code : g.keycodes)
        for (quint16 lock : lockVariants()) xcb_ungrab_key(connection, code, root, quint16(g.modifiers | lock));
}

bool X11GlobalKeys::grab(const QString& id, const ShortcutCombo& combo, const QString&) {
    // Comes first so that a shortcut does not collide with its own old entry. The old key is
    // therefore lost even if the new one is refused.
    ungrab(id);
    if (!expressible(combo)) return refuse(QStringLiteral("the combination cannot be used here"));
    // The X server lets one client grab the same key again without an error, so duplicates must be
    // caught here.
    for (const Grab& g : grabs)
        if (g.combo.keyCode == combo.keyCode && g.combo.modifiers == combo.modifiers)
            return refuse(QStringLiteral("another shortcut of this program has it"));
    Grab g{id, combo, 0, {}};
    if (!take(g)) {
        xcb_flush(connection);
        return false;
    }
    grabs.push_back(std::move(g));
    xcb_flush(connection);
    return true;
}

void X11GlobalKeys::ungrab(const QString& id) {
    for (auto it = grabs.begin(); it != grabs.end(); ++it) {
        if (it->id != id) continue;
        release(*it);
        xcb_flush(connection);
        grabs.erase(it);
        return;
    }
}

// The old grabs must be released with the old keycodes and `numLock` before the new map is read.
void X11GlobalKeys::regrab() {
    regrabQueued = false;
    for (const Grab& g : grabs) release(g);
    readModifierMap();
    std::vector<Grab> kept;
    std::vector<std::pair<QString, QString>> lost;
    for (Grab& g : grabs) {
        if (take(g))
            kept.push_back(std::move(g));
        else
            lost.emplace_back(g.id, lastRefusal());
    }
    grabs = std::move(kept);
    // These are stored by keycode, which may now stand for another key.
    held.clear();
    releasedAt.clear();
    xcb_flush(connection);
    // Signals come last, since a slot may call grab() or ungrab() and change `grabs`.
    for (const auto& [id, why] : lost) Q_EMIT refused(id, why);
}

std::optional<quint32> X11GlobalKeys::baseKeysym(quint32 nativeKeyCode) const {
    // X keycodes fit in a byte; without this check the cast would turn 300 into 44.
    if (nativeKeyCode == 0 || nativeKeyCode > 255) return std::nullopt;
    const xcb_keysym_t sym = xcb_key_symbols_get_keysym(symbols, xcb_keycode_t(nativeKeyCode), 0);
    if (sym == XCB_NO_SYMBOL) return std::nullopt;
    return sym;
}

bool X11GlobalKeys::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) {
    if (eventType != "xcb_generic_event_t") return false;
    const auto* event = static_cast<const xcb_generic_event_t*>(message);
    // The top bit only marks events sent by another client.
    const quint8 type = event->response_type & 0x7f;
    if (type == XCB_MAPPING_NOTIFY) {
        auto* mapping = reinterpret_cast<xcb_mapping_notify_event_t*>(const_cast<xcb_generic_event_t*>(event));
        if (mapping->request == XCB_MAPPING_POINTER) return false;
        xcb_refresh_keyboard_mapping(symbols, mapping);
        // A burst of mapping events leads to one regrab, after the symbols have been refreshed for
        // each.
        if (!regrabQueued) {
            regrabQueued = true;
            QTimer::singleShot(0, this, [this] { regrab(); });
        }
        return false;
    }
    if (type != XCB_KEY_PRESS && type != XCB_KEY_RELEASE) return false;
    const auto* key = reinterpret_cast<const xcb_key_press_event_t*>(event);
    if (type == XCB_KEY_RELEASE) {
        if (held.erase(key->detail)) releasedAt[key->detail] = key->time;
        return false;
    }
    // Keeps the eight modifier bits, minus the locks; mouse buttons sit higher up. Ctrl+Alt with
    // Num Lock on Mod2 is 28 and becomes 12.
    const quint16 state = key->state & quint16(0xff & ~(XCB_MOD_MASK_LOCK | numLock));
    for (const Grab& g : grabs) {
        if (g.modifiers != state) continue;
        bool ours = false;
        for (quint8 code : g.keycodes) ours = ours || code == key->detail;
        if (!ours) continue;
        // A press 30 ms after the last one of a held key is a repeat; one after 1600 ms is new.
        // Each press renews the time, so a long hold still fires once, and the unsigned difference
        // survives the server clock wrapping.
        const auto before = held.find(key->detail);
        const auto released = releasedAt.find(key->detail);
        // Without detectable repeat the server sends a release and a press of the same time.
        const bool repeat = (before != held.end() && quint32(key->time - before->second) < kRepeatWindowMs) ||
                            (released != releasedAt.end() && released->second == key->time);
        held[key->detail] = key->time;
        if (released != releasedAt.end()) releasedAt.erase(released);
        if (!repeat) Q_EMIT activated(g.id);
        // True keeps the press from Qt, repeats included.
        return true;
    }
    return false;
}

}  // namespace groovra
