#include "support/atomic_file.h"

#include "support/text.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <algorithm>
#include <vector>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace groovra {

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

bool writeFileAtomic(const QString& path, const QByteArray& data, int mode, QString* error) {
    const QFileInfo info(path);
    // The folder may be reached through a link (a home on another disk); the file in it never is.
    const int folder = ::open(QFile::encodeName(info.absolutePath()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0) {
        if (error) *error = text::systemError(errno);
        return false;
    }
    const bool written = writeFileAtomicAt(folder, info.fileName(), data, mode, error);
    ::close(folder);
    return written;
}

int openFolder(const QString& path) {
    return ::open(QFile::encodeName(path).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

bool writeFileAtomicAt(int folder, const QString& name, const QByteArray& data, int mode, QString* error) {
    auto fail = [&](const QString& why) {
        if (error) *error = why;
        return false;
    };
    const QByteArray target = QFile::encodeName(name);
    QByteArray tmp;
    int fd = -1;
    for (int attempt = 0; attempt < 16 && fd < 0; ++attempt) {
        tmp = "." + target + ".tmp-" + QByteArray::number(QRandomGenerator::global()->generate(), 16);
        fd = ::openat(folder, tmp.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                      static_cast<mode_t>(mode));
        if (fd < 0 && errno != EEXIST) return fail(text::systemError(errno));
    }
    if (fd < 0) return fail(QStringLiteral("no temporary file"));
    // The umask may have narrowed the mode; the file gets exactly `mode` before it is visible.
    if (::fchmod(fd, static_cast<mode_t>(mode)) != 0 || !writeAll(fd, data.constData(), data.size()) ||
        ::fsync(fd) != 0) {
        QString why = text::systemError(errno);
        ::close(fd);
        ::unlinkat(folder, tmp.constData(), 0);
        return fail(why);
    }
    // The rename replaces whatever has the name, a link included, never what a link leads to.
    if (::close(fd) != 0 || ::renameat(folder, tmp.constData(), folder, target.constData()) != 0) {
        QString why = text::systemError(errno);
        ::unlinkat(folder, tmp.constData(), 0);
        return fail(why);
    }
    ::fsync(folder);
    return true;
}

namespace {
QString kindOf(const struct stat& st) {
    if (S_ISLNK(st.st_mode)) return QStringLiteral("a symbolic link");
    if (S_ISDIR(st.st_mode)) return QStringLiteral("a folder");
    if (!S_ISREG(st.st_mode)) return QStringLiteral("not a regular file");
    // Writing to it would change the file of the other name as well.
    if (st.st_nlink > 1) return QStringLiteral("a file with another name");
    return {};
}

// Takes away what stands at `path` so that a file of our own can be made there.
bool clearName(const QString& path, const QByteArray& name, QString* error, QString* replaced) {
    struct stat st {};
    if (::lstat(name.constData(), &st) != 0) return true;  // gone meanwhile
    if (replaced && replaced->isEmpty()) *replaced = kindOf(st);
    if (S_ISDIR(st.st_mode)) {
        if (!moveAside(path).isEmpty()) return true;
    } else if (::unlink(name.constData()) == 0 || errno == ENOENT) {
        return true;
    }
    if (error) *error = text::systemError(errno);
    return false;
}
}  // namespace

QString strangeFileKind(const QString& path) {
    struct stat st {};
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0) return {};
    return kindOf(st);
}

int createExclusive(const QString& path, int mode, QString* error, QString* replaced) {
    if (replaced) replaced->clear();
    const QByteArray name = QFile::encodeName(path);
    for (int attempt = 0; attempt < 8; ++attempt) {
        const int fd = ::open(name.constData(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC,
                              static_cast<mode_t>(mode));
        if (fd >= 0) {
            if (::fchmod(fd, static_cast<mode_t>(mode)) == 0) return fd;
            if (error) *error = text::systemError(errno);
            ::close(fd);
            ::unlink(name.constData());
            return -1;
        }
        if (errno == EINTR) continue;
        if (errno != EEXIST) {
            if (error) *error = text::systemError(errno);
            return -1;
        }
        if (!clearName(path, name, error, replaced)) return -1;
    }
    if (error) *error = QStringLiteral("something else keeps taking its place");
    return -1;
}

int openForAppend(const QString& path, int mode, QString* error, QString* replaced) {
    if (replaced) replaced->clear();
    const QByteArray name = QFile::encodeName(path);
    // Never waits on a FIFO; a link in the name's place fails with ELOOP.
    int fd;
    do {
        fd = ::open(name.constData(), O_WRONLY | O_APPEND | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd >= 0) {
        struct stat st {};
        if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_nlink == 1) {
            ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
            return fd;
        }
        ::close(fd);
    } else if (errno != ENOENT && errno != ELOOP && errno != ENXIO) {
        // A folder in the way is left alone: the log is not worth moving one aside.
        if (error) *error = text::systemError(errno);
        return -1;
    }
    fd = createExclusive(path, mode, error, replaced);
    if (fd >= 0) ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_APPEND);
    return fd;
}

namespace {
// Whatever is at the path, a link that leads nowhere included.
bool present(const QString& path) {
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0;
}
}  // namespace

QString moveAside(const QString& path) {
    if (!present(path)) return QString();
    const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    QString dest = path + QStringLiteral(".bad-") + stamp;
    for (int n = 2; present(dest); ++n) dest = path + QStringLiteral(".bad-") + stamp + QStringLiteral("-%1").arg(n);
    // A plain rename in the same folder: never a copy, which would read a FIFO or a device.
    return ::rename(QFile::encodeName(path).constData(), QFile::encodeName(dest).constData()) == 0 ? dest : QString();
}

int pruneAside(const QString& path, int keep) {
    const QFileInfo info(path);
    const QString prefix = info.fileName() + QStringLiteral(".bad-");
    static const QRegularExpression form(QStringLiteral("^([0-9]{8}-[0-9]{6})(?:-([0-9]{1,9}))?$"));
    struct Copy {
        QString name;
        QString stamp;
        int n;
    };
    std::vector<Copy> copies;
    for (const QString& name : QDir(info.absolutePath()).entryList(QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot)) {
        if (!name.startsWith(prefix)) continue;
        const auto m = form.match(QStringView(name).mid(prefix.size()));
        if (m.hasMatch()) copies.push_back({name, m.captured(1), m.captured(2).isEmpty() ? 1 : m.captured(2).toInt()});
    }
    std::sort(copies.begin(), copies.end(), [](const Copy& a, const Copy& b) {
        return a.stamp != b.stamp ? a.stamp > b.stamp : a.n > b.n;
    });
    int removed = 0;
    for (size_t i = size_t(std::max(keep, 0)); i < copies.size(); ++i) {
        const QByteArray file = QFile::encodeName(QDir(info.absolutePath()).filePath(copies[i].name));
        struct stat st {};
        // A folder moved aside is left to the user.
        if (::lstat(file.constData(), &st) == 0 && !S_ISDIR(st.st_mode) && ::unlink(file.constData()) == 0) ++removed;
    }
    return removed;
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
