/*
 * Keeps a set's page on the relay current by sending a full snapshot after changes. touch() marks
 * a change; tick(), which has to be called repeatedly, waits until the change is old enough, any
 * send is finished and the network is up, then starts push(). answered() takes the result and
 * settles whether the page is up to date, the attempt is dropped or a retry is due. The contact
 * functions stand apart from that cycle: they fetch or delete the sign-ups and save them as CSV.
 */
#include "publish/live_page.h"

#include "net/track_links.h"
#include "support/atomic_file.h"
#include "support/clock.h"
#include "support/csv.h"

#include <QDir>
#include <QFileInfo>
#include <algorithm>
#include <cmath>
#include <filesystem>
#include <system_error>

namespace groovra {

namespace {
const QString kHttps = QStringLiteral("https://");
const QString kOfflineLine = QStringLiteral("Live page: no connection. Will try again.");

QString https(const QString& address) { return address.startsWith(kHttps) ? address : QString(); }
}  // namespace

LivePage::LivePage(ServiceContext context) : frame_(std::move(context)) {}

Instant LivePage::clockNow() const { return now ? now() : SystemClock::shared().now(); }

void LivePage::set(const QString& line) {
    if (line == status_) return;
    status_ = line;
    log(line);
    onStatus(line);
}

void LivePage::touch() {
    if (!settings.ready()) return;
    // Only the first change since the last push sets the time. Were it moved on each touch, a
    // steady run of changes could hold the push back for ever.
    if (!dirty) dirtySince = clockNow();
    dirty = true;
}

void LivePage::tick() {
    if (!settings.ready()) {
        // A pending change is dropped here; once the settings are ready, it takes a new touch() to
        // push.
        dirty = false;
        return;
    }
    const Instant t = clockNow();
    if (!dirty || sending || t - dirtySince < 2 || t < retryAt) return;
    // Held back without a word, the page would look live to the DJ while the set goes
    // nowhere; the line changes once, so the log has one line per stop.
    if (!online()) {
        set(kOfflineLine);
        return;
    }
    // Cleared before the snapshot is taken, so a touch() during the send marks a new change and
    // gets a push of its own.
    dirty = false;
    sending = true;
    json::Json body = snapshot();
    if (!body.is_object()) body = json::Json::object();
    body["handle"] = json::utf8(settings.handle);
    detached(push(std::move(body), settings.base()), log, QStringLiteral("The live page push"));
}

QCoro::Task<> LivePage::push(json::Json body, QString base) {
    // The page may be destroyed while the call is awaited. The coroutine works on copies until
    // then, and touches the object again only if the guard is still alive.
    const std::weak_ptr<bool> guard = alive;
    const RelayFrame frame = frame_;
    const Relay::Answer answer = co_await frame.call(QStringLiteral("POST"), base, QStringLiteral("/api/push"), body);
    if (guard.expired()) co_return;
    answered(answer);
}

void LivePage::answered(const Relay::Answer& answer) {
    sending = false;
    if (answer.status == 200) {
        failures = 0;
        set(QStringLiteral("Live page up to date."));
        return;
    }
    ++failures;
    const QString m = answer.error().value_or(answer.status == 0 ? QStringLiteral("no connection")
                                                                 : QStringLiteral("error %1").arg(answer.status));
    // These answers don't set dirty, so the same change isn't sent again; the next touch() starts
    // a new attempt.
    switch (answer.status) {
    case 400:
    case 403:
    case 410:
    case 413: set(QStringLiteral("Live page: ") + m); return;
    default: break;
    }
    dirty = true;
    // The wait doubles with each failure in a row: 10, 20, 40 and 80 seconds, then 160 cut to 120.
    // The inner limit keeps the shift small however long the relay is down.
    retryAt = clockNow() + std::min(5.0 * double(1 << std::min(failures, 5)), 120.0);
    set(QStringLiteral("Live page: ") + m + QStringLiteral(". Will try again."));
}

// --- Contacts -------------------------------------------------------------------------------

QCoro::Task<LivePage::Contacts> LivePage::contacts(bool remove) {
    // Settings and frame are copied before the wait, and nothing after it reads the object, so the
    // page may be gone by the time the answer comes.
    const LiveSettings s = settings;
    if (!s.relayReady()) co_return Contacts{false, {}, QStringLiteral("Set the relay address and handle first.")};
    const RelayFrame frame = frame_;
    const Relay::Answer answer =
        co_await frame.call(remove ? QStringLiteral("DELETE") : QStringLiteral("GET"), s.base(),
                            QStringLiteral("/api/contacts?handle=") + Relay::encode(s.handle));
    if (answer.status != 200) co_return Contacts{false, {}, answer.sentence()};
    Contacts out{true, {}, {}};
    // One entry that isn't an object empties the whole list, as does a missing list; the result
    // still counts as a success.
    const auto list = answer.body.find("contacts");
    if (list != answer.body.end() && list->is_array() &&
        std::all_of(list->begin(), list->end(), [](const json::Json& e) { return e.is_object(); }))
        out.list.assign(list->begin(), list->end());
    co_return out;
}

QString LivePage::csv(const std::vector<json::Json>& rows) {
    // Matched to the header by position: "at" fills signed_up and "set" fills set_started, so both
    // lists must change together.
    static const char* const keys[] = {"at", "email", "phone", "show", "set", "consent"};
    QString out = QStringLiteral("signed_up,email,phone,show,set_started,consent\r\n");
    for (const json::Json& row : rows) {
        QStringList fields;
        for (const char* key : keys) fields << json::text(row, key);
        out += csv::row(fields, true);
    }
    return out;
}

LivePage::Saved LivePage::saveContacts(const std::vector<json::Json>& rows, const QString& root, const QString& handle,
                                       Instant at) {
    const QString failed = QStringLiteral("Could not save the file: ");
    std::error_code error;
    std::filesystem::create_directories(std::filesystem::path(root.toStdString()), error);
    if (error) return {{}, failed + QString::fromStdString(error.message())};
    const QString name = QStringLiteral("Contacts ") + LiveSettings::cleanHandle(handle) + u' ' +
                         at.localText(QStringLiteral("yyyy-MM-dd_HHmm")) + QStringLiteral(".csv");
    const QString path = QDir(root).absoluteFilePath(name);
    // A separator in the name would put the file in another folder, which shows when the two
    // folders are compared.
    if (QFileInfo(path).absolutePath() != QDir(root).absolutePath())
        return {{}, failed + QStringLiteral("the name leaves the sets folder")};
    QString why;
    // Mode 0600 lets only the owner read and write the file, since it holds email addresses and
    // phone numbers.
    if (!writeFileAtomic(path, csv(rows).toUtf8(), 0600, &why)) return {{}, failed + why};
    const QString message = rows.size() == 1 ? QStringLiteral("1 contact saved.")
                                             : QStringLiteral("%1 contacts saved.").arg(rows.size());
    return {path, message};
}

// --- The page body ----------------------------------------------------------------------------

QString LivePage::pageDJ(const AppSettings& s) {
    if (s.b2b.enabled && !s.b2b.dj2.isEmpty())
        return (s.b2b.dj1.isEmpty() ? QStringLiteral("DJ 1") : s.b2b.dj1) + QStringLiteral(" b2b ") + s.b2b.dj2;
    return s.look.line2;
}

json::Json LivePage::snapshotOf(const AppSettings& s, const SetLog& setlog) {
    json::Json blocked = json::Json::array();
    for (const QString& word : s.live.blockedList()) blocked.push_back(json::utf8(word));
    json::Json tracks = json::Json::array();
    const QList<Track> rows = setlog.exportTracks();
    const bool longForm = TracklistFiles::longForm(setlog.tracks());
    // The page gets the latest 400 tracks at most: of 450, it starts at index 50.
    for (qsizetype i = std::max<qsizetype>(0, rows.size() - 400); i < rows.size(); ++i)
        tracks.push_back(pageTrack(rows[i], fmtTS(rows[i].offset, longForm)));
    json::Json out = {
        {"show", json::utf8(s.look.line1)},
        {"dj", json::utf8(pageDJ(s))},
        {"live", setlog.active()},
        {"gate", s.live.gate},
        {"members", s.live.members},
        {"blocked", std::move(blocked)},
        {"started", setlog.t0() ? json::utf8(SetLog::isoText(*setlog.t0())) : std::string()},
        {"tracks", std::move(tracks)},
    };
    if (s.chat.supportLink.startsWith(kHttps)) out["support"] = json::utf8(s.chat.supportLink);
    return out;
}

json::Json LivePage::pageTrack(const Track& t, const QString& time) {
    const double whole = std::trunc(t.offset);
    // Casting NaN, infinity or a value beyond the integer's range is undefined, so those become 0.
    // The offset is cut, not rounded: 83.9 gives 83.
    const std::int64_t offset = std::isfinite(whole) && std::fabs(whole) < 9e15 ? std::int64_t(whole) : 0;
    return {
        {"offset", offset},
        {"time", json::utf8(time)},
        {"artist", json::utf8(t.artist)},
        {"title", json::utf8(t.title)},
        {"art", json::utf8(https(t.art))},
        {"dj", json::utf8(t.dj)},
        {"label", json::utf8(t.label)},
        {"year", json::utf8(t.year)},
        {"album", json::utf8(t.album)},
        {"isrc", json::utf8(t.isrc)},
        {"links", links(t)},
    };
}

json::Json LivePage::links(const Track& t) {
    const ServiceEndpoints& sites = ServiceEndpoints::shared();
    const QString q = TrackLinks::searchQuery(t);
    json::Json out = json::Json::object();
    out["bandcamp"] = json::utf8(TrackLinks::bandcampSearch(t, sites));
    const QString discogs = sites.base(ServiceEndpoints::discogsSite);
    if (t.discogsURL.startsWith(kHttps)) {
        out["discogs"] = json::utf8(t.discogsURL);
        // 9 is the length of "/release/". An address ending in "/release/1234-Name" gives 1234 for
        // the market link; without digits there, the market link is left out.
        const qsizetype at = t.discogsURL.lastIndexOf(QStringLiteral("/release/"));
        const QString rest = at < 0 ? t.discogsURL : t.discogsURL.mid(at + 9);
        qsizetype digits = 0;
        while (digits < rest.size() && rest[digits] >= u'0' && rest[digits] <= u'9') ++digits;
        if (digits > 0) out["discogs_market"] = json::utf8(discogs + QStringLiteral("/sell/release/") + rest.left(digits));
    } else {
        out["discogs"] = json::utf8(discogs + QStringLiteral("/search/?q=") + q + QStringLiteral("&type=release"));
    }
    if (t.appleMusicURL.startsWith(kHttps)) out["apple"] = json::utf8(t.appleMusicURL);
    return out;
}

}  // namespace groovra
