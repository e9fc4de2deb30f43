/*
 * Shows how a detached coroutine waits, survives the loss of its owner and reports an exception.
 * The manual scheduler releases the pause only when a test advances it. The network reply needs
 * the real event loop to turn.
 */
#include "support/async.h"
#include "support/error.h"
#include "support/scheduler.h"
#include "test_support.h"

#include <QCoroNetworkReply>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <gtest/gtest.h>

using namespace groovra;

namespace {
// The house style of an asynchronous operation: co_await, then check that the owner still
// exists before touching it.
struct Owner : QObject {
    QString result;
    int step = 0;
};

QCoro::Task<> fetchAfterPause(QPointer<Owner> owner, Scheduler& scheduler, QNetworkAccessManager& nam, QUrl url) {
    co_await scheduler.sleep(2.0);
    if (!owner) co_return;
    owner->step = 1;
    QNetworkReply* reply = nam.get(QNetworkRequest(url));
    co_await reply;
    // The reply is released before the owner check, so it isn't leaked when the owner is gone. It
    // can still be read below, as deletion waits for the event loop.
    reply->deleteLater();
    if (!owner) co_return;
    owner->result = QString::fromUtf8(reply->readAll());
    owner->step = 2;
}

QCoro::Task<> failing() {
    throw Error("That went wrong.");
    // Never reached, but it makes this a coroutine, so the exception lands in the task and not at
    // the call.
    co_return;
}
}  // namespace

TEST(Async, TaskWaitsOnSchedulerTimerThenOnLoopbackRequest) {
    QTcpServer server;
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost, 0));
    QObject::connect(&server, &QTcpServer::newConnection, [&] {
        QTcpSocket* s = server.nextPendingConnection();
        QObject::connect(s, &QTcpSocket::readyRead, s, [s] {
            s->readAll();
            s->write("HTTP/1.1 200 OK\r\nContent-Length: 5\r\nConnection: close\r\n\r\nhello");
            s->disconnectFromHost();
        });
    });

    ManualScheduler scheduler;
    QNetworkAccessManager nam;
    Owner owner;
    detached(fetchAfterPause(&owner, scheduler, nam, QUrl(QStringLiteral("http://127.0.0.1:%1/").arg(server.serverPort()))));
    EXPECT_EQ(owner.step, 0);
    scheduler.advance(1.9);
    EXPECT_EQ(owner.step, 0);
    // 1.9 + 0.2 passes the 2.0 s pause.
    scheduler.advance(0.2);
    EXPECT_EQ(owner.step, 1);
    EXPECT_TRUE(test::runUntil([&] { return owner.step == 2; }));
    EXPECT_EQ(owner.result, "hello");
}

TEST(Async, OwnerGoneBeforeResumeIsNotTouched) {
    ManualScheduler scheduler;
    QNetworkAccessManager nam;
    auto* owner = new Owner;
    detached(fetchAfterPause(owner, scheduler, nam, QUrl("http://127.0.0.1:9/")));
    // Deleted during the pause, so the request is never sent.
    delete owner;
    scheduler.advance(3);  // resumes, sees the owner gone, ends
    SUCCEED();
}

TEST(Async, DetachedTaskReportsWhatItThrows) {
    QString error;
    detached(failing(), [&](const QString& e) { error = e; }, QStringLiteral("Saving the set"));
    EXPECT_EQ(error, "Saving the set failed: That went wrong.");
}
