/*
 * Exercises the choice of MIDI port, the learning of MIDI triggers and the recording of keyboard
 * shortcuts, first as plain view data and then through real widgets. The view tests pass settings
 * and present ports to remotesView and compare the rows it returns. The widget tests start a
 * Station with fake MIDI and key backends, click row buttons, feed in MIDI bytes or key events,
 * and then check the row text, the settings and the saved file together. The fixture has to
 * outlive the tab, which is given the fixture's Station and a pointer to its hotkeys.
 */
#include "../hotkeys/fake_global_keys.h"
#include "hotkeys/hotkeys.h"
#include "settings/remotes_tab.h"
#include "settings/remotes_view.h"
#include "settings_fixture.h"

#include <QCheckBox>
#include <QComboBox>
#include <QPushButton>
#include <QTabWidget>
#include <gtest/gtest.h>

namespace groovra {
namespace {

using test::Started;

// Type, channel and number, in that order: this one reads "Note 36, channel 10" in a row. Channels
// count from 1 here.
const MidiTrigger kPad{"note", 10, 36};
const MidiTrigger kKnob{"cc", 1, 7};
// Recording Ctrl+Alt+K has to store exactly this value, symbols in the label included. The rows do
// not show that stored label; they spell the keys as "Ctrl+Alt+K".
const ShortcutCombo kCtrlAltK{40, 4096 + 2048, QStringLiteral("\u2303\u2325K")};

QStringList statuses(const QList<RemoteRowView>& rows) {
    QStringList out;
    for (const auto& r : rows) out << r.status;
    return out;
}

TEST(RemotesView, PortListKeepsTheStoredPortAndSortsWithoutRepeats) {
    // The registry's real commands are used, so the row count is compared with their number and
    // not with a fixed figure.
    const auto& commands = CommandRegistry::station().listed();
    struct Case {
        const char* stored;
        QStringList present;
        QStringList listed;
        // The index counts the "None" entry that the picker puts at 0, which the list of ports
        // leaves out. With A and B listed, the stored B is therefore 2.
        int index;
        bool rows;
    } cases[] = {
        {"", {}, {}, 0, false},
        {"", {"Pad"}, {"Pad"}, 0, false},  // "None" chosen: no command rows
        {"B", {"B", "A", "", "B"}, {"A", "B"}, 2, true},
        {"X", {"A"}, {"A", "X"}, 2, true},  // unplugged, still listed and chosen
    };
    // In the third case the present ports B, A, an empty name and B again become A and B: the
    // empty name and the repeat are dropped and the rest is sorted. In the fourth the stored X is
    // merged in although only A is present, so an unplugged controller does not lose its place.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
        AppSettings s;
        s.midi.enabled = true;
        s.midi.port = c.stored;
        const RemotesView v = remotesView(s, commands, c.present, {}, {});
        EXPECT_EQ(v.ports, c.listed);
        EXPECT_EQ(v.portIndex, c.index);
        EXPECT_EQ(v.midiRows, c.rows);
        EXPECT_EQ(v.midi.size(), c.rows ? qsizetype(commands.size()) : 0);
    }
    // MIDI is off in default settings, and then a stored port that is also present still brings no
    // rows.
    AppSettings off;
    off.midi.port = "Pad";
    EXPECT_FALSE(remotesView(off, commands, {"Pad"}, {}, {}).midiRows);
}

TEST(RemotesView, RowsShowThePortsBindingsTheWaitingRowAndTheShortcutsInThisDesktopsWords) {
    // A short command list of its own fixes the order, so rows can be checked by position.
    const std::vector<StationCommand> commands{{"redisplay", "REDISPLAY"}, {"clear", "CLEAR"}, {"pause", "PAUSE"}};
    AppSettings s;
    s.midi.enabled = true;
    s.midi.port = "X";
    // Bindings are kept for each port and then for each command. Only the map of the chosen port,
    // X, may show, which is why the clear row stays "Not set".
    s.midi.maps = {{"X", {{"redisplay", kPad}}}, {"Other", {{"clear", kKnob}}}};
    s.shortcuts.enabled = true;
    s.shortcuts.map = {{"pause", kCtrlAltK}};

    RemotesView v = remotesView(s, commands, {}, {}, {});
    EXPECT_EQ(statuses(v.midi), (QStringList{"Note 36, channel 10", "Not set", "Not set"}));
    EXPECT_EQ(v.midi[0].button, "Learn");
    EXPECT_TRUE(v.midi[0].clearEnabled);
    EXPECT_FALSE(v.midi[1].clearEnabled);  // bound under another port only
    EXPECT_EQ(statuses(v.keys), (QStringList{"Not set", "Not set", "Ctrl+Alt+K"}));
    EXPECT_EQ(v.keys[2].label, "PAUSE");
    EXPECT_TRUE(v.keys[2].clearEnabled);

    // The last two arguments name the command waiting for a MIDI trigger and the one waiting for
    // keys. A waiting row shows its prompt in place of its status, and the other rows keep theirs.
    v = remotesView(s, commands, {}, "clear", "pause");
    EXPECT_EQ(statuses(v.midi), (QStringList{"Note 36, channel 10", "Press a button or pad", "Not set"}));
    EXPECT_EQ(v.midi[1].button, "Cancel");
    EXPECT_EQ(statuses(v.keys), (QStringList{"Not set", "Not set", "Press the keys"}));

    EXPECT_EQ(shortcutCaption(), "A shortcut needs Ctrl, Alt or Super. Escape cancels a recording.");
    // No plugin ships here: the caption speaks of Companion and the control API.
    EXPECT_EQ(deckCaption(),
              "On Linux a Stream Deck works through Bitfocus Companion, which fires Groovra's actions over the "
              "control API: no plugin to install, and no profile is changed. Help shows how to set it up.");

    // Switching shortcuts off empties the view only. The stored map keeps its entry, so switching
    // on again brings it back.
    s.shortcuts.enabled = false;
    EXPECT_TRUE(remotesView(s, commands, {}, {}, {}).keys.isEmpty());
    EXPECT_EQ(s.shortcuts.map.size(), 1u);
}

// The same command is bound under two ports, so a removal that ignored the port would show up in
// Y. The function works on a copy and returns it, which leaves m usable for the comparison.
TEST(RemotesView, ClearRemovesOnlyTheCurrentPortsEntryForThatCommand) {
    MidiSettings m;
    m.port = "X";
    m.maps = {{"X", {{"clear", kPad}, {"pause", kKnob}}}, {"Y", {{"clear", kPad}}}};
    MidiSettings out = withoutMidiBinding(m, "clear");
    EXPECT_EQ(out.maps["X"], (std::map<QString, MidiTrigger>{{"pause", kKnob}}));
    EXPECT_EQ(out.maps["Y"], m.maps["Y"]);
    out = withoutMidiBinding(out, "pause");
    EXPECT_TRUE(out.maps.count("X"));  // the port's entry stays, empty
    EXPECT_TRUE(out.maps["X"].empty());
    // A chosen port without a map comes back unchanged; no empty entry is made for it.
    m.port = "Z";
    EXPECT_EQ(withoutMidiBinding(m, "clear"), m);
}

// A tab over a started Station with the fake MIDI service and fake global keys.
// `sources` are plugged in before the Station starts.
struct Remotes : Started {
    // The base class starts the Station while it is being constructed, so the sources have to go
    // in through its services hook; setting them in the body would be too late. The hook captures
    // constructor parameters by reference and must not be called once construction is over.
    explicit Remotes(const std::function<void(AppSettings&)>& prepare = {}, std::vector<MidiSource> sources = {},
                     std::unique_ptr<GlobalKeys> keys = std::make_unique<test::FakeGlobalKeys>())
        : Started(prepare,
                  [&](StationServices& services) {
                      // The cast is unchecked, so the services must hold the fake backend when the
                      // hook runs.
                      static_cast<FakeMidiBackend&>(*services.midiBackend).setSources(sources);
                  }),
          hotkeys([](const QString&) {}, std::move(keys)) {}
    RemotesTab::Row row(const QList<RemotesTab::Row>& rows, const QString& id) {
        for (const auto& r : rows)
            if (r.id == id) return r;
        // A fatal assertion cannot be used in a function that returns a value, so a missing id
        // records a failure and the test goes on with an empty row.
        ADD_FAILURE() << "no row " << id.toStdString();
        return {};
    }
    // Built after the Station and destroyed before it. A tab holding its address has to be
    // declared later than the fixture.
    Hotkeys hotkeys;
};

// Reads the whole picker, including "None", so positions in the result are the picker's own
// indexes.
QStringList items(QComboBox* box) {
    QStringList out;
    for (int i = 0; i < box->count(); ++i) out << box->itemText(i);
    return out;
}

TEST(RemotesTab, PortsAreReadOnShowAndAfterChangesAndChoosingOneShowsItsBindings) {
    Remotes h([](AppSettings& s) {
        s.midi.enabled = true;
        s.midi.port = "Gone";
        s.midi.maps = {{"Gone", {{"clear", kPad}}}, {"Pad", {{"redisplay", kKnob}}}};
    }, {{"Pad", "20:0"}, {"Knobs", "24:0"}});
    RemotesTab tab(*h, &h.hotkeys);
    EXPECT_EQ(items(tab.portBox()), (QStringList{"None", "Gone"}));  // not shown yet: nothing read
    tab.show();
    // Being shown triggers the first read. "None" stays first, and the stored but absent "Gone" is
    // sorted in among the two real ports.
    EXPECT_EQ(items(tab.portBox()), (QStringList{"None", "Gone", "Knobs", "Pad"}));
    EXPECT_EQ(tab.portBox()->currentText(), "Gone");
    EXPECT_EQ(h.row(tab.midiRows(), "clear").status->text(), "Note 36, channel 10");

    // A controller plugged in while the tab is open shows after the Station's next change.
    h.midiBackend->setSources({{"Pad", "20:0"}, {"Knobs", "24:0"}, {"Aux", "28:0"}});
    // The exports setting has nothing to do with MIDI, which shows that the ports are read again
    // after a change elsewhere in the settings.
    h.change([](AppSettings& s) { s.exportsOn = false; });
    test::drainEvents();
    EXPECT_EQ(items(tab.portBox()), (QStringList{"None", "Aux", "Gone", "Knobs", "Pad"}));

    // Emits the signal a user's choice would send. Index 4 is Pad in the list None, Aux, Gone,
    // Knobs, Pad.
    tab.portBox()->activated(4);
    test::drainEvents();
    EXPECT_EQ(h->settings().midi.port, "Pad");
    EXPECT_EQ(h.saved()["midi"]["port"], "Pad");
    EXPECT_EQ(h.row(tab.midiRows(), "redisplay").status->text(), "CC 7, channel 1");
    EXPECT_EQ(h.row(tab.midiRows(), "clear").status->text(), "Not set");
    EXPECT_FALSE(h.row(tab.midiRows(), "clear").clear->isEnabled());

    // "None" is stored as an empty port name. The command rows go, but the picker stays so that a
    // port can be chosen again.
    tab.portBox()->activated(0);
    test::drainEvents();
    EXPECT_EQ(h->settings().midi.port, "");
    EXPECT_FALSE(rowShown(&tab, h.row(tab.midiRows(), "clear").widget));
    EXPECT_TRUE(rowShown(&tab, tab.portBox()));
    // With MIDI off the picker goes too, while the bindings of both ports stay stored.
    tab.midiBox()->click();
    test::drainEvents();
    EXPECT_FALSE(h->settings().midi.enabled);
    EXPECT_FALSE(rowShown(&tab, tab.portBox()));
    EXPECT_EQ(h->settings().midi.maps.size(), 2u);  // kept while off
}

TEST(RemotesTab, LearnMovesCancelsAndBindsTheNextTriggerFromThePort) {
    Remotes h([](AppSettings& s) {
        s.midi.enabled = true;
        s.midi.port = "Pad";
        s.midi.maps = {{"Pad", {{"redisplay", kKnob}}}};
    }, {{"Pad", "20:0"}});
    // The connection is made after the start, and the bytes delivered further down need it.
    ASSERT_TRUE(test::runUntil([&] { return h.midiBackend->connected().has_value(); }, 3000));
    RemotesTab tab(*h, &h.hotkeys);
    tab.show();
    // Both rows are fetched once and used to the end, so the tab has to update these widgets in
    // place; rebuilding the rows would leave the pointers dangling.
    const auto redisplay = h.row(tab.midiRows(), "redisplay");
    const auto clear = h.row(tab.midiRows(), "clear");

    redisplay.action->click();
    EXPECT_EQ(redisplay.status->text(), "Press a button or pad");
    EXPECT_EQ(redisplay.action->text(), "Cancel");
    EXPECT_EQ(h->midi().learning(), std::optional<QString>("redisplay"));
    // One command can wait at a time. The row left behind returns to its stored binding, because
    // asking for a new trigger does not touch the old one.
    clear.action->click();  // the wait moves
    EXPECT_EQ(redisplay.status->text(), "CC 7, channel 1");
    EXPECT_EQ(redisplay.action->text(), "Learn");
    EXPECT_EQ(clear.status->text(), "Press a button or pad");
    EXPECT_EQ(h->midi().learning(), std::optional<QString>("clear"));
    clear.action->click();  // Cancel
    EXPECT_EQ(h->midi().learning(), std::nullopt);
    EXPECT_EQ(clear.status->text(), "Not set");

    // Learn, then a pad: it is bound, saved, and the row stops waiting.
    clear.action->click();
    // A raw note-on message: 0x99 is note-on for channel 10, since the low four bits count
    // channels from 0. Then come note 36 and velocity 100, which makes it equal to kPad.
    ASSERT_TRUE(h.midiBackend->deliver({0x99, 36, 100}));
    // The trigger reaches the tab through the event loop, so the end of the wait is polled for and
    // not read at once.
    ASSERT_TRUE(test::runUntil([&] { return tab.learningId().isEmpty(); }, 3000));
    EXPECT_EQ(clear.status->text(), "Note 36, channel 10");
    EXPECT_TRUE(clear.clear->isEnabled());
    EXPECT_EQ(h.saved()["midi"]["maps"]["Pad"]["clear"]["number"], 36);
    EXPECT_EQ(h->midi().learning(), std::nullopt);

    // Clear removes that binding and no other.
    clear.clear->click();
    test::drainEvents();
    EXPECT_EQ(h->settings().midi.maps.at("Pad"), (std::map<QString, MidiTrigger>{{"redisplay", kKnob}}));
    EXPECT_EQ(clear.status->text(), "Not set");
}

TEST(RemotesTab, WithoutAMIDISystemTheTabSaysSoInsteadOfAnEmptyPortList) {
    Remotes h([](AppSettings& s) {
        s.midi.port = "Pad";
        s.midi.maps = {{"Pad", {{"clear", kPad}}}};
    });
    // Set before the tab is shown. MIDI is still off at that point, so the note stays hidden until
    // the box is clicked.
    h.midiBackend->setMissingSystem("ALSA sequencer");
    RemotesTab tab(*h, &h.hotkeys);
    tab.show();
    EXPECT_FALSE(rowShown(&tab, tab.midiNoteLabel()));  // MIDI off: nothing to explain

    tab.midiBox()->click();
    test::drainEvents();
    EXPECT_TRUE(rowShown(&tab, tab.midiNoteLabel()));
    EXPECT_EQ(tab.midiNoteLabel()->text(), "No MIDI system found (ALSA sequencer)");
    // The note takes the place of the picker and the rows, but the stored port and its binding are
    // left alone.
    EXPECT_FALSE(rowShown(&tab, tab.portBox()));
    EXPECT_FALSE(rowShown(&tab, h.row(tab.midiRows(), "clear").widget));
    EXPECT_EQ(h->settings().midi.port, "Pad");  // kept for a computer that has one

    // The system comes back (a module loaded): the next change shows the picker again.
    h.midiBackend->setMissingSystem({});
    // The backend's return is not announced to the tab. An unrelated settings change makes it look
    // again, and the old binding shows without being learned anew.
    h.change([](AppSettings& s) { s.exportsOn = false; });
    test::drainEvents();
    EXPECT_FALSE(rowShown(&tab, tab.midiNoteLabel()));
    EXPECT_TRUE(rowShown(&tab, tab.portBox()));
    EXPECT_EQ(h.row(tab.midiRows(), "clear").status->text(), "Note 36, channel 10");
}

// A MIDI learn may go on in the background because it takes no input away from other widgets.
// Recording a shortcut does capture keys, and a later test shows that it ends on hiding.
TEST(RemotesTab, APendingLearnOutlivesTheTabBeingHidden) {
    Remotes h([](AppSettings& s) {
        s.midi.enabled = true;
        s.midi.port = "Pad";
    });
    QTabWidget window;
    // The tab widget takes ownership on addTab, so nothing here deletes the tab. The window is
    // declared after the fixture and goes first.
    auto* tab = new RemotesTab(*h, &h.hotkeys);
    window.addTab(tab, "Remotes");
    window.addTab(new QWidget, "Other");
    window.show();
    h.row(tab->midiRows(), "clear").action->click();
    window.setCurrentIndex(1);
    test::drainEvents();
    EXPECT_EQ(h->midi().learning(), std::optional<QString>("clear"));
    window.setCurrentIndex(0);
    EXPECT_EQ(h.row(tab->midiRows(), "clear").status->text(), "Press a button or pad");
}

// Sends one key press to the application, as the keyboard would.
void press(QWidget* w, Qt::Key key, Qt::KeyboardModifiers modifiers, const QString& text = {}) {
    // sendEvent delivers at once and passes through the application's event filters, so the target
    // needs no keyboard focus for a recorder to see the key.
    QKeyEvent event(QEvent::KeyPress, key, modifiers, text);
    QCoreApplication::sendEvent(w, &event);
}

TEST(RemotesTab, RecordStoresReplacesAndEscapeKeepsTheEarlierShortcut) {
    Remotes h([](AppSettings& s) { s.shortcuts.enabled = true; });
    RemotesTab tab(*h, &h.hotkeys);
    tab.show();
    const auto clear = h.row(tab.keyRows(), "clear");
    EXPECT_EQ(clear.status->text(), "Not set");
    EXPECT_FALSE(clear.clear->isEnabled());

    clear.action->click();
    EXPECT_EQ(clear.status->text(), "Press the keys");
    press(&tab, Qt::Key_K, Qt::ControlModifier | Qt::AltModifier, "k");
    test::drainEvents();
    EXPECT_EQ(h->settings().shortcuts.map.at("clear"), kCtrlAltK);
    EXPECT_EQ(h.saved()["shortcuts"]["map"]["clear"]["keyCode"], 40);
    EXPECT_EQ(clear.status->text(), "Ctrl+Alt+K");
    EXPECT_TRUE(clear.clear->isEnabled());

    // The cases build on each other and start from Ctrl+Alt+K. Escape and Shift+J both leave it as
    // it was, and then Ctrl+Super+J takes its place. Qt calls the Super key Meta. Each press ends
    // the recording, refused or not.
    const struct {
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        const char* shown;
    } presses[] = {
        {Qt::Key_Escape, Qt::NoModifier, "Ctrl+Alt+K"},             // cancelled
        {Qt::Key_J, Qt::ShiftModifier, "Ctrl+Alt+K"},               // no Ctrl, Alt or Super
        {Qt::Key_J, Qt::ControlModifier | Qt::MetaModifier, "Ctrl+Super+J"},  // replaced
    };
    for (const auto& p : presses) {
        SCOPED_TRACE(p.shown);
        clear.action->click();
        press(&tab, p.key, p.modifiers);
        test::drainEvents();
        EXPECT_EQ(clear.status->text(), p.shown);
        EXPECT_TRUE(tab.recordingId().isEmpty());
    }
    // The new shortcut replaced the entry for this command instead of adding one.
    EXPECT_EQ(h->settings().shortcuts.map.size(), 1u);

    // Off and on again: the same shortcut.
    tab.keysBox()->click();
    test::drainEvents();
    EXPECT_FALSE(rowShown(&tab, clear.widget));
    tab.keysBox()->click();
    test::drainEvents();
    EXPECT_EQ(clear.status->text(), "Ctrl+Super+J");

    clear.clear->click();
    test::drainEvents();
    EXPECT_TRUE(h->settings().shortcuts.map.empty());
    EXPECT_EQ(clear.status->text(), "Not set");
}

TEST(RemotesTab, RecordOnAnotherRowMovesTheCaptureAndHidingEndsItWithNone) {
    Remotes h([](AppSettings& s) { s.shortcuts.enabled = true; });
    QTabWidget window;
    auto* tab = new RemotesTab(*h, &h.hotkeys);
    window.addTab(tab, "Remotes");
    window.addTab(new QWidget, "Other");
    window.show();
    const auto clear = h.row(tab->keyRows(), "clear");
    const auto pause = h.row(tab->keyRows(), "pause");

    clear.action->click();
    // Nothing was typed for the first row, so it returns to "Not set" as the capture moves on.
    pause.action->click();
    EXPECT_EQ(clear.status->text(), "Not set");
    EXPECT_EQ(pause.status->text(), "Press the keys");
    EXPECT_EQ(tab->recordingId(), "pause");

    // A tab can disappear because another tab is selected or because its window closes, and both
    // ways have to release the keyboard.
    const std::function<void()> hides[] = {[&] { window.setCurrentIndex(1); }, [&] { window.hide(); }};
    for (const auto& hide : hides) {
        // Undoes either way of hiding, so the second round starts from a visible tab.
        window.setCurrentIndex(0);
        window.show();
        pause.action->click();
        // Without an active recorder, the checks after hiding would pass for no reason.
        ASSERT_TRUE(h.hotkeys.recorder().active());
        hide();
        EXPECT_FALSE(h.hotkeys.recorder().active());
        EXPECT_TRUE(tab->recordingId().isEmpty());
        // The next key typed goes where it was meant to go.
        press(&window, Qt::Key_K, Qt::ControlModifier | Qt::AltModifier, "k");
        test::drainEvents();
        // An empty map proves that the late key press was not stored as a shortcut.
        EXPECT_TRUE(h->settings().shortcuts.map.empty());
    }
}

TEST(RemotesTab, WithoutAGlobalKeyBackendTheRowsStayAndACaptionSaysWhy) {
    // The reason given to this backend reappears word for word at the end of the caption. The
    // shortcuts can still be edited, so the rows remain.
    Remotes h([](AppSettings& s) { s.shortcuts.enabled = true; }, {},
              std::make_unique<NullGlobalKeys>(QStringLiteral("this desktop offers no global keys"),
                                               [](const QString&) {}));
    RemotesTab tab(*h, &h.hotkeys);
    tab.show();
    EXPECT_TRUE(rowShown(&tab, tab.keysNoteLabel()));
    EXPECT_EQ(tab.keysNoteLabel()->text(),
              "Shortcuts that work from any app are not available here: this desktop offers no global keys.");
    EXPECT_TRUE(rowShown(&tab, h.row(tab.keyRows(), "clear").widget));

    // A second fixture with the usual fake backend shows that the note depends on the backend and
    // not on the setting.
    Remotes usual([](AppSettings& s) { s.shortcuts.enabled = true; });
    RemotesTab other(*usual, &usual.hotkeys);
    EXPECT_FALSE(rowShown(&other, other.keysNoteLabel()));
}

}  // namespace
}  // namespace groovra
