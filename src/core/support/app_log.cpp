#include "support/app_log.h"

#include "support/text.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace groovra {

void AppLog::write(const QString& message) const {
    const QString stamp = clock.now().localText(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    const QByteArray line =
        (stamp + QStringLiteral("  ") + text::stripControls(message, text::Bidi::drop) + u'\n').toUtf8();
    QFile file(path_);
    // Append only: a line that cannot be written is lost, the file never is.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append)) {
        QDir().mkpath(QFileInfo(path_).path());
        if (!file.open(QIODevice::WriteOnly | QIODevice::Append)) return;
    }
    file.write(line);
}

}  // namespace groovra
