/*
 * Follows an import of a Serato playlist page from the typed address to the finished set. The
 * fixture replaces the network fetch with a coroutine that waits one second on the manual clock,
 * so a test can act while the import is still running and then call land to let it finish. The
 * Station performs the import and keeps its result; the section only reports it and opens the
 * control page. This is why hiding or deleting the section halfway loses no tracks.
 */
#include "settings/serato_import_section.h"
#include "settings_fixture.h"
#include "doubles/fake_desktop.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <gtest/gtest.h>

namespace groovra {
namespace {

using test::Started;

const QString kAddress = QStringLiteral("https://serato.com/playlists/DJExample/1-2-24");

// Serato's host held back for a second of the manual clock, answering with a saved page.
struct Import {
    Import() {
        QFile f(test::dataPath(QStringLiteral("core/identify/fixtures/serato/pages/playlist.html")));
        if (f.open(QIODevice::ReadOnly)) page = QString::fromUtf8(f.readAll());
        // The address is noted before the wait, so a test can check the request while the answer
        // is pending. The page is read only after the wait, so a test may replace it beforehand.
        h.serato->fetch = [this](QString address) -> QCoro::Task<std::optional<QString>> {
            asked << address;
            co_await h.scheduler.sleep(1);
            co_return page;
        };
        // The window owns the section once it is the parent. The guarded pointer turns null if the
        // section is deleted, and land relies on that.
        section = new SeratoImportSection(*h);
        window.resize(600, 300);
        section->setParent(&window);
        window.show();
    }
    // Moves the clock past the fetch delay and waits until the section is idle or gone. The last
    // drain lets remaining queued work run before the test reads results.
    void land() {
        h.scheduler.advance(1);
        test::runUntil([&] { return section.isNull() || !section->busy(); }, 3000);
        test::drainEvents();
    }

    DesktopSwap desk;
    Started h;
    QString page;
    QStringList asked;
    QWidget window;
    QPointer<SeratoImportSection> section;
};

TEST(SeratoImportSection, ReadsOnceAtATimeThenEmptiesTheFieldAndOpensTheControlPage) {
    Import t;
    SeratoImportSection& s = *t.section;
    EXPECT_FALSE(s.importButton()->isEnabled());
    // Spaces and tabs alone count as an empty address.
    s.addressEdit()->setText(" \t ");
    EXPECT_FALSE(s.importButton()->isEnabled());
    EXPECT_TRUE(s.captionLabel()->text().startsWith("For a set you played in Serato on another computer."));

    // The pasted line break must not reach the fetch: the recorded request equals the bare
    // address.
    s.addressEdit()->setText(kAddress + "\n");
    ASSERT_TRUE(s.importButton()->isEnabled());
    s.importButton()->click();
    EXPECT_EQ(s.importButton()->text(), "Reading...");
    EXPECT_FALSE(s.importButton()->isEnabled());
    EXPECT_EQ(s.captionLabel()->text(), "Reading the playlist.");
    s.importButton()->click();  // disabled: no second import
    test::drainEvents();
    EXPECT_EQ(t.asked, QStringList{kAddress});

    t.land();
    EXPECT_EQ(s.importButton()->text(), "Import as a set");
    EXPECT_EQ(s.addressEdit()->text(), "");
    EXPECT_EQ(s.captionLabel()->text(),
              "5 tracks imported from 1/2/24. The set is ready for REVIEW SET and the exports.");
    EXPECT_EQ(t.desk->urls, QStringList{t.h->localControlURL()});
    EXPECT_EQ(t.h->tracks().size(), 5);
    EXPECT_FALSE(t.h->setActive());
}

TEST(SeratoImportSection, ARefusalKeepsTheAddressAndOpensNothing) {
    Import t;
    SeratoImportSection& s = *t.section;
    // An import makes a set of its own, so it is refused while one is open. The address stays,
    // ready for another try once the set has ended.
    t.h->startSet(std::nullopt, "manual");
    s.addressEdit()->setText(kAddress);
    s.importButton()->click();
    t.land();
    EXPECT_EQ(s.captionLabel()->text(), "A set is open. Press END SET first, then import.");
    EXPECT_EQ(s.addressEdit()->text(), kAddress);
    EXPECT_TRUE(s.importButton()->isEnabled());
    EXPECT_TRUE(t.desk->urls.isEmpty());

    t.h->endSet("manual");
    // A page without tracks is also a failure that keeps the address.
    t.page = "<html><body><h1>Nothing</h1></body></html>";
    s.importButton()->click();
    t.land();
    EXPECT_TRUE(s.captionLabel()->text().startsWith("No tracks on that page."));
    EXPECT_EQ(s.addressEdit()->text(), kAddress);
}

TEST(SeratoImportSection, AResultLandingAfterTheWindowClosedIsDroppedAndTheSetStays) {
    {
        Import t;
        // The first block hides the window during the fetch. The tracks arrive, but no page opens,
        // and on return the section is idle with no note left over.
        t.section->addressEdit()->setText(kAddress);
        t.section->importButton()->click();
        t.window.hide();
        t.land();
        EXPECT_EQ(t.h->tracks().size(), 5);
        EXPECT_TRUE(t.desk->urls.isEmpty());
        t.window.show();
        EXPECT_FALSE(t.section->busy());
        EXPECT_EQ(t.section->note(), "");
        EXPECT_TRUE(t.section->importButton()->isEnabled());
    }
    {
        // The section itself is gone by then.
        Import t;
        t.section->addressEdit()->setText(kAddress);
        t.section->importButton()->click();
        // Deleting a child removes it from its parent, so the window does not delete it again. The
        // running import must not touch the section after this.
        delete t.section.data();
        t.land();
        EXPECT_EQ(t.h->tracks().size(), 5);
        EXPECT_TRUE(t.desk->urls.isEmpty());
    }
}

}  // namespace
}  // namespace groovra
