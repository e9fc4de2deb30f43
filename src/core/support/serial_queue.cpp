/*
 * Runs tasks on a worker thread by queueing them to an object that lives there, so that thread's
 * event loop takes them in posting order.
 */
#include "support/serial_queue.h"

#include <QSemaphore>

namespace groovra {

SerialQueue::SerialQueue(const QString& label) : label_(label), thread_(new QThread), ctx(new QObject) {
    thread_->setObjectName(label);
    ctx->moveToThread(thread_);
    thread_->start();
}

SerialQueue::~SerialQueue() {
    thread_->quit();
    thread_->wait();
    // The thread has ended, so its objects can be destroyed from here.
    delete ctx;
    delete thread_;
}

void SerialQueue::post(std::function<void()> task) {
    QMetaObject::invokeMethod(ctx, std::move(task), Qt::QueuedConnection);
}

void SerialQueue::sync(const std::function<void()>& task) {
    // Waiting here on the queue's own thread would block the very loop that has to run the task.
    if (isCurrent()) {
        task();
        return;
    }
    QSemaphore done;
    QMetaObject::invokeMethod(ctx, [&] {
        task();
        done.release();
    }, Qt::QueuedConnection);
    done.acquire();
}

}  // namespace groovra
