#pragma once

// What the Discogs tab shows, as plain functions of the settings.

#include "model/app_settings.h"

#include <QString>

namespace groovra {

struct DiscogsView {
    QString linkLabel;    // "Get a free token at " and the page's address without its scheme
    QString linkAddress;  // the developer settings page
    bool checkEnabled = false;
    bool operator==(const DiscogsView&) const = default;
};

// `site`: the Discogs web site's base address.
DiscogsView discogsView(const AppSettings& settings, const QString& site);

// The note of a token check that went through.
QString signedInNote(const QString& username);

}  // namespace groovra
