/*
 * Turns a raw argument vector into an EntryArgs, and does two small output jobs: printing the help
 * or version text, and sending standard output to a file. Both parse overloads end in one chain of
 * tests where the first mode that applies wins, and unknown arguments leave the default mode in
 * place. The output functions report failure through their result and a line on standard error, so
 * the caller decides what follows.
 */
#include "matchfile/entry_args.h"

#include "model/brand.h"

#include <QFile>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace groovra {

namespace {
// The argument after the first `flag`, when there is one.
std::optional<std::string> valueOf(const std::vector<std::string>& args, const char* flag) {
    for (size_t i = 0; i < args.size(); ++i) {
        if (args[i] != flag) continue;
        // The next argument is taken as it stands, dashes or not: "--out --playlist" yields the
        // value "--playlist".
        if (i + 1 < args.size()) return args[i + 1];
        return std::nullopt;
    }
    return std::nullopt;
}

QString decode(const std::string& s) { return QFile::decodeName(QByteArray::fromStdString(s)); }

constexpr const char* kHelp =
    "Usage: groovra [mode]\n"
    "\n"
    "Without a mode Groovra starts: it listens to the mix, names each record, shows it on the\n"
    "overlay and the phone page and writes the set's tracklists. Any other argument starts it too.\n"
    "\n"
    "Modes:\n"
    "  --match-file <file>       Name the record in an audio file and print it, listening from\n"
    "                            30 seconds in. Exit status 0 for a match, 2 for none, 3 on an error.\n"
    "  --musickit-check <ISRC>   The Apple Music self-test. Apple Music isn't available on Linux:\n"
    "                            it says so and ends.\n"
    "      --playlist            with it: also make a playlist\n"
    "      --out <file>          with it: print the report to the file\n"
    "  --snapshot <folder>       Draw every window to PNG files in the folder, then end.\n"
    "  --help                    Print this help.\n"
    "  --version                 Print the version.\n"
    "\n"
    "A mode's value is the argument right after it. Of several modes, the first in this list runs.\n"
    "\n"
    "Environment:\n"
    "  GROOVRA_HOME              Keep settings, sets and the log in this folder instead.\n";

// Past the program path, which is never a flag.
bool given(const std::vector<std::string>& args, const char* flag) {
    // The size test comes first because begin() + 1 is out of range for an empty vector.
    return args.size() > 1 && std::find(args.begin() + 1, args.end(), flag) != args.end();
}
}  // namespace

EntryArgs EntryArgs::parse(const std::vector<std::string>& args) {
    EntryArgs parsed;
    for (const std::string& a : args)
        if (a == "--playlist") parsed.playlist = true;
    if (const auto out = valueOf(args, "--out")) parsed.out = decode(*out);
    // Precedence is the order of these tests, not of the command line: "--snapshot a --match-file
    // b" gives matchFile with "b". A flag without a value yields nullopt and falls through to the
    // next test.
    if (const auto file = valueOf(args, "--match-file")) {
        parsed.mode = Mode::matchFile;
        parsed.value = decode(*file);
    } else if (const auto isrc = valueOf(args, "--musickit-check")) {
        parsed.mode = Mode::musickitCheck;
        parsed.value = decode(*isrc);
    } else if (const auto folder = valueOf(args, "--snapshot")) {
        parsed.mode = Mode::snapshot;
        parsed.value = decode(*folder);
    } else if (given(args, "--help")) {
        parsed.mode = Mode::help;
    } else if (given(args, "--version")) {
        parsed.mode = Mode::version;
    }
    return parsed;
}

EntryArgs EntryArgs::parse(int argc, const char* const* argv) {
    std::vector<std::string> args;
    // Stops at a null pointer too, since a std::string can't be built from one.
    for (int i = 0; i < argc && argv[i]; ++i) args.emplace_back(argv[i]);
    return parse(args);
}

int printHelpOrVersion(EntryArgs::Mode mode) {
    const std::string text = mode == EntryArgs::Mode::version
                                 ? std::string(Brand::displayName) + ' ' + Brand::version + '\n'
                                 : std::string(kHelp);
    // A full disk or a closed pipe is a failure, as for any tool that prints.
    const bool written = std::fwrite(text.data(), 1, text.size(), stdout) == text.size();
    // fwrite may only fill the buffer, so a full disk can show up first at the flush. fflush
    // stands first in the test so that it runs even after a short write.
    if (std::fflush(stdout) == 0 && written) return 0;
    std::fprintf(stderr, "groovra: cannot write to standard output (%s)\n", std::strerror(errno));
    return 1;
}

bool redirectStandardOutput(const QString& path) {
    const QByteArray name = QFile::encodeName(path);
    const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
        std::fprintf(stderr, "Cannot write to %s (%s): the output stays here.\n", name.constData(),
                     std::strerror(errno));
        return false;
    }
    // Text still in the buffer belongs to the old output; without this flush it would land in the
    // file.
    std::fflush(stdout);
    const bool ok = ::dup2(fd, STDOUT_FILENO) >= 0;
    // close may overwrite errno, so the error of dup2 is kept for the message.
    const int saved = errno;
    ::close(fd);
    if (!ok) {
        std::fprintf(stderr, "Cannot write to %s (%s): the output stays here.\n", name.constData(),
                     std::strerror(saved));
        return false;
    }
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    return true;
}

}  // namespace groovra
