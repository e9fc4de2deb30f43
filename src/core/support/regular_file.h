#pragma once

#include <QByteArray>
#include <QString>

#include <optional>
#include <sys/stat.h>

namespace groovra {

// Opening a file the program reads from its own folders (or a test seam names) without being
// held up by what stands in its place: the open never blocks (a FIFO or a device would wait for
// a writer or for ever), and only a regular file is kept.
enum class Links { follow, refuse };

class RegularFile {
public:
    // Opens `path` for reading (`flags` adds to O_RDONLY). With Links::refuse a symlink in the
    // last place of the path is refused, its target never opened.
    static RegularFile open(const QString& path, Links links = Links::follow, int flags = 0);

    RegularFile(RegularFile&& other) noexcept;
    RegularFile& operator=(RegularFile&& other) noexcept;
    RegularFile(const RegularFile&) = delete;
    RegularFile& operator=(const RegularFile&) = delete;
    ~RegularFile();

    explicit operator bool() const { return fd_ >= 0; }
    int fd() const { return fd_; }
    const struct stat& info() const { return info_; }
    // Nothing was at the path.
    bool missing() const { return missing_; }
    // Something other than a regular file is there: error() says what ("a symbolic link",
    // "a folder", "not a regular file"); otherwise error() is the system's reason.
    bool refused() const { return refused_; }
    const QString& error() const { return error_; }

    // The whole file from its start, when it is at most `maxBytes` long (-1: any length).
    std::optional<QByteArray> readAll(qint64 maxBytes = -1);

    // Gives up the descriptor to the caller.
    int release();

private:
    RegularFile() = default;
    int fd_ = -1;
    struct stat info_ {};
    bool missing_ = false;
    bool refused_ = false;
    QString error_;
};

// The bytes of a regular file of at most `maxBytes` (-1: any length); nothing, with the reason
// in `error` (empty when there was no file at all), otherwise.
std::optional<QByteArray> readRegularFile(const QString& path, qint64 maxBytes = -1, QString* error = nullptr,
                                          Links links = Links::follow);

}  // namespace groovra
