/*
 * Keeps an icon in the system tray and turns clicks and menu choices into signals, so whoever owns
 * the object decides what they do. A change in the station runs refresh(), which derives the icon
 * from the listening state. The constructor calls refresh() once itself, so an icon is in place
 * before show().
 */
#include "shell/tray.h"

#include "model/brand.h"
#include "station/station.h"

// The bundled icons live in a static library: its resources are registered by hand.
static void initShellResources() { Q_INIT_RESOURCE(shell); }

namespace groovra {

Tray::Tray(Station* station, QObject* parent) : QObject(parent), station(station), menu_(std::make_unique<QMenu>()) {
    tray.setToolTip(QString::fromUtf8(Brand::displayName));
    menu_->addAction(QStringLiteral("Open panel"), this, [this] { Q_EMIT openPanel(tray.geometry()); });
    menu_->addSeparator();
    menu_->addAction(QStringLiteral("Settings"), this, &Tray::settings);
    menu_->addAction(QStringLiteral("Help"), this, &Tray::help);
    menu_->addAction(QStringLiteral("About"), this, &Tray::about);
    menu_->addSeparator();
    menu_->addAction(QStringLiteral("Quit"), this, &Tray::quit);
    tray.setContextMenu(menu_.get());
    connect(&tray, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        // Other reasons, such as a middle click or the request for the context menu, emit nothing.
        if (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::DoubleClick)
            Q_EMIT clicked(tray.geometry());
    });
    if (station) connect(station, &Station::changed, this, &Tray::refresh);
    refresh();
}

Tray::~Tray() {
    // menu_ is declared after tray and so is destroyed before it; the tray lets go of the menu
    // first.
    tray.setContextMenu(nullptr);
    tray.hide();
}

bool Tray::available() { return QSystemTrayIcon::isSystemTrayAvailable(); }

QIcon Tray::icon(bool listening) {
    // The static's initialiser runs once per process, and it must run before the first ":/shell"
    // path below is used.
    static const bool registered = (initShellResources(), true);
    (void)registered;
    if (listening)
        return QIcon::fromTheme(QStringLiteral("media-optical"), QIcon(QStringLiteral(":/shell/icons/listening.svg")));
    return QIcon::fromTheme(QStringLiteral("media-playback-pause"), QIcon(QStringLiteral(":/shell/icons/paused.svg")));
}

QIcon Tray::disc() {
    static const bool registered = (initShellResources(), true);
    (void)registered;
    return QIcon(QStringLiteral(":/shell/icons/listening.svg"));
}

void Tray::show() { tray.show(); }

QRect Tray::geometry() const { return tray.geometry(); }

void Tray::refresh() {
    // A station that was never given or is already destroyed reads as null here and counts as
    // listening.
    const bool listening = !station || station->listening();
    // shownListening starts empty, which equals neither true nor false, so the first call always
    // sets an icon.
    if (shownListening == listening) return;
    shownListening = listening;
    tray.setIcon(icon(listening));
}

}  // namespace groovra
