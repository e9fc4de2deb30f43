/*
 * Checks how small value records cross the program's edges: releases and shouts read from loosely
 * typed JSON, a failed export written as JSON, and a link drawn as a QR code. The lenient readers
 * put a default where a value has the wrong type, while the strict decoder refuses an object that
 * lacks a key. The tests share no state, but the QR one needs the zbarimg program on the search
 * path.
 */
#include "discogs/release.h"
#include "publish/export_result.h"
#include "publish/qr_code.h"
#include "publish/shout.h"

#include <QImage>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace groovra {
namespace {

TEST(NeighbourRecords, ReleaseFromWhatTheControlPageSends) {
    EXPECT_EQ(Release::fromJson(json::Json::object()), Release());
    EXPECT_EQ(Release::fromJson(json::Json::array()), Release());
    // Numbers become text in the text fields, null and true become empty, and the unknown key is
    // ignored.
    const Release r = Release::fromJson(json::Json{{"id", "123"}, {"year", 1998}, {"title", "T"}, {"label", nullptr},
                                                   {"country", true}, {"catno", 2.5}, {"extra", "x"}});
    EXPECT_EQ(r.id, 0);  // an id given as text is no id
    EXPECT_EQ(r.year, "1998");
    EXPECT_EQ(r.title, "T");
    EXPECT_EQ(r.label, "");
    EXPECT_EQ(r.country, "");
    EXPECT_EQ(r.catno, "2.5");
    EXPECT_EQ(Release::fromJson(json::Json{{"id", 123}}).id, 123);

    // Each field has its own value, so two fields swapped on the way out or back would break the
    // equality.
    Release full{77, "A", "T", "L", "1990", "DE", "C-1", "Vinyl", "th", "co", "u"};
    const json::Json j = full.json();
    EXPECT_EQ(j.size(), 11u);
    EXPECT_TRUE(j["id"].is_number_integer());
    EXPECT_EQ(Release::fromJson(j), full);
    Release back;
    EXPECT_TRUE(json::decodeStrict(j, back));
    EXPECT_EQ(back, full);
    json::Json missing = j;
    missing.erase("thumb");
    EXPECT_FALSE(json::decodeStrict(missing, back));
}

TEST(NeighbourRecords, ExportResultAndShout) {
    ExportResult r = ExportResult::failure("No tracks to export.");
    EXPECT_EQ(r.json(), (json::Json{{"ok", false}, {"done", "No tracks to export."}, {"files", json::Json::array()},
                                    {"copy", ""}, {"steps", json::Json::array()}, {"missing", json::Json::array()},
                                    {"link", ""}}));
    // The count 12.9 is cut to 12 and "3" as text gives 0; unlike a release's year, a number given
    // for the level is dropped, not turned into text.
    const Shout s = Shout::fromJson({{"id", "s1"}, {"name", "Ana"}, {"shows", 12.9}, {"streak", "3"}, {"level", 5}});
    EXPECT_EQ(s, (Shout{"s1", "Ana", 12, 0, ""}));
}

TEST(NeighbourRecords, QRCodePNG) {
    EXPECT_FALSE(QRCode::png("", 10));
    EXPECT_FALSE(QRCode::png("https://relay.example/live/owl", 0.5));
    const auto png = QRCode::png("https://relay.example/live/owl", 10);
    ASSERT_TRUE(png);
    QImage image;
    ASSERT_TRUE(image.loadFromData(*png, "PNG"));
    EXPECT_TRUE(image.hasAlphaChannel());
    // Version 3 at medium correction: 29 modules and a quiet zone of 4 on each side.
    EXPECT_EQ(image.width(), 370);
    // (29 + 2 * 4) modules * 10 pixels = 370.
    EXPECT_EQ(image.height(), 370);
    EXPECT_EQ(image.pixelColor(5, 5), Qt::white);        // quiet zone
    EXPECT_EQ(image.pixelColor(45, 45), Qt::black);      // the finder pattern's corner
    // The quiet zone ends at pixel 40, so (65, 55) lies in column 2, row 1 of the code.
    EXPECT_EQ(image.pixelColor(55 + 10, 55), Qt::white); // its white ring

    // An independent reader gets the text back.
    QTemporaryDir dir;
    QFile file(dir.filePath("qr.png"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(*png);
    // Closing flushes the buffered bytes before the other process reads the file.
    file.close();
    QProcess zbar;
    zbar.start("zbarimg", {"--raw", "-q", file.fileName()});
    ASSERT_TRUE(zbar.waitForFinished(10000));
    EXPECT_EQ(zbar.readAllStandardOutput().trimmed(), "https://relay.example/live/owl");

    const auto big = QRCode::png("https://relay.example/live/owl", 16);
    ASSERT_TRUE(big);
    ASSERT_TRUE(image.loadFromData(*big, "PNG"));
    // The same text keeps its 37 modules across, so 37 * 16 = 592.
    EXPECT_EQ(image.width(), 592);
}

}  // namespace
}  // namespace groovra
