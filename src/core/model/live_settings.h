#pragma once

#include "support/json.h"

#include <QString>
#include <QStringList>

namespace groovra {

// User-perceived characters (grapheme clusters): what "characters" means wherever a text
// from a person is counted or cut, so a cut never splits an accent from its letter.
namespace Graphemes {
QStringList split(const QString& text);
qsizetype count(const QString& text);
// The first `n` characters (none when n is not positive).
QString left(const QString& text, qsizetype n);
}  // namespace Graphemes

// The user's choices for the public live tracklist page (AppSettings.live).
struct LiveSettings {
    bool enabled = false;
    QString handle;
    QString relayURL;
    bool qrOn = false;
    double qrSize = 6.0;
    double qrGap = 0.6;
    bool gate = false;
    bool members = false;
    bool shoutouts = true;
    QString blockedWords;

    // relayURL without the "/" and space characters at either end.
    QString base() const {
        qsizetype from = 0, to = relayURL.size();
        while (from < to && (relayURL[from] == u'/' || relayURL[from] == u' ')) ++from;
        while (to > from && (relayURL[to - 1] == u'/' || relayURL[to - 1] == u' ')) --to;
        return relayURL.mid(from, to - from);
    }
    // Enabled, a handle of at least 3 characters and an https relay.
    bool ready() const { return enabled && relayReady(); }
    // A handle of at least 3 characters and an https relay, whether or not the page is on:
    // what the sign-ups and the set archive need.
    bool relayReady() const {
        return Graphemes::count(handle) >= 3 && base().startsWith(QLatin1String("https://"));
    }
    // The public page address while ready, else the empty text.
    QString pageURL() const { return ready() ? base() + QStringLiteral("/live/") + handle : QString(); }
    // The user's words to keep out of member names: split at commas and line feeds, trimmed,
    // lower-cased, at least 2 characters; the first 50, each cut to 24 characters.
    QStringList blockedList() const;

    // A typed handle as stored: lower-cased, every character but an ASCII letter or digit
    // a "-", runs of "-" as one and none at the ends, then the first 30 characters.
    static QString cleanHandle(const QString& typed);

    bool operator==(const LiveSettings&) const = default;
    static auto jsonFields() {
        using json::field;
        return std::tuple{field("enabled", &LiveSettings::enabled),   field("handle", &LiveSettings::handle),
                          field("relayURL", &LiveSettings::relayURL), field("qrOn", &LiveSettings::qrOn),
                          field("qrSize", &LiveSettings::qrSize),     field("qrGap", &LiveSettings::qrGap),
                          field("gate", &LiveSettings::gate),         field("members", &LiveSettings::members),
                          field("shoutouts", &LiveSettings::shoutouts),
                          field("blockedWords", &LiveSettings::blockedWords)};
    }
};

}  // namespace groovra
