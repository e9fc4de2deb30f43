#pragma once

#include <QByteArray>
#include <QString>
#include <QUuid>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

namespace groovra {

// One upgraded connection, as the server's owner sees it. The object may outlive its
// connection; sending then does nothing.
class WSClient {
public:
    using TextHook = std::function<void(const QString&)>;

    // Made by the server: `sink` hands a finished frame to the server's thread.
    WSClient(QString role, std::function<void(QByteArray)> sink);
    WSClient(const WSClient&) = delete;
    WSClient& operator=(const WSClient&) = delete;

    const QUuid id;
    const QString role;

    // Sends one text frame, if the connection is still open. Any thread.
    void send(const QString& text) const;
    bool isOpen() const { return open.load(std::memory_order_acquire); }

    // Text the client sends is handed to this hook on the main thread; without a hook it is
    // dropped unread.
    void setOnText(TextHook hook);
    TextHook onText() const;
    bool hasOnText() const { return textHooked.load(std::memory_order_acquire); }

    // Called by the server when the connection is gone.
    void markClosed() { open.store(false, std::memory_order_release); }

private:
    std::function<void(QByteArray)> sink;
    std::atomic<bool> open{true};
    std::atomic<bool> textHooked{false};
    mutable std::mutex hookLock;
    TextHook textHook;
};

}  // namespace groovra
