#pragma once

#include "identify/serato_entry.h"
#include "identify/serato_install.h"
#include "identify/serato_live_playlist.h"
#include "identify/serato_page_fetch.h"
#include "identify/track_source.h"
#include "model/settings_records.h"
#include "support/scheduler.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <cstdint>
#include <optional>

namespace groovra {

// Follows Serato DJ as a second source of track names: its history database, its newest
// session file or its public live-playlist page, whichever detection finds. Reports each
// newly played track once. Reads Serato's files and never writes them. Main thread only.
class SeratoSource : public QObject, public TrackSource {
public:
    static constexpr double kPollSeconds = 0.5;
    // Detection runs again every this many polls (10 seconds), and on every poll while
    // nothing was found.
    static constexpr int kDetectEveryPolls = 20;
    // The web page is read on the first poll and then every this many polls (15 seconds).
    static constexpr int kRemoteEveryPolls = 30;
    // A play is dated no earlier than this many seconds before it is reported.
    static constexpr double kLatestHeardSeconds = 30;

    explicit SeratoSource(Scheduler& scheduler = QtScheduler::shared(), QObject* parent = nullptr);
    ~SeratoSource() override;

    QString name() const override { return QStringLiteral("serato"); }
    // Detects, forgets what was seen, polls at once and then every half second. The first
    // reading only primes: plays made before the start are not reported.
    void start() override;
    // Stops polling and reports the empty status. A page download under way is dropped.
    void stop() override;
    bool running() const { return timer.active(); }

    // Finds how Serato can be read now, keeps the result and returns it.
    SeratoInstall detect();
    const SeratoInstall& install() const { return install_; }

    // One poll, as the timer runs it.
    void poll();

    // Replaced whole before start(); read at every detection and every web poll.
    SeratoSettings settings;
    // Where detection looks; the user's folders unless replaced.
    SeratoPlaces places = SeratoPlaces::system();
    // Downloads the live-playlist page (also for the playlist import).
    SeratoLivePlaylist::Fetch fetch = SeratoLivePlaylist::pageFetch();

private:
    void report(const QString& status);
    void pollSessions();
    void pollDatabase();
    void pollRemote();
    void applyPage(const std::optional<QString>& html);
    void take(const QList<SeratoEntry>& entries);
    static QCoro::Task<> readPage(QPointer<SeratoSource> self, std::uint64_t run, QString address,
                                  SeratoLivePlaylist::Fetch fetch);

    Scheduler& scheduler;
    SeratoInstall install_;
    Timer timer;
    QSet<QString> seen;
    bool primed = false;
    QString lastStamp;
    QString lastRemote;
    int remoteTick = 0;
    bool remoteBusy = false;
    QSet<std::int64_t> seenRemote;
    int ticks = 0;
    // Counts starts and stops, so a download finishing late knows it belongs to a past run.
    std::uint64_t run = 0;
};

}  // namespace groovra
