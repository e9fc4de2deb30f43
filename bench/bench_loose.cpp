// Prints how many loose keys per second Loose::key makes over 100,000 generated
// artist and title pairs.
#include "model/loose.h"

#include <QRandomGenerator>
#include <QStringList>
#include <chrono>
#include <cstdio>

using namespace groovra;

// Builds all 100,000 pairs before the clock starts, so the random picks and string joins stay out
// of the timed loop. An artist is one to three words and a title one to four plus a tail, which is
// sometimes empty.
int main() {
    const QStringList words{"Blue", "Hour", "Night", "Drive", "Café", "Olé", "Ümit", "Soft", "Deep", "Théâtre",
                            "Salt", "&", "Pepper", "Ghost", "Sunrise", "東京", "Łódź", "808", "Don't", "Up/Down"};
    const QStringList tails{"", " (Extended Mix)", " - Club Mix", " feat. Anna", " [2019 Remaster]",
                            " - Radio Edit", " {Live}", " — Dub Mix", " ft. Nova", " - Edition"};
    // The fixed seed makes a build draw the same pairs on every run, so its speeds and checksums
    // can be compared.
    QRandomGenerator rng(42);
    auto phrase = [&](int n) {
        QStringList p;
        for (int i = 0; i < n; ++i) p << words[rng.bounded(words.size())];
        return p.join(' ');
    };
    std::vector<std::pair<QString, QString>> pairs;
    pairs.reserve(100000);
    for (int i = 0; i < 100000; ++i)
        pairs.emplace_back(phrase(1 + int(rng.bounded(3))), phrase(1 + int(rng.bounded(4))) + tails[rng.bounded(tails.size())]);

    // Summing the key sizes and printing the sum keeps the results in use, so the compiler cannot
    // drop the timed calls.
    size_t total = 0;
    auto start = std::chrono::steady_clock::now();
    for (const auto& [artist, title] : pairs) total += size_t(Loose::key(artist, title).size());
    double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("bench_loose: %zu keys in %.3f s = %.0f keys/s (checksum %zu)\n", pairs.size(), secs,
                double(pairs.size()) / secs, total);
    return 0;
}
