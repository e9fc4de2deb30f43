#include "support/app_log.h"

#include "support/atomic_file.h"
#include "support/text.h"

#include <QDir>
#include <QFileInfo>

#include <unistd.h>

namespace groovra {

void AppLog::write(const QString& message) const {
    const QString stamp = clock.now().localText(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    const auto line = [&](const QString& text) {
        return (stamp + QStringLiteral("  ") + text::stripControls(text, text::Bidi::drop) + u'\n').toUtf8();
    };
    QByteArray lines = line(message);
    // Append only: a line that cannot be written is lost, the file never is. Nor is another
    // file that a link or a second name in the log's place leads to.
    QString replaced;
    int fd = openForAppend(path_, 0644, nullptr, &replaced);
    if (fd < 0) {
        QDir().mkpath(QFileInfo(path_).path());
        fd = openForAppend(path_, 0644, nullptr, &replaced);
        if (fd < 0) return;
    }
    if (!replaced.isEmpty())
        lines.prepend(line(QFileInfo(path_).fileName() + QStringLiteral(" was ") + replaced +
                           QStringLiteral(", not a file of its own: the log goes on in a new file and the other "
                                          "is left as it is")));
    writeAll(fd, lines.constData(), lines.size());
    ::close(fd);
}

}  // namespace groovra
