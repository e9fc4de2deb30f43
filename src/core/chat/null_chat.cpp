/*
 * Answers for chat accounts that can't connect: the coroutines finish at once with false and send
 * nothing, and state() carries just the status text, so its other fields keep their defaults.
 */
#include "chat/null_chat.h"

namespace groovra {

QCoro::Task<bool> NullTwitchChat::send(QString) { co_return false; }
QCoro::Task<bool> NullTwitchChat::setTitle(QString) { co_return false; }
ChatAccountState NullTwitchChat::state() const {
    ChatAccountState s;
    s.status = statusText();
    return s;
}

QCoro::Task<bool> NullKickChat::send(QString) { co_return false; }
QCoro::Task<bool> NullKickChat::setTitle(QString) { co_return false; }
ChatAccountState NullKickChat::state() const {
    ChatAccountState s;
    s.status = statusText();
    return s;
}
QCoro::Task<bool> NullKickChat::finish(QString, QString, QString) { co_return false; }

}  // namespace groovra
