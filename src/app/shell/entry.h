#pragma once

#include <QString>

namespace groovra::Entry {

// The process entry: a one-shot tool when the command line names one, else the program.
// Returns the exit status.
int main(int argc, char** argv);

// The Apple Music self-test on this machine's music framework; its exit status.
int runMusicKitCheck(const QString& isrc, bool makePlaylist);

}  // namespace groovra::Entry
