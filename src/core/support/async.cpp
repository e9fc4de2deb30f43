#include "support/async.h"

#include "support/error.h"

namespace groovra {

namespace {
QCoro::Task<> guard(QCoro::Task<> task, std::function<void(const QString&)> onError) {
    QString what;
    try {
        co_await std::move(task);
        co_return;
    } catch (const Error& e) {
        what = e.message();
    } catch (const std::exception& e) {
        what = QString::fromUtf8(e.what());
    } catch (...) {
        what = QStringLiteral("unknown error");
    }
    if (onError) onError(what);
}
}  // namespace

void detached(QCoro::Task<> task, std::function<void(const QString&)> onError) {
    guard(std::move(task), std::move(onError));
}

}  // namespace groovra
