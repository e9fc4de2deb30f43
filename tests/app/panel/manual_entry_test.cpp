/*
 * Tests the controller behind typing a record in by hand, including its Discogs search and the
 * correction of earlier rows. Submitting goes straight to the target when no token is set;
 * otherwise a search runs, and its results either become a list of matches or, when empty, lead to
 * an entry as typed. The fake client answers after a delay of the manual scheduler, which lets
 * tests edit fields, submit again or destroy the controller in mid-search. The target records what
 * reaches it, and most checks compare those records.
 */
#include "discogs/discogs_client.h"
#include "panel/manual_entry_controller.h"
#include "support/scheduler.h"

#include <gtest/gtest.h>

#include <memory>

namespace groovra {
namespace {

using Mode = ManualEntryController::Mode;

// Artist and title are derived from the id, so a row can be recognised by its number alone: id 1
// gives "Artist 1" and "Release 1".
Release release(std::int64_t id, const QString& label = {}, const QString& catno = {}) {
    Release r;
    r.id = id;
    r.artist = QStringLiteral("Artist %1").arg(id);
    r.title = QStringLiteral("Release %1").arg(id);
    r.label = label;
    r.catno = catno;
    return r;
}

// Discogs whose answer arrives after `delay` seconds of the manual scheduler.
class SlowDiscogs final : public DiscogsClient {
public:
    explicit SlowDiscogs(ManualScheduler& scheduler)
        : DiscogsClient(ServiceContext(std::make_shared<MemorySecrets>())), scheduler(scheduler) {}
    QCoro::Task<std::vector<Release>> search(QString artist, QString title, int limit) override {
        // Recorded before the wait, so a search counts from the moment it is asked for, whether or
        // not anybody receives its answer.
        queries.push_back(artist + u'|' + title + u'|' + QString::number(limit));
        co_await scheduler.sleep(delay);
        // A copy: QCoro's co_return moves from whatever it is given, a member too.
        std::vector<Release> out = answer;
        co_return out;
    }
    // A reference, so the scheduler must outlive the client; the fixture and the table test both
    // declare it first.
    ManualScheduler& scheduler;
    double delay = 1;
    std::vector<Release> answer;
    QStringList queries;
};

struct Entry {
    QString artist, title;
    std::optional<std::int64_t> release;
    std::optional<qsizetype> fix;
    // True by default, so an expected entry written without this field also asserts that display
    // was asked for.
    bool display = true;
    bool operator==(const Entry&) const = default;
    // GoogleTest finds this function through the argument's type and uses it in failure messages,
    // which would otherwise show raw bytes.
    friend void PrintTo(const Entry& e, std::ostream* os) {
        *os << e.artist.toStdString() << "|" << e.title.toStdString() << " release "
            << (e.release ? std::to_string(*e.release) : "none") << " fix " << (e.fix ? std::to_string(*e.fix) : "none")
            << (e.display ? " display" : "");
    }
};

class RecordingTarget final : public ManualEntryTarget {
public:
    explicit RecordingTarget(DiscogsClient& client) : client(client) {}
    // Read afresh on each call, which lets a test change the pending row while a search is
    // running.
    std::optional<qsizetype> pendingFix() const override { return fix; }
    bool discogsConfigured() const override { return client.configured(); }
    QCoro::Task<std::vector<Release>> searchReleases(QString artist, QString title, int limit) override {
        return client.search(std::move(artist), std::move(title), limit);
    }
    void manual(QString artist, QString title, std::optional<Release> release, std::optional<qsizetype> f,
                bool display) override {
        // The release is reduced to its id, which is enough to tell which match was chosen and
        // keeps the comparison short.
        entries.push_back(Entry{artist, title, release ? std::optional(release->id) : std::nullopt, f, display});
    }
    void correct(qsizetype index, const Track& with, bool display) override {
        corrections.push_back({index, with, display});
    }
    void skipFix() override { ++skips; }

    DiscogsClient& client;
    std::optional<qsizetype> fix;
    std::vector<Entry> entries;
    struct Correction {
        qsizetype index;
        Track with;
        bool display;
    };
    std::vector<Correction> corrections;
    int skips = 0;
};

// The members depend on one another from top to bottom: the client refers to the scheduler, the
// target to the client and the controller to the target. Their order keeps each alive longer than
// what uses it.
struct ManualEntry : ::testing::Test {
    ManualScheduler scheduler;
    SlowDiscogs discogs{scheduler};
    RecordingTarget target{discogs};
    // Held by pointer so that a test can destroy the controller early while the rest stays alive.
    std::unique_ptr<ManualEntryController> entry = std::make_unique<ManualEntryController>(target);

    void type(const QString& artist, const QString& title) {
        entry->setArtist(artist);
        entry->setTitle(title);
    }
    // Setting a token is what turns the search on; a test that skips this call has its text
    // entered at once. It must come before submit.
    void configure(std::vector<Release> answer) {
        discogs.token = QStringLiteral("tok");
        discogs.answer = std::move(answer);
    }
    // Builds the model from an empty Station view, enough for tests that look at the search and
    // its rows.
    ManualEntryModel model() const { return manualEntryModel(entry->state(), StationView(), target.fix); }
};

// Each row of the state table: from a state, an event, to a state and what reached the Station.
TEST_F(ManualEntry, TransitionTable) {
    struct Row {
        const char* name;
        bool configured;
        std::vector<Release> answer;
        Mode afterSubmit;
        Mode afterSearch;
        size_t entered;  // entries once the search is over
    } rows[] = {
        {"not configured: entered at once", false, {}, Mode::entry, Mode::entry, 1},
        {"search finds nothing: entered as typed", true, {}, Mode::searching, Mode::entry, 1},
        {"search finds releases: matches", true, {release(1)}, Mode::searching, Mode::matches, 0},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        // Fresh objects for each row, in place of the fixture's own, so that no entry, query or
        // state is carried over.
        ManualScheduler sched;
        SlowDiscogs client(sched);
        client.token = r.configured ? QStringLiteral("tok") : QString();
        client.answer = r.answer;
        RecordingTarget station(client);
        ManualEntryController c(station);
        c.setArtist(QStringLiteral("Ada"));
        c.setTitle(QStringLiteral("Lines"));
        c.submit();
        // Checked before time moves: with a token the controller is now waiting, without one it
        // has already finished.
        EXPECT_EQ(c.mode(), r.afterSubmit);
        sched.advance(1);
        EXPECT_EQ(c.mode(), r.afterSearch);
        EXPECT_EQ(station.entries.size(), r.entered);
        EXPECT_EQ(client.queries.size(), r.configured ? 1u : 0u);
        // The fields are emptied when something was entered. While matches are shown the text
        // stays, as it is still needed for entering it as typed.
        const bool cleared = r.entered == 1;
        EXPECT_EQ(c.state().artist.isEmpty(), cleared);
        EXPECT_EQ(c.state().title.isEmpty(), cleared);
    }
}

// Runs three searches on one controller, ended by cancel, by choosing a match and by entering the
// text as typed, to show that none of these endings blocks the next search.
TEST_F(ManualEntry, MatchesEndBySelectDisplayAsTypedOrCancel) {
    configure({release(1), release(2)});
    type(QStringLiteral("Ada"), QStringLiteral("Lines"));

    entry->submit();
    scheduler.advance(1);
    ASSERT_EQ(entry->mode(), Mode::matches);
    // Cancel drops the matches but keeps the text, which is why the next submit needs no typing.
    entry->cancel();
    EXPECT_EQ(entry->mode(), Mode::entry);
    EXPECT_EQ(entry->state().artist, QStringLiteral("Ada"));
    EXPECT_EQ(entry->state().title, QStringLiteral("Lines"));
    EXPECT_TRUE(target.entries.empty());

    entry->submit();
    scheduler.advance(1);
    ASSERT_EQ(entry->mode(), Mode::matches);
    ASSERT_EQ(entry->state().results.size(), 2u);
    // Index 1 is the second match, whose id is 2, the number expected in the first entry below.
    entry->put(entry->state().results[1]);
    EXPECT_EQ(entry->mode(), Mode::entry);
    entry->setArtist(QStringLiteral("Bo"));
    entry->setTitle(QStringLiteral("Two"));
    entry->submit();
    scheduler.advance(1);
    // Passing no release means the typed text is entered by itself, though matches were offered.
    entry->put(std::nullopt);
    EXPECT_EQ(target.entries, (std::vector<Entry>{{"Ada", "Lines", 2, std::nullopt}, {"Bo", "Two", std::nullopt, std::nullopt}}));
    EXPECT_TRUE(entry->state().results.empty());
}

TEST_F(ManualEntry, SearchAsksForEightAndShowsFiveInOrder) {
    std::vector<Release> eight;
    // The fake returns all eight whatever limit it is given, so cutting the list to five has to
    // happen on this side.
    for (int i = 1; i <= 8; ++i) eight.push_back(release(i));
    eight[0].label = QStringLiteral("Label");
    eight[0].catno = QStringLiteral("CAT1");
    configure(eight);
    type(QStringLiteral("  Ada\t"), QStringLiteral("\tLines "));
    entry->submit();
    scheduler.advance(1);

    // The fields held stray spaces and tabs, so this shows that the text is trimmed before it is
    // searched, not only when entered.
    EXPECT_EQ(discogs.queries, QStringList{"Ada|Lines|8"});
    const ManualEntryModel m = model();
    ASSERT_TRUE(m.matches);
    ASSERT_EQ(m.rows.size(), 5);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(m.rows[i].id, i + 1);
    EXPECT_EQ(m.rows[0].text, QStringLiteral("Artist 1 / Release 1"));
    EXPECT_EQ(m.rows[0].details, QStringLiteral("Label \u00B7 CAT1"));
}

// No token is set, so submit enters at once. Only the ends are trimmed; the space inside "Ada
// Lovelace" stays.
TEST_F(ManualEntry, TypedTextIsTrimmedOfSpacesAndTabsAndTheFieldsEmpty) {
    type(QStringLiteral(" \t Ada Lovelace  "), QStringLiteral("\tLines\t"));
    entry->submit();
    ASSERT_EQ(target.entries.size(), 1u);
    EXPECT_EQ(target.entries[0].artist, QStringLiteral("Ada Lovelace"));
    EXPECT_EQ(target.entries[0].title, QStringLiteral("Lines"));
    EXPECT_EQ(entry->state(), ManualEntryState{});
}

// Both artist and title are required, and blanks count as nothing. The call to put shows that the
// as-typed route has the same check as submit.
TEST_F(ManualEntry, BlankFieldsEnterNothing) {
    for (const auto& [a, t] : {std::pair{"Ada", "   "}, std::pair{"\t", "Lines"}, std::pair{"", ""}}) {
        type(QString::fromUtf8(a), QString::fromUtf8(t));
        entry->submit();
        entry->put(std::nullopt);
    }
    EXPECT_TRUE(target.entries.empty());
    EXPECT_FALSE(entry->state().searching);
}

TEST_F(ManualEntry, EmptiedFieldsLeaveTheMatchesUntilCancel) {
    configure({release(1)});
    type(QStringLiteral("Ada"), QStringLiteral("Lines"));
    entry->submit();
    scheduler.advance(1);
    // One empty field is enough to block both choosing a match and entering as typed. The refused
    // calls leave the list open, so the user can still cancel.
    entry->setArtist(QString());
    entry->put(entry->state().results[0]);
    entry->put(std::nullopt);
    EXPECT_TRUE(target.entries.empty());
    EXPECT_EQ(entry->mode(), Mode::matches);
    entry->cancel();
    EXPECT_EQ(entry->mode(), Mode::entry);
}

TEST_F(ManualEntry, SecondSubmitDuringASearchIsIgnored) {
    configure({});
    type(QStringLiteral("Ada"), QStringLiteral("Lines"));
    entry->submit();
    // Ignored, not queued: after the answer there is still one query and one entry.
    entry->submit();
    scheduler.advance(1);
    EXPECT_EQ(discogs.queries.size(), 1);
    EXPECT_EQ(target.entries.size(), 1u);
}

TEST_F(ManualEntry, FieldsEditedDuringASearchAreWhatIsEntered) {
    configure({});
    type(QStringLiteral("Ada"), QStringLiteral("Lines"));
    entry->submit();
    // The search went out with the older text, but the fields are read again when it returns, so
    // the later wording is what gets entered.
    type(QStringLiteral("Ada L."), QStringLiteral("Lines (Dub)"));
    scheduler.advance(1);
    ASSERT_EQ(target.entries.size(), 1u);
    EXPECT_EQ(target.entries[0], (Entry{"Ada L.", "Lines (Dub)", std::nullopt, std::nullopt}));

    // Fields emptied meanwhile: the search ends in entry state with nothing entered.
    type(QStringLiteral("Ada"), QStringLiteral("Lines"));
    entry->submit();
    // The check for blanks is therefore made again at the end of a search. The count stays at 1,
    // from the first half.
    type(QString(), QString());
    scheduler.advance(1);
    EXPECT_EQ(target.entries.size(), 1u);
    EXPECT_EQ(entry->mode(), Mode::entry);
}

TEST_F(ManualEntry, FixIndexIsReadWhenTheEntryIsMadeAndCarriedAsItIs) {
    configure({release(9)});
    // The index is 0 at submit and 7 by the time the match is chosen. Finding 7 in the entry
    // proves that it was not saved when the search began.
    target.fix = 0;
    type(QStringLiteral("Ada"), QStringLiteral("Lines"));
    entry->submit();
    // The row awaiting correction changes while the search runs; the entry carries the new one.
    target.fix = 7;  // out of range for the set: the Station decides, the entry still carries it
    scheduler.advance(1);
    entry->put(entry->state().results[0]);
    ASSERT_EQ(target.entries.size(), 1u);
    EXPECT_EQ(target.entries[0], (Entry{"Ada", "Lines", 9, 7}));

    // An out-of-range fix keeps "Fix later" but shows no correction block.
    StationView v;
    v.rows.rows = {rowView(Track("A", "B"), 0)};
    // The set has one track, so index 7 points at nothing and there is no row to show.
    v.fix = fixView({Track("A", "B")}, 7, {Track("C", "D")}, std::nullopt);
    const ManualEntryModel m = manualEntryModel(entry->state(), v, 7);
    EXPECT_TRUE(m.fixLater);
    EXPECT_FALSE(m.fixRow);
}

TEST_F(ManualEntry, CandidateSelectCorrectsThatRowAndFixLaterSkips) {
    const Track second(QStringLiteral("Bea"), QStringLiteral("Right"));
    // Choosing a candidate needs no typed text and no search; the row index and the track are
    // passed on unchanged.
    entry->select(3, second);
    entry->fixLater();
    ASSERT_EQ(target.corrections.size(), 1u);
    EXPECT_EQ(target.corrections[0].index, 3);
    EXPECT_EQ(target.corrections[0].with, second);
    EXPECT_TRUE(target.corrections[0].display);
    EXPECT_EQ(target.skips, 1);
    EXPECT_TRUE(target.entries.empty());
}

TEST_F(ManualEntry, AControllerGoneDuringASearchIsLeftAlone) {
    configure({release(1)});
    type(QStringLiteral("Ada"), QStringLiteral("Lines"));
    entry->submit();
    // The search is suspended at this point and still resumes a second later, because the client
    // and scheduler live on. What follows it must notice that the controller has gone.
    entry.reset();
    scheduler.advance(1);  // the search returns to nobody: no crash, nothing entered
    EXPECT_TRUE(target.entries.empty());
}

TEST_F(ManualEntry, SearchStateIsAnnouncedAtEachStep) {
    configure({release(1)});
    int changes = 0;
    QObject::connect(entry.get(), &ManualEntryController::changed, [&] { ++changes; });
    type(QStringLiteral("Ada"), QStringLiteral("Lines"));
    // One signal for each field set; submit then adds the third and the arrival of the matches the
    // fourth.
    EXPECT_EQ(changes, 2);
    entry->submit();
    EXPECT_EQ(changes, 3);
    EXPECT_EQ(model().displayLabel, QStringLiteral("Searching"));
    scheduler.advance(1);
    EXPECT_EQ(changes, 4);
    EXPECT_TRUE(model().matches);
}

}  // namespace
}  // namespace groovra
