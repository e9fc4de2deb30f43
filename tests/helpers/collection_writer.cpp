// Child of the collection copy's crash test: opens the copy and stores a new one of the
// given number of releases over it. It says "storing" when the transaction starts being
// built and "stored" after the commit, so the parent knows when it may kill it.
#include "discogs/collection_db.h"

#include <QByteArray>
#include <QString>
#include <csignal>
#include <cstdio>
#include <sys/prctl.h>
#include <unistd.h>

using namespace groovra;

namespace {
void say(const char* line) {
    const QByteArray out = QByteArray(line) + '\n';
    if (::write(1, out.constData(), size_t(out.size())) != out.size()) ::_exit(3);
}
}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: collection_writer <file> <releases>\n");
        return 2;
    }
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    const QString file = QString::fromLocal8Bit(argv[1]);
    const int n = QByteArray(argv[2]).toInt();
    collection::CollectionDb db(file, [](const QString& line) { std::fprintf(stderr, "%s\n", qPrintable(line)); });
    if (!db.isOpen()) return 4;
    std::vector<collection::Row> rows;
    rows.reserve(size_t(n));
    for (int id = 1; id <= n; ++id) {
        collection::Row r;
        r.release.id = id;
        r.release.artist = QStringLiteral("Artist %1").arg(id);
        r.release.title = QStringLiteral("Title %1").arg(id % 977);
        r.artistText = r.release.artist.toLower();
        r.catKey = QStringLiteral("cat%1 cat %1").arg(id);
        r.owned = true;
        rows.push_back(std::move(r));
    }
    say("storing");
    try {
        db.store(rows, db.epoch(), Instant::fromSecs(double(n)));
    } catch (...) {
        return 5;
    }
    say("stored");
    return 0;
}
