/*
 * Decides which addresses the chat socket may use and wraps a QWebSocket behind the two callbacks
 * of TwitchSocket. The factory checks the address and opens the socket, after which Qt signals
 * become onFrame and onLost. close() cuts those signals before anything else can arrive, which
 * lets an owner drop the object from inside one of its callbacks.
 */
#include "chat/twitch_socket.h"

#include <QHostAddress>
#include <QNetworkRequest>
#include <QPointer>
#include <QWebSocket>

namespace groovra {

bool twitchSocketAddressAllowed(const QUrl& address) {
    if (!address.isValid() || address.host().isEmpty()) return false;
    if (address.scheme() == u"wss") return true;
    if (address.scheme() != u"ws") return false;
    const QString host = address.host();
    return host == u"localhost" || QHostAddress(host).isLoopback();
}

namespace {

class QtTwitchSocket final : public TwitchSocket {
public:
    QtTwitchSocket(const QUrl& address, const QSslConfiguration& tls) : socket(new QWebSocket) {
        socket->setSslConfiguration(tls);
        QObject::connect(socket, &QWebSocket::textMessageReceived, socket, [this](const QString& text) {
            const auto handle = onFrame;  // the handler may close and drop this socket
            if (handle) handle(text);
        });
        // Binary content isn't passed on, but the empty value still tells the account that the
        // connection is alive.
        QObject::connect(socket, &QWebSocket::binaryMessageReceived, socket, [this](const QByteArray&) {
            const auto handle = onFrame;
            if (handle) handle(std::nullopt);
        });
        // An error is usually followed by disconnected; the account's generation check
        // turns the pair into one loss.
        QObject::connect(socket, QOverload<QAbstractSocket::SocketError>::of(&QWebSocket::error), socket,
                         [this](QAbstractSocket::SocketError) { lose(); });
        QObject::connect(socket, &QWebSocket::disconnected, socket, [this] { lose(); });
        socket->open(QNetworkRequest(address));
    }

    ~QtTwitchSocket() override { close(1001); }

    void close(int code) override {
        // Makes a second close harmless, such as the destructor's after an explicit one.
        if (!socket) return;
        QWebSocket* s = socket;
        socket = nullptr;
        // Cut before closing, so the disconnected signal caused by close() doesn't come back as a
        // loss.
        QObject::disconnect(s, nullptr, s, nullptr);
        s->close(QWebSocketProtocol::CloseCode(code));
        // Deleted later because this may be running inside a signal of the same QWebSocket.
        s->deleteLater();
    }

private:
    void lose() {
        const auto handle = onLost;
        if (handle) handle();
    }

    QWebSocket* socket;
};

}  // namespace

TwitchSocketFactory qtTwitchSockets() {
    return [](const QUrl& address, const QSslConfiguration& tls) -> std::unique_ptr<TwitchSocket> {
        if (!twitchSocketAddressAllowed(address)) return nullptr;
        return std::make_unique<QtTwitchSocket>(address, tls);
    };
}

}  // namespace groovra
