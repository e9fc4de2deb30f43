/*
 * Checks the fingerprint catalogue on files written to temporary folders, from one scan of a music
 * folder to the saved index and the object that refreshes it in the background. Songs are rendered
 * from a seed, so the same seed gives the same audio under different names or formats.
 * updateCatalogue turns the previous list of records into the next one, and tests of several
 * passes feed each result back in. catalogue_store::write saves records with their landmarks, and
 * open maps the file as a FingerprintIndex. Tests of FingerprintCatalogue itself connect to its
 * signals before refresh() and then wait for updateFinished.
 */
#include "fingerprint_synth.h"
#include "identify/fingerprint/audio_file.h"
#include "identify/fingerprint/catalogue_store.h"
#include "identify/fingerprint/fingerprint_catalogue.h"
#include "test_support.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <csignal>
#include <set>
#include <thread>
#include <tuple>

#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

using namespace groovra;

namespace {

// libsndfile format words: the container or'ed with the sample encoding. WAV and FLAC keep 16-bit
// samples exactly, so a test can expect one identifier for the same song in both; Vorbis and MP3
// change the samples.
constexpr int kWav = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
constexpr int kFlac = SF_FORMAT_FLAC | SF_FORMAT_PCM_16;
constexpr int kOgg = SF_FORMAT_OGG | SF_FORMAT_VORBIS;
constexpr int kMp3 = SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III;

// Music and index are sibling folders under one temporary folder, so a scan of the music does not
// walk through index files. The temporary folder is deleted with this object, so declare it before
// any catalogue or index that uses it.
struct Folder {
    QTemporaryDir dir;
    // Only the music folder is made here; the index folder is left for the catalogue to create.
    Folder() { QDir().mkpath(music()); }
    QString music() const { return dir.filePath(QStringLiteral("Catalog")); }
    QString index() const { return dir.filePath(QStringLiteral("Index")); }
    QString path(const QString& name) const { return QDir(music()).filePath(name); }
    // Writes a six-second song at 22050 Hz, replacing a file of the same name. Null tags leave the
    // file untagged. The assertion returns from this method alone, so after a failed write the
    // calling test still goes on.
    void add(const QString& name, unsigned seed, int format = kWav, const char* artist = nullptr,
             const char* title = nullptr) const {
        // The name may hold a subfolder, which has to exist before the audio is written.
        QDir().mkpath(QFileInfo(path(name)).absolutePath());
        ASSERT_TRUE(test::writeAudio(path(name), test::renderSong(seed, 6, 0, 6, 22050), 22050, format, artist, title))
            << name.toStdString();
    }
};

// One pass on two threads that is never cancelled. Tests reuse u from pass to pass and read it as
// the counts of the latest pass alone, not as running totals.
std::vector<CatalogueRecord> update(const Folder& f, const std::vector<CatalogueRecord>& old, CatalogueUpdate& u) {
    std::atomic<bool> cancel{false};
    return updateCatalogue(f.music(), old, 2, cancel, u);
}

// Compares the name without its folder, so a file is still found after a move into a subfolder.
// The pointer leads into records and dies when that vector is assigned anew; it is null if no file
// has the name.
const CatalogueRecord* byName(const std::vector<CatalogueRecord>& records, const QString& name) {
    for (const auto& r : records)
        if (QFileInfo(r.item.path).fileName() == name) return &r;
    return nullptr;
}

}  // namespace

// Artist and title are settled separately: a tag wins, and the file name fills in what is missing.
// The name is split at the first " - " only, so "Odd - Name - Parts" gives "Odd" and "Name -
// Parts". With no separator the artist stays empty and the whole base name is the title. The last
// case mixes both sources.
TEST(FingerprintCatalogue, ArtistAndTitleComeFromTagsElseFromTheFileName) {
    struct Case {
        const char* file;
        int format;
        const char* artistTag;
        const char* titleTag;
        const char* artist;
        const char* title;
    };
    const Case cases[] = {
        {"Tagged.wav", kWav, "Ada Sky", "Night Drive", "Ada Sky", "Night Drive"},
        {"tagged.flac", kFlac, "Émile Ørsted", "Café Tide", "Émile Ørsted", "Café Tide"},
        {"whatever.mp3", kMp3, "Mp Artist", "Mp Title", "Mp Artist", "Mp Title"},
        {"Bo Len - Deep Water.ogg", kOgg, nullptr, nullptr, "Bo Len", "Deep Water"},
        {"Odd - Name - Parts.wav", kWav, nullptr, nullptr, "Odd", "Name - Parts"},
        {"Plain Name.flac", kFlac, nullptr, nullptr, "", "Plain Name"},
        {"Cy Dee - From The Name.wav", kWav, "Cy Dee Official", nullptr, "Cy Dee Official", "From The Name"},
    };
    Folder f;
    unsigned seed = 1;
    for (const Case& c : cases) f.add(QString::fromUtf8(c.file), seed++, c.format, c.artistTag, c.titleTag);
    CatalogueUpdate u;
    const auto records = update(f, {}, u);
    EXPECT_EQ(u.indexed, int(std::size(cases)));
    for (const Case& c : cases) {
        const CatalogueRecord* r = byName(records, QString::fromUtf8(c.file));
        ASSERT_TRUE(r) << c.file;
        EXPECT_EQ(r->item.artist, QString::fromUtf8(c.artist)) << c.file;
        EXPECT_EQ(r->item.title, QString::fromUtf8(c.title)) << c.file;
        // The tolerance leaves room for the padding that lossy encoding can add at the ends.
        EXPECT_NEAR(r->item.seconds, 6.0, 0.1) << c.file;
        EXPECT_FALSE(r->landmarks.empty()) << c.file;
    }
}

// Two files with the same audio share an identifier yet stay two records, so the identifier is no
// unique key for the list.
TEST(FingerprintCatalogue, IdentifierFollowsTheAudioNotTheFile) {
    Folder f;
    f.add(QStringLiteral("one.wav"), 1);
    f.add(QStringLiteral("same audio.flac"), 1, kFlac);
    f.add(QStringLiteral("two.wav"), 2);
    CatalogueUpdate u;
    auto records = update(f, {}, u);
    ASSERT_EQ(records.size(), 3u);
    // A copy, not a pointer: records is replaced below and the old value is still needed then.
    const QString id = byName(records, QStringLiteral("one.wav"))->item.id;
    EXPECT_EQ(id.size(), 16);
    EXPECT_EQ(byName(records, QStringLiteral("same audio.flac"))->item.id, id);
    EXPECT_NE(byName(records, QStringLiteral("two.wav"))->item.id, id);

    // Renamed and moved into a subfolder: recognised without decoding, named anew.
    QDir().mkpath(f.path(QStringLiteral("crate")));
    ASSERT_TRUE(QFile::rename(f.path(QStringLiteral("one.wav")), f.path(QStringLiteral("crate/Ida Moon - Moved.wav"))));
    records = update(f, records, u);
    // The vanished path and the new one are paired as one move, so neither a removal nor an
    // addition is counted.
    EXPECT_EQ(u.moved, 1);
    EXPECT_EQ(u.indexed, 0);
    EXPECT_EQ(u.removed, 0);
    const CatalogueRecord* moved = byName(records, QStringLiteral("Ida Moon - Moved.wav"));
    ASSERT_TRUE(moved);
    EXPECT_EQ(moved->item.id, id);
    // The file has no tags, so artist and title are worked out again from its new name.
    EXPECT_EQ(moved->item.artist, QStringLiteral("Ida Moon"));
    EXPECT_EQ(moved->item.title, QStringLiteral("Moved"));
    EXPECT_EQ(moved->item.path, f.path(QStringLiteral("crate/Ida Moon - Moved.wav")));
}

// The third pass meets each case at once: s1 is reused, s2 and s4 are indexed, s3 is removed and
// broken.mp3 fails. That leaves three records.
TEST(FingerprintCatalogue, UpdatesOnlyWhatChanged) {
    Folder f;
    for (unsigned i = 1; i <= 3; ++i) f.add(QStringLiteral("s%1.wav").arg(i), i);
    QFile::copy(f.path(QStringLiteral("s1.wav")), f.path(QStringLiteral("notes.txt")));  // not audio by name
    CatalogueUpdate u;
    auto records = update(f, {}, u);
    // The text file holds valid audio but is not counted, as the extension decides before the
    // content matters.
    EXPECT_EQ(u.files, 3);
    EXPECT_EQ(u.indexed, 3);

    records = update(f, records, u);
    EXPECT_EQ(u.reused, 3);
    EXPECT_FALSE(u.changed());

    f.add(QStringLiteral("s4.wav"), 4);
    const QString oldId = byName(records, QStringLiteral("s2.wav"))->item.id;
    f.add(QStringLiteral("s2.wav"), 22);  // new audio under the old name
    QFile s2(f.path(QStringLiteral("s2.wav")));
    ASSERT_TRUE(s2.open(QIODevice::ReadWrite));
    // Old and new s2.wav are equally long 16-bit WAV files, so their sizes match, and both may be
    // written within one tick of the file clock. A time 60 seconds ahead makes the change visible.
    // Qt needs the file open to set its time.
    s2.setFileTime(QDateTime::currentDateTime().addSecs(60), QFileDevice::FileModificationTime);
    s2.close();
    ASSERT_TRUE(QFile::remove(f.path(QStringLiteral("s3.wav"))));
    // An unreadable file is reported and left out, and does not stop the rest.
    QFile junk(f.path(QStringLiteral("broken.mp3")));
    ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
    // A run of 'x' bytes holds no MPEG frame sync, so the decoder finds no audio despite the
    // extension.
    junk.write(QByteArray(5000, 'x'));
    junk.close();

    QStringList logged;
    std::atomic<bool> cancel{false};
    records = updateCatalogue(f.music(), records, 2, cancel, u, [&](const QString& l) { logged << l; });
    EXPECT_EQ(u.reused, 1);
    EXPECT_EQ(u.indexed, 2);
    EXPECT_EQ(u.removed, 1);
    EXPECT_EQ(u.failed, 1);
    // Files that go well add no line to this log; the one line belongs to the failure.
    ASSERT_EQ(logged.size(), 1);
    EXPECT_TRUE(logged[0].contains(QStringLiteral("broken.mp3"))) << logged[0].toStdString();
    ASSERT_EQ(records.size(), 3u);
    EXPECT_NE(byName(records, QStringLiteral("s2.wav"))->item.id, oldId);
    EXPECT_TRUE(byName(records, QStringLiteral("s4.wav")));
    EXPECT_FALSE(byName(records, QStringLiteral("s3.wav")));
}

// Six files on one thread make a batch of four and a batch of two. The first is handed over while
// the build goes on; the last two arrive only with the returned list.
TEST(FingerprintCatalogue, ALongBuildHandsOverWhatIsReady) {
    Folder f;
    for (unsigned i = 1; i <= 6; ++i) f.add(QStringLiteral("s%1.wav").arg(i), i);
    std::vector<std::vector<CatalogueRecord>> checkpoints;
    std::atomic<bool> cancel{false};
    CatalogueUpdate u;
    // One thread works in batches of four files.
    const auto records = updateCatalogue(
        f.music(), {}, 1, cancel, u, {},
        [&](const std::vector<CatalogueRecord>& ready) {
            checkpoints.push_back(ready);
            // Returning false does not end the build: all six records are still returned.
            return false;
        },
        0);
    EXPECT_EQ(records.size(), 6u);
    ASSERT_EQ(checkpoints.size(), 1u);
    ASSERT_EQ(checkpoints[0].size(), 4u);
    for (const auto& r : checkpoints[0]) {
        // Records handed over early are complete, with landmarks and names, so an index can be
        // built from them.
        EXPECT_FALSE(r.landmarks.empty());
        EXPECT_FALSE(r.item.title.isEmpty());
    }
}

// The inner scope destroys the first catalogue, so the second can get its records only from the
// saved file. Two reused and none indexed show that it did not decode the songs again.
TEST(FingerprintCatalogue, BuildsInTheBackgroundAndLoadsTheSavedIndexAtStart) {
    Folder f;
    f.add(QStringLiteral("a.wav"), 1);
    f.add(QStringLiteral("b.wav"), 2);
    {
        FingerprintCatalogue c(f.music(), f.index());
        int finished = 0;
        QObject::connect(&c, &FingerprintCatalogue::updateFinished, [&] { ++finished; });
        c.refresh();
        ASSERT_TRUE(c.index());  // never null, even before the first pass ends
        ASSERT_TRUE(test::runUntil([&] { return finished == 1; }, 20000));
        EXPECT_FALSE(c.updating());
        EXPECT_EQ(c.index()->items().size(), 2u);
        EXPECT_EQ(c.lastUpdate().indexed, 2);
        EXPECT_TRUE(QFile::exists(c.indexFile()));
    }
    FingerprintCatalogue again(f.music(), f.index());
    int changed = 0, finished = 0;
    // Connected before refresh(), so the signal for the loaded index is counted too.
    QObject::connect(&again, &FingerprintCatalogue::indexChanged, [&] { ++changed; });
    QObject::connect(&again, &FingerprintCatalogue::updateFinished, [&] { ++finished; });
    again.refresh();
    ASSERT_TRUE(test::runUntil([&] { return finished == 1; }, 20000));
    EXPECT_EQ(changed, 1);  // the loaded index; nothing changed after it
    EXPECT_EQ(again.lastUpdate().reused, 2);
    EXPECT_EQ(again.lastUpdate().indexed, 0);
    EXPECT_EQ(again.index()->items().size(), 2u);
}

// Renaming the music folder stands for a drive that was unplugged. The pass must still finish, but
// a missing folder must not be taken for an empty one, which would remove each recording.
TEST(FingerprintCatalogue, AMissingFolderKeepsTheIndex) {
    Folder f;
    f.add(QStringLiteral("a.wav"), 1);
    FingerprintCatalogue c(f.music(), f.index());
    QStringList logged;
    c.setLog([&](const QString& l) { logged << l; });
    int finished = 0;
    QObject::connect(&c, &FingerprintCatalogue::updateFinished, [&] { ++finished; });
    c.refresh();
    ASSERT_TRUE(test::runUntil([&] { return finished == 1; }, 20000));
    ASSERT_TRUE(QDir().rename(f.music(), f.music() + QStringLiteral(".unplugged")));
    c.refresh();
    ASSERT_TRUE(test::runUntil([&] { return finished == 2; }, 20000));
    EXPECT_EQ(c.index()->items().size(), 1u);
    ASSERT_EQ(logged.size(), 2);
    // Only the text before the first bracket is compared; the rest is left open.
    EXPECT_EQ(logged[0].left(logged[0].indexOf(QLatin1Char('('))),
              QStringLiteral("Catalog: 1 recordings; 1 added, 0 moved, 0 removed, 0 unreadable "));
    EXPECT_TRUE(logged[1].contains(QStringLiteral("not there"))) << logged[1].toStdString();
}

TEST(FingerprintCatalogue, DamagedIndexIsMovedAsideAndRebuilt) {
    Folder f;
    f.add(QStringLiteral("a.wav"), 1);
    f.add(QStringLiteral("b.wav"), 2);
    // Kept outside the scope, since the path is needed after the first catalogue is gone.
    QString file;
    {
        FingerprintCatalogue c(f.music(), f.index());
        bool done = false;
        QObject::connect(&c, &FingerprintCatalogue::updateFinished, [&] { done = true; });
        c.refresh();
        ASSERT_TRUE(test::runUntil([&] { return done; }, 20000));
        file = c.indexFile();
    }
    QFile idx(file);
    ASSERT_TRUE(idx.open(QIODevice::ReadWrite));
    QByteArray bytes = idx.readAll();
    // The exclusive or flips four bits, so the byte changes whatever it held, while the file keeps
    // its length. The damage can then be noticed only from the content.
    bytes[40] = char(bytes[40] ^ 0x55);  // in the header
    // readAll() leaves the position at the end; without the seek the bytes would be appended and
    // the original header kept.
    idx.seek(0);
    idx.write(bytes);
    idx.close();

    FingerprintCatalogue c(f.music(), f.index());
    QStringList logged;
    // Set before refresh(), as the message about the damaged file comes before the summary of the
    // rebuild.
    c.setLog([&](const QString& l) { logged << l; });
    bool done = false;
    QObject::connect(&c, &FingerprintCatalogue::updateFinished, [&] { done = true; });
    c.refresh();
    ASSERT_TRUE(test::runUntil([&] { return done; }, 20000));
    // Both songs are decoded again: no record is taken over from the damaged file.
    EXPECT_EQ(c.lastUpdate().indexed, 2);
    EXPECT_EQ(c.index()->items().size(), 2u);
    ASSERT_EQ(logged.size(), 2);
    EXPECT_TRUE(logged[0].contains(QStringLiteral("could not be read"))) << logged[0].toStdString();
    EXPECT_TRUE(logged[1].startsWith(QStringLiteral("Catalog: 2 recordings; 2 added,"))) << logged[1].toStdString();
    EXPECT_EQ(QDir(f.index()).entryList({QStringLiteral("fingerprints.idx.bad-*")}).size(), 1);
    catalogue_store::LoadStatus status;
    const auto loaded = catalogue_store::open(file, status);
    EXPECT_EQ(status, catalogue_store::LoadStatus::loaded);
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->items().size(), 2u);
}

namespace {

// Each landmark word holds the hash in its upper 32 bits and the frame in the lower: uint64_t(5)
// << 32 | 17 is hash 5 at frame 17. The other fields have fixed, differing values, so a mix-up on
// reading shows. The loudness levels stay empty unless the test fills them.
CatalogueRecord storeRecord(const QString& name, std::vector<uint64_t> landmarks) {
    CatalogueRecord r;
    r.item = {QStringLiteral("0123456789abcdef"), QStringLiteral("A"), name, QStringLiteral("/") + name, 12.5};
    r.size = 99;
    r.modifiedMs = 1234;
    r.quickSignature = 77;
    r.tagged = true;
    r.landmarks = std::move(landmarks);
    return r;
}

// levelsOf gives a pointer and a number of rows, each kLevelBands bytes long. A null pointer means
// no profile and becomes an empty vector.
std::vector<uint8_t> levelsIn(const FingerprintIndex& index, uint32_t record) {
    const auto [rows, n] = index.levelsOf(record);
    return rows ? std::vector<uint8_t>(rows, rows + n * fingerprint::kLevelBands) : std::vector<uint8_t>{};
}

// Tuples of hash, record and frame. A multiset ignores the order in which the index visits
// landmarks but still counts duplicates, such as hash 5 at frame 17 stored twice below.
std::multiset<std::tuple<uint32_t, uint32_t, uint32_t>> landmarksIn(const FingerprintIndex& index) {
    std::multiset<std::tuple<uint32_t, uint32_t, uint32_t>> all;
    index.forEachLandmark([&](uint32_t h, uint32_t r, uint32_t f) { all.emplace(h, r, f); });
    return all;
}

void writeBytes(const QString& file, const QByteArray& bytes) {
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

}  // namespace

TEST(FingerprintCatalogue, StoreRoundTripsTheIndexAndRejectsDamagedOrForeignFiles) {
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("fingerprints.idx"));
    // A frame far past 2^24: the timeline is not cut into 24-bit pieces.
    std::vector<CatalogueRecord> records{
        storeRecord(QStringLiteral("one"), {uint64_t(5) << 32 | 17, uint64_t(9) << 32 | 40, uint64_t(5) << 32 | 17}),
        storeRecord(QStringLiteral("two"), {uint64_t(5) << 32 | 3, ((uint64_t(1) << 21) - 1) << 32 | ((1u << 25) + 7)})};
    // Loudness profiles: two rows for the first, one for the second.
    records[0].levels.assign(2 * fingerprint::kLevelBands, 0);
    // Counting up from 10 gives neighbouring bytes different values, so a shifted row or band
    // would show.
    for (size_t i = 0; i < records[0].levels.size(); ++i) records[0].levels[i] = uint8_t(10 + i);
    records[1].levels.assign(fingerprint::kLevelBands, 200);
    // The second argument of landmarksOf is the index that holds the landmarks of records already
    // stored. It is null here because these records still carry their own.
    ASSERT_TRUE(catalogue_store::write(file, records, catalogue_store::landmarksOf(records, nullptr)));
    catalogue_store::LoadStatus status;
    const auto index = catalogue_store::open(file, status);
    ASSERT_EQ(status, catalogue_store::LoadStatus::loaded);
    ASSERT_TRUE(index);
    ASSERT_EQ(index->records().size(), 2u);
    const CatalogueRecord& back = index->records()[1];
    EXPECT_EQ(back.item, records[1].item);
    EXPECT_EQ(back.size, 99);
    EXPECT_EQ(back.modifiedMs, 1234);
    EXPECT_EQ(back.quickSignature, 77u);
    EXPECT_TRUE(back.tagged);
    // The position in the opened index. Landmarks are not copied back into the record, so this
    // number is what leads to them when the next index is written.
    EXPECT_EQ(back.stored, 1);
    EXPECT_TRUE(back.landmarks.empty());
    EXPECT_EQ(index->layout().recordCount, 2u);
    // The last entry takes the highest 21-bit hash, 2097151, with frame 33554439, to show that
    // neither is cut short.
    const std::multiset<std::tuple<uint32_t, uint32_t, uint32_t>> want{
        {5, 0, 17}, {9, 0, 40}, {5, 0, 17}, {5, 1, 3}, {(1u << 21) - 1, 1, (1u << 25) + 7}};
    EXPECT_EQ(landmarksIn(*index), want);
    EXPECT_EQ(landmarksIn(FingerprintIndex(records)), want);
    EXPECT_EQ(index->mappedBytes(), size_t(QFileInfo(file).size()));
    EXPECT_TRUE(index->records()[0].levels.empty());
    for (uint32_t r = 0; r < 2; ++r) EXPECT_EQ(levelsIn(*index, r), records[r].levels) << r;

    // The next index takes what it keeps from the one in use, renumbered.
    std::vector<CatalogueRecord> next{index->records()[1], storeRecord(QStringLiteral("three"), {uint64_t(7) << 32 | 1})};
    const QString file2 = dir.filePath(QStringLiteral("next.idx"));
    // Record 1 of the old index becomes record 0 here, so its landmark (5, 1, 3) must come out as
    // (5, 0, 3). The old index has to stay open while its landmarks are copied.
    ASSERT_TRUE(catalogue_store::write(file2, next, catalogue_store::landmarksOf(next, index)));
    const auto index2 = catalogue_store::open(file2, status);
    ASSERT_TRUE(index2);
    EXPECT_EQ(landmarksIn(*index2), (std::multiset<std::tuple<uint32_t, uint32_t, uint32_t>>{
                                        {5, 0, 3}, {(1u << 21) - 1, 0, (1u << 25) + 7}, {7, 1, 1}}));
    EXPECT_EQ(levelsIn(*index2, 0), records[1].levels);
    EXPECT_TRUE(levelsIn(*index2, 1).empty());

    const QByteArray good = test::fileBytes(file);
    QByteArray older = good.left(64);
    // The version is four bytes at offset 8, highest byte first. The explicit length is needed
    // because the literal starts with zero bytes and would otherwise be read as empty.
    older.replace(8, 4, QByteArray("\0\0\0\1", 4));  // the first layout's version number
    QByteArray segmented = good;  // the layout of (segment, frame) words
    segmented.replace(8, 4, QByteArray("\0\0\0\2", 4));
    QByteArray unprofiled = good;  // no loudness profiles
    unprofiled.replace(8, 4, QByteArray("\0\0\0\3", 4));
    QByteArray flipped = good;
    flipped[30] = char(flipped[30] ^ 1);
    // Outdated must win over damaged: the changed version bytes alter the header just as the
    // flipped bit does, yet give a different status. The version therefore has to be looked at
    // before the header is verified.
    const struct {
        const char* what;
        QByteArray bytes;
        catalogue_store::LoadStatus want;
    } cases[] = {
        {"empty", QByteArray(), catalogue_store::LoadStatus::damaged},
        {"truncated", good.left(good.size() - 4), catalogue_store::LoadStatus::damaged},
        {"header only", good.left(int(catalogue_store::headerSize())), catalogue_store::LoadStatus::damaged},
        {"foreign", QByteArray("RIFF....WAVEfmt ").repeated(64), catalogue_store::LoadStatus::damaged},
        {"header changed", flipped, catalogue_store::LoadStatus::damaged},
        {"older layout", older + QByteArray(200, 'x'), catalogue_store::LoadStatus::outdated},
        {"segmented layout", segmented, catalogue_store::LoadStatus::outdated},
        {"without loudness", unprofiled, catalogue_store::LoadStatus::outdated},
    };
    for (const auto& c : cases) {
        // This cuts and rewrites file2 in place, so index2 must not be read from here on.
        writeBytes(file2, c.bytes);
        EXPECT_FALSE(catalogue_store::open(file2, status)) << c.what;
        EXPECT_EQ(status, c.want) << c.what;
    }
    EXPECT_FALSE(catalogue_store::open(dir.filePath(QStringLiteral("none.idx")), status));
    EXPECT_EQ(status, catalogue_store::LoadStatus::missing);
}

TEST(FingerprintCatalogue, AKillDuringARebuildLeavesTheOldIndexInUse) {
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("fingerprints.idx"));
    const std::vector<CatalogueRecord> old{storeRecord(QStringLiteral("old"), {uint64_t(5) << 32 | 17})};
    ASSERT_TRUE(catalogue_store::write(file, old, catalogue_store::landmarksOf(old, nullptr)));

    // The build needs a process of its own: SIGKILL cannot be caught, so no destructor or cleanup
    // runs, as in a real kill.
    const pid_t child = fork();
    if (child == 0) {
        const std::vector<CatalogueRecord> next{storeRecord(QStringLiteral("new"), {})};
        // write calls the function below more than once. The first run delivers all 2,000,000
        // landmarks; the second is killed after 1,000,000.
        int run = 0;
        // Killed halfway through writing the landmarks of the next index.
        catalogue_store::write(file, next, [&run](catalogue_store::LandmarkSink& sink) {
            ++run;
            for (uint32_t i = 0; i < 2'000'000; ++i) {
                if (run == 2 && i == 1'000'000) raise(SIGKILL);
                // The count stays below 2^21 = 2,097,152, so the mask changes no value and the
                // hashes rise without repeats.
                sink.add(i & ((1u << 21) - 1), 0, i);
            }
        });
        // Reached only if the kill did not happen. _exit skips the exit handlers inherited from
        // the test program, and the normal end makes the WIFSIGNALED check fail.
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status));

    catalogue_store::LoadStatus load;
    auto index = catalogue_store::open(file, load);
    ASSERT_TRUE(index);
    EXPECT_EQ(index->items()[0].title, QStringLiteral("old"));
    // One landmark, that of the old record: nothing from the killed build has reached the file in
    // use.
    EXPECT_EQ(index->landmarkCount(), 1u);
    // What the killed build left is written over by the next one.
    ASSERT_TRUE(catalogue_store::write(file, old, catalogue_store::landmarksOf(old, nullptr)));
    index = catalogue_store::open(file, load);
    ASSERT_TRUE(index);
    EXPECT_FALSE(QFile::exists(file + QStringLiteral(".next")));
}

TEST(FingerprintCatalogue, AQueryDuringASwapAnswersFromTheIndexItStarted) {
    Folder f;
    f.add(QStringLiteral("Ann - One.wav"), 1);
    f.add(QStringLiteral("Bob - Two.wav"), 2);
    CatalogueUpdate u;
    const auto records = update(f, {}, u);
    ASSERT_EQ(records.size(), 2u);
    // Relies on the scan returning "Ann - One.wav" first, since the listener expects the title
    // "One" from the first list.
    const std::vector<CatalogueRecord> one{records[0]}, two{records[1]};
    const QString file = f.dir.filePath(QStringLiteral("fingerprints.idx"));
    ASSERT_TRUE(catalogue_store::write(file, one, catalogue_store::landmarksOf(one, nullptr)));
    catalogue_store::LoadStatus status;
    const auto first = catalogue_store::open(file, status);
    ASSERT_TRUE(first);

    // Song 1 heard while the file is replaced, again and again, by an index of song 2.
    const std::vector<float> clip = test::renderSong(1, 6, 0.5, 5, 48000);
    std::atomic<bool> stop{false};
    std::atomic<int> answers{0}, wrong{0};
    std::thread listener([&] {
        // The swaps may finish sooner than a few queries do, so the loop goes on after stop until
        // there are at least five answers.
        while (!stop.load() || answers.load() < 5) {
            const CatalogueMatch m = matchSamples(*first, clip.data(), clip.size(), 48000);
            // No match also counts as wrong, and testing it first keeps front() away from an empty
            // list.
            if (!m.matched() || m.candidates.front().item.title != QStringLiteral("One")) ++wrong;
            ++answers;
        }
    });
    // Even rounds write song 2 and odd rounds song 1, so each round replaces the file with a
    // different recording while the listener keeps using the first index.
    for (int i = 0; i < 6; ++i) {
        const auto& next = i % 2 ? one : two;
        ASSERT_TRUE(catalogue_store::write(file, next, catalogue_store::landmarksOf(next, nullptr)));
        const auto swapped = catalogue_store::open(file, status);
        ASSERT_TRUE(swapped);
        EXPECT_EQ(swapped->items()[0].title, i % 2 ? QStringLiteral("One") : QStringLiteral("Two"));
    }
    stop = true;
    // Joined before wrong is read and before first and clip, which the thread uses by reference,
    // go out of scope.
    listener.join();
    EXPECT_EQ(wrong.load(), 0) << "of " << answers.load();
}

TEST(FingerprintCatalogue, AnUnreadableFileIsReportedOnceWithItsReasonUntilItChanges) {
    Folder f;
    f.add(QStringLiteral("a.wav"), 1);
    // Writes the broken file with a chosen amount of filler. Another amount changes the file's
    // size, so the change shows even if the modification time does not move.
    auto damage = [&](int bytes) {
        QFile junk(f.path(QStringLiteral("broken.mp3")));
        ASSERT_TRUE(junk.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // A ten-byte ID3v2 header, version 3, announcing a tag of 15 bytes. The file starts like a
        // tagged MP3, but no audio frame follows. The length is given because the literal contains
        // zero bytes.
        junk.write(QByteArray("ID3\3\0\0\0\0\0\x0f", 10));
        junk.write(QByteArray(bytes, 'x'));
    };
    damage(5000);
    // Remembers failures between passes. The watch holds only a pointer to it, so it must outlive
    // the calls.
    UnreadableFiles unreadable;
    std::vector<std::pair<int, int>> progress;
    CatalogueWatch watch;
    watch.unreadable = &unreadable;
    watch.progress = [&](int done, int total) { progress.emplace_back(done, total); };
    QStringList logged;
    std::vector<CatalogueRecord> records;
    std::atomic<bool> cancel{false};
    CatalogueUpdate u;
    for (int pass = 0; pass < 3; ++pass) {
        records = updateCatalogue(f.music(), records, 2, cancel, u, [&](const QString& l) { logged << l; }, {}, 60, watch);
        // Only the first pass counts the failure; the next two skip the remembered file without a
        // count or a log line.
        EXPECT_EQ(u.failed, pass == 0 ? 1 : 0) << pass;
        EXPECT_EQ(records.size(), 1u);
    }
    ASSERT_EQ(logged.size(), 1);
    EXPECT_TRUE(logged[0].contains(QStringLiteral("broken.mp3"))) << logged[0].toStdString();
    // The logged reason has to concern the content, as the file is there.
    EXPECT_FALSE(logged[0].contains(QStringLiteral("does not exist"))) << logged[0].toStdString();
    EXPECT_EQ(progress.front(), std::make_pair(0, 2));
    EXPECT_EQ(progress.back(), std::make_pair(2, 2));  // the later passes had nothing to read

    // The file grows from 5000 to 6000 filler bytes, which makes it count as changed: it is tried,
    // counted and logged once more.
    damage(6000);
    records = updateCatalogue(f.music(), records, 2, cancel, u, [&](const QString& l) { logged << l; }, {}, 60, watch);
    EXPECT_EQ(u.failed, 1);
    EXPECT_EQ(logged.size(), 2);
}

// A file younger than settleSeconds is put off, not failed: it gets no record and is counted as
// unsettled. With a limit of 0 the same file is taken at once by the next pass.
TEST(FingerprintCatalogue, AFileStillBeingWrittenWaitsForALaterPass) {
    Folder f;
    f.add(QStringLiteral("a.wav"), 1);
    CatalogueWatch watch;
    watch.settleSeconds = 30;  // a.wav was written just now
    std::atomic<bool> cancel{false};
    CatalogueUpdate u;
    auto records = updateCatalogue(f.music(), {}, 2, cancel, u, {}, {}, 60, watch);
    EXPECT_TRUE(records.empty());
    EXPECT_EQ(u.unsettled, 1);
    EXPECT_EQ(u.failed, 0);
    watch.settleSeconds = 0;
    records = updateCatalogue(f.music(), records, 2, cancel, u, {}, {}, 60, watch);
    EXPECT_EQ(records.size(), 1u);
    EXPECT_EQ(u.unsettled, 0);
}
