// The saved index changed, cut short or replaced under the program that has it mapped.
#include "fingerprint_synth.h"
#include "identify/fingerprint/catalogue_store.h"
#include "identify/fingerprint/fingerprint_catalogue.h"
#include "test_support.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <random>

#include <gtest/gtest.h>

using namespace groovra;

namespace {

struct Songs {
    QTemporaryDir dir;
    Songs() {
        QDir().mkpath(music());
        for (unsigned seed : {1u, 2u})
            EXPECT_TRUE(test::writeAudio(QDir(music()).filePath(QStringLiteral("Song %1.wav").arg(seed)),
                                         test::renderSong(seed, 6, 0, 6, 22050), 22050, SF_FORMAT_WAV | SF_FORMAT_PCM_16));
    }
    QString music() const { return dir.filePath(QStringLiteral("Catalog")); }
    QString index() const { return dir.filePath(QStringLiteral("Index")); }
};

// Changes the file in place, as cp, truncate or a sync tool would: the same inode.
void truncateTo(const QString& file, off_t size) { ASSERT_EQ(::truncate(QFile::encodeName(file).constData(), size), 0); }

void overwrite(const QString& file, const QByteArray& bytes) {
    const int fd = ::open(QFile::encodeName(file).constData(), O_WRONLY | O_TRUNC);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, bytes.constData(), size_t(bytes.size())), bytes.size());
    ::close(fd);
}

// A time long past, so that a change right after still gives the file another time.
void ageFile(const QString& file) {
    const timespec times[2] = {{1, 0}, {1, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(file).constData(), times, 0), 0);
}

// Flips bits past the header, where nothing is checked when the file is opened.
QByteArray flipped(QByteArray bytes, unsigned seed, int flips) {
    std::mt19937 rng(seed);
    const qsizetype from = qsizetype(catalogue_store::headerSize());
    std::uniform_int_distribution<qsizetype> at(from, bytes.size() - 1);
    for (int i = 0; i < flips; ++i) {
        const qsizetype p = at(rng);
        bytes[p] = char(bytes[p] ^ char(1 << (rng() % 8)));
    }
    return bytes;
}

std::vector<CatalogueRecord> fingerprinted(const Songs& s) {
    std::atomic<bool> cancel{false};
    CatalogueUpdate u;
    return updateCatalogue(s.music(), {}, 1, cancel, u);
}

}  // namespace

TEST(IndexFileChange, AMappedIndexStaysInsideItselfWhateverTheFileBecomes) {
    Songs s;
    const auto records = fingerprinted(s);
    ASSERT_EQ(records.size(), 2u);
    const QString file = s.dir.filePath(QStringLiteral("fingerprints.idx"));
    ASSERT_TRUE(catalogue_store::write(file, records, catalogue_store::landmarksOf(records, nullptr)));
    const QByteArray good = test::fileBytes(file);
    QByteArray ones = good;
    ones.replace(qsizetype(catalogue_store::headerSize()), ones.size() - qsizetype(catalogue_store::headerSize()),
                 QByteArray(ones.size() - qsizetype(catalogue_store::headerSize()), '\xff'));
    const std::vector<float> clip = test::renderSong(1, 6, 0.5, 5, 48000);

    const struct {
        const char* what;
        std::function<void(const QString&)> change;
        bool cutShort;  // pages of the mapping are gone
    } cases[] = {
        {"cut to nothing", [](const QString& f) { truncateTo(f, 0); }, true},
        {"cut in half", [&](const QString& f) { truncateTo(f, good.size() / 2); }, true},
        {"copied over with another index", [&](const QString& f) { overwrite(f, flipped(good, 7, 4000)); }, false},
        {"bits flipped", [&](const QString& f) { overwrite(f, flipped(good, 3, 200)); }, false},
        {"every word at its largest", [&](const QString& f) { overwrite(f, ones); }, false},
        {"copied over with a shorter file", [&](const QString& f) { overwrite(f, good.left(good.size() / 3)); }, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        overwrite(file, good);
        ageFile(file);
        catalogue_store::LoadStatus status;
        const auto index = catalogue_store::open(file, status);
        ASSERT_TRUE(index);
        ASSERT_TRUE(index->source && index->faulted);
        EXPECT_EQ(catalogue_store::stampOf(file), index->source);
        c.change(file);
        // Every way a query reads the mapping: a lookup, every landmark, every loudness profile.
        matchSamples(*index, clip.data(), clip.size(), 48000);
        size_t landmarks = 0;
        index->forEachLandmark([&](uint32_t, uint32_t record, uint32_t) {
            ++landmarks;
            EXPECT_LT(record, 2u);
        });
        for (uint32_t r = 0; r < 3; ++r) {
            const auto [rows, n] = index->levelsOf(r);
            size_t sum = 0;
            for (size_t i = 0; rows && i < n * fingerprint::kLevelBands; ++i) sum += rows[i];
            (void)sum;
        }
        EXPECT_NE(catalogue_store::stampOf(file), index->source);
        EXPECT_EQ(index->faulted(), c.cutShort);
    }
}

TEST(IndexFileChange, TheCatalogueLetsGoOfAChangedFileThenReopensOrRebuildsIt) {
    Songs s;
    FingerprintCatalogue c(s.music(), s.index());
    QStringList logged;
    c.setLog([&](const QString& l) { logged << l; });
    int finished = 0;
    QObject::connect(&c, &FingerprintCatalogue::updateFinished, [&] { ++finished; });
    c.refresh();
    ASSERT_TRUE(test::runUntil([&] { return finished == 1; }, 20000));
    ASSERT_EQ(c.index()->items().size(), 2u);
    const QString file = c.indexFile();
    const QByteArray good = test::fileBytes(file);
    logged.clear();

    c.checkIndexFile();  // unchanged: nothing happens
    EXPECT_EQ(c.index()->items().size(), 2u);
    EXPECT_FALSE(c.updating());

    const struct {
        const char* what;
        QByteArray bytes;
        const char* logged;
        int indexed;  // fingerprinted again by the pass
    } cases[] = {
        {"cut short", good.left(good.size() / 2), "changed on disk and could not be read (kept as", 2},
        {"a good copy put back", good, "changed on disk; reopened it", 0},
        // In the loudness rows at the end, which opening does not check: the file still reads.
        {"bits flipped near the end", QByteArray(good).replace(good.size() - 5, 3, "\x55\xaa\x0f"),
         "changed on disk; reopened it", 0},
        // In the bucket table or the recordings: it no longer does.
        {"bits flipped past the header", flipped(good, 5, 50), "changed on disk and could not be read", 2},
        {"header damaged", flipped(good, 5, 0).replace(20, 1, "\x7f"), "changed on disk and could not be read", 2},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.what);
        logged.clear();
        const int before = finished;
        overwrite(file, k.bytes);
        c.checkIndexFile();
        EXPECT_TRUE(c.index()->items().empty());  // let go of at once
        ASSERT_TRUE(test::runUntil([&] { return finished > before && !c.updating(); }, 20000));
        EXPECT_EQ(c.index()->items().size(), 2u);
        ASSERT_FALSE(logged.isEmpty());
        EXPECT_TRUE(logged[0].startsWith(QStringLiteral("Catalog: fingerprints.idx ")) &&
                    logged[0].contains(QLatin1String(k.logged)))
            << logged[0].toStdString();
        EXPECT_EQ(logged.filter(QStringLiteral("fingerprints.idx")).size(), 1);
        EXPECT_EQ(c.lastUpdate().indexed, k.indexed);
        // The index in use is the file on disk again.
        EXPECT_EQ(catalogue_store::stampOf(file), c.index()->source);
    }
}

// Something that is no file in the index's place (a FIFO would hold a plain open() for ever)
// is a damaged index: moved aside, rebuilt, with one line; only the newest damaged copies stay.
TEST(IndexFileChange, AnIndexThatIsNoFileIsMovedAsideAndRebuilt) {
    Songs s;
    FingerprintCatalogue c(s.music(), s.index());
    QStringList logged;
    c.setLog([&](const QString& l) { logged << l; });
    int finished = 0;
    QObject::connect(&c, &FingerprintCatalogue::updateFinished, [&] { ++finished; });
    c.refresh();
    ASSERT_TRUE(test::runUntil([&] { return finished == 1; }, 20000));
    const QString file = c.indexFile();
    const QString copy = s.dir.filePath(QStringLiteral("good.idx"));
    ASSERT_TRUE(QFile::copy(file, copy));

    const QByteArray name = QFile::encodeName(file);
    const struct {
        const char* what;
        std::function<void()> put;
    } cases[] = {
        {"a FIFO", [&] { ASSERT_EQ(::mkfifo(name.constData(), 0644), 0); }},
        {"a link to a good index", [&] { ASSERT_TRUE(QFile::link(copy, file)); }},
        {"a folder", [&] { ASSERT_TRUE(QDir().mkdir(file)); }},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.what);
        logged.clear();
        const int before = finished;
        ASSERT_EQ(::unlink(name.constData()), 0);
        k.put();
        c.checkIndexFile();
        EXPECT_TRUE(c.index()->items().empty());
        ASSERT_TRUE(test::runUntil([&] { return finished > before && !c.updating(); }, 20000));
        EXPECT_EQ(c.index()->items().size(), 2u);
        ASSERT_EQ(logged.filter(QStringLiteral("fingerprints.idx")).size(), 1) << logged.join('\n').toStdString();
        EXPECT_TRUE(logged.filter(QStringLiteral("fingerprints.idx"))[0].contains("could not be read (kept as"));
        EXPECT_EQ(catalogue_store::stampOf(file), c.index()->source);
    }
    // Three damaged copies made, the newest two kept: the link and the folder, not the FIFO.
    const QDir folder(s.index());
    const QStringList bad = folder.entryList({QStringLiteral("fingerprints.idx.bad-*")}, QDir::AllEntries | QDir::System);
    EXPECT_EQ(bad.size(), 2) << bad.join(' ').toStdString();
    for (const QString& name : bad) {
        struct stat st {};
        ASSERT_EQ(::lstat(QFile::encodeName(folder.filePath(name)).constData(), &st), 0);
        EXPECT_FALSE(S_ISFIFO(st.st_mode)) << name.toStdString();
    }
    // The file the link led to is as it was.
    EXPECT_TRUE(QFileInfo(copy).isFile() && !QFileInfo(copy).isSymLink());
}
