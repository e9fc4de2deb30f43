/*
 * Sorts the command line into one mode with its value plus two side options, and can point
 * standard output at a file. The argc/argv overload only copies its strings and hands them to the
 * vector one, which searches the whole list for each flag, so their order does not matter. Parsing
 * opens nothing: the output path is just recorded for a later redirect.
 */
#include "shell/entry_args.h"

#include <QFile>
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
        if (i + 1 < args.size()) return args[i + 1];
        // A flag in last place has no value and counts as absent, so a bare "--snapshot" leaves
        // the mode as it was.
        return std::nullopt;
    }
    return std::nullopt;
}

QString decode(const std::string& s) { return QFile::decodeName(QByteArray::fromStdString(s)); }
}  // namespace

EntryArgs EntryArgs::parse(const std::vector<std::string>& args) {
    EntryArgs parsed;
    for (const std::string& a : args)
        if (a == "--playlist") parsed.playlist = true;
    if (const auto out = valueOf(args, "--out")) parsed.out = decode(*out);
    // The order of these tests is the precedence: with both --match-file and --snapshot given, the
    // first wins and the other is ignored.
    if (const auto file = valueOf(args, "--match-file")) {
        parsed.mode = Mode::matchFile;
        parsed.value = decode(*file);
    } else if (const auto isrc = valueOf(args, "--musickit-check")) {
        parsed.mode = Mode::musickitCheck;
        parsed.value = decode(*isrc);
    } else if (const auto folder = valueOf(args, "--snapshot")) {
        parsed.mode = Mode::snapshot;
        parsed.value = decode(*folder);
    }
    return parsed;
}

EntryArgs EntryArgs::parse(int argc, const char* const* argv) {
    std::vector<std::string> args;
    for (int i = 0; i < argc && argv[i]; ++i) args.emplace_back(argv[i]);
    return parse(args);
}

bool redirectStandardOutput(const QString& path) {
    const QByteArray name = QFile::encodeName(path);
    const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
        std::fprintf(stderr, "Cannot write to %s (%s): the output stays here.\n", name.constData(),
                     std::strerror(errno));
        return false;
    }
    // Text still buffered belongs to the old destination, so it must leave before the descriptor
    // is swapped.
    std::fflush(stdout);
    const bool ok = ::dup2(fd, STDOUT_FILENO) >= 0;
    // close may overwrite errno, and the message below needs the reason dup2 failed.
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
