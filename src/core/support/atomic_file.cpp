#include "support/atomic_file.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace groovra {

namespace {
bool writeAll(int fd, const char* p, qsizetype n) {
    while (n > 0) {
        ssize_t w = ::write(fd, p, static_cast<size_t>(n));
        if (w < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        p += w;
        n -= w;
    }
    return true;
}

QString errnoText() { return QString::fromLocal8Bit(std::strerror(errno)); }
}  // namespace

bool writeFileAtomic(const QString& path, const QByteArray& data, int mode, QString* error) {
    auto fail = [&](const QString& why) {
        if (error) *error = why;
        return false;
    };
    const QFileInfo info(path);
    const QByteArray dir = QFile::encodeName(info.absolutePath());
    const QByteArray target = QFile::encodeName(info.absoluteFilePath());
    QByteArray tmp;
    int fd = -1;
    for (int attempt = 0; attempt < 16 && fd < 0; ++attempt) {
        tmp = dir + "/." + QFile::encodeName(info.fileName()) + ".tmp-" +
              QByteArray::number(QRandomGenerator::global()->generate(), 16);
        fd = ::open(tmp.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, static_cast<mode_t>(mode));
        if (fd < 0 && errno != EEXIST) return fail(errnoText());
    }
    if (fd < 0) return fail(QStringLiteral("no temporary file"));
    // The umask may have narrowed the mode; the file gets exactly `mode` before it is visible.
    if (::fchmod(fd, static_cast<mode_t>(mode)) != 0 || !writeAll(fd, data.constData(), data.size()) ||
        ::fsync(fd) != 0) {
        QString why = errnoText();
        ::close(fd);
        ::unlink(tmp.constData());
        return fail(why);
    }
    if (::close(fd) != 0 || ::rename(tmp.constData(), target.constData()) != 0) {
        QString why = errnoText();
        ::unlink(tmp.constData());
        return fail(why);
    }
    int dfd = ::open(dir.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd >= 0) {
        ::fsync(dfd);
        ::close(dfd);
    }
    return true;
}

QString moveAside(const QString& path) {
    if (!QFileInfo::exists(path)) return QString();
    const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    QString dest = path + QStringLiteral(".bad-") + stamp;
    for (int n = 2; QFileInfo::exists(dest); ++n) dest = path + QStringLiteral(".bad-") + stamp + QStringLiteral("-%1").arg(n);
    return QFile::rename(path, dest) ? dest : QString();
}

bool moveAsideBeforeSave(const QString& path, std::optional<QString>& unreadable, const QString& what,
                         const std::function<void(const QString&)>& log) {
    if (!unreadable) return true;
    const QString name = QFileInfo(path).fileName();
    const QString moved = moveAside(path);
    if (!moved.isEmpty()) {
        if (log)
            log(name + QStringLiteral(" could not be read (") + *unreadable + QStringLiteral("); moved it aside as ") +
                QFileInfo(moved).fileName());
    } else if (QFileInfo::exists(path)) {
        // Never replace a file that could not be read without keeping it.
        if (log) log(what + QStringLiteral(" not saved: ") + name + QStringLiteral(" could not be read or moved aside"));
        return false;
    }
    unreadable.reset();
    return true;
}

}  // namespace groovra
