/*
 * Sends text as finished frames through the sink and keeps the text hook under a mutex, with an
 * atomic flag beside it that tells without locking whether a hook is set.
 */
#include "server/ws_client.h"

#include "server/ws_framing.h"

namespace groovra {

WSClient::WSClient(QString role, std::function<void(QByteArray)> sink)
    : id(QUuid::createUuid()), role(std::move(role)), sink(std::move(sink)) {}

void WSClient::send(const QString& text) const {
    if (isOpen() && sink) sink(ws::frame(ws::text, text.toUtf8()));
}

void WSClient::setOnText(TextHook hook) {
    std::lock_guard lock(hookLock);
    textHooked.store(bool(hook), std::memory_order_release);
    textHook = std::move(hook);
}

WSClient::TextHook WSClient::onText() const {
    std::lock_guard lock(hookLock);
    return textHook;
}

}  // namespace groovra
