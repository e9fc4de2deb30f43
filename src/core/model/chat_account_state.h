#pragma once

#include "support/json.h"

#include <QString>

namespace groovra {

// What a chat account shows of itself, as a plain value: the Station's view of chat and
// the state message read this one projection.
struct ChatAccountState {
    bool connected = false;  // can post now
    bool signedIn = false;
    QString status;
    QString login;
    // A pending device sign-in (Twitch): the user code and the address to enter it at.
    QString code;
    QString url;
    // Twitch: the sign-in allows keeping the stream title.
    bool titlePermission = false;
    // Kick: chat commands are being read.
    bool commands = false;
    bool operator==(const ChatAccountState&) const = default;

    // The account's object in the state message. Twitch: connected, signed_in, status,
    // login, code, url.
    json::Json twitchJSON() const {
        return {{"connected", connected}, {"signed_in", signedIn}, {"status", json::utf8(status)},
                {"login", json::utf8(login)}, {"code", json::utf8(code)},     {"url", json::utf8(url)}};
    }
    // Kick: connected, signed_in, status, login, commands.
    json::Json kickJSON() const {
        return {{"connected", connected},
                {"signed_in", signedIn},
                {"status", json::utf8(status)},
                {"login", json::utf8(login)},
                {"commands", commands}};
    }
};

}  // namespace groovra
