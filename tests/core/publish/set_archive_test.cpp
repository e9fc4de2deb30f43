/*
 * Tests the archive of recorded sets: listing them from disk, deriving slugs, publishing to the
 * relay, replacing or removing a page, and drawing its QR code. ArchiveRig writes set folders by
 * hand and runs SetArchive over them with a held transport, so a test can look at a request before
 * it answers. Publishing posts the set, records slug and address under "archive" in tracklist.json
 * and, if the slug changed, deletes the old page after the new one is up. A set must be closed to
 * be published, and a second operation on a busy set is refused.
 */
#include "held_transport.h"
#include "launch.h"
#include "model/controller_context.h"
#include "publish/set_archive.h"
#include "support/clock.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace groovra::publish_tests {
namespace {

using test::HeldTransport;

// A sets root with set folders written by hand, the archive over it, and a set log there.
struct ArchiveRig {
    // The lambdas capture this and read the members at call time, so a test can change settings or
    // setlog after construction and the archive sees it. The rig must therefore stay where it was
    // built.
    ArchiveRig() {
        settings.live.handle = QStringLiteral("night-owl");
        settings.live.relayURL = QStringLiteral("https://relay.example/");
        ControllerContext context;
        context.settings = [this]() -> const AppSettings& { return settings; };
        context.setlog = [this]() -> const SetLog& { return setlog; };
        context.log = [this](const QString& line) { logged << line; };
        context.clock = &clock;
        archive = std::make_unique<SetArchive>(context, page);
        // The context lends the set log as const; this one can be changed, which unpublishing the
        // open set needs in order to clear its record.
        archive->setlog = [this]() -> SetLog& { return setlog; };
    }

    QString root() const { return dir.path(); }
    QString folder(const QString& id) const { return QDir(root()).filePath(id); }

    // offset is in seconds; flagged marks a track that is left out of the count and of what is
    // sent.
    static json::Json track(const char* artist, double offset, bool flagged = false) {
        return {{"artist", artist}, {"title", "T"}, {"offset", offset}, {"flagged", flagged}};
    }
    // The record kept under "archive" in a set file. An empty slug means not published, and a
    // record lacking a key such as url keeps the whole set off the list.
    static json::Json record(const char* slug, const char* url = "https://relay.example/live/night-owl/x") {
        return {{"slug", slug}, {"show", "S"}, {"episode", ""}, {"title", ""}, {"recording", ""}, {"url", url}};
    }
    // A set folder with its tracklist.json.
    void write(const QString& id, const json::Json& tracks, const json::Json& archive = nullptr,
               const char* started = "2024-05-03T19:30:00.000Z") {
        QDir().mkpath(folder(id));
        // started defaults to the same moment whatever the id, so a folder named for one day can
        // hold a set that began on another; the listed time comes from here and not from the
        // folder name.
        json::Json doc = {{"started", started}, {"ended", started}, {"tracks", tracks}};
        if (!archive.is_null()) doc["archive"] = archive;
        writeRaw(id, json::dumpPretty(doc));
    }
    void writeRaw(const QString& id, const QByteArray& bytes) {
        QDir().mkpath(folder(id));
        QFile f(QDir(folder(id)).filePath(QStringLiteral("tracklist.json")));
        f.open(QIODevice::WriteOnly);
        f.write(bytes);
    }
    // Reads the file back from disk, so a check sees what was saved and not what is in memory.
    // Text that does not parse gives a JSON null.
    json::Json stored(const QString& id) const {
        QFile f(QDir(folder(id)).filePath(QStringLiteral("tracklist.json")));
        f.open(QIODevice::ReadOnly);
        return json::parse(f.readAll()).value_or(nullptr);
    }
    template <class T>
    T done(const std::shared_ptr<test::Outcome<T>>& out) {
        // An operation that is still waiting fails the test here and yields a default T, so the
        // checks after it still run.
        EXPECT_TRUE(out->done);
        return out->value.value_or(T{});
    }

    QTemporaryDir dir;
    ManualClock clock{Instant::fromSecs(1'740'862'800.0)};
    AppSettings settings;
    // The set log takes the root and the clock, so both are declared before it; archive follows
    // page and setlog and is destroyed before them.
    SetLog setlog{dir.path(), clock};
    HeldTransport relay;
    groovra::LivePage page{test::contextWith(std::make_shared<MemorySecrets>(), relay.transport())};
    std::unique_ptr<SetArchive> archive;
    QStringList logged;
};

// --- Slugs ------------------------------------------------------------------------------------

TEST(ArchiveSlug, Examples) {
    // slug() joins show and episode. Without an episode the day from the folder name stands in,
    // without a show the word episode, and with neither the whole folder name. A show that tidies
    // away to nothing, like ----, counts as none.
    const QString folder = QStringLiteral("2024-05-03_2130");
    const QString hundred(100, u'a');
    const struct {
        QString show, episode, slug;
    } cases[] = {
        {QStringLiteral("Night Shift"), QStringLiteral("12"), QStringLiteral("night-shift-12")},
        {QStringLiteral("Night Shift"), QString(), QStringLiteral("night-shift-2024-05-03")},
        {QString(), QStringLiteral("12"), QStringLiteral("episode-12")},
        {QString(), QString(), QStringLiteral("2024-05-03-2130")},
        {QStringLiteral("----"), QString(), QStringLiteral("2024-05-03-2130")},
        {QStringLiteral("Caf\u00e9 Noir"), QStringLiteral("12"), QStringLiteral("caf-noir-12")},
        // A letter with a combining mark and emoji of several scalars are one character each.
        {QStringLiteral("Cafe\u0301 \U0001F3A7 Noir \U0001F468\u200D\U0001F469\u200D\U0001F467"), QStringLiteral("Ep. 7"),
         QStringLiteral("caf-noir-ep-7")},
        {hundred, QStringLiteral("7"), QString(58, u'a') + QStringLiteral("-7")},
        {hundred, QString(), QString(49, u'a') + QStringLiteral("-2024-05-03")},
        // The 60-character cut of the tidy step never leaves a "-" at the end.
        {QString(59, u'a') + QStringLiteral(" b"), QStringLiteral("9"), QString(58, u'a') + QStringLiteral("-9")},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(SetArchive::slug(c.show, c.episode, folder), c.slug) << c.show.toStdString();
        // The show gives way to the limit and the ending survives: 58 letters plus -7, or 49 plus
        // the 11 characters of -2024-05-03.
        EXPECT_LE(c.slug.size(), 60);
    }
    // 59 letters, a dash and bc make 62 characters; the cut to 60 would end on the dash, so that
    // goes too and 59 are left.
    EXPECT_EQ(SetArchive::tidy(QString(59, u'a') + QStringLiteral(" bc")), QString(59, u'a'));
}

// --- Saved sets -----------------------------------------------------------------------------

struct SavedSets : ::testing::Test, ArchiveRig {};

TEST_F(SavedSets, ListsTheNewestNamesSkippingWhatIsNoSet) {
    const json::Json one = json::Json::array({track("A", 10)});
    write(QStringLiteral("2024-05-01_2000"), one);
    // Of the two tracks only the unflagged B counts, hence the count of 1 below.
    write(QStringLiteral("2024-05-02_2000"), json::Json::array({track("A", 10, true), track("B", 20)}),
          record(""));  // an empty slug lists no archive
    write(QStringLiteral("2024-05-03_2000"), json::Json::array({track("A", 10, true)}));  // all flagged
    write(QStringLiteral("2024-05-04_2000"), one, {{"slug", "x"}});  // a record without "url" does not decode
    write(QStringLiteral("2024-05-05_2000"), one, record("night-shift-12"), "2024-05-05T20:00:00Z");
    write(QStringLiteral(".2024-05-06_2000"), one);
    writeRaw(QStringLiteral("2024-05-07_2000"), "{not json");
    QFile csv(QDir(root()).filePath(QStringLiteral("Contacts night-owl 2024-05-08_0900.csv")));
    ASSERT_TRUE(csv.open(QIODevice::WriteOnly));

    const json::Json all = archive->savedSets(300);
    std::vector<std::string> ids;
    for (const auto& e : all) ids.push_back(e.at("id"));
    // Newest first by folder name. Missing are the set whose tracks are all flagged, the one whose
    // record lacks a url, the dot folder and the file that does not parse.
    EXPECT_EQ(ids, (std::vector<std::string>{"2024-05-05_2000", "2024-05-02_2000", "2024-05-01_2000"}));
    EXPECT_EQ(all[0].at("when"), "2024-05-05T20:00:00Z") << "without fractional seconds the raw text";
    EXPECT_EQ(all[0].at("archive").at("slug"), "night-shift-12");
    EXPECT_EQ(all[0].at("open"), false);
    EXPECT_EQ(all[1].at("count"), 1);
    EXPECT_FALSE(all[1].contains("archive"));
    // The time shown is local, so the expected text is worked out from the same instant instead of
    // being written out.
    EXPECT_EQ(all[1].at("when"), json::utf8(Instant::parseIso8601(QStringLiteral("2024-05-03T19:30:00Z"))
                                                ->localText(QStringLiteral("d MMM yyyy, HH:mm"))));
    EXPECT_EQ(all[1].at("started"), "2024-05-03T19:30:00.000Z");

    // The limit counts names, the contacts file and the unreadable set among them.
    const json::Json newest = archive->savedSets(3);
    ASSERT_EQ(newest.size(), 1u);
    EXPECT_EQ(newest[0].at("id"), "2024-05-05_2000");
    EXPECT_TRUE(archive->savedSets(0).empty());
}

TEST_F(SavedSets, ALinkToASetOutsideTheFolderIsNotListed) {
    const json::Json one = json::Json::array({track("A", 10)});
    write(QStringLiteral("2024-05-01_2000"), one);
    QTemporaryDir outside;
    const QString elsewhere = outside.filePath(QStringLiteral("2024-05-09_2000"));
    QDir().mkpath(elsewhere);
    // The outside folder has a set's name and a readable tracklist, so being a link is the one
    // thing that keeps it off the list.
    QFile::copy(QDir(folder(QStringLiteral("2024-05-01_2000"))).filePath(QStringLiteral("tracklist.json")),
                QDir(elsewhere).filePath(QStringLiteral("tracklist.json")));
    ASSERT_TRUE(QFile::link(elsewhere, folder(QStringLiteral("2024-05-09_2000"))));
    // Nor one to a set inside it: the set log would neither write nor pick up through it.
    ASSERT_TRUE(QFile::link(folder(QStringLiteral("2024-05-01_2000")), folder(QStringLiteral("2024-05-10_2000"))));
    const json::Json all = archive->savedSets(300);
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(all[0].at("id"), "2024-05-01_2000");
    // setDir() applies the link rule too, so an id given directly can't reach through one.
    EXPECT_FALSE(archive->setDir(QStringLiteral("2024-05-10_2000")));
    EXPECT_FALSE(archive->setDir(QStringLiteral("2024-05-09_2000")));
    EXPECT_TRUE(archive->setDir(QStringLiteral("2024-05-01_2000")));
}

TEST_F(SavedSets, TheOpenSetIsListedEvenWithoutTracks) {
    // A closed set with nothing to count is left out, but the open one may still gain tracks, so
    // it shows with a count of 0.
    setlog.start(clock.now(), QStringLiteral("test"));
    const json::Json all = archive->savedSets(300);
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(all[0].at("open"), true);
    EXPECT_EQ(all[0].at("count"), 0);
}

TEST_F(SavedSets, SetFoldersAndQRCodes) {
    write(QStringLiteral("2024-05-05_2000"), json::Json::array({track("A", 1)}), record("a"));
    write(QStringLiteral("2024-05-06_2000"), json::Json::array({track("A", 1)}), record("b", "http://relay.example/b"));
    QDir().mkpath(folder(QStringLiteral("2024-05-07_2000")));
    QTemporaryDir outside;
    QDir().mkpath(outside.filePath(QStringLiteral("x")));
    // Opening the temporary QFile creates the file empty, and it closes at the end of the
    // statement.
    QFile(outside.filePath(QStringLiteral("x/tracklist.json"))).open(QIODevice::WriteOnly);
    QFile::link(outside.filePath(QStringLiteral("x")), folder(QStringLiteral("2024-05-08_2000")));
    // Refused are an empty id, one with a slash, names that begin with a dot, a folder without
    // tracklist.json, a link out of the root, a control character and a folder that isn't there.
    for (const char* id : {"", "a/b", "..", "..x", ".hidden", "2024-05-07_2000", "2024-05-08_2000", "x\x01y", "nothing"})
        EXPECT_FALSE(archive->setDir(QString::fromLatin1(id))) << id;
    EXPECT_TRUE(archive->setDir(QStringLiteral("2024-05-05_2000")));

    // The QR code is drawn from the url in the set's stored record, which has to be https.
    const auto png = archive->qr(QStringLiteral("2024-05-05_2000"));
    ASSERT_TRUE(png);
    EXPECT_TRUE(png->startsWith("\x89PNG"));
    EXPECT_FALSE(archive->qr(QStringLiteral("2024-05-06_2000"))) << "not https";
    settings.live.handle.clear();  // the relay settings play no part
    EXPECT_TRUE(archive->qr(QStringLiteral("2024-05-05_2000")));
}

// --- Publishing ------------------------------------------------------------------------------

struct PublishSet : ::testing::Test, ArchiveRig {
    PublishSet() {
        // id starts unpublished; other already holds the slug night-shift-12, for the tests that
        // collide with it or unpublish it.
        write(id, json::Json::array({track("A", 10), track("B", 20)}));
        write(other, json::Json::array({track("C", 10)}), record("night-shift-12"));
    }
    // Starts publishing and returns without waiting: the outcome is done at once for a refusal,
    // otherwise after the held requests have been answered. An empty set means id.
    std::shared_ptr<test::Outcome<PublishOutcome>> publish(const QString& show, const QString& episode,
                                                          const QString& recording = {}, const QString& set = {}) {
        return test::launch(archive->publish(set.isEmpty() ? id : set, show, episode, QStringLiteral("Title"), recording));
    }
    const QString id = QStringLiteral("2024-05-10_2100");
    const QString other = QStringLiteral("2024-05-03_2130");
};

TEST_F(PublishSet, RefusalsComeInOrderAndSendNothing) {
    // This folder name tidies to nothing, so with no usable show or episode there is no slug to
    // fall back on.
    const QString unpublishable = QStringLiteral("__");
    write(unpublishable, json::Json::array({track("A", 1)}));
    write(QStringLiteral("2024-05-11_2100"), json::Json::array({track("A", 1, true)}));
    writeRaw(QStringLiteral("2024-05-12_2100"), "[]");
    // An empty start time gives the conflict message no date, which is why it says another day.
    write(QStringLiteral("2024-05-01_2000"), json::Json::array({track("C", 1)}), record("older-7"), "");

    const struct {
        std::function<void()> prepare;
        QString set, show, episode, recording, message;
    } cases[] = {
        {[this] { settings.live.handle = QStringLiteral("ab"); }, id, QStringLiteral("S"), {}, {},
         QStringLiteral("Set the relay address and handle under Settings > Sets first.")},
        {[this] { settings.live.relayURL = QStringLiteral("http://relay.example"); }, id, QStringLiteral("S"), {}, {},
         QStringLiteral("Set the relay address and handle under Settings > Sets first.")},
        {{}, QStringLiteral("2024-01-01_0000"), QStringLiteral("S"), {}, {},
         QStringLiteral("That set is no longer on this computer.")},
        {{}, QStringLiteral("2024-05-12_2100"), QStringLiteral("S"), {}, {},
         QStringLiteral("That set is no longer on this computer.")},
        {{}, QStringLiteral("2024-05-11_2100"), QStringLiteral("S"), {}, {},
         QStringLiteral("This set has no tracks to publish.")},
        {{}, id, QStringLiteral("S"), {}, QStringLiteral("http://video.example/x"),
         QStringLiteral("The recording link must start with https://")},
        {{}, id, QStringLiteral("S"), {}, QStringLiteral("https://"), QStringLiteral("The recording link must start with https://")},
        {{}, unpublishable, QStringLiteral(" \t"), QStringLiteral("--"), {},
         QStringLiteral("Give the set a show name or an episode number.")},
        {{}, id, QStringLiteral("Night Shift"), QStringLiteral("12"), {},
         QStringLiteral("The set from ") +
             Instant::parseIso8601(QStringLiteral("2024-05-03T19:30:00Z"))->localText(QStringLiteral("d MMM yyyy, HH:mm")) +
             QStringLiteral(" is already published at that address. Change the show name or episode number.")},
        {{}, id, QStringLiteral("Older"), QStringLiteral("7"), {},
         QStringLiteral("The set from another day is already published at that address. Change the show name or "
                        "episode number.")},
    };
    for (const auto& c : cases) {
        // prepare changes the shared settings, so they are put back for the next row.
        const AppSettings kept = settings;
        if (c.prepare) c.prepare();
        const PublishOutcome out = done(publish(c.show, c.episode, c.recording, c.set));
        EXPECT_FALSE(out.ok);
        EXPECT_EQ(out.message, c.message) << c.message.toStdString();
        settings = kept;
    }
    // The open set gets a track, so being open is the only reason left to refuse it.
    setlog.start(clock.now(), QStringLiteral("test"));
    const QString open = QFileInfo(*setlog.dir()).fileName();
    setlog.add(Track(QStringLiteral("A"), QStringLiteral("T")), clock.now());
    EXPECT_EQ(done(publish(QStringLiteral("S"), {}, {}, open)).message,
              QStringLiteral("This set is still open. Press END SET first."));
    EXPECT_TRUE(relay.calls.empty());
    EXPECT_TRUE(logged.isEmpty());
}

TEST_F(PublishSet, SendsTheHighestOffsetsInOrderAndTheTrimmedForm) {
    json::Json tracks = json::Json::array();
    // Stored last first, from A449 at 100 + 10 * 449 = 4590 seconds down to A0 at 100. The 400
    // with the highest offsets are A50 to A449, sent in rising order; the flagged one at 9000 is
    // not among them.
    for (int i = 449; i >= 0; --i) tracks.push_back(track(("A" + std::to_string(i)).c_str(), 100.0 + 10 * i));
    tracks.push_back(track("Wrong", 9000, true));
    write(id, tracks);
    settings.chat.supportLink = QStringLiteral("https://support.example");
    settings.live.gate = true;
    // Each of these characters is two code units, so the cut to 120 characters leaves 240 units
    // and splits none.
    const QString longShow = QStringLiteral("e\u0301").repeated(130);
    const auto out = publish(QStringLiteral("  ") + longShow, QStringLiteral("\t12 "), QStringLiteral(" https://video.example/set \t"));
    ASSERT_EQ(relay.calls.size(), 1u);
    const Net::Request& r = relay.last();
    EXPECT_EQ(r.method, QStringLiteral("POST"));
    EXPECT_EQ(r.url.toString(), QStringLiteral("https://relay.example/api/archive"));
    EXPECT_TRUE(r.header(QStringLiteral("Authorization"))->startsWith(QStringLiteral("Bearer ")));
    const json::Json body = relay.body(0);
    const json::Json& sent = body.at("tracks");
    ASSERT_EQ(sent.size(), 400u);
    EXPECT_EQ(sent.front().at("artist"), "A50");
    EXPECT_EQ(sent.back().at("artist"), "A449");
    // A50 is at 100 + 500 = 600 seconds. The last track, at 4590 seconds, is 1:16:30, so even this
    // first time is written with hours.
    EXPECT_EQ(sent.front().at("time"), "0:10:00") << "the last sent track reaches an hour";
    EXPECT_EQ(body.at("show"), json::utf8(QStringLiteral("e\u0301").repeated(120)));
    EXPECT_EQ(body.at("episode"), "12");
    EXPECT_EQ(body.at("slug"), "episode-12") << "a show of marks alone tidies away";
    EXPECT_EQ(body.at("recording"), "https://video.example/set");
    EXPECT_EQ(body.at("live"), false);
    EXPECT_EQ(body.at("gate"), true);
    EXPECT_EQ(body.at("started"), "2024-05-03T19:30:00.000Z");
    EXPECT_EQ(body.at("dj"), "WITH YOUR NAME");
    EXPECT_EQ(body.at("support"), "https://support.example");
    EXPECT_EQ(body.at("handle"), "night-owl");
    relay.answerLast(200, {{"url", "https://relay.example/s/12"}});
    EXPECT_TRUE(done(out).ok);
}

TEST_F(PublishSet, RepublishingUnderANewSlugRemovesTheOldPage) {
    auto out = publish(QStringLiteral("Late Shift"), QStringLiteral("3"));
    relay.answerLast(200, {{"url", "https://relay.example/p/late-shift-3"}});
    PublishOutcome result = done(out);
    EXPECT_EQ(result.message, QStringLiteral("Published."));
    EXPECT_EQ(result.url, QStringLiteral("https://relay.example/p/late-shift-3"));
    EXPECT_EQ(stored(id).at("archive").at("slug"), "late-shift-3");
    EXPECT_EQ(logged.back(), QStringLiteral("Set 2024-05-10_2100 published at https://relay.example/p/late-shift-3"));

    // The same slug again: no DELETE.
    out = publish(QStringLiteral("Late  Shift"), QStringLiteral("3"));
    relay.answerLast(200, {{"url", "https://relay.example/p/late-shift-3"}});
    EXPECT_TRUE(done(out).ok);
    ASSERT_EQ(relay.calls.size(), 2u);

    // A new slug: the new page first, then the old one removed; its failure changes nothing.
    out = publish(QStringLiteral("Dawn Shift"), QStringLiteral("3"));
    relay.answerLast(200, {{"url", "https://relay.example/p/dawn-shift-3"}});
    // Three POSTs so far and one DELETE, which went out only once the relay had accepted the new
    // page.
    ASSERT_EQ(relay.calls.size(), 4u);
    EXPECT_EQ(relay.last().method, QStringLiteral("DELETE"));
    EXPECT_EQ(relay.last().url.toString(),
              QStringLiteral("https://relay.example/api/archive?handle=night-owl&set=late-shift-3"));
    EXPECT_FALSE(relay.last().body);
    EXPECT_FALSE(out->done) << "the DELETE is waited for";
    relay.answerLast(500);
    EXPECT_EQ(done(out).message, QStringLiteral("Published."));
    EXPECT_EQ(stored(id).at("archive").at("slug"), "dawn-shift-3");
}

TEST_F(PublishSet, Answers) {
    // Used when the answer has no url, one that isn't https or one that isn't text: the relay
    // address, handle and slug joined.
    const std::string built = "https://relay.example/live/night-owl/dawn-shift-3";
    const struct {
        int status;
        json::Json body;
        bool ok;
        std::string url;
        QString message;
    } cases[] = {
        {200, nullptr, true, built, QStringLiteral("Published.")},
        {200, {{"url", "javascript:alert(1)"}}, true, built, QStringLiteral("Published.")},
        {200, {{"url", 7}}, true, built, QStringLiteral("Published.")},
        {500, {{"error", "The archive is full."}}, false, "", QStringLiteral("The archive is full.")},
        {503, nullptr, false, "", QStringLiteral("The relay answered error 503.")},
        {0, nullptr, false, "", QStringLiteral("No connection to the relay.")},
    };
    for (const auto& c : cases) {
        // Written anew so that no record from the row before is left, or the check for "archive"
        // below would prove nothing on a failure.
        write(id, json::Json::array({track("A", 10)}));
        const auto out = publish(QStringLiteral("Dawn Shift"), QStringLiteral("3"));
        relay.answerLast(c.status, c.body);
        const PublishOutcome result = done(out);
        EXPECT_EQ(result.ok, c.ok) << c.status;
        EXPECT_EQ(result.url.toStdString(), c.url) << c.status;
        EXPECT_EQ(result.message, c.message) << c.status;
        EXPECT_EQ(stored(id).contains("archive"), c.ok) << c.status;
        if (c.ok) {
            EXPECT_EQ(stored(id).at("archive").at("url"), built);
        }
    }
}

TEST_F(PublishSet, ARecordThatCannotBeSavedSaysSo) {
    // Not a set folder's name: the set file is not rewritten.
    const QString loose = QStringLiteral("my set");
    write(loose, json::Json::array({track("A", 10)}));
    const auto out = publish(QStringLiteral("Dawn"), {}, {}, loose);
    // The page is up at this point, so failing to store the record still counts as success, with a
    // message of its own, and the log line is written all the same.
    relay.answerLast(200);
    const PublishOutcome result = done(out);
    EXPECT_TRUE(result.ok);
    EXPECT_EQ(result.message,
              QStringLiteral("Published, but this computer could not save where. Publish again to fix that."));
    EXPECT_EQ(logged.size(), 1);
}

TEST_F(PublishSet, TheOpenSetIsNotPublishedButCanBeUnpublished) {
    setlog.start(clock.now(), QStringLiteral("test"));
    setlog.add(Track(QStringLiteral("A"), QStringLiteral("T")), clock.now());
    // Puts a record into the open set by hand, since publishing it is refused. The slug comes
    // first and the url last.
    setlog.archive = ArchiveInfo{QStringLiteral("open-1"), {}, {}, {}, {}, QStringLiteral("https://relay.example/o")};
    setlog.save();
    const QString open = QFileInfo(*setlog.dir()).fileName();
    EXPECT_EQ(done(publish(QStringLiteral("S"), {}, {}, open)).message,
              QStringLiteral("This set is still open. Press END SET first."));

    const auto out = test::launch(archive->unpublish(open));
    EXPECT_EQ(relay.last().method, QStringLiteral("DELETE"));
    EXPECT_EQ(relay.last().url.toString(), QStringLiteral("https://relay.example/api/archive?handle=night-owl&set=open-1"));
    relay.answerLast(200);
    EXPECT_EQ(done(out).message, QStringLiteral("Removed from the archive."));
    // The record must go from the log in memory as well as from the file on disk.
    EXPECT_FALSE(setlog.archive);
    EXPECT_FALSE(stored(open).contains("archive"));
    EXPECT_EQ(logged.back(), QStringLiteral("Set ") + open + QStringLiteral(" removed from the archive."));
}

TEST_F(PublishSet, Unpublishing) {
    EXPECT_EQ(done(test::launch(archive->unpublish(id))).message, QStringLiteral("That set is not published."));
    const auto failed = test::launch(archive->unpublish(other));
    // When the relay refuses, the record stays, so the set still counts as published and removal
    // can be tried again.
    relay.answerLast(404, {{"error", "no such set"}});
    EXPECT_EQ(done(failed).message, QStringLiteral("no such set"));
    EXPECT_TRUE(stored(other).contains("archive"));
    // A one-letter handle makes the relay settings unusable, and removal needs them as much as
    // publishing does.
    settings.live.handle = QStringLiteral("x");
    EXPECT_EQ(done(test::launch(archive->unpublish(other))).message,
              QStringLiteral("Set the relay address and handle under Settings > Sets first."));
}

TEST_F(PublishSet, OneOperationPerSetAtATime) {
    // Left unanswered, so the set stays busy while the two calls below are refused without a
    // request of their own.
    const auto first = publish(QStringLiteral("Dawn"), QStringLiteral("1"));
    const QString busy = QStringLiteral("That set is being published. Try again in a moment.");
    EXPECT_EQ(done(publish(QStringLiteral("Dawn"), QStringLiteral("2"))).message, busy);
    EXPECT_EQ(done(test::launch(archive->unpublish(id))).message, busy);
    EXPECT_EQ(relay.calls.size(), 1u);
    relay.answerLast(200);
    EXPECT_TRUE(done(first).ok);
    // With the same slug as before there is no old page to delete, so one answer finishes it.
    const auto again = publish(QStringLiteral("Dawn"), QStringLiteral("1"));
    EXPECT_EQ(relay.calls.size(), 2u) << "free again once the first has ended";
    relay.answerLast(200);
    EXPECT_TRUE(done(again).ok);
}

}  // namespace
}  // namespace groovra::publish_tests
