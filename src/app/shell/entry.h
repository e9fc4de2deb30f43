#pragma once

#include <QString>

namespace groovra::Entry {

// The process entry: a one-shot tool when the command line names one, else the program.
// Returns the exit status.
int main(int argc, char** argv);

// The tools that are not part of this build yet: one line saying so, and their status.
int runMusicKitCheck(const QString& isrc, bool makePlaylist);
int runSnapshot(const QString& folder);

}  // namespace groovra::Entry
