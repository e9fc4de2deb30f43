/*
 * Settles by a lock file which process serves a support folder, and carries a one-line request
 * from a later process to that one. claim takes the lock before it touches the socket; a process
 * that fails to get it can call sendReopen, whose line accept reads and turns into the reopen
 * signal. Both sides find the same socket because its name is computed from the user id and the
 * absolute folder path.
 */
#include "shell/single_instance.h"

#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QLocalSocket>
#include <QPointer>
#include <QThread>
#include <unistd.h>

namespace groovra {

namespace {
const QByteArray kWord = "reopen";
constexpr qint64 kMaxMessage = 64;
}  // namespace

SingleInstance::SingleInstance(const QString& supportDir, QObject* parent)
    : QObject(parent), supportDir(QDir(supportDir).absolutePath()) {
    server.setSocketOptions(QLocalServer::UserAccessOption);
    connect(&server, &QLocalServer::newConnection, this, &SingleInstance::accept);
}

SingleInstance::~SingleInstance() { server.close(); }

QString SingleInstance::serverName(const QString& supportDir) {
    const QByteArray hash =
        QCryptographicHash::hash(QDir(supportDir).absolutePath().toUtf8(), QCryptographicHash::Sha256).toHex();
    // 24 hex digits of the hash keep the name short however long the folder path is, since socket
    // paths have a tight length limit.
    return QStringLiteral("groovra-%1-%2").arg(QString::number(::getuid()), QString::fromLatin1(hash.left(24)));
}

bool SingleInstance::claimLock() {
    QDir().mkpath(supportDir);
    lock = std::make_unique<QLockFile>(QDir(supportDir).filePath(QStringLiteral("groovra.lock")));
    // A lock left by a process that died is taken over (the lock file checks its owner).
    if (!lock->tryLock(100)) {
        // A non-null lock therefore means that this process holds it.
        lock.reset();
        return false;
    }
    return true;
}

bool SingleInstance::claim() {
    if (!claimLock()) return false;
    const QString name = serverName(supportDir);
    // This must follow the lock: without it, the call could remove the socket of a running
    // process.
    QLocalServer::removeServer(name);  // a socket left by a process that died
    server.listen(name);
    return true;
}

bool SingleInstance::sendReopen(int timeoutMs) const {
    QElapsedTimer clock;
    clock.start();
    // The first one may still be starting: try again until it listens.
    while (clock.elapsed() < timeoutMs) {
        QLocalSocket socket;
        socket.connectToServer(serverName(supportDir));
        if (socket.waitForConnected(250)) {
            // The newline marks the end of the message; the reader waits for it.
            socket.write(kWord + '\n');
            const bool sent = socket.waitForBytesWritten(500);
            socket.disconnectFromServer();
            if (socket.state() != QLocalSocket::UnconnectedState) socket.waitForDisconnected(250);
            return sent;
        }
        QThread::msleep(50);
    }
    return false;
}

void SingleInstance::accept() {
    // One signal may stand for several waiting connections, so the queue is emptied.
    while (QLocalSocket* socket = server.nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
            // The line may arrive in pieces: up to 64 bytes without a newline are left for the
            // next readyRead, more ends the connection.
            if (!socket->canReadLine()) {
                if (socket->bytesAvailable() > kMaxMessage) socket->abort();
                return;
            }
            const QByteArray line = socket->readLine(kMaxMessage).trimmed();
            socket->disconnectFromServer();
            // The one word there is; anything else is dropped.
            if (line == kWord) Q_EMIT reopen();
        });
    }
}

}  // namespace groovra
