/*
 * Hands addresses and folders to the desktop to open, and asks the user for a folder or file
 * through Qt's modal dialogs.
 */
#include "settings/settings_desktop.h"

#include <QDesktopServices>
#include <QFileDialog>
#include <QUrl>

namespace groovra::SettingsDesktop {

bool openURL(const QString& url) { return QDesktopServices::openUrl(QUrl(url)); }
// fromLocalFile keeps characters such as # and % as part of the path instead of parsing them as
// URL syntax.
bool openFolder(const QString& path) { return QDesktopServices::openUrl(QUrl::fromLocalFile(path)); }
QString chooseFolder(QWidget* parent, const QString& message, const QString& start) {
    return QFileDialog::getExistingDirectory(parent, message, start);
}
QString chooseFile(QWidget* parent, const QString& title, const QStringList& filters) {
    return QFileDialog::getOpenFileName(parent, title, QString(), filters.join(QStringLiteral(";;")));
}

}  // namespace groovra::SettingsDesktop
