/*
 * Opens a path, keeps the descriptor only if it leads to a regular file, and reads it whole. A
 * failed open still returns an object, without a descriptor but with the reason, so callers test
 * it before use. The object owns its descriptor until it is moved from, released or destroyed.
 */
#include "support/regular_file.h"

#include "support/text.h"

#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>
#include <utility>

namespace groovra {

RegularFile RegularFile::open(const QString& path, Links links, int flags) {
    RegularFile file;
    int how = O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY | flags;
    if (links == Links::refuse) how |= O_NOFOLLOW;
    int fd;
    do {
        fd = ::open(QFile::encodeName(path).constData(), how);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        // errno is saved at once, because later calls may overwrite it.
        const int error = errno;
        file.missing_ = error == ENOENT;
        // ELOOP can also come from a loop of links when links are followed, so it counts as a
        // refusal only under Links::refuse.
        file.refused_ = links == Links::refuse && error == ELOOP;
        file.error_ = file.refused_ ? QStringLiteral("a symbolic link") : text::systemError(error);
        return file;
    }
    // The type is checked on the open descriptor, not on the path, so it describes the very file
    // that will be read.
    if (::fstat(fd, &file.info_) != 0) {
        file.error_ = text::systemError(errno);
        ::close(fd);
        return file;
    }
    if (!S_ISREG(file.info_.st_mode)) {
        file.refused_ = true;
        file.error_ = S_ISDIR(file.info_.st_mode) ? QStringLiteral("a folder") : QStringLiteral("not a regular file");
        ::close(fd);
        return file;
    }
    // A regular file is read as any other: blocking reads.
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    file.fd_ = fd;
    return file;
}

RegularFile::RegularFile(RegularFile&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)),
      info_(other.info_),
      missing_(other.missing_),
      refused_(other.refused_),
      error_(std::move(other.error_)) {}

RegularFile& RegularFile::operator=(RegularFile&& other) noexcept {
    // Without this test a self-move would close the descriptor and then keep its number.
    if (this != &other) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = std::exchange(other.fd_, -1);
        info_ = other.info_;
        missing_ = other.missing_;
        refused_ = other.refused_;
        error_ = std::move(other.error_);
    }
    return *this;
}

RegularFile::~RegularFile() {
    if (fd_ >= 0) ::close(fd_);
}

int RegularFile::release() { return std::exchange(fd_, -1); }

std::optional<QByteArray> RegularFile::readAll(qint64 maxBytes) {
    // After a failed open, error_ still holds the reason given there.
    if (fd_ < 0) return std::nullopt;
    if (maxBytes >= 0 && info_.st_size > maxBytes) {
        error_ = QStringLiteral("larger than %1 bytes").arg(maxBytes);
        return std::nullopt;
    }
    QByteArray bytes;
    char buffer[65536];
    off_t at = 0;
    for (;;) {
        // Reading at an explicit offset starts at byte 0 wherever the descriptor stands, and a
        // repeated call reads the whole file again.
        const ssize_t n = ::pread(fd_, buffer, sizeof buffer, at);
        if (n < 0) {
            if (errno == EINTR) continue;
            error_ = text::systemError(errno);
            return std::nullopt;
        }
        if (n == 0) break;
        at += n;
        // The file may grow while it is read.
        if (maxBytes >= 0 && at > maxBytes) {
            error_ = QStringLiteral("larger than %1 bytes").arg(maxBytes);
            return std::nullopt;
        }
        bytes.append(buffer, qsizetype(n));
    }
    return bytes;
}

std::optional<QByteArray> readRegularFile(const QString& path, qint64 maxBytes, QString* error, Links links) {
    RegularFile file = RegularFile::open(path, links);
    std::optional<QByteArray> bytes = file.readAll(maxBytes);
    // readAll() also returns nothing when the open failed, so this one check covers both steps.
    if (!bytes && error) *error = file.missing() ? QString() : file.error();
    return bytes;
}

}  // namespace groovra
