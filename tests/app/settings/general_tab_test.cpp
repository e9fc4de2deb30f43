/*
 * Tests the general settings tab: its switches, and the export and import of settings as a JSON
 * file. Effects outside the settings go through hooks that Outside records in order, and file
 * panels are answered in advance by a swapped desktop. The import tests compare the settings, the
 * saved file and the recorded calls, so both a lost secret and a change made by a failed import
 * would show.
 */
#include "doubles/fake_desktop.h"
#include "settings/general_tab.h"
#include "settings/general_view.h"
#include "settings_fixture.h"

#include <QCheckBox>
#include <QComboBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <limits>
#include <sys/stat.h>

namespace groovra {
namespace {

using test::Started;

// What the tab switched outside the settings, in order.
struct Outside {
    // The hooks below hold a pointer to this object, so it has to outlive the tab; the tests
    // declare it first.
    QStringList calls;
    GeneralTab::Hooks hooks(const QString& note = {}) {
        GeneralTab::Hooks h;
        // A bool passed to arg() is written as a number, which gives "taskbar 1" or "taskbar 0".
        h.taskbar = [this](bool on) { calls << QStringLiteral("taskbar %1").arg(on); };
        h.theme = [this](const QString& t) { calls << QStringLiteral("theme ") + t; };
        h.hotkey = [this](bool on) { calls << QStringLiteral("hotkey %1").arg(on); };
        h.show = [this](Windows::Kind k) { calls << QStringLiteral("show ") + Windows::name(k); };
        h.hotkeyNote = note;
        return h;
    }
};

// A file that cannot be opened and one that cannot be parsed both give an empty Json, so a test
// fails on its comparison.
json::Json readJson(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return json::Json();
    return json::parse(f.readAll()).value_or(json::Json());
}

TEST(GeneralTab, SwitchesAreStoredAndTakeEffectAtOnce) {
    // The hotkey starts on, so the click below must record "hotkey 0".
    Started h([](AppSettings& s) { s.hotkeyEnabled = true; });
    Outside outside;
    GeneralTab tab(*h, outside.hooks());
    tab.show();
    EXPECT_EQ(tab.hotkeyBox()->text(), "PAUSE DETECTION hotkey (Ctrl+Alt+Super+P)");
    EXPECT_EQ(tab.taskbarBox()->text(), "Show in the taskbar");
    EXPECT_EQ(tab.themeBox()->currentText(), "System");

    tab.taskbarBox()->click();
    // Emits the signal that a user's pick would send. The row is found by its stored value, so the
    // order of the list does not matter.
    tab.themeBox()->activated(tab.themeBox()->findData("dark"));
    tab.hotkeyBox()->click();
    tab.welcomeButton()->click();
    tab.helpButton()->click();
    tab.aboutButton()->click();
    // Compared before the events run: the hooks are called during the clicks themselves.
    EXPECT_EQ(outside.calls, (QStringList{"taskbar 1", "theme dark", "hotkey 0", "show welcome", "show help",
                                          "show about"}));
    test::drainEvents();
    const json::Json saved = h.saved();
    EXPECT_EQ(saved["showDockIcon"], true);
    EXPECT_EQ(saved["theme"], "dark");
    EXPECT_EQ(saved["hotkeyEnabled"], false);
    EXPECT_EQ(tab.aboutButton()->text(), "About Groovra");

    // A change made elsewhere shows.
    h.change([](AppSettings& s) { s.theme = "light"; });
    test::drainEvents();
    EXPECT_EQ(tab.themeBox()->currentText(), "Light");
    EXPECT_FALSE(tab.hotkeyNoteLabel()->isVisibleTo(&tab));

    Started other;
    GeneralTab without(*other, outside.hooks("Shortcuts that work from any app are not available here: no X."));
    // The note is visible because its text is not empty, and it leaves the switch usable.
    EXPECT_TRUE(without.hotkeyNoteLabel()->isVisibleTo(&without));
    EXPECT_TRUE(without.hotkeyBox()->isEnabled());
}

struct FileCase : Started {
    FileCase()
        : Started([](AppSettings& s) {
              // Each secret is a distinct text, so that a plain search of the exported file can
              // find it.
              s.token = "k3yk3yk3yk3y";
              s.discogsToken = "discogs-secret";
              s.obs.password = "obs-secret";
              s.onboarded = true;
              s.theme = "dark";
              s.b2b.dj1 = "Ana";
          }) {}
    QTemporaryDir folder;
    DesktopSwap panels;
};

TEST(GeneralTab, ExportLeavesOutSecretsAndImportOfAnEditedCopyKeepsThem) {
    FileCase h;
    Outside outside;
    GeneralTab tab(*h, outside.hooks());
    const QString path = h.folder.filePath("Groovra settings.json");
    // Answers the save panel in advance; the click then runs through without a dialog.
    h.panels->saveAnswer = path;
    tab.exportButton()->click();
    ASSERT_TRUE(QFile::exists(path));
    struct stat info{};
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &info), 0);
    // The mask drops the file type bits. 0600 leaves reading and writing to the owner alone.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    const QByteArray text = [&] {
        QFile f(path);
        f.open(QIODevice::ReadOnly);
        return f.readAll();
    }();
    // The raw text is searched, so a secret under any key would be found. "onboarded" is the name
    // of a key, which must be absent as well.
    for (const char* secret : {"k3yk3yk3yk3y", "discogs-secret", "obs-secret", "onboarded"})
        EXPECT_FALSE(text.contains(secret)) << secret;
    json::Json exported = readJson(path);
    EXPECT_EQ(exported["theme"], "dark");
    EXPECT_EQ(exported["b2b"]["dj1"], "Ana");
    EXPECT_TRUE(tab.noteLabel()->text().isEmpty());

    // The edited copy, imported over settings whose secrets changed meanwhile.
    exported["theme"] = "light";
    exported["showDockIcon"] = true;
    exported["b2b"]["dj1"] = "Bea";
    // The file now claims a token and an onboarded flag of its own; the import must ignore both.
    exported["token"] = "forged";
    exported["onboarded"] = false;
    QFile edited(path);
    ASSERT_TRUE(edited.open(QIODevice::WriteOnly | QIODevice::Truncate));
    edited.write(QByteArray::fromStdString(exported.dump()));
    edited.close();
    // Changed after the export, so the import has to keep the present value and not the one from
    // the time of the export.
    h.change([](AppSettings& s) { s.discogsToken = "newer-discogs"; });
    h.panels->openAnswer = path;
    tab.importButton()->click();
    test::drainEvents();
    EXPECT_EQ(tab.noteLabel()->text(), "Imported.");
    const AppSettings& s = h->settings();
    EXPECT_EQ(s.theme, "light");
    EXPECT_EQ(s.b2b.dj1, "Bea");
    EXPECT_TRUE(s.showDockIcon);
    EXPECT_EQ(s.token, "k3yk3yk3yk3y");
    EXPECT_EQ(s.discogsToken, "newer-discogs");
    EXPECT_EQ(s.obs.password, "obs-secret");
    EXPECT_TRUE(s.onboarded);
    EXPECT_EQ(h.saved()["theme"], "light");
    // The import sends its changes through the same hooks as the switches. The hotkey was not
    // edited, and no call for it is recorded.
    EXPECT_EQ(outside.calls, (QStringList{"taskbar 1", "theme light"}));
    EXPECT_EQ(tab.themeBox()->currentText(), "Light");
}

TEST(GeneralTab, FilesThatCannotBeWrittenOrReadChangeNothingAndSaySo) {
    FileCase h;
    Outside outside;
    GeneralTab tab(*h, outside.hooks());

    // Cancelled panels: nothing at all.
    tab.exportButton()->click();
    tab.importButton()->click();
    EXPECT_EQ(h.panels->panels, 2);
    EXPECT_TRUE(tab.noteLabel()->text().isEmpty());

    const QString missingFolder = h.folder.filePath("gone/Groovra settings.json");
    h.panels->saveAnswer = missingFolder;
    tab.exportButton()->click();
    EXPECT_FALSE(QFile::exists(missingFolder));
    EXPECT_TRUE(tab.noteLabel()->text().startsWith("Could not save the file: ")) << tab.noteLabel()->text().toStdString();
    // A longer text than the fixed part means that a reason follows it.
    EXPECT_GT(tab.noteLabel()->text().size(), QStringLiteral("Could not save the file: ").size());
    // Hidden files are listed too, so a temporary file left behind would be noticed.
    EXPECT_TRUE(QDir(h.folder.path()).entryList(QDir::Files | QDir::Hidden).isEmpty());

    // An export that cannot be made writes no empty file.
    AppSettings broken = h->settings();
    // JSON has no way to write infinity, so the export fails. The returned value is the error, and
    // has_value() therefore means failure here.
    broken.silenceDBFS = std::numeric_limits<double>::infinity();
    const QString target = h.folder.filePath("broken.json");
    EXPECT_TRUE(exportSettings(broken, target).has_value());
    EXPECT_FALSE(QFile::exists(target));

    const QString garbage = h.folder.filePath("garbage.json");
    {
        QFile f(garbage);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("{not json");
    }
    // With the saved file gone, any later save would create it again and be caught by
    // fileExists(). The revision catches a change in memory.
    h.forgetFile();
    const quint64 before = h->revision();
    for (const QString& path : {garbage, h.folder.filePath("absent.json"), h.folder.path()}) {
        SCOPED_TRACE(path.toStdString());
        // Cleared each time, because all three rounds expect the same sentence and an old one
        // would pass.
        tab.noteLabel()->clear();
        h.panels->openAnswer = path;
        tab.importButton()->click();
        EXPECT_EQ(tab.noteLabel()->text(), "That file couldn't be read.");
    }
    // Run before the checks, so that a save put off to the event loop would have happened by now.
    test::drainEvents();
    EXPECT_EQ(h->revision(), before);
    EXPECT_FALSE(h.fileExists());
    EXPECT_TRUE(outside.calls.isEmpty());
}

}  // namespace
}  // namespace groovra
