/*
 * Decides which process answers a command line: a file match, the help and the version are handled
 * here, and for the other modes the desktop program takes over this process.
 */
#include "matchfile/launcher.h"

#include "matchfile/entry_args.h"
#include "matchfile/match_file_mode.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <unistd.h>

namespace groovra::Launcher {

std::string desktopPath() {
    // The real file, not argv[0]: the launcher may have been started through a link or PATH.
    char self[PATH_MAX];
    // readlink adds no terminating null, so the string is built from the returned length.
    const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0) return {};
    std::string path(self, std::size_t(n));
    const auto slash = path.rfind('/');
    if (slash == std::string::npos) return {};
    return path.substr(0, slash + 1) + kDesktopName;
}

int main(int argc, char** argv) {
    const EntryArgs args = EntryArgs::parse(argc, argv);
    switch (args.mode) {
    case EntryArgs::Mode::matchFile:
        return runMatchFile(args.value);
    case EntryArgs::Mode::help:
    case EntryArgs::Mode::version:
        return printHelpOrVersion(args.mode);
    default:
        break;
    }
    const std::string desktop = desktopPath();
    // execv returns only on failure. The arguments pass on unchanged, so the desktop program
    // receives the same mode flags.
    if (!desktop.empty()) ::execv(desktop.c_str(), argv);
    std::fprintf(stderr, "Couldn't start %s: %s\n", desktop.empty() ? kDesktopName : desktop.c_str(),
                 std::strerror(errno));
    return 127;
}

}  // namespace groovra::Launcher
