#include "settings/serato_import_section.h"
#include "settings/sets_tab.h"
#include "settings_fixture.h"
#include "doubles/fake_desktop.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <gtest/gtest.h>

namespace groovra {
namespace {

using test::Started;

// Collects labels at every depth, so one track row can give several texts. The track tests
// therefore look for a text and do not compare the whole list.
QStringList rowTexts(QWidget* list) {
    QStringList out;
    for (QLabel* l : list->findChildren<QLabel*>()) out << l->text();
    return out;
}

// Relies on the list holding no other push buttons and on their order matching the rows, since
// tests pick a row by index.
QList<QPushButton*> removeButtons(QWidget* list) { return list->findChildren<QPushButton*>(); }

TEST(SetsTab, FolderRowAndB2BRowsFollowTheSettings) {
    Started h;
    SetsTab tab(*h);
    tab.show();
    EXPECT_EQ(tab.folderLabel()->text(), QDir::toNativeSeparators(h.locations->defaultSetsDir()));
    // There is nothing to reset while the default folder is in use.
    EXPECT_FALSE(tab.defaultButton()->isEnabled());
    h.change([&](AppSettings& s) { s.setsFolder = h.dir.filePath("mine"); });
    test::drainEvents();
    EXPECT_EQ(tab.folderLabel()->text(), QDir::toNativeSeparators(h.dir.filePath("mine")));
    // Going back to the default stores an empty value, not the default path itself.
    tab.defaultButton()->click();
    EXPECT_TRUE(h->settings().setsFolder.isEmpty());

    // Two DJs off: only the toggle.
    for (QWidget* w : std::initializer_list<QWidget*>{tab.dj1Edit(), tab.dj2Edit(), tab.logoButton(), tab.switchButton()})
        EXPECT_FALSE(rowShown(&tab, w));
    // Turning the box on reveals the fields, but switching stays disabled until the second DJ has
    // a name, as there is nobody to switch to.
    tab.twoDJsBox()->click();
    test::drainEvents();
    EXPECT_TRUE(rowShown(&tab, tab.dj1Edit()));
    EXPECT_EQ(tab.playingLabel()->text(), "Playing now: add the second DJ's name");
    EXPECT_FALSE(tab.switchButton()->isEnabled());
    EXPECT_EQ(tab.logoButton()->text(), "Choose a logo");
    EXPECT_FALSE(tab.logoRemoveButton()->isVisibleTo(&tab));

    test::typeText(tab.dj1Edit(), "Ana");
    test::typeText(tab.dj2Edit(), "Ben");
    // Typing is saved without waiting for the event loop; only the button and the label need the
    // drain below.
    EXPECT_EQ(h.saved()["b2b"]["dj2"], "Ben");
    test::drainEvents();
    EXPECT_TRUE(tab.switchButton()->isEnabled());
    EXPECT_EQ(tab.playingLabel()->text(), "Playing now: Ana");
    tab.switchButton()->click();
    test::drainEvents();
    EXPECT_EQ(tab.playingLabel()->text(), "Playing now: Ben");
}

TEST(SetsTab, RepeatStepperBoundsAndNeverNoteRemoval) {
    // Both numbers start at a limit, 1 set and 365 days, so the first step in each box has to
    // change nothing. The never list holds "A / One" twice on purpose.
    Started h([](AppSettings& s) {
        s.repeatWarning.sets = 1;
        s.repeatWarning.days = 365;
        s.repeatWarning.never = {"A / One", "B / Two", "A / One"};
    });
    SetsTab tab(*h);
    tab.show();
    tab.setsBox()->stepDown();
    tab.daysBox()->stepUp();
    EXPECT_EQ(h->settings().repeatWarning.sets, 1);
    EXPECT_EQ(h->settings().repeatWarning.days, 365);
    tab.setsBox()->stepUp();
    EXPECT_EQ(h->settings().repeatWarning.sets, 2);
    EXPECT_EQ(tab.setsBox()->text(), "Look back 2 sets");

    // Three stored entries give two rows, since the repeat is shown once.
    EXPECT_EQ(rowTexts(tab.neverList()), (QStringList{"A / One", "B / Two"}));
    // Removing the single visible row takes out both stored copies. If one stayed, the row would
    // come back at the next redraw.
    removeButtons(tab.neverList()).first()->click();
    EXPECT_EQ(h->settings().repeatWarning.never, QStringList{"B / Two"});
    test::drainEvents();
    EXPECT_EQ(rowTexts(tab.neverList()), QStringList{"B / Two"});

    tab.repeatBox()->click();
    test::drainEvents();
    EXPECT_FALSE(h->settings().repeatWarning.enabled);
    EXPECT_FALSE(rowShown(&tab, tab.setsBox()));
    EXPECT_FALSE(rowShown(&tab, tab.neverList()));
}

TEST(SetsTab, TrackRowsRemoveByPositionAndAreRebuiltOnlyForNewRows) {
    Started h;
    SetsTab tab(*h);
    tab.show();
    EXPECT_EQ(rowTexts(tab.trackList()), QStringList{"No tracks yet"});

    h->startSet(std::nullopt, "manual");
    for (const char* title : {"One", "Two", "Three"}) {
        Track t("A", title);
        t.label = "Lbl";
        h->accept(t, h.now(), true);
        // Moving the manual clock gives each track its own start time, 75 seconds after the one
        // before.
        h.clock().advance(75);
    }
    test::drainEvents();
    ASSERT_EQ(removeButtons(tab.trackList()).size(), 3);
    EXPECT_TRUE(rowTexts(tab.trackList()).contains("A - Two"));
    EXPECT_TRUE(rowTexts(tab.trackList()).contains("Lbl"));

    // The build counter shows whether the rows were made again. A change that leaves the tracks
    // alone must not raise it, although the exports box on the same tab does update.
    const int builds = tab.trackBuilds();
    h.change([](AppSettings& s) { s.exportsOn = false; });
    test::drainEvents();
    EXPECT_FALSE(tab.exportsBox()->isChecked());
    EXPECT_EQ(tab.trackBuilds(), builds);

    // Index 1 is the middle row, so One and Three have to remain in their order.
    removeButtons(tab.trackList())[1]->click();
    test::drainEvents();
    QStringList titles;
    for (const Track& t : h->tracks()) titles << t.title;
    EXPECT_EQ(titles, (QStringList{"One", "Three"}));
    EXPECT_EQ(removeButtons(tab.trackList()).size(), 2);
    EXPECT_FALSE(rowTexts(tab.trackList()).contains("A - Two"));
}

TEST(SetsTab, FolderAndLogoPanelsGoThroughTheDesktop) {
    DesktopSwap desk;
    Started h;
    SetsTab tab(*h);
    tab.show();

    // A cancelled panel changes nothing; a chosen folder becomes the sets folder.
    tab.chooseButton()->click();
    EXPECT_TRUE(h->settings().setsFolder.isEmpty());
    // Until now the panel had no answer, which counts as cancelled. From here on it returns this
    // folder.
    desk->folderAnswer = h.dir.filePath("chosen");
    tab.chooseButton()->click();
    EXPECT_EQ(h->settings().setsFolder, h.dir.filePath("chosen"));
    test::drainEvents();
    EXPECT_TRUE(tab.defaultButton()->isEnabled());

    // Open makes the folder with its parents first.
    h.change([&](AppSettings& s) { s.setsFolder = h.dir.filePath("deep/er/sets"); });
    tab.openButton()->click();
    EXPECT_EQ(desk->folders, QStringList{h.dir.filePath("deep/er/sets")});

    h.change([](AppSettings& s) { s.b2b.enabled = true; });
    test::drainEvents();
    // A file that really is a GIF by name and by its first bytes. The refusal is shown as a note
    // in the tab.
    QFile bad(h.dir.filePath("logo.gif"));
    ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
    bad.write("GIF89a");
    bad.close();
    desk->openAnswer = bad.fileName();
    tab.logoButton()->click();
    EXPECT_EQ(tab.b2bNoteLabel()->text(), "The logo has to be a PNG, JPG or SVG file.");
    EXPECT_TRUE(rowShown(&tab, tab.b2bNoteLabel()));

    // The ending is in capitals to show that the file type check ignores case. A successful choice
    // also clears the note left by the refused file.
    QFile svg(h.dir.filePath("Logo.SVG"));
    ASSERT_TRUE(svg.open(QIODevice::WriteOnly));
    svg.write("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"10\" height=\"10\"></svg>");
    svg.close();
    desk->openAnswer = svg.fileName();
    tab.logoButton()->click();
    test::drainEvents();
    EXPECT_EQ(tab.b2bNoteLabel()->text(), "");
    EXPECT_FALSE(rowShown(&tab, tab.b2bNoteLabel()));
    EXPECT_FALSE(h->settings().b2b.logo2File.isEmpty());
    EXPECT_EQ(tab.logoButton()->text(), "Replace");
    // Removing the logo empties the stored file name, and the button goes back from "Replace" to
    // its first text.
    tab.logoRemoveButton()->click();
    test::drainEvents();
    EXPECT_TRUE(h->settings().b2b.logo2File.isEmpty());
    EXPECT_EQ(tab.logoButton()->text(), "Choose a logo");
}

}  // namespace
}  // namespace groovra
