#pragma once

#include <QCoroTask>
#include <QString>
#include <exception>
#include <functional>

namespace groovra {

// Where services send their log lines; the Station writes them to app.log.
using LogFn = std::function<void(const QString&)>;

// Starts a task nobody awaits. Whatever it throws is caught here and handed to onError
// (if given), so nothing escapes into the event loop.
void detached(QCoro::Task<> task, std::function<void(const QString&)> onError = {});

}  // namespace groovra
