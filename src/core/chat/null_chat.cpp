#include "chat/null_chat.h"

namespace groovra {

QCoro::Task<bool> NullTwitchChat::send(QString) { co_return false; }
QCoro::Task<bool> NullTwitchChat::setTitle(QString) { co_return false; }
json::Json NullTwitchChat::stateJSON() const {
    return {{"connected", false}, {"signed_in", false}, {"status", json::utf8(statusText())},
            {"login", ""},        {"code", ""},         {"url", ""}};
}

QCoro::Task<bool> NullKickChat::send(QString) { co_return false; }
QCoro::Task<bool> NullKickChat::setTitle(QString) { co_return false; }
json::Json NullKickChat::stateJSON() const {
    return {{"connected", false}, {"signed_in", false}, {"status", json::utf8(statusText())},
            {"login", ""},        {"commands", false}};
}
QCoro::Task<bool> NullKickChat::finish(QString, QString, QString) { co_return false; }

}  // namespace groovra
