#pragma once

#include "net/net.h"

#include <QSslConfiguration>
#include <QStringList>
#include <QUrl>

// The two ways a request goes out share these rules; callers use Net::send.
namespace groovra::Net::detail {

// Whether a redirect from `from` to `to` (resolved against `from`) may be followed: only to
// http(s), never from https to http, to another origin only without credentials, and when
// `hosts` is not empty only to one of them.
bool redirectAllowed(const QUrl& from, const QUrl& to, bool credentials, const QStringList& hosts);

// The first value of the header `name` (any case of it).
std::optional<QString> headerIn(const Headers& headers, const QString& name);

// Milliseconds for a timer of `seconds` (at least 1, at most INT_MAX).
int toMs(double seconds);

// Whether the method may go out again when a connection drops before the answer (Qt's
// HTTP layer resends those on its own).
bool idempotent(const QString& method);

// Sends the request over a connection of its own and never sends it again: a connection
// that closes before the whole answer is no answer. The request is already checked (address,
// method, headers); main thread only.
QCoro::Task<Response> sendOnce(Request request, QSslConfiguration tls);

}  // namespace groovra::Net::detail
