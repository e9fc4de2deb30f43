#include "matchfile/entry_args.h"
#include "shell/panel_host.h"
#include "shell/single_instance.h"

#include "test_support.h"

#include <QFile>
#include <QLocalSocket>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace groovra;

namespace {

using Mode = EntryArgs::Mode;

EntryArgs parse(const std::vector<std::string>& args) {
    std::vector<std::string> argv{"/usr/bin/groovra"};
    argv.insert(argv.end(), args.begin(), args.end());
    return EntryArgs::parse(argv);
}

TEST(EntryArgs, ModesInOrderAndValuesAreTheNextArgument) {
    struct Case {
        std::vector<std::string> args;
        Mode mode;
        const char* value;
    };
    const Case cases[] = {
        {{}, Mode::app, ""},
        {{"--match-file"}, Mode::app, ""},  // the flag as the last argument is skipped
        {{"--match-file", "a.wav", "--match-file", "b.wav"}, Mode::matchFile, "a.wav"},
        {{"--match-file", "a.wav", "--snapshot", "out"}, Mode::matchFile, "a.wav"},
        {{"--match-file", "--snapshot"}, Mode::matchFile, "--snapshot"},
        {{"--snapshot", "dir", "--musickit-check"}, Mode::snapshot, "dir"},
        {{"--snapshot", "dir", "--musickit-check", "US1234567890"}, Mode::musickitCheck, "US1234567890"},
        {{"--MATCH-FILE", "a.wav"}, Mode::app, ""},
        {{" --match-file", "a.wav"}, Mode::app, ""},
        {{"--snapshot", "--match-file"}, Mode::snapshot, "--match-file"},
        {{"--musickit-check", "", "--snapshot", "x"}, Mode::musickitCheck, ""},
        // Help and version answer only where no mode applies: a mode's value is never one.
        {{"--help"}, Mode::help, ""},
        {{"--version"}, Mode::version, ""},
        {{"set.wav", "--version", "--help"}, Mode::help, ""},
        {{"--match-file", "--help"}, Mode::matchFile, "--help"},
        {{"--version", "--snapshot", "dir"}, Mode::snapshot, "dir"},
        {{"--snapshot", "--help", "--version"}, Mode::snapshot, "--help"},
        {{"--musickit-check", "X", "--help"}, Mode::musickitCheck, "X"},
        // Anything else starts the program.
        {{"-h"}, Mode::app, ""},
        {{"--HELP"}, Mode::app, ""},
        {{"--help=all"}, Mode::app, ""},
    };
    for (const Case& c : cases) {
        const EntryArgs a = parse(c.args);
        EXPECT_EQ(a.mode, c.mode) << ::testing::PrintToString(c.args);
        EXPECT_EQ(a.value, QString::fromLatin1(c.value)) << ::testing::PrintToString(c.args);
    }
    // The program path itself is never a flag's value, and an empty vector starts the program.
    EXPECT_EQ(EntryArgs::parse(std::vector<std::string>{}).mode, Mode::app);
    EXPECT_EQ(EntryArgs::parse(std::vector<std::string>{"--match-file"}).mode, Mode::app);
    EXPECT_EQ(EntryArgs::parse(std::vector<std::string>{"--help"}).mode, Mode::app);
}

TEST(EntryArgs, OutAndPlaylistAnywhere) {
    struct Case {
        std::vector<std::string> args;
        std::optional<const char*> out;
        bool playlist;
    };
    const Case cases[] = {
        {{"--musickit-check", "X", "--out", "r.txt"}, "r.txt", false},
        {{"--out", "r.txt", "--musickit-check", "X"}, "r.txt", false},
        {{"--musickit-check", "X", "--out"}, std::nullopt, false},
        {{"--out", "a", "--out", "b", "--musickit-check", "X", "--playlist"}, "a", true},
        {{"--playlist", "--musickit-check", "X"}, std::nullopt, true},
        {{"--musickit-check", "--out", "r.txt"}, "r.txt", false},
    };
    for (const Case& c : cases) {
        const EntryArgs a = parse(c.args);
        EXPECT_EQ(a.out, c.out ? std::optional<QString>(QString::fromLatin1(*c.out)) : std::nullopt)
            << ::testing::PrintToString(c.args);
        EXPECT_EQ(a.playlist, c.playlist) << ::testing::PrintToString(c.args);
    }
}

// The printing modes run the real program with no display at all.
struct ProgramRun {
    int code = -1;
    QString out, err;
};

ProgramRun runProgram(const QStringList& args, const QString& home) {
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("DISPLAY"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    env.remove(QStringLiteral("QT_QPA_PLATFORM"));
    env.insert(QStringLiteral("GROOVRA_HOME"), home);
    p.setProcessEnvironment(env);
    p.start(test::groovraBinary(), args);
    if (!p.waitForFinished(60000)) {
        p.kill();
        p.waitForFinished();
    }
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, QString::fromUtf8(p.readAllStandardOutput()),
            QString::fromUtf8(p.readAllStandardError())};
}

TEST(EntryArgs, OutFileTakesTheOutputOnlyWhenItOpens) {
    QTemporaryDir home;
    const QString file = home.filePath(QStringLiteral("report.txt"));
    QFile old(file);
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write("old content that must go\n");
    old.close();

    // Before or after the mode: the file is truncated and receives what the mode prints.
    for (const QStringList& args : {QStringList{"--out", file, "--musickit-check", "USRC17607839"},
                                    QStringList{"--musickit-check", "USRC17607839", "--out", file}}) {
        const ProgramRun run = runProgram(args, home.path());
        EXPECT_NE(run.code, 0);
        EXPECT_EQ(run.out, QString());
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(f.readAll());
        EXPECT_EQ(text, "authorization before: restricted\nauthorization: restricted. Stopping.\n");
        EXPECT_FALSE(text.contains(QStringLiteral("old content")));
    }

    // A file that cannot be opened leaves the output where it was, with one line on stderr
    // beside the self-test's own.
    const ProgramRun run = runProgram({"--musickit-check", "X", "--out", home.filePath(QStringLiteral("no/such/dir/r.txt"))},
                               home.path());
    EXPECT_EQ(run.out.count(u'\n'), 2);
    EXPECT_EQ(run.err.count(u'\n'), 2) << run.err.toStdString();
    // No settings were read or written by a printing mode.
    EXPECT_FALSE(QFile::exists(home.filePath(QStringLiteral("Support/settings.json"))));
}

TEST(EntryArgs, SnapshotRefusesAFolderItCannotMakeAndAHomeInUse) {
    QTemporaryDir home;
    const QString settings = home.filePath(QStringLiteral("Support/settings.json"));

    // A folder that cannot be made: one line, status 1, and no Station was started.
    ProgramRun run = runProgram({"--snapshot", "/proc/groovra-shots/here"}, home.path());
    EXPECT_EQ(run.code, 1);
    EXPECT_EQ(run.err.count(u'\n'), 1) << run.err.toStdString();
    EXPECT_TRUE(run.err.contains(QStringLiteral("/proc/groovra-shots/here"))) << run.err.toStdString();
    EXPECT_FALSE(QFile::exists(settings));

    // Another program holds the home: refused before the folder is made or a Station starts.
    SingleInstance running(home.filePath(QStringLiteral("Support")));
    ASSERT_TRUE(running.claimLock());
    const QString shots = home.filePath(QStringLiteral("shots"));
    run = runProgram({"--snapshot", shots}, home.path());
    EXPECT_EQ(run.code, 1);
    EXPECT_EQ(run.err.count(u'\n'), 1) << run.err.toStdString();
    EXPECT_TRUE(run.err.contains(QStringLiteral("GROOVRA_HOME"))) << run.err.toStdString();
    EXPECT_FALSE(QFile::exists(shots));
    EXPECT_FALSE(QFile::exists(settings));
    // The lock alone answers no reopen.
    QLocalSocket socket;
    socket.connectToServer(SingleInstance::serverName(home.filePath(QStringLiteral("Support"))));
    EXPECT_FALSE(socket.waitForConnected(500));
}

TEST(SingleInstance, SecondClaimFailsAndReopenIsTheOnlyWord) {
    QTemporaryDir dir;
    SingleInstance first(dir.path());
    ASSERT_TRUE(first.claim());
    int reopened = 0;
    QObject::connect(&first, &SingleInstance::reopen, [&reopened] { ++reopened; });

    SingleInstance second(dir.path());
    EXPECT_FALSE(second.claim());

    // Another word is dropped.
    QLocalSocket other;
    other.connectToServer(SingleInstance::serverName(dir.path()));
    ASSERT_TRUE(other.waitForConnected(2000));
    other.write("settings\n");
    other.flush();
    test::drainEvents(20);

    EXPECT_TRUE(second.sendReopen());
    ASSERT_TRUE(test::runUntil([&] { return reopened == 1; }));
    test::drainEvents(20);
    EXPECT_EQ(reopened, 1);

    // Another folder is another program.
    QTemporaryDir elsewhere;
    SingleInstance third(elsewhere.path());
    EXPECT_TRUE(third.claim());
    EXPECT_NE(SingleInstance::serverName(dir.path()), SingleInstance::serverName(elsewhere.path()));
}

TEST(PanelHost, PopupIsPlacedAtTheIconInsideTheScreen) {
    const QRect screen(0, 0, 1920, 1080);
    const QSize panel(360, 500);
    struct Case {
        QRect icon;
        QPoint at;
    };
    const Case cases[] = {
        {QRect(1000, 0, 24, 24), QPoint(832, 28)},     // top bar: under the icon, centred
        {QRect(1890, 0, 24, 24), QPoint(1560, 28)},    // right edge: pushed in
        {QRect(5, 1056, 24, 24), QPoint(0, 552)},      // bottom-left: above the icon, pushed in
        {QRect(1000, 1056, 24, 24), QPoint(832, 552)},
    };
    for (const Case& c : cases) EXPECT_EQ(PanelHost::place(c.icon, panel, screen), c.at) << c.icon.x();
    // A panel taller than the screen starts at its top.
    EXPECT_EQ(PanelHost::place(QRect(10, 10, 24, 24), QSize(360, 2000), screen).y(), 0);
}

}  // namespace
