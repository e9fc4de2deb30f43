/*
 * Checks how long the panel's note stays up, using a scheduler moved by hand, so a two-second
 * expiry is tested to the millisecond without waiting. One test replays tables of flashes and
 * readings in time order. The other counts change signals, then destroys the note while an expiry
 * is still pending.
 */
#include "panel/panel_note.h"

#include <gtest/gtest.h>

#include <vector>

namespace groovra {
namespace {

// A sequence of flashes at given times, and what the note reads at given times after the first.
struct Sequence {
    const char* name;
    // Seconds from the start of the sequence, in ascending order, because the replay only moves
    // the clock forward.
    std::vector<std::pair<double, const char*>> flashes;
    std::vector<std::pair<double, const char*>> expect;
};

TEST(PanelFlash, NoteSequencesOnTheInjectedScheduler) {
    const Sequence sequences[] = {
        {"one copy lives two seconds",
         {{0, "Tracklist copied."}},
         {{0, "Tracklist copied."}, {1.999, "Tracklist copied."}, {2.0, ""}}},
        {"a different note replaces the shown one and lives its own two seconds",
         {{0, "Tracklist copied."}, {1.0, "Link copied."}},
         {{1.0, "Link copied."}, {2.5, "Link copied."}, {2.999, "Link copied."}, {3.0, ""}}},
        {"the same note twice is cleared two seconds after the first",
         {{0, "Tracklist copied."}, {1.5, "Tracklist copied."}},
         {{1.5, "Tracklist copied."}, {1.999, "Tracklist copied."}, {2.0, ""}, {3.6, ""}}},
        {"a note that came back after another still ends by its first expiry",
         {{0, "Link copied."}, {0.5, "Tracklist copied."}, {1.0, "Link copied."}},
         {{1.0, "Link copied."}, {2.0, ""}, {2.5, ""}, {3.1, ""}}},
    };
    for (const Sequence& s : sequences) {
        SCOPED_TRACE(s.name);
        ManualScheduler scheduler;
        PanelNote note(scheduler);
        double at = 0;
        size_t f = 0;
        for (const auto& [when, text] : s.expect) {
            // Flashes due up to this check happen first, each at its own time.
            while (f < s.flashes.size() && s.flashes[f].first <= when) {
                // advance() takes a step, not a time, so `at` keeps the time reached. In the
                // second sequence the steps before the first check are 0, 1.0 and 0.
                scheduler.advance(s.flashes[f].first - at);
                at = s.flashes[f].first;
                note.flash(QString::fromUtf8(s.flashes[f].second));
                ++f;
            }
            scheduler.advance(when - at);
            at = when;
            EXPECT_EQ(note.text(), QString::fromUtf8(text)) << "at " << when;
        }
    }
}

TEST(PanelFlash, ExpiryAnnouncesTheChangeAndDiesWithTheNote) {
    ManualScheduler scheduler;
    auto note = std::make_unique<PanelNote>(scheduler);
    int changes = 0;
    QObject::connect(note.get(), &PanelNote::changed, [&] { ++changes; });
    note->flash(QStringLiteral("Link copied."));
    scheduler.advance(2);
    // One change for the flash and one for the expiry that empties the text.
    EXPECT_EQ(changes, 2);

    note->flash(QStringLiteral("Link copied."));
    note.reset();
    EXPECT_EQ(scheduler.pending(), 0u);
    // Runs past the moment the expiry was due; a callback left behind would touch a destroyed
    // note.
    scheduler.advance(3);
}

}  // namespace
}  // namespace groovra
