#pragma once

#include "support/async.h"

#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

class QLabel;
class QWidget;

namespace groovra {

// What the windows ask of the desktop: links and folders handed to the file manager or
// browser, the clipboard, and the save and open panels.
class Desktop {
public:
    virtual ~Desktop() = default;

    // Opens an http or https address; anything else is refused (logged), false.
    virtual bool openURL(const QString& url) = 0;
    // Opens an existing folder in the file manager; anything else is refused (logged), false.
    virtual bool openFolder(const QString& path) = 0;
    // Shows an existing file selected in the file manager (its folder opened where the file
    // manager cannot select); anything else is refused (logged), false.
    virtual bool reveal(const QString& path) = 0;
    // Empties the clipboard, then puts the plain text on it.
    virtual void copyText(const QString& text) = 0;
    // The chosen path, empty when cancelled. `filters` are Qt name filters
    // ("Text (*.txt)"); `suggested` is a file name or a path.
    virtual QString saveFile(QWidget* parent, const QString& title, const QString& suggested,
                             const QStringList& filters) = 0;
    virtual QString openFile(QWidget* parent, const QString& title, const QString& folder,
                             const QStringList& filters) = 0;
    // A folder chosen (or made) in the panel, empty when cancelled.
    virtual QString chooseFolder(QWidget* parent, const QString& title, const QString& folder) = 0;

    // The rules every implementation applies.
    static bool isWebAddress(const QString& url);
    static bool isFolder(const QString& path);
    static bool isFile(const QString& path);
};

// The desktop over xdg-open (its output sent nowhere), Qt's panels and the file manager's
// D-Bus interface. With GROOVRA_HOME and GROOVRA_TEST_OPEN_LOG set, each address, folder or
// file that would be opened or shown is appended as one line to that file instead, when it
// is a regular file (else refused, logged, false).
class SystemDesktop : public Desktop {
public:
    explicit SystemDesktop(LogFn log = {});
    void setLog(LogFn log) { this->log = std::move(log); }

    bool openURL(const QString& url) override;
    bool openFolder(const QString& path) override;
    bool reveal(const QString& path) override;
    void copyText(const QString& text) override;
    QString saveFile(QWidget* parent, const QString& title, const QString& suggested,
                     const QStringList& filters) override;
    QString openFile(QWidget* parent, const QString& title, const QString& folder,
                     const QStringList& filters) override;
    QString chooseFolder(QWidget* parent, const QString& title, const QString& folder) override;

private:
    bool hand(const QString& what, bool folder);
    LogFn log;
    QString openLog;
};

// The process's desktop, a SystemDesktop until one is set. Tests set a double and put the
// old one back.
Desktop& desktop();
std::shared_ptr<Desktop> setDesktop(std::shared_ptr<Desktop> next);

// Makes the links of a rich-text label reachable by mouse and keyboard and opens them through
// `open`, the desktop's browser unless told otherwise.
void openLinks(QLabel* label, std::function<void(const QString& url)> open = {});

}  // namespace groovra
