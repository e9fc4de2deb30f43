/*
 * Picks the shortcut backend by trying X11 first, then the portal, and settling for the null one,
 * each step falling through when its needs are not met. The portal probe returns an empty string
 * for success; other text becomes the reason the null backend logs and reports.
 */
#include "platform/global_keys.h"

#include "platform/global_keys_portal.h"
#include "platform/global_keys_table.h"
#include "platform/global_keys_x11.h"

#include <QDBusConnection>
#include <QGuiApplication>
#include <xcb/xcb.h>

namespace groovra {

namespace {

// Needed beside the platform name, which is also xcb for a program running through XWayland.
// Either variable is enough.
bool waylandSession() {
    return qEnvironmentVariable("XDG_SESSION_TYPE") == QLatin1String("wayland") ||
           qEnvironmentVariableIsSet("WAYLAND_DISPLAY");
}

}  // namespace

NullGlobalKeys::NullGlobalKeys(QString reason, const LogFn& log) : reason_(std::move(reason)) {
    if (log) log(QStringLiteral("Global shortcuts are not available: ") + reason_ + u'.');
}

bool GlobalKeys::expressible(const ShortcutCombo& combo) {
    const int m = combo.modifiers;
    // Refuses a key with no modifier, and a mask with even one bit outside KeyMask::all.
    if (m <= 0 || (m & ~KeyMask::all)) return false;
    return combo.keyCode >= 0 && KeyTable::byCode(combo.keyCode);
}

std::unique_ptr<GlobalKeys> GlobalKeys::create(const LogFn& log) {
    // Grabs through XWayland fire only while one of our own windows has the focus.
    if (QGuiApplication::platformName() == QLatin1String("xcb") && !waylandSession()) {
        if (auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>()) {
            xcb_connection_t* connection = x11->connection();
            const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
            if (connection && screen) return std::make_unique<X11GlobalKeys>(connection, screen->root);
        }
    }
    const QString missing = PortalGlobalKeys::probe(QDBusConnection::sessionBus());
    if (missing.isEmpty()) return std::make_unique<PortalGlobalKeys>(QDBusConnection::sessionBus());
    const bool x11 = QGuiApplication::platformName() == QLatin1String("xcb");
    // The prefix is added only when neither X nor Wayland was found, as on an offscreen platform.
    const QString reason = x11 || waylandSession() ? missing : QStringLiteral("no X display, and ") + missing;
    return std::make_unique<NullGlobalKeys>(reason, log);
}

}  // namespace groovra
