/*
 * Holds the chat bot's choices with their defaults and maps each one to a JSON key. AppSettings
 * nests the record under "chat" and merges a saved object key by key, so a file giving only a
 * cooldown keeps the other values below. Nothing here checks a range or fills in a template, so
 * code using the values must expect whatever the file held.
 */
#pragma once

#include "support/json.h"

#include <QString>

namespace groovra {

// Every user choice about the chat bot (AppSettings.chat). Values are kept as typed; the
// Settings window's steppers bound cooldown and supportMinutes, a file may hold anything.
struct ChatSettings {
    bool enabled = false;
    bool commandsOn = true;
    QString cmdID = QStringLiteral("!id");
    QString cmdTrack = QStringLiteral("!track");
    QString cmdLast = QStringLiteral("!last");
    QString cmdTracklist = QStringLiteral("!tracklist");
    QString cmdSupport = QStringLiteral("!support");
    bool autoPost = false;
    double cooldown = 60;  // seconds
    // The trailing underscore is needed because template is a C++ keyword; the JSON key has none.
    QString template_ = QStringLiteral("Now playing: {artist} / {title} | {buy_link}");
    bool links = true;
    QString buyLink = QStringLiteral("bandcamp");
    bool correctionPost = true;
    bool supportOn = false;
    QString supportMessage;
    QString supportLink;
    // Counted in minutes, unlike cooldown: 30 here is 1800 seconds.
    double supportMinutes = 30;
    bool titleOn = false;
    QString titleTemplate = QStringLiteral("{show} with {dj} | Now: {artist} / {title}");

    // Compares every member, so a NaN in either double makes a record unequal to itself.
    bool operator==(const ChatSettings&) const = default;
    static auto jsonFields() {
        using json::field;
        using C = ChatSettings;
        // A new member needs a row here to be saved and loaded, while the comparison takes it up
        // by itself.
        return std::tuple{field("enabled", &C::enabled),
                          field("commandsOn", &C::commandsOn),
                          field("cmdID", &C::cmdID),
                          field("cmdTrack", &C::cmdTrack),
                          field("cmdLast", &C::cmdLast),
                          field("cmdTracklist", &C::cmdTracklist),
                          field("cmdSupport", &C::cmdSupport),
                          field("autoPost", &C::autoPost),
                          field("cooldown", &C::cooldown),
                          field("template", &C::template_),
                          field("links", &C::links),
                          field("buyLink", &C::buyLink),
                          field("correctionPost", &C::correctionPost),
                          field("supportOn", &C::supportOn),
                          field("supportMessage", &C::supportMessage),
                          field("supportLink", &C::supportLink),
                          field("supportMinutes", &C::supportMinutes),
                          field("titleOn", &C::titleOn),
                          field("titleTemplate", &C::titleTemplate)};
    }
};

}  // namespace groovra
