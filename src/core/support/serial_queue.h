#pragma once

#include <QCoreApplication>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QThread>
#include <functional>
#include <memory>

namespace groovra {

// A named thread with its own event loop; tasks posted to it run one at a time, in order.
// Objects that must live on the queue (sockets, listeners) can be moved to context().
class SerialQueue {
public:
    explicit SerialQueue(const QString& label);
    ~SerialQueue();  // finishes the task that is running, drops the rest, joins the thread
    SerialQueue(const SerialQueue&) = delete;
    SerialQueue& operator=(const SerialQueue&) = delete;

    const QString& label() const { return label_; }
    void post(std::function<void()> task);
    // Runs task on the queue and waits for it (never call from the queue itself).
    void sync(const std::function<void()>& task);
    // An object living on the queue's thread, for connections and as a parent.
    QObject* context() const { return ctx; }
    QThread* thread() const { return thread_; }
    bool isCurrent() const { return QThread::currentThread() == thread_; }

private:
    QString label_;
    QThread* thread_;
    QObject* ctx;
};

// Runs fn on the thread of `context` at its next turn of the event loop. When the context
// is destroyed first, fn is dropped: the context is the weak capture.
template <class F>
void postTo(QObject* context, F&& fn) {
    if (!context) return;
    QMetaObject::invokeMethod(context, std::forward<F>(fn), Qt::QueuedConnection);
}

// Hands a result back to the main thread; `context` must live there.
template <class F>
void postToMain(QObject* context, F&& fn) {
    postTo(context, std::forward<F>(fn));
}

}  // namespace groovra
