/*
 * Tests the tab that sets the overlay's fonts, logo, margins, canvas and QR code from three sides:
 * edits in its fields, messages from the preview handed to fromPreview, and changes made elsewhere
 * through h.change. Sizes are stored as percentages of the canvas width and shown in pixels, so
 * several checks convert between the two: pixels are the stored value times the width, divided by
 * 100. After an edit, drainEvents lets the setting travel back before labels, rows and clamped
 * numbers are read. File panels are answered by a DesktopSwap, which also counts them.
 */
#include "doubles/fake_desktop.h"
#include "model/settings_limits.h"
#include "settings/look_tab.h"
#include "settings/number_field.h"
#include "settings/qr_fields.h"
#include "settings_fixture.h"
#include "web/web_preview.h"

#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QDir>
#include <QImage>
#include <QJsonDocument>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QToolButton>
#include <gtest/gtest.h>
#include <unistd.h>

namespace groovra {
namespace {

using test::Started;

QJsonObject json(const char* text) { return QJsonDocument::fromJson(QByteArray(text)).object(); }

// Types a value as a user would: replace the old text, press Return, let the change come back. The
// locale is fixed so that the meaning of a decimal point does not depend on the machine.
// Afterwards the field shows the stored value, which differs from the typed text if it was
// clamped.
void commit(NumberField* field, const QString& text) {
    field->setNumberLocale(QLocale(QLocale::English, QLocale::UnitedStates));
    field->edit()->selectAll();
    test::typeText(field->edit(), text);
    test::pressKey(field->edit(), Qt::Key_Return);
    test::drainEvents();
}

void liveReady(AppSettings& s) {
    s.live.enabled = true;
    s.live.handle = "night";
    s.live.relayURL = "https://relay.example";
}

// The format is given by name, so the suffix of the path does not decide what is written.
QString writePng(const QString& path) {
    QImage image(8, 4, QImage::Format_ARGB32);
    image.fill(QColor(200, 30, 20, 128));
    image.save(path, "PNG");
    return path;
}

TEST(LookTab, PreviewMessagesSaveOnlyWhatChangedEachAsOneAssignment) {
    Started h;
    LookTab tab(*h);
    test::Listener overlay(h->port(), "/");
    ASSERT_TRUE(overlay.status.startsWith("HTTP/1.1 101"));
    overlay.ofType("config");

    const struct {
        const char* message;
        int saves;  // each save of the look or of the live page pushes one configuration
        std::function<void(const AppSettings&)> check;
    } rows[] = {
        {R"({"select": "track"})", 0, [&](const AppSettings&) { EXPECT_EQ(tab.picked(), "track"); }},
        {R"({"set": {"size": 50}})", 1, [](const AppSettings& s) { EXPECT_DOUBLE_EQ(s.look.size, 21); }},
        {R"({"set": {"size": 21, "track_corner": "up"}})", 0, {}},
        {R"({"set": {"track_corner": "br", "track_inset_x": 2.5, "track_inset_y": 1.25}})", 1,
         [](const AppSettings& s) {
             // Corner and both insets arrive in one message and go out as one save, so the block
             // isn't seen half moved.
             EXPECT_EQ(s.look.trackCorner, "br");
             EXPECT_DOUBLE_EQ(s.look.trackInsetX, 2.5);
             EXPECT_DOUBLE_EQ(s.look.trackInsetY, 1.25);
         }},
        {R"({"set": {"qr_size": 1}})", 1, [](const AppSettings& s) {
             // 1 is below the smallest QR size, so 2 is stored. The next row sends 2, which is no
             // change and saves nothing.
             EXPECT_DOUBLE_EQ(s.live.qrSize, 2);
             EXPECT_DOUBLE_EQ(s.look.size, 21);
         }},
        {R"({"set": {"qr_size": 2}})", 0, {}},
        {R"({"set": {"qr_size": 9, "line1": " Night Shift \n"}})", 2, [](const AppSettings& s) {
             // The QR size belongs to the live page and the line to the look, so this one message
             // makes two saves. The line is stored without its outer spaces and line break.
             EXPECT_DOUBLE_EQ(s.live.qrSize, 9);
             EXPECT_EQ(s.look.line1, "Night Shift");
         }},
        {R"({"select": "qr", "set": {"cover_size": 0}})", 1, [&](const AppSettings& s) {
             EXPECT_EQ(tab.picked(), "qr");
             EXPECT_DOUBLE_EQ(s.look.coverSize, 1);
         }},
        {R"(["not", "an", "object"])", 0, {}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.message);
        overlay.messages.clear();
        // With the file removed beforehand, its existence after the message tells whether this row
        // saved.
        h.forgetFile();
        const QJsonDocument doc = QJsonDocument::fromJson(QByteArray(row.message));
        // For the array row, doc.object() is empty and nothing happens. Size 50 is stored as 21,
        // so the row after it repeats the stored size, and its corner "up" is not accepted: no
        // save.
        tab.fromPreview(doc.object());
        test::drainEvents();
        // Waits for up to 3 seconds until the expected number of messages is in; a row that
        // expects 0 leaves at once.
        test::runUntil([&] {
            overlay.poll(20);
            return int(overlay.messages.size()) >= row.saves;
        }, 3000);
        // A further 200 ms gives surplus messages time to arrive; without it, one save too many
        // could go unnoticed.
        overlay.poll(200);
        EXPECT_EQ(int(overlay.messages.size()), row.saves);
        EXPECT_EQ(h.fileExists(), row.saves > 0);
        if (row.check) row.check(h->settings());
    }
}

TEST(LookTab, ASelectionScrollsOnlyWhenItNamesANewElementWithASection) {
    Started h;
    LookTab tab(*h);
    const struct {
        const char* message;
        int scrolls;
        const char* picked;
    } steps[] = {
        {R"({"select": "qr"})", 1, "qr"},     {R"({"select": "qr"})", 1, "qr"},
        {R"({"select": "shout"})", 1, "shout"}, {R"({"select": "qr"})", 2, "qr"},
        {R"({"select": "djlogo"})", 3, "djlogo"},
    };
    // The count is a running total. qr a second time is no new pick, so it stays at 1. shout has
    // no section: the pick changes without a scroll, and going back to qr counts again, to 2.
    for (const auto& step : steps) {
        tab.fromPreview(json(step.message));
        EXPECT_EQ(tab.scrolls(), step.scrolls) << step.message;
        EXPECT_EQ(tab.picked(), step.picked) << step.message;
    }
    for (const char* id : {"sec-text", "sec-logo", "sec-track", "sec-yourlogo", "sec-qr"})
        EXPECT_NE(tab.anchor(QLatin1String(id)), nullptr) << id;
}

TEST(LookTab, LogoRowsFollowImportAndRemove) {
    Started h;
    DesktopSwap desk;
    LookTab tab(*h);
    const auto rowsShown = [&] {
        return rowShown(&tab, tab.logoHeightField()) && rowShown(&tab, tab.logoOpacityField()) &&
               rowShown(&tab, tab.logoGapField());
    };
    // Not the same as a failed rowsShown, which a single hidden row would bring about; here the
    // three must be hidden together.
    const auto rowsHidden = [&] {
        return !rowShown(&tab, tab.logoHeightField()) && !rowShown(&tab, tab.logoOpacityField()) &&
               !rowShown(&tab, tab.logoGapField());
    };
    EXPECT_FALSE(tab.logoBlockBox()->isEnabled());
    EXPECT_TRUE(tab.logoRemoveButton()->isHidden());
    EXPECT_EQ(tab.logoButton()->text(), "Choose a logo");
    EXPECT_TRUE(rowsHidden());

    // A refused file: its sentence, nothing stored.
    QFile gif(h.dir.filePath("logo.gif"));
    ASSERT_TRUE(gif.open(QIODevice::WriteOnly));
    gif.write("GIF89a");
    gif.close();
    desk->openAnswer = gif.fileName();
    tab.logoButton()->click();
    EXPECT_EQ(tab.logoNoteLabel()->text(), "The logo has to be a PNG, JPG or SVG file.");
    EXPECT_TRUE(h->settings().look.logoFile.isEmpty());

    desk->openAnswer = writePng(h.dir.filePath("Mark.PNG"));
    tab.logoButton()->click();
    test::drainEvents();
    EXPECT_EQ(tab.logoNoteLabel()->text(), "");
    // The picked name Mark.PNG is not kept: the import writes logo.png into the support folder and
    // switches the layout to beside.
    EXPECT_EQ(h->settings().look.logoFile, "logo.png");
    EXPECT_EQ(h->settings().look.logoLayout, "beside");
    EXPECT_TRUE(QFile::exists(h.support() + "/logo.png"));
    EXPECT_TRUE(tab.logoBlockBox()->isEnabled());
    EXPECT_EQ(tab.logoBlockBox()->currentData().toString(), "beside");
    EXPECT_FALSE(tab.logoRemoveButton()->isHidden());
    EXPECT_EQ(tab.logoButton()->text(), "Replace the logo");
    EXPECT_TRUE(rowsShown());
    EXPECT_EQ(tab.logoHeightField()->edit()->text(), "48");  // 2.5 vw of 1920

    tab.logoRemoveButton()->click();
    test::drainEvents();
    EXPECT_TRUE(h->settings().look.logoFile.isEmpty());
    EXPECT_EQ(h->settings().look.logoLayout, "text");
    EXPECT_FALSE(tab.logoBlockBox()->isEnabled());
    EXPECT_TRUE(tab.logoRemoveButton()->isHidden());
    EXPECT_TRUE(rowsHidden());
    EXPECT_EQ(desk->panels, 2);
}

TEST(LookTab, ResetKeepsBothLinesAndTheLivePage) {
    Started h([](AppSettings& s) {
        liveReady(s);
        s.live.qrOn = true;
        s.live.qrSize = 11;
        s.look.line1 = "NIGHT SHIFT";
        s.look.line2 = "WITH ANA";
        s.look.size = 3;
        s.look.trackInsetX = 5;
        s.look.logoInsetY = 4;
        s.look.canvas = "4k";
        s.look.logoFile = "logo.png";
        s.look.logoStamp = 3;
    });
    LookTab tab(*h);
    const LiveSettings live = h->settings().live;
    tab.resetButton()->click();
    test::drainEvents();
    // A fresh Look with just the two lines set is the whole expectation, so the logo file, the
    // canvas and the block margins have to be back at their defaults too.
    Look expected;
    expected.line1 = "NIGHT SHIFT";
    expected.line2 = "WITH ANA";
    EXPECT_EQ(h->settings().look, expected);
    EXPECT_EQ(h->settings().live, live);
    // Both blocks inherit the shared margins again.
    EXPECT_EQ(tab.trackMarginXField()->edit()->text(), "3.2");
    EXPECT_EQ(tab.logoMarginYField()->edit()->text(), "2.6");
}

TEST(LookTab, ABackgroundAndTheSampleFrameEachLoadTheAddressAnew) {
    Started h;
    DesktopSwap desk;
    LookTab tab(*h);
    const QString base = QStringLiteral("http://127.0.0.1:%1/overlay?preview&demo&edit").arg(h->port());
    EXPECT_EQ(tab.previewURL(), base + "&t=0");
    EXPECT_EQ(tab.preview()->url(), base + "&t=0");
    EXPECT_TRUE(tab.sampleButton()->isHidden());

    // A cancelled panel changes nothing.
    tab.pickBackground();
    // No openAnswer is set yet, which acts as a cancelled panel. The stamp stays at 0, so the
    // address is unchanged.
    EXPECT_EQ(tab.stamp(), 0);

    const QString shot = writePng(h.dir.filePath("shot.png"));
    desk->openAnswer = shot;
    tab.pickBackground();
    // bg asks for the background and t carries the stamp. The raised number makes the address
    // differ from the last one, so the preview loads again even when the rest is equal.
    EXPECT_EQ(tab.preview()->url(), base + "&bg&t=1");
    EXPECT_FALSE(tab.sampleButton()->isHidden());
    QFile copy(h->images().previewBackground()), original(shot);
    ASSERT_TRUE(copy.open(QIODevice::ReadOnly) && original.open(QIODevice::ReadOnly));
    EXPECT_EQ(copy.readAll(), original.readAll());
    {
        // A tab made later finds the background.
        LookTab again(*h);
        // The stamp starts over in a new tab, but bg is there, since the stored picture decides
        // it.
        EXPECT_EQ(again.previewURL(), base + "&bg&t=0");
    }

    tab.sampleButton()->click();
    EXPECT_EQ(tab.preview()->url(), base + "&t=2");
    EXPECT_FALSE(QFile::exists(h->images().previewBackground()));
    EXPECT_TRUE(tab.sampleButton()->isHidden());
    EXPECT_EQ(desk->panels, 2);
}

TEST(LookTab, ABackgroundThatCannotBeReadOrWrittenSaysSoAndLeavesNone) {
    Started h;
    DesktopSwap desk;
    LookTab tab(*h);
    const QString base = QStringLiteral("http://127.0.0.1:%1/overlay?preview&demo&edit").arg(h->port());
    const QString shot = writePng(h.dir.filePath("shot.png"));
    desk->openAnswer = shot;
    tab.pickBackground();
    ASSERT_TRUE(tab.backgroundNoteLabel()->text().isEmpty());

    // A folder where the file goes: the copy cannot be written.
    QFile::remove(h->images().previewBackground());
    // A folder with something in it can't be replaced by a plain file, so the copy fails whatever
    // the rights of the user.
    ASSERT_TRUE(QDir().mkpath(h->images().previewBackground() + "/x"));
    tab.pickBackground();
    EXPECT_TRUE(tab.backgroundNoteLabel()->text().startsWith("The screenshot couldn't be saved: "))
        << tab.backgroundNoteLabel()->text().toStdString();
    // The failed copy counts as a change as well: the stamp goes to 2, and without bg the sample
    // frame is back.
    EXPECT_EQ(tab.preview()->url(), base + "&t=2");
    EXPECT_TRUE(tab.sampleButton()->isHidden());
    ASSERT_TRUE(QDir(h->images().previewBackground()).removeRecursively());

    desk->openAnswer = h.dir.filePath("missing.png");
    tab.pickBackground();
    EXPECT_EQ(tab.backgroundNoteLabel()->text(), "That file couldn't be read.");
    EXPECT_FALSE(QFile::exists(h->images().previewBackground()));

    // A good picture clears the note.
    desk->openAnswer = shot;
    tab.pickBackground();
    EXPECT_EQ(tab.backgroundNoteLabel()->text(), "");
    // Four picks make 4: one good, one not written, one not read, one good.
    EXPECT_EQ(tab.preview()->url(), base + "&bg&t=4");
}

TEST(LookTab, ShowLinesStoreNoMoreThanTheSettingsFileKeepsOnLoad) {
    Started h;
    LookTab tab(*h);
    // As a paste over the whole line lands.
    for (QLineEdit* line : {tab.line1Edit(), tab.line2Edit()}) {
        line->selectAll();
        line->insert(QString(90, u'W'));
    }
    test::drainEvents();
    AppSettings stored = h->settings();
    EXPECT_EQ(stored.look.line1, QString(80, u'W'));
    EXPECT_EQ(stored.look.line2, QString(80, u'W'));
    // What the tab stored comes back unchanged, without a line in the log, at the next start.
    EXPECT_EQ(holdToWindowRanges(stored, AppSettings(), SettingsFrom::file), QStringList());
}

TEST(LookTab, ControlsShowStoredValuesAsTheyAreAndWriteTheirUnits) {
    Started h([](AppSettings& s) {
        s.look.font = "No Such Font Family";
        s.look.size = 50;           // beyond the field's range
        s.look.logoWeight1 = 450;   // no entry
        s.look.overall = 0.5;
        s.look.color = "#00ff00";
    });
    LookTab tab(*h);
    // The stored font is shown although it is not installed, marked, with a note.
    EXPECT_EQ(tab.fontBox()->currentIndex(), 0);
    EXPECT_EQ(tab.fontBox()->currentText(), "No Such Font Family (not installed)");
    EXPECT_TRUE(tab.fontNoteLabel()->text().startsWith("No Such Font Family is not installed on this computer"));
    // 50 percent of 1920 is 960. The field shows it although its own range ends lower, so the
    // stored value stays visible as it is.
    EXPECT_EQ(tab.fontSizeField()->edit()->text(), "960");
    EXPECT_EQ(tab.overallSlider()->value(), 50);
    EXPECT_EQ(tab.measuredLabel()->text(),
              "Measured on your 1920 \u00D7 1080 canvas. It scales with the canvas, so it looks the same at every "
              "resolution.");

    // Other edits leave the missing font stored.
    commit(tab.fontSizeField(), "24");
    // Typed pixels go back to a percentage: 24 / 1920 x 100 = 1.25.
    EXPECT_DOUBLE_EQ(h->settings().look.size, 1.25);
    EXPECT_EQ(h->settings().look.font, "No Such Font Family");
    EXPECT_EQ(h->settings().look.logoWeight1, 450);
    EXPECT_EQ(tab.fontBox()->currentIndex(), 0);

    // An installed font picked: the marked entry and the note go.
    ASSERT_GT(tab.fontBox()->count(), 1);
    const QString installed = tab.fontBox()->itemData(1).toString();
    tab.fontBox()->activated(1);
    test::drainEvents();
    EXPECT_EQ(h->settings().look.font, installed);
    EXPECT_EQ(tab.fontBox()->findData("No Such Font Family"), -1);
    EXPECT_EQ(tab.fontBox()->currentText(), installed);
    EXPECT_TRUE(tab.fontNoteLabel()->text().isEmpty());

    // A name stored with its foundry shows, without it, as the installed family.
    const QString other = tab.fontBox()->itemData(tab.fontBox()->count() - 1).toString();
    // Needs two different installed families; with one, the last entry would be the font already
    // chosen.
    ASSERT_NE(other, installed);
    // Qt writes a family with its foundry as "Family [foundry]"; a name stored that way has to
    // find the plain entry.
    h.change([other](AppSettings& s) { s.look.font = other + " [urw]"; });
    test::drainEvents();
    EXPECT_EQ(tab.fontBox()->currentText(), other);
    EXPECT_TRUE(tab.fontNoteLabel()->text().isEmpty());
    for (int i = 0; i < tab.fontBox()->count(); ++i)
        EXPECT_FALSE(tab.fontBox()->itemText(i).endsWith("]")) << tab.fontBox()->itemText(i).toStdString();

    // An inheriting margin: one step up gives the block its own value, the shared one stays.
    h.change([](AppSettings& s) { s.look.insetX = 3.2; });
    test::drainEvents();
    tab.logoMarginXField()->upButton()->click();
    test::drainEvents();
    // The block had no margin of its own, so the step of 0.1 starts from the inherited 3.2.
    EXPECT_DOUBLE_EQ(h->settings().look.logoInsetX, 3.2 + 0.1);
    EXPECT_DOUBLE_EQ(h->settings().look.insetX, 3.2);
    commit(tab.logoMarginXField(), "-5");
    EXPECT_DOUBLE_EQ(h->settings().look.logoInsetX, 0);
    commit(tab.logoMarginXField(), "60");
    // Margins are held at both ends: -5 gave 0, and 60 gives 48.
    EXPECT_DOUBLE_EQ(h->settings().look.logoInsetX, 48);

    // The slider moves on whole ticks of a hundredth.
    tab.overallSlider()->setValue(37);
    EXPECT_DOUBLE_EQ(h->settings().look.overall, 0.37);

    // The custom canvas: its rows only while chosen; what is typed is stored as typed.
    EXPECT_FALSE(rowShown(&tab, tab.widthEdit()));
    h.change([](AppSettings& s) { s.look.canvas = "custom"; });
    test::drainEvents();
    EXPECT_TRUE(rowShown(&tab, tab.widthEdit()));
    tab.widthEdit()->selectAll();
    test::typeText(tab.widthEdit(), "8");
    test::pressKey(tab.widthEdit(), Qt::Key_Return);
    test::drainEvents();
    EXPECT_EQ(h->settings().look.canvasWidth, 8);
    // The 9 characters after "Measured on your ", which is 17 long. The setting keeps the typed 8,
    // while the measure works with a width of 16.
    EXPECT_EQ(tab.measuredLabel()->text().mid(17, 9), "16 \u00D7 1080");

    // The picture note and the custom bars.
    EXPECT_FALSE(rowShown(&tab, tab.topBarField()));
    h.change([](AppSettings& s) {
        s.look.canvas = "1080p";
        s.look.framePreset = "2.39";
    });
    test::drainEvents();
    // 1920 / 2.39 is 803.3, shown as 803. The rest, 276.7, is split into two bars of 138 px.
    EXPECT_EQ(tab.pictureLabel()->text(),
              "Picture area: 1920 \u00D7 803, with a 138 px bar on top. Text sits inside the picture, never in the bars.");

    // The colour: Qt's own dialog, no alpha, not modal; showing the stored colour writes
    // nothing, each colour the user moves to is stored.
    h.forgetFile();
    tab.colorButton()->click();
    QColorDialog* dialog = tab.colorDialog();
    ASSERT_TRUE(dialog);
    EXPECT_TRUE(dialog->testOption(QColorDialog::DontUseNativeDialog));
    EXPECT_FALSE(dialog->testOption(QColorDialog::ShowAlphaChannel));
    EXPECT_FALSE(dialog->isModal());
    test::drainEvents();
    // Still in lower case, as it was stored. A colour written by the dialog comes out in capitals,
    // as the one below does, so a needless write would show here as well as in the file.
    EXPECT_EQ(h->settings().look.color, "#00ff00");
    EXPECT_FALSE(h.fileExists());
    dialog->setCurrentColor(QColor(30, 144, 255));
    test::drainEvents();
    EXPECT_EQ(h->settings().look.color, "#1E90FF");
    dialog->close();
}

// As root the web engine refuses to run: a sentence stands for the preview, and the caption
// that tells how to use the preview goes with it.
TEST(LookTab, WithoutAPreviewItsHowToCaptionIsHidden) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root";
    const QByteArray saved = qgetenv("QTWEBENGINE_DISABLE_SANDBOX");
    // With this variable set, the engine could start as root with its sandbox off, and the preview
    // wouldn't be refused.
    qunsetenv("QTWEBENGINE_DISABLE_SANDBOX");
    {
        Started h;
        LookTab tab(*h);
        tab.show();
        test::drainEvents();
        ASSERT_TRUE(tab.preview()->refused());
        int found = 0;
        for (QLabel* label : tab.findChildren<QLabel*>()) {
            if (!label->text().startsWith("Click anything in the preview")) continue;
            ++found;
            EXPECT_FALSE(label->isVisibleTo(&tab));
        }
        // Makes sure that the loop has met the caption; with no match it would pass without
        // checking anything.
        EXPECT_EQ(found, 1);
    }
    // Restored only if it had been set, so that it isn't left behind as an empty variable.
    if (!saved.isNull()) qputenv("QTWEBENGINE_DISABLE_SANDBOX", saved);
}

TEST(QRFields, SizesInCanvasPixelsOnlyWhileOn) {
    Started h([](AppSettings& s) { liveReady(s); });
    LookTab tab(*h);
    QRFields* qr = tab.qrFields();
    EXPECT_FALSE(qr->isHidden());
    EXPECT_TRUE(tab.qrHintLabel()->isHidden());
    EXPECT_TRUE(rowShown(qr, qr->showBox()));
    EXPECT_FALSE(rowShown(qr, qr->sizeField()));
    EXPECT_FALSE(rowShown(qr, qr->gapField()));

    qr->showBox()->click();
    test::drainEvents();
    EXPECT_TRUE(h->settings().live.qrOn);
    EXPECT_TRUE(rowShown(qr, qr->sizeField()));
    EXPECT_EQ(qr->sizeField()->edit()->text(), "115");
    EXPECT_EQ(qr->gapField()->edit()->text(), "12");
    // 1000 px would be 52 percent; it is cut to 40, which shows as 768 px.
    commit(qr->sizeField(), "1000");
    EXPECT_DOUBLE_EQ(h->settings().live.qrSize, 40);
    EXPECT_EQ(qr->sizeField()->edit()->text(), "768");
    commit(qr->sizeField(), "10");
    // 10 px is about 0.5 percent; raised to 2 it makes 38.4 px, shown as 38.
    EXPECT_DOUBLE_EQ(h->settings().live.qrSize, 2);
    EXPECT_EQ(qr->sizeField()->edit()->text(), "38");
    commit(qr->gapField(), "500");
    EXPECT_DOUBLE_EQ(h->settings().live.qrGap, 20);
    EXPECT_EQ(qr->gapField()->edit()->text(), "384");
    commit(qr->gapField(), "-8");
    EXPECT_DOUBLE_EQ(h->settings().live.qrGap, 0);

    h.change([](AppSettings& s) { s.look.canvas = "720p"; s.live.qrSize = 6; });
    test::drainEvents();
    // 720p is 1280 wide: 6 percent is 76.8 px, rounded to 77.
    EXPECT_EQ(qr->sizeField()->edit()->text(), "77");

    // Without the live page only the hint shows.
    h.change([](AppSettings& s) { s.live.enabled = false; });
    test::drainEvents();
    EXPECT_TRUE(qr->isHidden());
    EXPECT_FALSE(tab.qrHintLabel()->isHidden());
}

}  // namespace
}  // namespace groovra
