/*
 * Drives the audio input tab and the device picker through their widgets and checks both the
 * settings in memory and the saved JSON. A test builds a fixture app, makes the widget on it, and
 * acts by clicking, typing or emitting the signal that a user's choice would send. The setting is
 * often checked straight after the act, while dependent widgets are checked after drainEvents,
 * because they follow the change through the event loop. Changes from outside go the other way:
 * new settings or devices first, then the drain, then the widget.
 */
#include "common/audio_picker.h"
#include "settings/audio_tab.h"
#include "settings/number_field.h"
#include "settings/serato_rows.h"
#include "settings_fixture.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>
#include <gtest/gtest.h>

namespace groovra {
namespace {

using test::Started;

QList<int> ints(const json::Json& list) {
    QList<int> out;
    for (const auto& v : list) out << v.get<int>();
    return out;
}

TEST(InputTab, SourceSwitchesTheSeratoRowsAndDecksAreStoredSorted) {
    Started h;
    AudioTab tab(*h);
    tab.show();

    QComboBox* source = tab.sourceBox();
    EXPECT_EQ(source->currentText(), "Auto: Serato and audio recognition");
    // Emitting activated stands in for a user's pick without opening the popup. findData looks the
    // entry up by its stored value, so the visible wording can change without touching this step.
    source->activated(source->findData("shazam"));
    test::drainEvents();
    EXPECT_EQ(h->settings().source, "shazam");
    EXPECT_FALSE(tab.seratoRows()->isEnabled());
    source->activated(source->findData("serato"));
    test::drainEvents();
    EXPECT_TRUE(tab.seratoRows()->isEnabled());
    EXPECT_EQ(h.saved()["source"], "serato");

    SeratoRows* rows = tab.seratoRows();
    rows->deckBox(3)->click();
    rows->deckBox(1)->click();
    // The clicks came as 3 then 1, yet the saved list reads 1, 3: order follows the deck number.
    // The extra parentheses keep the comma inside the braces from splitting the macro's arguments.
    EXPECT_EQ(ints(h.saved()["serato"]["ignoredDecks"]), (QList<int>{1, 3}));
    rows->deckBox(3)->click();
    EXPECT_EQ(h->settings().serato.ignoredDecks, QList<int>{1});
}

TEST(InputTab, TypingTheWebAddressSavesEachKeyAndUnlocksFollowing) {
    Started h;
    AudioTab tab(*h);
    tab.show();
    SeratoRows* rows = tab.seratoRows();
    EXPECT_FALSE(rows->followBox()->isEnabled());

    const QString address = QStringLiteral("https://serato.com/playlists/DJ/x");
    QStringList stored;
    for (QChar c : address) {
        test::typeText(rows->addressEdit(), QString(c));
        // Read before drainEvents, so the key must already have been saved when typeText returns.
        // The drain that follows lets the change come back to the tab, which must not disturb the
        // text still being typed.
        stored << QString::fromStdString(h.saved()["serato"]["remoteURL"].get<std::string>());
        test::drainEvents();
    }
    EXPECT_EQ(stored.size(), address.size());
    EXPECT_EQ(stored.first(), "h");
    EXPECT_EQ(stored.last(), address);
    EXPECT_EQ(rows->addressEdit()->text(), address);
    EXPECT_TRUE(rows->followBox()->isEnabled());
    rows->followBox()->click();
    EXPECT_TRUE(h->settings().serato.followWeb);
}

TEST(InputTab, DetectionRunsEachTimeTheRowsAreShown) {
    Started h;
    AudioTab tab(*h);
    tab.show();
    SeratoRows* rows = tab.seratoRows();
    EXPECT_EQ(rows->foundLabel()->text(), "Not found on this computer");
    EXPECT_FALSE(rowShown(rows, rows->libraryLabel()));
    EXPECT_FALSE(rows->defaultButton()->isVisibleTo(&tab));

    // Serato appears meanwhile: found once the rows show again, not before.
    const QDir base(h.dir.filePath("Serato"));
    ASSERT_TRUE(base.mkpath("Applications/Serato DJ Pro.app/Contents"));
    ASSERT_TRUE(base.mkpath("Music/_Serato_/History/Sessions"));
    QFile plist(base.filePath("Applications/Serato DJ Pro.app/Contents/Info.plist"));
    ASSERT_TRUE(plist.open(QIODevice::WriteOnly));
    plist.write("<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>CFBundleShortVersionString</key>"
                "<string>3.1.2</string></dict></plist>");
    // Closing flushes the buffered text, so the version can be read from the file when detection
    // runs.
    plist.close();
    test::drainEvents();
    EXPECT_EQ(rows->foundLabel()->text(), "Not found on this computer");

    tab.hide();
    tab.show();
    EXPECT_EQ(rows->foundLabel()->text(), "Serato DJ Pro 3.1.2");
    EXPECT_TRUE(rowShown(rows, rows->libraryLabel()));
    EXPECT_EQ(rows->libraryLabel()->text(), base.filePath("Music/_Serato_/History/Sessions"));

    // A folder of its own, then back to the default: detection follows each.
    h.change([&](AppSettings& s) { s.serato.folder = h.dir.filePath("elsewhere"); });
    test::drainEvents();
    EXPECT_TRUE(rows->defaultButton()->isVisibleTo(&tab));
    rows->defaultButton()->click();
    EXPECT_TRUE(h->settings().serato.folder.isEmpty());
    EXPECT_EQ(rows->info().mode, "sessions");
    test::drainEvents();
    EXPECT_FALSE(rows->defaultButton()->isVisibleTo(&tab));
}

// Nothing else in the windows says where reference recordings go.
TEST(InputTab, TheRecognitionSectionNamesTheCatalogFolder) {
    Started h;
    AudioTab tab(*h);
    const QString caption = tab.catalogLabel()->text();
    EXPECT_TRUE(caption.contains(QDir::toNativeSeparators(h.support() + "/Catalog"))) << caption.toStdString();
    EXPECT_TRUE(caption.contains("New files are indexed within seconds")) << caption.toStdString();
    EXPECT_FALSE(caption.contains("Shazam"));
}

TEST(InputTab, RecognitionNumbersAreStoredAsTyped) {
    Started h;
    AudioTab tab(*h);
    tab.show();
    NumberField* silence = tab.silenceField();
    // A fixed locale keeps the parsing of typed numbers independent of the machine the test runs
    // on.
    silence->setNumberLocale(QLocale(QLocale::English, QLocale::UnitedStates));
    silence->edit()->selectAll();
    test::typeText(silence->edit(), "10");
    test::pressKey(silence->edit(), Qt::Key_Return);
    EXPECT_EQ(h->settings().silenceDBFS, 10);  // outside -90..0, as typed
    EXPECT_EQ(h.saved()["silenceDBFS"], 10.0);

    tab.repeatField()->downButton()->click();
    EXPECT_EQ(h->settings().ignoreRepeatMinutes, 19);
    h.change([](AppSettings& s) { s.ignoreRepeatMinutes = 0; });
    test::drainEvents();
    EXPECT_FALSE(tab.repeatField()->downButton()->isEnabled());
}

TEST(AudioPicker, DeviceChoiceWritesNameThenDeviceAndChannelRowsFollow) {
    Started h;
    // The fields are the device's UID, name, channel count and sample rate, as the texts and
    // lookups below show. The list is delivered before the picker is made.
    h.audio.setDevices({{"mic", "Mixer", 2, 48000}, {"card", "Card", 4, 96000}});
    test::drainEvents();
    AudioPicker picker(*h);
    picker.show();
    QComboBox* device = picker.deviceBox();
    EXPECT_EQ(device->currentText(), "Mixer  (2 ch, 48000 Hz)");
    EXPECT_TRUE(rowShown(&picker, picker.monoBox()));
    EXPECT_FALSE(picker.monoBox()->isChecked());

    // Turning mono on and off keeps the first channel.
    picker.monoBox()->click();
    EXPECT_EQ(h->settings().channels, QList<int>{1});
    test::drainEvents();
    EXPECT_FALSE(picker.secondBox()->isVisibleTo(&picker));

    // One pick stores both the UID and the name; the name is what the picker can still show once
    // the device is gone.
    device->activated(device->findData("card"));
    EXPECT_EQ(h->settings().deviceUID, "card");
    EXPECT_EQ(h->settings().deviceName, "Card");
    test::drainEvents();
    picker.firstBox()->activated(picker.firstBox()->findData(3));
    EXPECT_EQ(h->settings().channels, QList<int>{3});
    test::drainEvents();
    picker.monoBox()->click();
    // Back in stereo, the second channel is the one after the first: 3 gives 3 and 4, which the
    // four channels of this card allow.
    EXPECT_EQ(h->settings().channels, (QList<int>{3, 4}));

    // The device goes away: it stays chosen, shown as disconnected, without channel rows.
    h.audio.setDevices({{"mic", "Mixer", 2, 48000}});
    test::drainEvents();
    EXPECT_EQ(device->currentText(), "Card (disconnected)");
    // The missing device has no place in the new list, so its entry is added at the end.
    EXPECT_EQ(device->currentIndex(), device->count() - 1);
    EXPECT_FALSE(rowShown(&picker, picker.monoBox()));
    EXPECT_FALSE(rowShown(&picker, picker.firstBox()));
    // Picking it again loses nothing.
    device->activated(device->currentIndex());
    EXPECT_EQ(h->settings().deviceName, "Card");

    device->activated(0);
    EXPECT_EQ(h->settings().deviceUID, "");
    EXPECT_EQ(h->settings().deviceName, "");
    EXPECT_EQ(h.saved()["deviceUID"], "");
}

TEST(AudioPicker, LevelFollowsItsOwnSignalAndTheRefusedPromptOpensNothing) {
    test::Harness h(test::freePort);
    // The bare Harness is used in place of Started because the permission has to be refused before
    // start runs.
    h.microphone.state = FakeMicrophonePermission::State::refused;
    h->start();
    test::drainEvents();
    AudioPicker picker(*h);
    picker.show();
    EXPECT_EQ(picker.levelLabel()->text(), "--");
    Q_EMIT h->levelChanged(-23.7f);
    // The fraction is cut, not rounded: -23.7 shows as -23, where rounding would give -24.
    EXPECT_EQ(picker.levelLabel()->text(), "-23 dBFS");

    EXPECT_TRUE(rowShown(&picker, picker.allowButton()));
    picker.allowButton()->click();
    test::drainEvents();
    EXPECT_EQ(h.microphone.requests, 1);
    EXPECT_TRUE(rowShown(&picker, picker.allowButton()));

    // Permission granted meanwhile is picked up by the next click, which then hides the button.
    h.microphone.state = FakeMicrophonePermission::State::granted;
    picker.allowButton()->click();
    test::drainEvents();
    EXPECT_TRUE(h->micAllowed());
    EXPECT_FALSE(rowShown(&picker, picker.allowButton()));
}

}  // namespace
}  // namespace groovra
