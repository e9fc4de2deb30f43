// Publishing a finished set to the relay's archive and removing it again.
#include "publish/set_archive.h"
#include "publish/saved_sets.h"

#include "model/live_settings.h"
#include "model/tracklist_files.h"
#include "platform/platform_words.h"
#include "support/text.h"

#include <QDir>
#include <QFileInfo>
#include <QUrl>
#include <algorithm>

namespace groovra {

namespace {
const QString kSecureScheme = QStringLiteral("https://");

QString notReady() { return QStringLiteral("Set the relay address and handle under Settings > Sets first."); }
QString inFlight() { return QStringLiteral("That set is being published. Try again in a moment."); }

bool httpsAddress(const QString& text) {
    if (!text.startsWith(kSecureScheme)) return false;
    const QUrl url(text, QUrl::StrictMode);
    return url.isValid() && !url.host().isEmpty();
}

bool sameFolder(const QString& a, const QString& b) {
    const QString ca = QFileInfo(a).canonicalFilePath();
    // A missing folder has an empty canonical path; without the first test two missing folders
    // would count as the same one.
    return !ca.isEmpty() && ca == QFileInfo(b).canonicalFilePath();
}

// Removes the id from the ids under way when the operation ends, however it ends.
struct UnderWay {
    std::weak_ptr<bool> alive;
    std::set<QString>* ids;
    QString id;
    // `ids` points into the archive object, which may be destroyed while the relay is answering.
    // The weak pointer tells whether the set of ids still exists before it is touched.
    ~UnderWay() {
        if (!alive.expired()) ids->erase(id);
    }
};
}  // namespace

// What a publish needs after its request is built. Address and handle are copies, so settings
// changed during the wait do not mix with the request already sent.
struct SetArchive::Ready {
    Net::Request request;
    QString dir;
    ArchiveInfo info;
    QString old;
    QString base;
    QString handle;
};

// Does all the checking and builds the request without sending or writing anything. It never
// suspends, so the settings and the set file are read in one go. `refusal` is written only when
// the result is none.
std::optional<SetArchive::Ready> SetArchive::check(const QString& id, const QString& showText,
                                                   const QString& episodeText, const QString& titleText,
                                                   const QString& recordingText, QString* refusal) const {
    const auto refuse = [refusal](const QString& why) {
        *refusal = why;
        return std::nullopt;
    };
    if (!ready()) return refuse(notReady());
    const auto dir = setDir(id);
    const QString gone = PlatformWords::adapt(QStringLiteral("That set is no longer on this Mac."));
    if (!dir) return refuse(gone);
    const auto file = TracklistFiles::readFile(*dir);
    if (!file) return refuse(gone);
    const SetLog& log = context.setlog();
    // Compared by resolved folder, because the log's path and the one from setDir() may be spelled
    // differently.
    if (log.active() && log.dir() && sameFolder(*log.dir(), *dir))
        return refuse(QStringLiteral("This set is still open. Press END SET first."));

    QList<Track> sent = TracklistFiles::exportTracks(file->tracks);
    // A stable sort keeps the file's order for tracks with equal offsets.
    std::stable_sort(sent.begin(), sent.end(), [](const Track& a, const Track& b) { return a.offset < b.offset; });
    // Over the limit the earliest tracks are dropped, so the end of the set is what stays.
    if (sent.size() > trackLimit) sent = sent.mid(sent.size() - trackLimit);
    if (sent.isEmpty()) return refuse(QStringLiteral("This set has no tracks to publish."));

    const QString recording = text::trimHorizontal(recordingText);
    // An empty recording link is allowed; only a given one has to be an https address.
    if (!recording.isEmpty() && !httpsAddress(recording))
        return refuse(QStringLiteral("The recording link must start with https://"));
    const QString show = Graphemes::left(text::trimHorizontal(showText), 120);
    const QString episode = Graphemes::left(text::trimHorizontal(episodeText), 20);
    const QString title = Graphemes::left(text::trimHorizontal(titleText), 120);
    // Made from the shortened texts, so the address matches the show and episode that are sent and
    // stored.
    const QString slugText = slug(show, episode, id);
    if (slugText.isEmpty()) return refuse(QStringLiteral("Give the set a show name or an episode number."));

    // Every set folder, not only the newest: another set's page must never be overwritten.
    QStringList names = QDir(root()).entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden);
    std::sort(names.begin(), names.end());
    for (auto it = names.crbegin(); it != names.crend(); ++it) {
        // The set itself is left out, so it can be published again at its own address.
        if (*it == id || it->startsWith(u'.')) continue;
        // Goes through the cached read, so checking many unchanged sets does not decode each file
        // again.
        const auto other = SavedSets::read(QDir(root()).filePath(*it));
        if (!other || !other->archive || other->archive->slug != slugText) continue;
        const QString when = whenText(other->started);
        return refuse(QStringLiteral("The set from ") + (when.isEmpty() ? QStringLiteral("another day") : when) +
                      QStringLiteral(" is already published at that address. Change the show name or episode number."));
    }

    const AppSettings& s = context.settings();
    // One track at or past the hour switches all times to the long form, which keeps the list
    // uniform.
    const bool longForm = std::any_of(sent.begin(), sent.end(), [](const Track& t) { return t.offset >= 3600; });
    json::Json tracks = json::Json::array();
    for (const Track& t : sent) tracks.push_back(LivePage::pageTrack(t, fmtTS(t.offset, longForm)));
    json::Json body = {
        {"handle", json::utf8(s.live.handle)},
        {"slug", json::utf8(slugText)},
        {"show", json::utf8(show)},
        {"episode", json::utf8(episode)},
        {"title", json::utf8(title)},
        {"dj", json::utf8(LivePage::pageDJ(s))},
        {"started", json::utf8(file->started)},
        {"recording", json::utf8(recording)},
        {"live", false},
        {"gate", s.live.gate},
        {"members", s.live.members},
        {"tracks", std::move(tracks)},
    };
    if (s.chat.supportLink.startsWith(kSecureScheme)) body["support"] = json::utf8(s.chat.supportLink);

    Ready r;
    r.base = s.live.base();
    r.handle = s.live.handle;
    r.request = live.frame().request(QStringLiteral("POST"), r.base, QStringLiteral("/api/archive"), body);
    r.dir = *dir;
    r.info = ArchiveInfo{slugText, show, episode, title, recording, {}};
    // The slug of the earlier publish, empty for a first one; publish() uses it to take down a
    // page whose address has changed.
    r.old = file->archive ? file->archive->slug : QString();
    return r;
}

QCoro::Task<PublishOutcome> SetArchive::publish(QString id, QString show, QString episode, QString title,
                                                QString recording) {
    if (!ready()) co_return PublishOutcome{false, {}, notReady()};
    if (underWay.count(id)) co_return PublishOutcome{false, {}, inFlight()};
    QString refusal;
    std::optional<Ready> r = check(id, show, episode, title, recording, &refusal);
    if (!r) co_return PublishOutcome{false, {}, refusal};
    // Nothing suspends between the test of `underWay` and this insert, so a second call for the
    // same set started during the wait finds the id and is turned away.
    underWay.insert(id);
    const UnderWay mark{alive, &underWay, id};
    // A copy shares the relay secret and transport with the page's frame and stays usable if the
    // archive or the page goes away during the wait.
    const RelayFrame frame = live.frame();

    const Relay::Answer answer = co_await frame.send(r->request);
    // A refused publish leaves the stored archive details as they were.
    if (answer.status != 200) co_return PublishOutcome{false, {}, answer.sentence()};
    const QString given = json::text(answer.body, "url");
    // When the answer has no usable https address, the link is put together from the request's own
    // parts: handle "dj1" and slug "night-12" give the base followed by "/live/dj1/night-12".
    const QString url = httpsAddress(given) ? given
                                            : r->base + QStringLiteral("/live/") + r->handle + u'/' + r->info.slug;
    r->info.url = url;
    // The old page goes only after the new one is accepted, so a failed publish leaves it up. The
    // answer to this call is not looked at: the set counts as published either way.
    if (!r->old.isEmpty() && r->old != r->info.slug)
        co_await frame.call(QStringLiteral("DELETE"), r->base,
                            QStringLiteral("/api/archive?handle=") + Relay::encode(r->handle) + QStringLiteral("&set=") +
                                Relay::encode(r->old));

    const QString unsaved =
        PlatformWords::adapt(QStringLiteral("Published, but this Mac could not save where. Publish again to fix that."));
    // Past this point members are used. After the waits above the object may be gone, and then the
    // page is up but its address cannot be stored here.
    if (mark.alive.expired()) co_return PublishOutcome{true, url, unsaved};
    const bool saved = keep(r->dir, r->info);
    if (context.log) context.log(QStringLiteral("Set ") + id + QStringLiteral(" published at ") + url);
    co_return PublishOutcome{true, url, saved ? QStringLiteral("Published.") : unsaved};
}

QCoro::Task<OkMessage> SetArchive::unpublish(QString id) {
    if (!ready()) co_return OkMessage{false, notReady()};
    if (underWay.count(id)) co_return OkMessage{false, inFlight()};
    const auto dir = setDir(id);
    const auto file = dir ? TracklistFiles::readFile(*dir) : std::nullopt;
    if (!file || !file->archive || file->archive->slug.isEmpty())
        co_return OkMessage{false, QStringLiteral("That set is not published.")};
    underWay.insert(id);
    const UnderWay mark{alive, &underWay, id};
    // A reference into the settings, read only while the call is being built and not after the
    // wait.
    const LiveSettings& s = context.settings().live;
    const RelayFrame frame = live.frame();
    const Relay::Answer answer =
        co_await frame.call(QStringLiteral("DELETE"), s.base(),
                            QStringLiteral("/api/archive?handle=") + Relay::encode(s.handle) + QStringLiteral("&set=") +
                                Relay::encode(file->archive->slug));
    // On failure the stored details stay, so the set still counts as published and the removal can
    // be tried again.
    if (answer.status != 200) co_return OkMessage{false, answer.sentence()};
    if (mark.alive.expired()) co_return OkMessage{true, QStringLiteral("Removed from the archive.")};
    // Storing none clears the details, so the slug no longer blocks other sets in check().
    keep(*dir, std::nullopt);
    if (context.log) context.log(QStringLiteral("Set ") + id + QStringLiteral(" removed from the archive."));
    co_return OkMessage{true, QStringLiteral("Removed from the archive.")};
}

// Stores or clears the archive details of a set and tells whether they reached its file. When the
// set log still holds this folder, the change goes through the log, so that its memory and the
// file agree; otherwise the file is changed directly.
bool SetArchive::keep(const QString& dir, const std::optional<ArchiveInfo>& info) {
    if (setlog) {
        SetLog& log = setlog();
        // Tests the folder alone and not active(), because the log can still hold the folder of a
        // set that is no longer running.
        if (log.dir() && sameFolder(*log.dir(), dir)) {
            log.archive = info;
            log.save();
            // A save that could not write the set's own file kept nothing.
            return !log.unsaved().contains(QString::fromLatin1(TracklistFiles::jsonName));
        }
    }
    return context.setlog().setArchive(info, dir);
}

}  // namespace groovra
