// A link, or a second name, put among the program's files by someone who can write its
// folders never leads one of its writes to another file. The rows reach four areas; they are
// here because the control key's row needs a start without a keyring, which this area's
// tests already make (a child of this program with a session bus that leads nowhere).
#include "discogs/collection_db.h"
#include "identify/fingerprint/fingerprint_catalogue.h"
#include "model/set_log.h"
#include "platform/keyring.h"
#include "support/clock.h"
#include "support/sqlite.h"
#include "test_support.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <map>
#include <string>

using namespace groovra;

namespace {

// Every file under `path` (or the file itself) with its mode and a digest of its bytes, links
// not followed.
std::map<std::string, std::string> filesAt(const QString& path) {
    std::map<std::string, std::string> out;
    QStringList paths{path};
    if (QFileInfo(path).isDir()) {
        paths.clear();
        QDirIterator it(path, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) paths << it.next();
    }
    for (const QString& p : paths) {
        struct stat st {};
        if (::lstat(QFile::encodeName(p).constData(), &st) != 0) continue;
        QFile f(p);
        const QByteArray bytes = S_ISREG(st.st_mode) && f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
        out[p.toStdString()] = QByteArray::number(st.st_mode, 8).toStdString() + " " +
                               QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex().toStdString();
    }
    return out;
}

void put(const QString& path, const QByteArray& bytes, mode_t mode = 0644) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
    f.close();
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), mode), 0);
}

// A regular file with one name: what the program writes is its own.
bool ownFile(const QString& path) {
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 && S_ISREG(st.st_mode) && st.st_nlink == 1;
}

struct LinkRow {
    const char* what;
    // Plants the link and returns the file (or folder) elsewhere that it leads to.
    std::function<QString(const QString& home)> plant;
    // Does what the program does there; returns the log lines that name the place.
    std::function<QStringList(const QString& home)> act;
    // The program's own file is one of its own afterwards.
    std::function<void(const QString& home)> own;
};

}  // namespace

TEST(FolderLinks, NothingIsWrittenThroughALinkInTheProgramsFolders) {
    if (!qEnvironmentVariableIsSet("GROOVRA_FOLDER_LINKS_CHILD")) {
        QProcessEnvironment env;
        env.insert("GROOVRA_FOLDER_LINKS_CHILD", "1");
        const test::ChildRun child = test::runTestWithoutKeyring("FolderLinks.*", env);
        EXPECT_TRUE(child.passed) << child.output.toStdString();
        return;
    }
    ManualClock clock{Instant::fromSecs(1741984200.0)};
    // Kept past its row: the set log is asked about its folder after the act.
    SetLog setlog{QString(), clock};
    QString setFolder;
    QStringList lines;
    const auto collect = [&lines](const QString& line) { lines << line; };
    const auto naming = [&lines](const QString& word) { return lines.filter(word); };

    const std::vector<LinkRow> rows = {
        {"the set folder, swapped for a link to another folder mid-set",
         [&](const QString& home) {
             const QString other = home + "/elsewhere";
             put(other + "/tracklist.json", "{\"theirs\": true}\n");
             setlog.root = home + "/Sets";
             setlog.log = collect;
             setlog.start(clock.now(), "manual");
             setlog.add(Track("Ada", "One"), clock.now() + 60);
             setFolder = *setlog.dir();
             EXPECT_TRUE(QDir(setFolder).removeRecursively());
             EXPECT_TRUE(QFile::link(other, setFolder));
             return other;
         },
         [&](const QString& home) {
             lines.clear();
             setlog.add(Track("Bo", "Two"), clock.now() + 120);
             setlog.add(Track("Cy", "Three"), clock.now() + 180);
             return naming(home + "/Sets/");
         },
         [&](const QString&) {
             // Beside it, named as a new set of that start would be.
             ASSERT_TRUE(setlog.dir());
             EXPECT_EQ(*setlog.dir(), setFolder + "-2");
             EXPECT_TRUE(SetLog::isRealFolder(*setlog.dir()));
             const auto file = TracklistFiles::readFile(*setlog.dir());
             ASSERT_TRUE(file);
             EXPECT_EQ(file->tracks.size(), 3);
         }},
        {"fingerprints.idx.next, a link to another file",
         [&](const QString& home) {
             const QString other = home + "/elsewhere.bin";
             put(other, "not an index\n");
             QDir().mkpath(home + "/Catalog");
             QDir().mkpath(home + "/Index");
             EXPECT_TRUE(QFile::link(other, home + "/Index/fingerprints.idx.next"));
             return other;
         },
         [&](const QString& home) {
             lines.clear();
             FingerprintCatalogue catalogue(home + "/Catalog", home + "/Index");
             catalogue.setLog(collect);
             int finished = 0;
             QObject::connect(&catalogue, &FingerprintCatalogue::updateFinished, [&] { ++finished; });
             catalogue.refresh();
             EXPECT_TRUE(test::runUntil([&] { return finished == 1; }, 20000));
             return naming("fingerprints.idx");
         },
         [&](const QString& home) {
             EXPECT_TRUE(ownFile(home + "/Index/fingerprints.idx"));
             EXPECT_FALSE(QFileInfo::exists(home + "/Index/fingerprints.idx.next"));
         }},
        {"collection.sqlite, a link to another SQLite file",
         [&](const QString& home) {
             const QString other = home + "/theirs.sqlite";
             sqlite::Database db;
             EXPECT_EQ(db.open(other, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE), SQLITE_OK);
             EXPECT_EQ(db.exec("CREATE TABLE releases(name TEXT); INSERT INTO releases VALUES('theirs')"), SQLITE_OK);
             db.close();
             QDir().mkpath(home + "/Support");
             EXPECT_TRUE(QFile::link(other, home + "/Support/collection.sqlite"));
             return other;
         },
         [&](const QString& home) {
             lines.clear();
             collection::CollectionDb copy(home + "/Support/collection.sqlite", collect);
             EXPECT_TRUE(copy.isOpen());
             return naming("collection");
         },
         [&](const QString& home) { EXPECT_TRUE(ownFile(home + "/Support/collection.sqlite")); }},
        {"control-key, a hard link to another file holding a key",
         [&](const QString& home) {
             const QString other = home + "/theirs.txt";
             put(other, "abcdefghjkmn\n", 0644);
             QDir().mkpath(home + "/Support");
             EXPECT_EQ(::link(QFile::encodeName(other).constData(),
                              QFile::encodeName(home + "/Support/control-key").constData()),
                       0);
             return other;
         },
         [&](const QString& home) {
             lines.clear();
             Keyring keyring("app.groovra.Groovra.test-links", collect, home + "/Support/control-key");
             const std::optional<QString> key = keyring.get("control-token");
             EXPECT_NE(key, "abcdefghjkmn");
             return naming("phone link key file");
         },
         [&](const QString& home) {
             const QString file = home + "/Support/control-key";
             EXPECT_TRUE(ownFile(file));
             struct stat st {};
             EXPECT_EQ(::lstat(QFile::encodeName(file).constData(), &st), 0);
             EXPECT_EQ(st.st_mode & 07777, 0600u);
         }},
    };
    for (const LinkRow& row : rows) {
        SCOPED_TRACE(row.what);
        QTemporaryDir home;
        const QString other = row.plant(home.path());
        const auto before = filesAt(other);
        ASSERT_FALSE(before.empty());
        const QStringList said = row.act(home.path());
        EXPECT_EQ(filesAt(other), before);
        EXPECT_EQ(said.size(), 1) << lines.join('\n').toStdString();
        row.own(home.path());
    }
}
