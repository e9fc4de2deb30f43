#include "identify/fingerprint/catalogue_store.h"

#include "identify/fingerprint/mapping_guard.h"
#include "support/atomic_file.h"
#include "support/regular_file.h"
#include "support/text.h"

#include <QDataStream>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QIODevice>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace groovra {

namespace catalogue_store {

namespace {

constexpr char kMagic[8] = {'G', 'V', 'F', 'P', 'R', 'I', 'N', 'T'};
// Kept big-endian right after the magic, where the first layout (a serialised list of records
// with their landmarks) kept its own version number.
// 3: entries are positions on one timeline of all recordings, sorted within each bucket.
// 4: each recording's loudness profile follows the entries.
constexpr quint32 kStoreVersion = 4;
constexpr quint32 kEndianMark = 0x01020304;
constexpr uint32_t kBuckets = uint32_t(1) << fingerprint::kHashBits;

struct Header {
    char magic[8];
    unsigned char version[4];  // big-endian
    quint32 format;
    quint32 endian;
    quint32 headerBytes;
    quint32 records;
    quint32 reserved0[2];
    quint32 hashBits;
    quint64 entries;
    quint64 metaOffset;
    quint64 metaBytes;
    quint64 startsOffset;
    quint64 tableOffset;
    quint64 entriesOffset;
    quint64 fileBytes;
    quint64 levelStartsOffset;  // records + 1 row numbers
    quint64 levelsOffset;       // the rows, kLevelBands bytes each
    quint64 reserved[1];
    quint64 checksum;  // of the bytes above
};
static_assert(sizeof(Header) == 128);

quint64 checksum(const char* data, size_t n) {
    uint64_t lanes[4] = {0x9E3779B97F4A7C15ull, 0xC2B2AE3D27D4EB4Full, 0x165667B19E3779F9ull, 0x27D4EB2F165667C5ull};
    size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        uint64_t w;
        std::memcpy(&w, data + i, 8);
        uint64_t& l = lanes[(i >> 3) & 3];
        l = (l ^ w) * 0x100000001B3ull;
        l ^= l >> 31;
    }
    uint64_t h = n;
    for (; i < n; ++i) h = (h ^ uint8_t(data[i])) * 0x100000001B3ull;
    for (uint64_t l : lanes) {
        h ^= l + 0x9E3779B97F4A7C15ull + (h << 6) + (h >> 2);
        h *= 0xff51afd7ed558ccdull;
        h ^= h >> 33;
    }
    return h;
}

quint64 headerSum(const Header& h) { return checksum(reinterpret_cast<const char*>(&h), offsetof(Header, checksum)); }

quint64 align8(quint64 n) { return (n + 7) & ~quint64(7); }

QByteArray encodeMeta(const std::vector<CatalogueRecord>& records) {
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out.setVersion(QDataStream::Qt_6_4);
    for (const CatalogueRecord& r : records)
        out << r.item.id << r.item.artist << r.item.title << r.item.path << r.item.seconds << r.size << r.modifiedMs
            << r.quickSignature << r.tagged;
    return bytes;
}

bool decodeMeta(const char* data, size_t n, quint32 count, std::vector<CatalogueRecord>& records) {
    QDataStream in(QByteArray::fromRawData(data, qsizetype(n)));
    in.setVersion(QDataStream::Qt_6_4);
    records.clear();
    records.reserve(std::min<quint32>(count, quint32(n / 16 + 1)));
    for (quint32 i = 0; i < count; ++i) {
        CatalogueRecord r;
        in >> r.item.id >> r.item.artist >> r.item.title >> r.item.path >> r.item.seconds >> r.size >> r.modifiedMs >>
            r.quickSignature >> r.tagged;
        if (in.status() != QDataStream::Ok) return false;
        records.push_back(std::move(r));
    }
    return in.atEnd();
}

using fingerprint::kLevelBands;

class CountSink final : public LandmarkSink {
public:
    CountSink(uint32_t* counts, std::vector<uint32_t>& lastFrame) : counts(counts), lastFrame(lastFrame), rows(lastFrame.size(), 0) {}
    void add(uint32_t hash, uint32_t record, uint32_t frame) override {
        if (hash >= kBuckets || record >= lastFrame.size()) return;
        ++counts[hash];
        lastFrame[record] = std::max(lastFrame[record], frame);
        ++total;
    }
    void levels(uint32_t record, const uint8_t*, size_t bytes) override {
        if (record < rows.size()) rows[record] = uint32_t(std::min<size_t>(bytes / kLevelBands, 0x7fffffff));
    }
    uint32_t* counts;
    std::vector<uint32_t>& lastFrame;
    std::vector<uint32_t> rows;
    uint64_t total = 0;
};

class FillSink final : public LandmarkSink {
public:
    void add(uint32_t hash, uint32_t record, uint32_t frame) override {
        if (hash >= kBuckets || record + 1 >= starts.size()) return;
        entries[next[hash]++] = starts[record] + frame;
    }
    void levels(uint32_t record, const uint8_t* rows, size_t bytes) override {
        if (record + 1 >= levelStarts.size()) return;
        const size_t n = size_t(levelStarts[record + 1] - levelStarts[record]) * kLevelBands;
        if (n && n <= bytes) std::memcpy(levelRows + size_t(levelStarts[record]) * kLevelBands, rows, n);
    }
    uint8_t* levelRows = nullptr;
    std::vector<uint32_t> levelStarts;
    uint32_t* entries = nullptr;
    std::vector<uint32_t> next;
    std::vector<uint32_t> starts;
};

// Where everything goes, worked out from a counting run over the landmarks.
struct Layout {
    Header header{};
    QByteArray meta;
    std::vector<uint32_t> table;   // bucket starts, kBuckets + 1
    std::vector<uint32_t> starts;  // where each record begins on the timeline, and its end
    std::vector<uint32_t> levelStarts;  // where each record's loudness rows begin, and their end
    QString error;
};

bool plan(const std::vector<CatalogueRecord>& records, const LandmarkSource& source, Layout& l) {
    l.table.assign(size_t(kBuckets) + 1, 0);
    std::vector<uint32_t> lastFrame(records.size(), 0);
    CountSink counter(l.table.data() + 1, lastFrame);
    source(counter);
    if (counter.total > 0xffffffffull) {
        l.error = QStringLiteral("too many landmarks for one index");
        return false;
    }
    for (uint32_t b = 0; b < kBuckets; ++b) l.table[b + 1] += l.table[b];
    // All recordings one after the other on one timeline of frames: an entry is a single
    // position, and a query's alignment is that position less the query's frame.
    l.starts.resize(records.size() + 1);
    uint64_t at = 0;
    for (size_t r = 0; r < records.size(); ++r) {
        l.starts[r] = uint32_t(at);
        at += uint64_t(lastFrame[r]) + 1;
        // A query's alignment is a position plus its own frames, in 32 bits (9,544 hours).
        if (at > 0x7fffffffull) {
            l.error = QStringLiteral("too many recordings for one index");
            return false;
        }
    }
    l.starts[records.size()] = uint32_t(at);
    l.levelStarts.assign(records.size() + 1, 0);
    uint64_t rows = 0;
    for (size_t r = 0; r < records.size(); ++r) {
        l.levelStarts[r] = uint32_t(rows);
        rows += counter.rows[r];
        if (rows > 0x7fffffffull / kLevelBands) {
            l.error = QStringLiteral("too many recordings for one index");
            return false;
        }
    }
    l.levelStarts[records.size()] = uint32_t(rows);
    l.meta = encodeMeta(records);

    Header& h = l.header;
    std::memcpy(h.magic, kMagic, sizeof kMagic);
    for (int i = 0; i < 4; ++i) h.version[i] = (unsigned char)(kStoreVersion >> (24 - 8 * i));
    h.format = fingerprint::kFingerprintFormat;
    h.endian = kEndianMark;
    h.headerBytes = sizeof(Header);
    h.records = quint32(records.size());
    h.hashBits = fingerprint::kHashBits;
    h.entries = counter.total;
    h.metaOffset = sizeof(Header);
    h.metaBytes = quint64(l.meta.size());
    h.startsOffset = align8(h.metaOffset + h.metaBytes);
    h.tableOffset = align8(h.startsOffset + quint64(l.starts.size()) * 4);
    h.entriesOffset = align8(h.tableOffset + quint64(l.table.size()) * 4);
    h.levelStartsOffset = align8(h.entriesOffset + h.entries * 4);
    h.levelsOffset = h.levelStartsOffset + quint64(l.levelStarts.size()) * 4;
    h.fileBytes = h.levelsOffset + rows * kLevelBands;
    h.checksum = headerSum(h);
    return true;
}

// memcpy of nothing: an empty catalogue has no metadata, and an empty vector's data() may be null.
void copyBytes(char* to, const void* from, size_t n) {
    if (n) std::memcpy(to, from, n);
}

// Writes the planned index into `image` (header.fileBytes long).
void fill(const Layout& l, const LandmarkSource& source, char* image) {
    const Header& h = l.header;
    std::memcpy(image, &h, sizeof h);
    copyBytes(image + h.metaOffset, l.meta.constData(), size_t(h.metaBytes));
    copyBytes(image + h.startsOffset, l.starts.data(), l.starts.size() * 4);
    copyBytes(image + h.tableOffset, l.table.data(), l.table.size() * 4);
    copyBytes(image + h.levelStartsOffset, l.levelStarts.data(), l.levelStarts.size() * 4);
    FillSink sink;
    sink.levelRows = reinterpret_cast<uint8_t*>(image + h.levelsOffset);
    sink.levelStarts = l.levelStarts;
    uint32_t* entries = reinterpret_cast<uint32_t*>(image + h.entriesOffset);
    sink.entries = entries;
    sink.next.assign(l.table.begin(), l.table.end() - 1);
    sink.starts = l.starts;
    source(sink);
    // Sorted buckets let a query check one alignment of a hash by a binary search.
    for (uint32_t b = 0; b < kBuckets; ++b) {
        uint32_t* first = entries + l.table[b];
        uint32_t* last = entries + l.table[b + 1];
        if (!std::is_sorted(first, last)) std::sort(first, last);
    }
}

IndexView viewOf(const Header& h, const char* image) {
    IndexView v;
    v.table = reinterpret_cast<const uint32_t*>(image + h.tableOffset);
    v.entries = reinterpret_cast<const uint32_t*>(image + h.entriesOffset);
    v.starts = reinterpret_cast<const uint32_t*>(image + h.startsOffset);
    v.entryCount = h.entries;
    v.recordCount = h.records;
    v.levelStarts = reinterpret_cast<const uint32_t*>(image + h.levelStartsOffset);
    v.levels = reinterpret_cast<const uint8_t*>(image + h.levelsOffset);
    return v;
}

QString systemError(const QString& what) { return QStringLiteral("%1: %2").arg(what, text::systemError(errno)); }

}  // namespace

LandmarkSource landmarksOf(const std::vector<CatalogueRecord>& records, std::shared_ptr<const FingerprintIndex> base) {
    return [&records, base = std::move(base)](LandmarkSink& sink) {
        std::vector<int64_t> from;
        if (base) from.assign(base->records().size(), -1);
        for (size_t i = 0; i < records.size(); ++i) {
            const CatalogueRecord& r = records[i];
            for (uint64_t lm : r.landmarks) sink.add(uint32_t(lm >> 32), uint32_t(i), uint32_t(lm & 0xffffffffu));
            if (!r.levels.empty()) sink.levels(uint32_t(i), r.levels.data(), r.levels.size());
            if (base && r.landmarks.empty() && r.stored >= 0 && size_t(r.stored) < from.size()) {
                from[size_t(r.stored)] = int64_t(i);
                if (r.levels.empty()) {
                    const auto rows = base->levelsOf(uint32_t(r.stored));
                    if (rows.second) sink.levels(uint32_t(i), rows.first, rows.second * kLevelBands);
                }
            }
        }
        if (!base || std::none_of(from.begin(), from.end(), [](int64_t i) { return i >= 0; })) return;
        base->forEachLandmark([&](uint32_t hash, uint32_t record, uint32_t frame) {
            if (record < from.size() && from[record] >= 0) sink.add(hash, uint32_t(from[record]), frame);
        });
    };
}

bool write(const QString& file, const std::vector<CatalogueRecord>& records, const LandmarkSource& source,
           QString* error, QString* replaced) {
    Layout l;
    if (!plan(records, source, l)) {
        if (error) *error = l.error;
        return false;
    }
    // Built beside the file in use and renamed over it: a reader keeps what it mapped, and a
    // build cut short leaves the old file as it was.
    // Made anew, never opened through what stands at the name: a link there would have the
    // index written over the file it leads to, and renamed into the index's place.
    const QString next = file + QStringLiteral(".next");
    const QByteArray nextName = QFile::encodeName(next);
    QString why;
    const int fd = createExclusive(next, 0644, &why, replaced);
    if (fd < 0) {
        if (error) *error = QStringLiteral("%1: %2").arg(next, why);
        return false;
    }
    auto fail = [&](const QString& what) {
        if (error) *error = systemError(what);
        ::close(fd);
        ::unlink(nextName.constData());
        return false;
    };
    const size_t bytes = size_t(l.header.fileBytes);
    if (::ftruncate(fd, off_t(bytes)) != 0) return fail(next);
    void* image = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (image == MAP_FAILED) return fail(next);
    fill(l, source, static_cast<char*>(image));
    ::munmap(image, bytes);
    if (::fsync(fd) != 0) return fail(next);
    ::close(fd);
    if (::rename(nextName.constData(), QFile::encodeName(file).constData()) != 0) {
        if (error) *error = systemError(file);
        ::unlink(nextName.constData());
        return false;
    }
    const int dir = ::open(QFile::encodeName(QFileInfo(file).absolutePath()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    return true;
}

std::shared_ptr<const FingerprintIndex> build(const std::vector<CatalogueRecord>& records, const LandmarkSource& source) {
    Layout l;
    if (!plan(records, source, l)) return std::make_shared<const FingerprintIndex>();
    const size_t bytes = size_t(l.header.fileBytes);
    std::shared_ptr<uint64_t[]> image(new uint64_t[(bytes + 7) / 8]);
    char* data = reinterpret_cast<char*>(image.get());
    fill(l, source, data);
    std::vector<CatalogueRecord> meta;
    meta.reserve(records.size());
    for (const CatalogueRecord& r : records) {
        CatalogueRecord m = r;
        m.landmarks = {};
        m.levels = {};
        meta.push_back(std::move(m));
    }
    return std::make_shared<const FingerprintIndex>(std::move(meta), viewOf(l.header, data), std::shared_ptr<const void>(image, data),
                                                    bytes, false);
}

std::optional<IndexFileStamp> stampOf(const QString& file) {
    struct stat st {};
    if (::stat(QFile::encodeName(file).constData(), &st) != 0) return std::nullopt;
    return IndexFileStamp{quint64(st.st_dev), quint64(st.st_ino), qint64(st.st_size),
                          qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec};
}

namespace {

// A mapped index file and what a lookup must not read from it: the file may change under the
// mapping, so the record starts are copied out once they are checked.
struct MappedFile {
    void* image = MAP_FAILED;
    size_t bytes = 0;
    std::vector<uint32_t> starts;
    std::vector<uint32_t> levelStarts;
    std::unique_ptr<MappingGuard> guard;
    ~MappedFile() {
        guard.reset();
        if (image != MAP_FAILED) ::munmap(image, bytes);
    }
};

}  // namespace

std::shared_ptr<const FingerprintIndex> open(const QString& file, LoadStatus& status) {
    // Anything but a regular file in its place (a FIFO, a device, a link) is a damaged index;
    // opening a FIFO the usual way would wait for a writer for ever.
    RegularFile opened = RegularFile::open(file, Links::refuse);
    if (!opened) {
        status = opened.missing() ? LoadStatus::missing : LoadStatus::damaged;
        return nullptr;
    }
    const struct stat st = opened.info();
    const int fd = opened.release();
    Header h{};
    status = LoadStatus::damaged;
    const bool readable = size_t(st.st_size) >= sizeof h &&
                          ::pread(fd, &h, sizeof h, 0) == ssize_t(sizeof h) && std::memcmp(h.magic, kMagic, sizeof kMagic) == 0;
    if (!readable) {
        ::close(fd);
        return nullptr;
    }
    const quint32 version = quint32(h.version[0]) << 24 | quint32(h.version[1]) << 16 | quint32(h.version[2]) << 8 | h.version[3];
    if (version < kStoreVersion) {
        status = LoadStatus::outdated;
        ::close(fd);
        return nullptr;
    }
    if (version != kStoreVersion || h.checksum != headerSum(h)) {
        ::close(fd);
        return nullptr;
    }
    if (h.format != fingerprint::kFingerprintFormat || h.endian != kEndianMark || h.hashBits != fingerprint::kHashBits) {
        status = LoadStatus::outdated;
        ::close(fd);
        return nullptr;
    }
    // Each sum stays far below 2^64: every offset is at most the file's size.
    const quint64 size = quint64(st.st_size);
    const bool sane = h.headerBytes == sizeof h && h.fileBytes == size && h.metaOffset <= size && h.metaBytes <= size &&
                      h.startsOffset <= size && h.tableOffset <= size && h.entriesOffset <= size &&
                      h.levelStartsOffset <= size && h.levelsOffset <= size && h.entries <= 0xffffffffull &&
                      h.metaOffset >= sizeof h && h.metaOffset + h.metaBytes <= h.startsOffset &&
                      h.startsOffset + (quint64(h.records) + 1) * 4 <= h.tableOffset &&
                      h.tableOffset + (quint64(kBuckets) + 1) * 4 <= h.entriesOffset &&
                      h.entriesOffset + h.entries * 4 <= h.levelStartsOffset &&
                      h.levelStartsOffset + (quint64(h.records) + 1) * 4 == h.levelsOffset && h.levelsOffset <= h.fileBytes &&
                      (h.fileBytes - h.levelsOffset) % kLevelBands == 0 && h.startsOffset % 4 == 0 &&
                      h.tableOffset % 4 == 0 && h.entriesOffset % 4 == 0 && h.levelStartsOffset % 4 == 0;
    if (!sane) {
        ::close(fd);
        return nullptr;
    }
    auto mapped = std::make_shared<MappedFile>();
    mapped->bytes = size_t(h.fileBytes);
    mapped->image = ::mmap(nullptr, mapped->bytes, PROT_READ, MAP_SHARED, fd, 0);
    ::close(fd);
    if (mapped->image == MAP_FAILED) return nullptr;
    // From here on the file may be cut short or rewritten under the mapping at any moment.
    mapped->guard = std::make_unique<MappingGuard>(mapped->image, mapped->bytes);
    const char* data = static_cast<const char*>(mapped->image);
    IndexView view = viewOf(h, data);
    // Left to the kernel's read-ahead (not MADV_RANDOM): queries soon touch most of the file,
    // and a fault that brings its neighbours spares many later ones.

    // What a lookup trusts is checked on copies: buckets in order within the landmarks,
    // records in order on the timeline (a position past its end names no record). Each value
    // of the mapping is read once.
    mapped->starts.resize(size_t(h.records) + 1);
    mapped->levelStarts.resize(size_t(h.records) + 1);
    std::memcpy(mapped->starts.data(), view.starts, mapped->starts.size() * 4);
    std::memcpy(mapped->levelStarts.data(), view.levelStarts, mapped->levelStarts.size() * 4);
    uint32_t previous = 0;
    for (uint32_t b = 0; b <= kBuckets; ++b) {
        const uint32_t at = view.table[b];
        if (at < previous || (b == 0 && at != 0)) return nullptr;
        previous = at;
    }
    if (previous != h.entries) return nullptr;
    const std::vector<uint32_t>& starts = mapped->starts;
    const std::vector<uint32_t>& levelStarts = mapped->levelStarts;
    if (starts[0] != 0 || levelStarts[0] != 0) return nullptr;
    for (uint32_t r = 0; r < h.records; ++r)
        if (starts[r] >= starts[r + 1] || levelStarts[r] > levelStarts[r + 1]) return nullptr;
    if (quint64(levelStarts[h.records]) * kLevelBands != h.fileBytes - h.levelsOffset) return nullptr;
    view.starts = starts.data();
    view.levelStarts = levelStarts.data();
    std::vector<CatalogueRecord> records;
    if (!decodeMeta(data + h.metaOffset, size_t(h.metaBytes), h.records, records)) return nullptr;
    if (mapped->guard->faulted()) return nullptr;
    auto index = std::make_shared<FingerprintIndex>(std::move(records), view, std::shared_ptr<const void>(mapped, data),
                                                    mapped->bytes, true);
    index->source = IndexFileStamp{quint64(st.st_dev), quint64(st.st_ino), qint64(st.st_size),
                                   qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec};
    index->faulted = [mapped = std::weak_ptr<MappedFile>(mapped)] {
        const auto m = mapped.lock();
        return m && m->guard->faulted();
    };
    status = LoadStatus::loaded;
    return index;
}

size_t headerSize() { return sizeof(Header); }

}  // namespace catalogue_store

FingerprintIndex::FingerprintIndex(const std::vector<CatalogueRecord>& records)
    : FingerprintIndex(*catalogue_store::build(records, catalogue_store::landmarksOf(records, nullptr))) {}

}  // namespace groovra
