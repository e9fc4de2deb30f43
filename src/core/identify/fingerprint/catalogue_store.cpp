#include "identify/fingerprint/catalogue_store.h"

#include "support/atomic_file.h"

#include <QDataStream>
#include <QFile>
#include <QIODevice>

#include <cstring>

namespace groovra::catalogue_store {

namespace {

constexpr char kMagic[8] = {'G', 'V', 'F', 'P', 'R', 'I', 'N', 'T'};
constexpr quint32 kStoreVersion = 1;
constexpr quint32 kEndianMark = 0x01020304;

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

}  // namespace

QByteArray encode(const std::vector<CatalogueRecord>& records) {
    QByteArray bytes;
    {
        QDataStream out(&bytes, QIODevice::WriteOnly);
        out.setVersion(QDataStream::Qt_6_4);
        out.writeRawData(kMagic, sizeof kMagic);
        out << kStoreVersion << quint32(fingerprint::kFingerprintFormat) << kEndianMark << quint32(records.size());
        for (const CatalogueRecord& r : records) {
            out << r.item.id << r.item.artist << r.item.title << r.item.path << r.item.seconds << r.size << r.modifiedMs
                << r.quickSignature << r.tagged << quint64(r.landmarks.size());
            // Landmarks go in as they are in memory; the endian mark above guards the order.
            out.writeRawData(reinterpret_cast<const char*>(r.landmarks.data()), int(r.landmarks.size() * sizeof(uint64_t)));
        }
    }
    const quint64 sum = checksum(bytes.constData(), size_t(bytes.size()));
    bytes.append(reinterpret_cast<const char*>(&sum), sizeof sum);
    return bytes;
}

LoadStatus decode(const QByteArray& bytes, std::vector<CatalogueRecord>& records) {
    records.clear();
    if (bytes.size() < qsizetype(sizeof kMagic + sizeof(quint64))) return LoadStatus::damaged;
    if (std::memcmp(bytes.constData(), kMagic, sizeof kMagic) != 0) return LoadStatus::damaged;
    const qsizetype body = bytes.size() - qsizetype(sizeof(quint64));
    quint64 stored;
    std::memcpy(&stored, bytes.constData() + body, sizeof stored);
    if (stored != checksum(bytes.constData(), size_t(body))) return LoadStatus::damaged;

    QDataStream in(QByteArray::fromRawData(bytes.constData(), body));
    in.setVersion(QDataStream::Qt_6_4);
    in.skipRawData(sizeof kMagic);
    quint32 version = 0, format = 0, endian = 0, count = 0;
    in >> version >> format >> endian >> count;
    if (in.status() != QDataStream::Ok) return LoadStatus::damaged;
    if (version != kStoreVersion || format != fingerprint::kFingerprintFormat || endian != kEndianMark)
        return LoadStatus::outdated;
    records.reserve(std::min<quint32>(count, 1u << 20));
    for (quint32 i = 0; i < count; ++i) {
        CatalogueRecord r;
        quint64 n = 0;
        in >> r.item.id >> r.item.artist >> r.item.title >> r.item.path >> r.item.seconds >> r.size >> r.modifiedMs
            >> r.quickSignature >> r.tagged >> n;
        if (in.status() != QDataStream::Ok || n > quint64(body) / sizeof(uint64_t)) {
            records.clear();
            return LoadStatus::damaged;
        }
        r.landmarks.resize(size_t(n));
        const int want = int(n * sizeof(uint64_t));
        if (in.readRawData(reinterpret_cast<char*>(r.landmarks.data()), want) != want) {
            records.clear();
            return LoadStatus::damaged;
        }
        records.push_back(std::move(r));
    }
    if (!in.atEnd()) {
        records.clear();
        return LoadStatus::damaged;
    }
    return LoadStatus::loaded;
}

bool save(const QString& file, const std::vector<CatalogueRecord>& records, QString* error) {
    return writeFileAtomic(file, encode(records), 0644, error);
}

LoadStatus load(const QString& file, std::vector<CatalogueRecord>& records) {
    records.clear();
    QFile f(file);
    if (!f.exists()) return LoadStatus::missing;
    if (!f.open(QIODevice::ReadOnly)) return LoadStatus::damaged;
    return decode(f.readAll(), records);
}

}  // namespace groovra::catalogue_store
