#pragma once

#include "model/app_settings.h"
#include "model/live_settings.h"
#include "model/set_log.h"
#include "model/track.h"
#include "net/service_context.h"
#include "publish/relay_frame.h"
#include "support/async.h"
#include "support/json.h"
#include "support/time.h"

#include <QCoroTask>
#include <QString>
#include <functional>
#include <memory>
#include <vector>

namespace groovra {

// A contacts file written: the file (empty when none was written) and the sentence for the user.
struct SavedContacts {
    QString file;
    QString message;
};

// The public live tracklist page on the relay. The Station hands it the live settings and
// its closures, touches it after every change of the set and ticks it every half second;
// the page pushes a snapshot a short while after a change, one push at a time, and tries
// again after a failure with a growing pause. It keeps no timers of its own.
class LivePage {
public:
    explicit LivePage(ServiceContext context);
    LivePage(const LivePage&) = delete;
    LivePage& operator=(const LivePage&) = delete;

    LiveSettings settings;
    LogFn log = [](const QString&) {};
    std::function<Instant()> now;
    std::function<bool()> online = [] { return true; };
    std::function<json::Json()> snapshot = [] { return json::Json::object(); };
    std::function<void(const QString&)> onStatus = [](const QString&) {};

    // The relay secret, request form and transport every relay call shares.
    RelayFrame& frame() { return frame_; }
    const RelayFrame& frame() const { return frame_; }

    // The last status line.
    const QString& status() const { return status_; }
    // A new status line goes to the log and to onStatus; the same one again does nothing.
    void set(const QString& line);
    // Marks the page for a push when it is ready; the debounce counts from the first mark.
    void touch();
    // Pushes when one is due: marked, none in flight, online, 2 s after the mark and past
    // any retry time. A push due while offline stays due, and the status line says so.
    void tick();

    // The sign-ups on the relay, read or (with `remove`) deleted.
    struct Contacts {
        bool ok = false;
        std::vector<json::Json> list;
        QString error;
    };
    QCoro::Task<Contacts> contacts(bool remove);
    // The sign-ups as CSV: a header line, then one line per sign-up, every field quoted and
    // every line ended by CR LF. A field a spreadsheet would run as a formula gets an
    // apostrophe in front.
    static QString csv(const std::vector<json::Json>& rows);
    // Writes the sign-ups as "Contacts <handle> <yyyy-MM-dd_HHmm>.csv" (0600) in the sets
    // root; gives the file (empty when none was written) and the sentence for the user.
    using Saved = SavedContacts;
    static Saved saveContacts(const std::vector<json::Json>& rows, const QString& root, const QString& handle,
                              Instant at);

    // The page body for the set in the set log.
    static json::Json snapshotOf(const AppSettings& settings, const SetLog& setlog);
    // The DJ name the page shows: "dj1 b2b dj2" in a back-to-back set, else the look's
    // second line.
    static QString pageDJ(const AppSettings& settings);
    // One track of the page (and of an archived set).
    static json::Json pageTrack(const Track& track, const QString& time);
    // The shop and catalogue links of a track.
    static json::Json links(const Track& track);

private:
    QCoro::Task<> push(json::Json body, QString base);
    void answered(const Relay::Answer& answer);
    Instant clockNow() const;

    RelayFrame frame_;
    QString status_;
    bool dirty = false;
    Instant dirtySince = Instant::distantPast();
    bool sending = false;
    Instant retryAt = Instant::distantPast();
    int failures = 0;
    // Answers of pushes that outlive the page find it gone.
    std::shared_ptr<bool> alive = std::make_shared<bool>(true);
};

}  // namespace groovra
