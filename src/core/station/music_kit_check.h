#pragma once

#include <QCoroTask>
#include <QString>
#include <functional>

namespace groovra {

class MusicPlatform;

// The Apple Music self-test of the command line, for the entry, which sees no streaming
// header: each step one line through `print`; its exit status.
QCoro::Task<int> musicKitCheck(MusicPlatform& platform, QString isrc, bool makePlaylist,
                               std::function<void(const QString&)> print);

}  // namespace groovra
