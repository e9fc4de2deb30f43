/*
 * Exercises the store that remembers how a wrongly identified track was corrected and keeps this
 * in a JSON file. A correction is filed under the track's exact key, if it has one, and under a
 * loose key built from the wrong artist and title, which other spellings also reach. Tests often
 * open a second store on the same file, to prove that a change was saved and not merely held in
 * memory. A file that cannot be used is kept under another name before it is replaced.
 */
#include "identify/correction_store.h"
#include "model/loose.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace groovra;

namespace {

// Gives empty bytes when the file cannot be opened, so a missing file looks the same as an empty
// one.
QByteArray readFile(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Does not create folders; tests that write before a store has saved make the folder first.
void writeFile(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

// Passing an empty key stands for an identification that can be recorded only by artist and title.
Track wrongTrack(const QString& key = "ab12") {
    Track t("Some Artist", "Some Title");
    t.key = key;
    t.source = "shazam";
    t.album = "Wrong Album";
    return t;
}

// Album and key are set so that tests can show they are not part of a saved correction.
Track rightTrack() {
    Track t("Right Artist", "Right Title");
    t.art = "https://img.example.test/a/b.jpg";
    t.label = "Label";
    t.year = "1994";
    t.catno = "LBL 001";
    t.album = "Not Kept";
    t.key = "zz99";
    return t;
}

// Each test gets an empty folder, a fixed time and a record of the log lines.
struct CorrectionStoreTest : ::testing::Test {
    QTemporaryDir dir;
    // The Support folder does not exist at first, so the store's first save has to create it.
    QString file = dir.filePath("Support/corrections.json");
    ManualClock clock{Instant::fromSecs(1'800'000'000.75)};  // 2027-01-15T08:00:00.75Z
    QStringList logLines;
    LogFn log = [this](const QString& line) { logLines << line; };

    // Lists the copies made of unusable files, which sit next to the original.
    QStringList asideFiles() const {
        return QDir(QFileInfo(file).absolutePath()).entryList({"corrections.json.bad-*"}, QDir::Files);
    }
};

}  // namespace

TEST_F(CorrectionStoreTest, RememberWritesBothKeysSortedWithSortedMembers) {
    CorrectionStore store(file, log, clock);
    store.remember(wrongTrack(), rightTrack());
    EXPECT_EQ(store.count(), 2);
    ASSERT_EQ(Loose::key("Some Artist", "Some Title"), "~some artist|some title");

    // Compared byte for byte, so the indentation in this literal counts. The time is saved in
    // whole seconds: the clock's .75 is dropped.
    const QByteArray fix = R"({
    "art": "https://img.example.test/a/b.jpg",
    "artist": "Right Artist",
    "catno": "LBL 001",
    "label": "Label",
    "saved": "2027-01-15T08:00:00Z",
    "title": "Right Title",
    "wrongArtist": "Some Artist",
    "wrongTitle": "Some Title",
    "year": "1994"
  })";
    // "~" sorts after the letters and digits, so the exact key comes before the loose one.
    EXPECT_EQ(readFile(file), "{\n  \"ab12\": " + fix + ",\n  \"~some artist|some title\": " + fix + "\n}");

    // Without a key only the loose entry is kept.
    CorrectionStore other(dir.filePath("other.json"), log, clock);
    other.remember(wrongTrack(""), rightTrack());
    EXPECT_EQ(other.count(), 1);
    EXPECT_EQ(json::parse(readFile(other.file()))->begin().key(), "~some artist|some title");
    EXPECT_TRUE(logLines.isEmpty());
}

TEST_F(CorrectionStoreTest, LookupByExactThenLooseKey) {
    {
        CorrectionStore store(file, log, clock);
        store.remember(wrongTrack(), rightTrack());
    }
    CorrectionStore store(file, log, clock);  // read back from the file
    // Album and key stay empty, since they are not saved, and the source marks the track as
    // corrected.
    Track expected("Right Artist", "Right Title");
    expected.art = "https://img.example.test/a/b.jpg";
    expected.label = "Label";
    expected.year = "1994";
    expected.catno = "LBL 001";
    expected.source = "corrected";

    // Loose matching ignores case, accents, a featured guest and a version suffix, but not a
    // different title. The row with everything empty must find nothing.
    const std::tuple<const char*, const char*, const char*, bool> cases[] = {
        {"ab12", "Anyone", "Anything", true},                                        // exact key
        {"other", "SOME ARTIST feat. Guest", "Some Title (Extended Mix)", true},     // loose key
        {"", "Sóme Ártist", "Some Title - Radio Edit", true},
        {"other", "Some Artist", "Another Title", false},
        {"", "", "", false},
    };
    for (const auto& [key, artist, title, found] : cases) {
        const auto hit = store.lookup(key, QString::fromUtf8(artist), QString::fromUtf8(title));
        if (found)
            EXPECT_EQ(hit, expected) << key << " " << artist;
        else
            EXPECT_EQ(hit, std::nullopt) << key << " " << artist;
    }
}

TEST_F(CorrectionStoreTest, LaterFixReplacesAndForgetDropsBothEntries) {
    CorrectionStore store(file, log, clock);
    store.remember(wrongTrack(), rightTrack());
    Track elsewhere("Other Artist", "Other Title");
    elsewhere.key = "cd34";
    store.remember(elsewhere, Track("Fixed", "Fixed Title"));
    // Two tracks with a key each give two entries apiece.
    ASSERT_EQ(store.count(), 4);

    // One minute later the replacement must carry a new saved time, while the count stays at four
    // because the same two keys are written again.
    clock.advance(60);
    store.remember(wrongTrack(), Track("Second Try", "Better Title"));
    EXPECT_EQ(store.count(), 4);
    const auto onDisk = *json::parse(readFile(file));
    EXPECT_EQ(onDisk["ab12"]["artist"], "Second Try");
    EXPECT_EQ(onDisk["ab12"], onDisk["~some artist|some title"]);
    EXPECT_EQ(onDisk["ab12"]["saved"], "2027-01-15T08:01:00Z");

    // A different spelling of the same identification forgets both of its entries.
    store.forget("some artist", "Some Title (Original Mix)");
    EXPECT_EQ(store.count(), 2);
    EXPECT_EQ(store.lookup("ab12", "Some Artist", "Some Title"), std::nullopt);
    // The exact key is enough for a lookup, so artist and title can be empty.
    EXPECT_EQ(store.lookup("cd34", "", "")->artist, "Fixed");
    EXPECT_EQ(CorrectionStore(file, log, clock).count(), 2);
}

TEST_F(CorrectionStoreTest, LooseKeysAreRebuiltWhenTheFileIsRead) {
    // Written under older cleaning rules: the loose keys no longer match today's.
    QDir().mkpath(QFileInfo(file).absolutePath());
    // All entries describe the same wrong identification and differ in the corrected artist and
    // the time saved, so the artist tells which one survived.
    auto fix = [](const char* artist, const char* saved) {
        return json::Json{{"wrongArtist", "Some Artist (UK)"}, {"wrongTitle", "Some Title"}, {"artist", artist},
                          {"title", "T"}, {"art", ""}, {"label", ""}, {"year", ""}, {"catno", ""}, {"saved", saved}};
    };
    json::Json old = {{"~some artist uk|some title", fix("Older", "2024-01-01T00:00:00Z")},
                      {"~some artist (uk)|some title", fix("Newer", "2025-01-01T00:00:00Z")},
                      {"ef56", fix("Exact", "2023-01-01T00:00:00Z")}};
    writeFile(file, json::dumpPretty(old, true));

    CorrectionStore store(file, log, clock);
    // Both loose entries now map to one key and the later saved time wins, which leaves "Newer".
    // The entry under ef56 keeps its exact key, so three become two.
    EXPECT_EQ(store.count(), 2);
    EXPECT_EQ(store.lookup("", "Some Artist (UK)", "Some Title")->artist, "Newer");
    EXPECT_EQ(store.lookup("ef56", "", "")->artist, "Exact");

    store.forget("x", "y");  // any save writes the rebuilt keys
    const auto onDisk = *json::parse(readFile(file));
    EXPECT_EQ(onDisk.size(), 2u);
    EXPECT_TRUE(onDisk.contains(json::utf8(Loose::key("Some Artist (UK)", "Some Title"))));
    EXPECT_TRUE(asideFiles().isEmpty());
}

TEST_F(CorrectionStoreTest, UnreadableFileStartsEmptyAndIsMovedAsideBeforeTheFirstSave) {
    const QByteArray lacksSaved = R"({"~a|b": {"wrongArtist":"a","wrongTitle":"b","artist":"c","title":"d",
        "art":"","label":"","year":"","catno":""}})";
    const QByteArray numberMember = R"({"~a|b": {"wrongArtist":"a","wrongTitle":"b","artist":"c","title":"d",
        "art":"","label":"","year":1999,"catno":"","saved":""}})";
    // The four cases are text that is not JSON, an array at the top level, an entry with a member
    // missing and an entry with a number where text belongs.
    for (const QByteArray& bad : {QByteArray("{not json"), QByteArray("[]"), lacksSaved, numberMember}) {
        // Removes the previous round's files, so the count of copies starts at zero.
        QDir(QFileInfo(file).absolutePath()).removeRecursively();
        QDir().mkpath(QFileInfo(file).absolutePath());
        writeFile(file, bad);
        logLines.clear();

        CorrectionStore store(file, log, clock);
        EXPECT_EQ(store.count(), 0) << bad.constData();
        EXPECT_EQ(store.lookup("", "a", "b"), std::nullopt);
        EXPECT_EQ(readFile(file), bad);  // reading alone changes nothing
        EXPECT_TRUE(asideFiles().isEmpty());

        store.remember(wrongTrack(), rightTrack());
        // A second save must make no further copy or log line, because by then the file is the
        // store's own.
        store.remember(wrongTrack("x"), rightTrack());
        const QStringList aside = asideFiles();
        ASSERT_EQ(aside.size(), 1) << bad.constData();
        EXPECT_EQ(readFile(QFileInfo(file).absolutePath() + "/" + aside[0]), bad);
        ASSERT_EQ(logLines.size(), 1);
        EXPECT_TRUE(logLines[0].contains(aside[0]));
        // The two tracks share artist and title, so ab12, x and one common loose key make three.
        EXPECT_EQ(CorrectionStore(file, log, clock).count(), 3);
    }

    // A missing file is an empty store with nothing to keep.
    QDir(QFileInfo(file).absolutePath()).removeRecursively();
    logLines.clear();
    CorrectionStore fresh(file, log, clock);
    EXPECT_EQ(fresh.count(), 0);
    fresh.remember(wrongTrack(), rightTrack());
    EXPECT_TRUE(asideFiles().isEmpty());
    EXPECT_TRUE(logLines.isEmpty());
    EXPECT_EQ(CorrectionStore(file, log, clock).count(), 2);
}
