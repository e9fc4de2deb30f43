#include "fingerprint_synth.h"
#include "identify/fingerprint/audio_file.h"
#include "identify/fingerprint/catalogue_store.h"
#include "identify/fingerprint/fingerprint_catalogue.h"
#include "test_support.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace groovra;

namespace {

constexpr int kWav = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
constexpr int kFlac = SF_FORMAT_FLAC | SF_FORMAT_PCM_16;
constexpr int kOgg = SF_FORMAT_OGG | SF_FORMAT_VORBIS;
constexpr int kMp3 = SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III;

struct Folder {
    QTemporaryDir dir;
    Folder() { QDir().mkpath(music()); }
    QString music() const { return dir.filePath(QStringLiteral("Catalog")); }
    QString index() const { return dir.filePath(QStringLiteral("Index")); }
    QString path(const QString& name) const { return QDir(music()).filePath(name); }
    void add(const QString& name, unsigned seed, int format = kWav, const char* artist = nullptr,
             const char* title = nullptr) const {
        QDir().mkpath(QFileInfo(path(name)).absolutePath());
        ASSERT_TRUE(test::writeAudio(path(name), test::renderSong(seed, 6, 0, 6, 22050), 22050, format, artist, title))
            << name.toStdString();
    }
};

std::vector<CatalogueRecord> update(const Folder& f, const std::vector<CatalogueRecord>& old, CatalogueUpdate& u) {
    std::atomic<bool> cancel{false};
    return updateCatalogue(f.music(), old, 2, cancel, u);
}

const CatalogueRecord* byName(const std::vector<CatalogueRecord>& records, const QString& name) {
    for (const auto& r : records)
        if (QFileInfo(r.item.path).fileName() == name) return &r;
    return nullptr;
}

}  // namespace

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
        EXPECT_NEAR(r->item.seconds, 6.0, 0.1) << c.file;
        EXPECT_FALSE(r->landmarks.empty()) << c.file;
    }
}

TEST(FingerprintCatalogue, IdentifierFollowsTheAudioNotTheFile) {
    Folder f;
    f.add(QStringLiteral("one.wav"), 1);
    f.add(QStringLiteral("same audio.flac"), 1, kFlac);
    f.add(QStringLiteral("two.wav"), 2);
    CatalogueUpdate u;
    auto records = update(f, {}, u);
    ASSERT_EQ(records.size(), 3u);
    const QString id = byName(records, QStringLiteral("one.wav"))->item.id;
    EXPECT_EQ(id.size(), 16);
    EXPECT_EQ(byName(records, QStringLiteral("same audio.flac"))->item.id, id);
    EXPECT_NE(byName(records, QStringLiteral("two.wav"))->item.id, id);

    // Renamed and moved into a subfolder: recognised without decoding, named anew.
    QDir().mkpath(f.path(QStringLiteral("crate")));
    ASSERT_TRUE(QFile::rename(f.path(QStringLiteral("one.wav")), f.path(QStringLiteral("crate/Ida Moon - Moved.wav"))));
    records = update(f, records, u);
    EXPECT_EQ(u.moved, 1);
    EXPECT_EQ(u.indexed, 0);
    EXPECT_EQ(u.removed, 0);
    const CatalogueRecord* moved = byName(records, QStringLiteral("Ida Moon - Moved.wav"));
    ASSERT_TRUE(moved);
    EXPECT_EQ(moved->item.id, id);
    EXPECT_EQ(moved->item.artist, QStringLiteral("Ida Moon"));
    EXPECT_EQ(moved->item.title, QStringLiteral("Moved"));
    EXPECT_EQ(moved->item.path, f.path(QStringLiteral("crate/Ida Moon - Moved.wav")));
}

TEST(FingerprintCatalogue, UpdatesOnlyWhatChanged) {
    Folder f;
    for (unsigned i = 1; i <= 3; ++i) f.add(QStringLiteral("s%1.wav").arg(i), i);
    QFile::copy(f.path(QStringLiteral("s1.wav")), f.path(QStringLiteral("notes.txt")));  // not audio by name
    CatalogueUpdate u;
    auto records = update(f, {}, u);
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
    s2.setFileTime(QDateTime::currentDateTime().addSecs(60), QFileDevice::FileModificationTime);
    s2.close();
    ASSERT_TRUE(QFile::remove(f.path(QStringLiteral("s3.wav"))));
    // An unreadable file is reported and left out, and does not stop the rest.
    QFile junk(f.path(QStringLiteral("broken.mp3")));
    ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
    junk.write(QByteArray(5000, 'x'));
    junk.close();

    QStringList logged;
    std::atomic<bool> cancel{false};
    records = updateCatalogue(f.music(), records, 2, cancel, u, [&](const QString& l) { logged << l; });
    EXPECT_EQ(u.reused, 1);
    EXPECT_EQ(u.indexed, 2);
    EXPECT_EQ(u.removed, 1);
    EXPECT_EQ(u.failed, 1);
    ASSERT_EQ(logged.size(), 1);
    EXPECT_TRUE(logged[0].contains(QStringLiteral("broken.mp3"))) << logged[0].toStdString();
    ASSERT_EQ(records.size(), 3u);
    EXPECT_NE(byName(records, QStringLiteral("s2.wav"))->item.id, oldId);
    EXPECT_TRUE(byName(records, QStringLiteral("s4.wav")));
    EXPECT_FALSE(byName(records, QStringLiteral("s3.wav")));
}

TEST(FingerprintCatalogue, ALongBuildHandsOverWhatIsReady) {
    Folder f;
    for (unsigned i = 1; i <= 6; ++i) f.add(QStringLiteral("s%1.wav").arg(i), i);
    std::vector<std::vector<CatalogueRecord>> checkpoints;
    std::atomic<bool> cancel{false};
    CatalogueUpdate u;
    // One thread works in batches of four files.
    const auto records = updateCatalogue(
        f.music(), {}, 1, cancel, u, {}, [&](const std::vector<CatalogueRecord>& ready) { checkpoints.push_back(ready); }, 0);
    EXPECT_EQ(records.size(), 6u);
    ASSERT_EQ(checkpoints.size(), 1u);
    ASSERT_EQ(checkpoints[0].size(), 4u);
    for (const auto& r : checkpoints[0]) {
        EXPECT_FALSE(r.landmarks.empty());
        EXPECT_FALSE(r.item.title.isEmpty());
    }
}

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
    QObject::connect(&again, &FingerprintCatalogue::indexChanged, [&] { ++changed; });
    QObject::connect(&again, &FingerprintCatalogue::updateFinished, [&] { ++finished; });
    again.refresh();
    ASSERT_TRUE(test::runUntil([&] { return finished == 1; }, 20000));
    EXPECT_EQ(changed, 1);  // the loaded index; nothing changed after it
    EXPECT_EQ(again.lastUpdate().reused, 2);
    EXPECT_EQ(again.lastUpdate().indexed, 0);
    EXPECT_EQ(again.index()->items().size(), 2u);
}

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
    EXPECT_EQ(logged[0].left(logged[0].indexOf(QLatin1Char('('))),
              QStringLiteral("Catalog: 1 recordings; 1 added, 0 moved, 0 removed, 0 unreadable "));
    EXPECT_TRUE(logged[1].contains(QStringLiteral("not there"))) << logged[1].toStdString();
}

TEST(FingerprintCatalogue, DamagedIndexIsMovedAsideAndRebuilt) {
    Folder f;
    f.add(QStringLiteral("a.wav"), 1);
    f.add(QStringLiteral("b.wav"), 2);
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
    bytes[bytes.size() / 2] = char(bytes[bytes.size() / 2] ^ 0x55);
    idx.seek(0);
    idx.write(bytes);
    idx.close();

    FingerprintCatalogue c(f.music(), f.index());
    QStringList logged;
    c.setLog([&](const QString& l) { logged << l; });
    bool done = false;
    QObject::connect(&c, &FingerprintCatalogue::updateFinished, [&] { done = true; });
    c.refresh();
    ASSERT_TRUE(test::runUntil([&] { return done; }, 20000));
    EXPECT_EQ(c.lastUpdate().indexed, 2);
    EXPECT_EQ(c.index()->items().size(), 2u);
    ASSERT_EQ(logged.size(), 2);
    EXPECT_TRUE(logged[0].contains(QStringLiteral("could not be read"))) << logged[0].toStdString();
    EXPECT_TRUE(logged[1].startsWith(QStringLiteral("Catalog: 2 recordings; 2 added,"))) << logged[1].toStdString();
    EXPECT_EQ(QDir(f.index()).entryList({QStringLiteral("fingerprints.idx.bad-*")}).size(), 1);
    std::vector<CatalogueRecord> loaded;
    EXPECT_EQ(catalogue_store::load(file, loaded), catalogue_store::LoadStatus::loaded);
    EXPECT_EQ(loaded.size(), 2u);
}

TEST(FingerprintCatalogue, StoreRoundTripsRecordsAndRejectsDamagedBytes) {
    CatalogueRecord r;
    r.item = {QStringLiteral("0123456789abcdef"), QStringLiteral("A"), QStringLiteral("T"), QStringLiteral("/x.wav"), 12.5};
    r.size = 99;
    r.modifiedMs = 1234;
    r.quickSignature = 77;
    r.tagged = true;
    r.landmarks = {uint64_t(5) << 32 | 17, uint64_t(9) << 32 | 40};
    const QByteArray good = catalogue_store::encode({r});
    std::vector<CatalogueRecord> out;
    ASSERT_EQ(catalogue_store::decode(good, out), catalogue_store::LoadStatus::loaded);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].item, r.item);
    EXPECT_EQ(out[0].landmarks, r.landmarks);
    EXPECT_EQ(out[0].size, 99);
    EXPECT_EQ(out[0].modifiedMs, 1234);
    EXPECT_EQ(out[0].quickSignature, 77u);
    EXPECT_TRUE(out[0].tagged);

    for (const QByteArray& bad : {QByteArray(), good.left(good.size() - 3), QByteArray(good).replace(0, 4, "JUNK"),
                                  good.left(20) + good.right(8)})
        EXPECT_EQ(catalogue_store::decode(bad, out), catalogue_store::LoadStatus::damaged);
    EXPECT_TRUE(out.empty());
}
