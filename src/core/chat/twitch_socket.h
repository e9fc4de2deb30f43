#pragma once

#include <QSslConfiguration>
#include <QString>
#include <QUrl>
#include <functional>
#include <memory>
#include <optional>

namespace groovra {

// One opening of the chat socket. Its callbacks run on the main thread; once closed it
// calls nothing more.
class TwitchSocket {
public:
    virtual ~TwitchSocket() = default;
    // Closes with the given WebSocket close code (the account uses 1001, going away).
    virtual void close(int code) = 0;

    // A frame arrived: its text, or none for a binary frame.
    std::function<void(const std::optional<QString>& text)> onFrame;
    // The socket failed, closed or could not connect.
    std::function<void()> onLost;
};

// Opens a socket to an address; none when the address is not one to open.
using TwitchSocketFactory =
    std::function<std::unique_ptr<TwitchSocket>(const QUrl& address, const QSslConfiguration& tls)>;

// Whether the chat socket may go to this address: wss anywhere, ws only to a loopback host.
bool twitchSocketAddressAllowed(const QUrl& address);

// The program's factory: a QWebSocket per opening.
TwitchSocketFactory qtTwitchSockets();

}  // namespace groovra
