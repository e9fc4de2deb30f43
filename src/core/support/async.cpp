/*
 * Runs tasks nobody awaits inside a wrapper coroutine that catches what they throw and logs the
 * reason as text.
 */
#include "support/async.h"

#include "support/error.h"

namespace groovra {

QString failureText(std::exception_ptr failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const Error& e) {
        return e.message();
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
    }
    return QStringLiteral("unknown error");
}

namespace {
// Takes everything by value: detached() returns while the task may still be waiting, so the
// coroutine's frame must own it all.
QCoro::Task<> guard(QCoro::Task<> task, LogFn log, QString what) {
    std::exception_ptr failure;
    try {
        co_await std::move(task);
        co_return;
    } catch (...) {
        failure = std::current_exception();
    }
    if (log) log(what + QStringLiteral(" failed: ") + failureText(failure));
}
}  // namespace

void detached(QCoro::Task<> task, LogFn log, QString what) { guard(std::move(task), std::move(log), std::move(what)); }

}  // namespace groovra
