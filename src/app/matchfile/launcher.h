#pragma once

#include <string>

namespace groovra::Launcher {

// The name of the desktop program, which sits in the launcher's own folder.
inline constexpr const char* kDesktopName = "groovra-desktop";

// The process entry of `groovra`: runs a match of a file and answers --help and --version
// itself (they need no window or web library, so they start in a fraction of the time), and
// otherwise replaces itself with the desktop program, keeping the pid, the arguments (its own
// path first) and the environment. Returns an exit status only when it could not do that.
int main(int argc, char** argv);

// The desktop program next to the running executable; empty when that cannot be known.
std::string desktopPath();

}  // namespace groovra::Launcher
