// The collection copy at scale: 100,000 generated releases (Zipf-distributed words, 5 %
// non-ASCII names, catalogue numbers) built from item JSON and stored in one transaction,
// then 2,000 typed queries (word prefixes and catalogue forms) through search(q, 8).
#include "bench_figures.h"
#include "discogs/collection_db.h"
#include "discogs/collection_row.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <random>
#include <sys/resource.h>

using namespace groovra;

namespace {

// Generates releases and queries from one vocabulary, so that searches look for words the stored
// rows hold. A single seeded generator feeds the words, then the items, then the queries, so
// adding or moving a draw changes all data after it. The load timer covers turning JSON into rows
// and the single store call; afterwards each query is timed alone, and the percentiles come from
// those separate times.
constexpr int kReleases = 100000;
constexpr int kQueries = 2000;

struct Vocabulary {
    std::vector<QString> words;
    // Running sums parallel to words: 1, 1.5, 1.833 and so on. They must stay ascending, because
    // pick() searches them by bisection.
    std::vector<double> cumulative;  // Zipf weights, s = 1

    explicit Vocabulary(std::mt19937& rng) {
        static const char* syllables[] = {"ka", "lo", "mi", "ne", "ro", "sa", "tu", "ve", "zo", "ba", "de", "fi",
                                          "gu", "ha", "ji", "ko", "lu", "ma", "no", "pe", "qui", "ri", "su", "ta"};
        static const char* foreign[] = {"Björk", "Sigur Rós", "Mötley", "Москва", "Дом", "東京", "ñandú", "Çelik",
                                        "Zoë", "Łódź", "Ærø", "Straße", "Ελλάδα", "Kraftwérk", "Søren", "Ōsaka"};
        // Both bounds are inclusive, so 0 to 23 must match the 24 entries of syllables.
        std::uniform_int_distribution<int> syl(0, 23), len(2, 4);
        std::uniform_real_distribution<double> coin(0, 1);
        double total = 0;
        for (int i = 0; i < 20000; ++i) {
            QString w;
            if (coin(rng) < 0.05) {
                // The number multiplies the 16 names into more words: i = 17 gives "Sigur Rós17".
                // The pairing repeats after 400 values of i, so duplicates can occur; their
                // weights then simply add up.
                w = QString::fromUtf8(foreign[i % 16]) + QString::number(i % 50);
            } else {
                for (int n = len(rng); n > 0; --n) w += QLatin1String(syllables[syl(rng)]);
            }
            words.push_back(w);
            total += 1.0 / (i + 1);
            cumulative.push_back(total);
        }
    }
    // Draws a point below the total weight and takes the first word whose running sum reaches it.
    // A draw of 1.2 passes the sum 1 and stops at 1.5, the second word. Early words therefore come
    // up far more often. The reference points into words and lives as long as the vocabulary.
    const QString& pick(std::mt19937& rng) const {
        std::uniform_real_distribution<double> u(0, cumulative.back());
        return words[size_t(std::lower_bound(cumulative.begin(), cumulative.end(), u(rng)) - cumulative.begin())];
    }
};

// Id 9 gives "ABC-009": prefix 9 % 8 = 1, number padded to three digits. The pairs repeat after 8
// * 9973 = 79784 ids, so id 79785 shares its number with id 1.
QString catalogue(int id) {
    static const char* prefixes[] = {"WAX", "ABC", "KRL", "DUB", "TPLP", "XL", "WARP", "NIN"};
    return QStringLiteral("%1-%2").arg(QLatin1String(prefixes[id % 8])).arg(id % 9973, 3, 10, QLatin1Char('0'));
}

// The id fixes the shape and the generator the words: id 22 gets a two-word title, a one-word
// artist ending in " (2)" and the year 1992.
json::Json itemJSON(int id, const Vocabulary& v, std::mt19937& rng) {
    const auto phrase = [&](int n) {
        QStringList p;
        for (int i = 0; i < n; ++i) p << v.pick(rng);
        return p.join(u' ').toStdString();
    };
    return {{"id", id},
            {"basic_information",
             {{"id", id},
              {"title", phrase(1 + id % 3)},
              {"year", 1970 + id % 50},
              {"artists", json::Json::array({{{"name", phrase(1 + id % 2) + (id % 11 == 0 ? " (2)" : "")},
                                              {"anv", ""},
                                              {"join", ""}}})},
              {"labels", json::Json::array({{{"name", phrase(1)}, {"catno", catalogue(id).toStdString()}}})},
              {"formats", json::Json::array({{{"name", "Vinyl"}, {"descriptions", {"LP", "Album"}}}})},
              {"thumb", "https://img.test/t.jpg"},
              {"cover_image", "https://img.test/c.jpg"}}}};
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    std::mt19937 rng(20261216);
    const Vocabulary vocabulary(rng);
    // Declared before db, so it is destroyed after it and the database is closed before its
    // directory goes.
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("collection.sqlite"));
    collection::CollectionDb db(file, [](const QString& line) { std::fprintf(stderr, "%s\n", qPrintable(line)); });
    if (!db.isOpen()) return 1;

    // Item JSON is made up front (Discogs sends it); building rows and storing are timed.
    std::vector<json::Json> items;
    items.reserve(kReleases);
    for (int id = 1; id <= kReleases; ++id) items.push_back(itemJSON(id, vocabulary, rng));
    QElapsedTimer load;
    load.start();
    std::vector<collection::Row> rows;
    rows.reserve(kReleases);
    for (const json::Json& item : items) {
        auto row = collection::Row::fromItem(item, QStringLiteral("https://site.test"));
        // The two flags overlap on purpose of the data: id 7 is owned and wanted, 70 only wanted,
        // 10 neither.
        row->owned = row->release.id % 10 != 0;
        row->wanted = row->release.id % 7 == 0;
        rows.push_back(std::move(*row));
    }
    db.store(rows, db.epoch(), Instant::fromSecs(1));
    const double loadSeconds = double(load.nsecsElapsed()) / 1e9;
    items.clear();
    rows.clear();

    std::vector<QString> queries;
    // Inclusive ranges: kinds 0, 1 and 2 each give about a tenth of the queries a catalogue form,
    // the other seven give words.
    std::uniform_int_distribution<int> kind(0, 9), words(1, 3), prefix(2, 4), id(1, kReleases);
    for (int i = 0; i < kQueries; ++i) {
        const int k = kind(rng);
        if (k == 0) {
            queries.push_back(catalogue(id(rng)));
        } else if (k == 1) {
            // The three catalogue forms of id 9 are "ABC-009", "abc009" and "ABC 009".
            queries.push_back(catalogue(id(rng)).remove(u'-').toLower());
        } else if (k == 2) {
            queries.push_back(catalogue(id(rng)).replace(u'-', u' '));
        } else {
            QStringList q;
            for (int n = words(rng); n > 0; --n) {
                const QString w = vocabulary.pick(rng);
                // Only the last word is cut, to two to four characters, like a query still being
                // typed; the words before it stay whole.
                q << (n == 1 ? w.left(prefix(rng)) : w);
            }
            queries.push_back(q.join(u' '));
        }
    }
    std::vector<double> ms;
    size_t hits = 0;
    for (const QString& q : queries) {
        QElapsedTimer t;
        t.start();
        hits += db.search(q, 8, QStringLiteral("https://site.test")).size();
        ms.push_back(double(t.nsecsElapsed()) / 1e6);
    }
    // ru_maxrss is the peak of the whole process, in KiB on Linux, so it includes the generated
    // JSON although that is cleared before the searches.
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("note: file %.1f MiB (with its WAL), peak memory %.1f MiB, %zu hits, owned %lld, wanted %lld\n",
                double(QFileInfo(file).size() + QFileInfo(file + QStringLiteral("-wal")).size()) / 1048576.0,
                double(usage.ru_maxrss) / 1024.0, hits, static_cast<long long>(db.stats().count),
                static_cast<long long>(db.stats().wants));
    std::printf("bench_collection: releases=%d load_per_s=%.0f search_p50_ms=%.2f search_p99_ms=%.2f\n", kReleases,
                kReleases / loadSeconds, bench::percentile(ms, 0.5), bench::percentile(ms, 0.99));
    return 0;
}
