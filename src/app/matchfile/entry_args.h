#pragma once

#include <QString>
#include <optional>
#include <string>
#include <vector>

namespace groovra {

// What the command line asks for, read from the untouched argument vector (program path
// first) before any application object exists. Arguments compare exactly; a mode's value
// is always the very next argument, and a mode flag that is the last argument is skipped.
// "--help" and "--version" count only where no mode applies, so a mode's value is never
// taken for them.
struct EntryArgs {
    enum class Mode { app, matchFile, musickitCheck, snapshot, help, version };
    Mode mode = Mode::app;
    QString value;  // the audio file, the ISRC or the snapshot folder
    bool playlist = false;  // "--playlist" anywhere
    std::optional<QString> out;  // the value of the first "--out", when one follows it

    static EntryArgs parse(const std::vector<std::string>& args);
    static EntryArgs parse(int argc, const char* const* argv);
    bool operator==(const EntryArgs&) const = default;
};

// Prints the help or the version (`mode` help or version) to standard output; the exit
// status: 0, or 1 when the text could not be written.
int printHelpOrVersion(EntryArgs::Mode mode);

// Points standard output at `path` (created or truncated) and makes it unbuffered. The file
// is opened first and standard output replaced only when that worked; otherwise it stays,
// one line goes to standard error, and the result is false.
bool redirectStandardOutput(const QString& path);

}  // namespace groovra
