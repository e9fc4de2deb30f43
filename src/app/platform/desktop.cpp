#include "platform/desktop.h"

#include "model/file_locations.h"
#include "support/atomic_file.h"
#include "support/text.h"

#include <QClipboard>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLabel>
#include <QProcess>
#include <QUrl>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace groovra {

namespace {

// Appends one line to the test seam's file. Only a regular file is written, never through a
// link: a FIFO would hold the program (and its signal handling) until a reader came.
bool appendOpenLog(const QString& path, const QString& line, const LogFn& log) {
    const auto refuse = [&](const QString& why) {
        if (log) log(QStringLiteral("Test open log not written: %1 is %2.").arg(path, why));
        return false;
    };
    int fd;
    do {
        fd = ::open(QFile::encodeName(path).constData(),
                    O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NONBLOCK | O_NOCTTY | O_NOFOLLOW, 0600);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        const int error = errno;
        // ENXIO: a FIFO nobody reads.
        if (error == ENXIO) return refuse(QStringLiteral("not a regular file"));
        if (error == ELOOP) return refuse(QStringLiteral("a symbolic link"));
        return refuse(text::systemError(error));
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        return refuse(S_ISDIR(info.st_mode) ? QStringLiteral("a folder") : QStringLiteral("not a regular file"));
    }
    const QByteArray bytes = (line + QLatin1Char('\n')).toUtf8();
    const bool written = writeAll(fd, bytes.constData(), bytes.size());
    ::close(fd);
    return written || refuse(QStringLiteral("not writable"));
}

// The browser or file manager starts on its own, its output going nowhere: the dozen lines of
// its own warnings a browser prints are not for the program's terminal, and in app.log they
// would bury the program's lines under text no limit of ours governs.
bool startOpener(const QString& target, const QUrl& url, const LogFn& log) {
    const QString platform = QGuiApplication::platformName();
    if (platform == QLatin1String("offscreen") || platform == QLatin1String("minimal")) {
        if (log) log(QStringLiteral("Not opened: this session has no display."));
        return false;
    }
    QProcess opener;
    opener.setProgram(QStringLiteral("xdg-open"));
    opener.setArguments({target});
    opener.setStandardInputFile(QProcess::nullDevice());
    opener.setStandardOutputFile(QProcess::nullDevice());
    opener.setStandardErrorFile(QProcess::nullDevice());
    if (opener.startDetached()) return true;
    // Without xdg-open, Qt's own search for a browser or file manager still opens it.
    if (log) log(QStringLiteral("xdg-open did not start (%1); trying the desktop's default.").arg(opener.errorString()));
    return QDesktopServices::openUrl(url);
}

QString localPath(const QString& what) {
    const QUrl asURL(what);
    return asURL.isLocalFile() ? asURL.toLocalFile() : what;
}

}  // namespace

bool Desktop::isWebAddress(const QString& url) {
    const QUrl parsed(url, QUrl::StrictMode);
    if (!parsed.isValid() || parsed.host().isEmpty()) return false;
    const QString scheme = parsed.scheme().toLower();
    return scheme == QLatin1String("http") || scheme == QLatin1String("https");
}

bool Desktop::isFolder(const QString& path) {
    if (path.isEmpty()) return false;
    const QUrl asURL(path);
    const QString local = asURL.isLocalFile() ? asURL.toLocalFile() : path;
    return QFileInfo(local).isAbsolute() && QFileInfo(local).isDir();
}

bool Desktop::isFile(const QString& path) {
    const QFileInfo info(path);
    return !path.isEmpty() && info.isAbsolute() && info.isFile();
}

SystemDesktop::SystemDesktop(LogFn log) : log(std::move(log)) {
    if (!DirectLocations::home().isEmpty()) openLog = qEnvironmentVariable("GROOVRA_TEST_OPEN_LOG");
}

bool SystemDesktop::hand(const QString& what, bool folder) {
    if (!openLog.isEmpty()) return appendOpenLog(openLog, what, log);
    if (folder) {
        const QString path = localPath(what);
        return startOpener(path, QUrl::fromLocalFile(path), log);
    }
    const QUrl url(what, QUrl::StrictMode);
    return startOpener(url.toString(QUrl::FullyEncoded), url, log);
}

bool SystemDesktop::openURL(const QString& url) {
    if (!isWebAddress(url)) {
        // The address may come from outside: only its scheme goes to the log.
        if (log) log(QStringLiteral("Not opened: not a web address (%1).").arg(QUrl(url).scheme().left(20)));
        return false;
    }
    return hand(url, false);
}

bool SystemDesktop::openFolder(const QString& path) {
    if (!isFolder(path)) {
        if (log) log(QStringLiteral("Not opened: no such folder: ") + path);
        return false;
    }
    return hand(path, true);
}

bool SystemDesktop::reveal(const QString& path) {
    if (!isFile(path)) {
        if (log) log(QStringLiteral("Not shown: no such file: ") + path);
        return false;
    }
    if (!openLog.isEmpty()) return hand(path, false);
    // The path goes as a file address in the message's arguments, never through a command line.
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("/org/freedesktop/FileManager1"),
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
    call << QStringList{QUrl::fromLocalFile(path).toString(QUrl::FullyEncoded)} << QString();
    const QString folder = QFileInfo(path).absolutePath();
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) return hand(folder, true);
    // Answered later: a file manager started by the bus may take a while, the window does not wait.
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, 10000));
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher,
                     [folder, log = log](QDBusPendingCallWatcher* w) {
                         w->deleteLater();
                         if (!w->isError()) return;
                         if (log) log(QStringLiteral("No file manager answered; opening the folder instead."));
                         startOpener(folder, QUrl::fromLocalFile(folder), log);
                     });
    return true;
}

void SystemDesktop::copyText(const QString& text) {
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (!clipboard) return;
    clipboard->clear();
    clipboard->setText(text);
}

QString SystemDesktop::saveFile(QWidget* parent, const QString& title, const QString& suggested,
                                const QStringList& filters) {
    return QFileDialog::getSaveFileName(parent, title, suggested, filters.join(QStringLiteral(";;")));
}

QString SystemDesktop::openFile(QWidget* parent, const QString& title, const QString& folder,
                                const QStringList& filters) {
    return QFileDialog::getOpenFileName(parent, title, folder, filters.join(QStringLiteral(";;")));
}

QString SystemDesktop::chooseFolder(QWidget* parent, const QString& title, const QString& folder) {
    return QFileDialog::getExistingDirectory(parent, title, folder, QFileDialog::ShowDirsOnly);
}

namespace {
std::shared_ptr<Desktop>& current() {
    static std::shared_ptr<Desktop> instance;
    return instance;
}
}  // namespace

Desktop& desktop() {
    auto& d = current();
    if (!d) d = std::make_shared<SystemDesktop>();
    return *d;
}

std::shared_ptr<Desktop> setDesktop(std::shared_ptr<Desktop> next) {
    auto old = std::move(current());
    current() = std::move(next);
    return old;
}

void openLinks(QLabel* label, std::function<void(const QString& url)> open) {
    label->setTextFormat(Qt::RichText);
    label->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
    label->setCursor(Qt::PointingHandCursor);
    if (!open) open = [](const QString& url) { desktop().openURL(url); };
    QObject::connect(label, &QLabel::linkActivated, label, std::move(open));
}

}  // namespace groovra
