#pragma once

#include <QLocalServer>
#include <QLockFile>
#include <QObject>
#include <QString>
#include <memory>

namespace groovra {

// One running program per support folder: a lock file there, and a local socket, open to
// this user only, named from the folder. A second launch asks the first to "reopen".
class SingleInstance : public QObject {
    Q_OBJECT

public:
    explicit SingleInstance(const QString& supportDir, QObject* parent = nullptr);
    ~SingleInstance() override;

    // True when this process is the one; it then listens for "reopen".
    bool claim();
    // The lock alone, for a run that serves no reopen; true when taken.
    bool claimLock();
    // From a second process: asks the running one to come forward; false when it did not
    // answer within `timeoutMs`.
    bool sendReopen(int timeoutMs = 2000) const;
    // The socket's name for a support folder.
    static QString serverName(const QString& supportDir);

Q_SIGNALS:
    void reopen();

private:
    void accept();
    QString supportDir;
    std::unique_ptr<QLockFile> lock;
    QLocalServer server;
};

}  // namespace groovra
