#pragma once

#include <QCoroTask>
#include <QString>
#include <exception>
#include <functional>

namespace groovra {

// Where services send their log lines; the Station writes them to app.log.
using LogFn = std::function<void(const QString&)>;

// Starts a task nobody awaits. Whatever it throws is caught here and logged as
// "<what> failed: <reason>", so no failure vanishes and nothing escapes into the event loop.
void detached(QCoro::Task<> task, LogFn log, QString what);

// The reason an exception gives, for a log line.
QString failureText(std::exception_ptr failure);

}  // namespace groovra
