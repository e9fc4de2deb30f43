#pragma once

#include <QString>
#include <QStringList>

class QWidget;

namespace groovra::SettingsDesktop {

bool openURL(const QString& url);
bool openFolder(const QString& path);
// The chosen folder, empty when cancelled.
QString chooseFolder(QWidget* parent, const QString& message, const QString& start);
// The chosen file, empty when cancelled.
QString chooseFile(QWidget* parent, const QString& title, const QStringList& filters);

}  // namespace groovra::SettingsDesktop
