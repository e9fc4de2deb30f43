#include "export_fixture.h"

#include "publish/tracklist_card.h"

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <unistd.h>

namespace groovra {
namespace {

using TracklistCard::Row;

QList<Row> rows(int n, const QString& time = QStringLiteral("03:05")) {
    QList<Row> out;
    for (int i = 0; i < n; ++i) out << Row{time, QStringLiteral("Artist %1").arg(i), QStringLiteral("Title")};
    return out;
}

const auto narrowTitle = [](double) { return 100.0; };

TEST(TracklistCard, LayoutOfRowsAndColumns) {
    TracklistCard::Layout l = TracklistCard::layout(1080, 1080, rows(3), false, narrowTitle);
    EXPECT_EQ(l.titleSize, 84);
    EXPECT_DOUBLE_EQ(l.cursor, 1.184 * 84 + 108 + 54);
    EXPECT_EQ(l.rowHeight, 74);
    EXPECT_EQ(l.shown, 3);
    EXPECT_EQ(l.more, 0);
    EXPECT_DOUBLE_EQ(l.text, 0.42 * 74);
    EXPECT_DOUBLE_EQ(l.timeColumn, 3.4 * l.text);
    EXPECT_DOUBLE_EQ(l.artistX, 72 + l.timeColumn + 12);
    EXPECT_DOUBLE_EQ(l.textWidth, 1080 - 72 - l.artistX);

    // 100 rows: 46 high, as many as fit less one for the "more" line.
    l = TracklistCard::layout(1080, 1080, rows(100), false, narrowTitle);
    EXPECT_EQ(l.rowHeight, 46);
    EXPECT_EQ(l.shown, 13);
    EXPECT_EQ(l.more, 87);
    l = TracklistCard::layout(1080, 1920, rows(100), false, narrowTitle);
    EXPECT_EQ(l.shown, 31);

    // Between the caps the rows share the space.
    l = TracklistCard::layout(1080, 1080, rows(12), false, narrowTitle);
    EXPECT_NEAR(l.rowHeight, (1080 - 136 - 36 - l.cursor) / 12, 1e-9);
    EXPECT_EQ(l.shown, 12);

    // One time in the hours form widens the column for every row.
    QList<Row> mixed = rows(20);
    mixed.last().time = QStringLiteral("1:00:05");
    l = TracklistCard::layout(1080, 1080, mixed, false, narrowTitle);
    EXPECT_DOUBLE_EQ(l.timeColumn, 4.6 * l.text);

    // A logo takes the title's place; no rows still leave the layout sound.
    l = TracklistCard::layout(1080, 1080, {}, true, [](double) -> double { ADD_FAILURE() << "title measured"; return 0; });
    EXPECT_EQ(l.titleSize, 0);
    EXPECT_EQ(l.cursor, 304);
    EXPECT_EQ(l.shown, 0);
    EXPECT_EQ(l.rowHeight, 74);
}

TEST(TracklistCard, TitleShrinksInStepsOfFourDownToForty) {
    // 20 units a point: 44 points is the first size within 936.
    EXPECT_EQ(TracklistCard::layout(1080, 1080, {}, false, [](double s) { return s * 20; }).titleSize, 44);
    EXPECT_EQ(TracklistCard::layout(1080, 1080, {}, false, [](double) { return 1e6; }).titleSize, 40);
    EXPECT_DOUBLE_EQ(TracklistCard::layout(1080, 1080, {}, false, [](double) { return 1e6; }).cursor, 1.184 * 40 + 108 + 54);
}

QImage decode(const std::optional<QByteArray>& png) {
    EXPECT_TRUE(png.has_value());
    return png ? QImage::fromData(*png, "PNG") : QImage();
}

QString solidImage(const QString& path, const char* format, QColor color, int w, int h) {
    QImage img(w, h, QImage::Format_RGB32);
    img.fill(color);
    EXPECT_TRUE(img.save(path, format));
    return path;
}

bool reddish(QRgb p) { return qRed(p) > 200 && qGreen(p) < 60 && qBlue(p) < 60; }

TEST(TracklistCard, SurfaceColoursAndSize) {
    TracklistCard::Content c;
    c.show = QStringLiteral("Friday Dig");
    c.date = QStringLiteral("3 May 2024");
    c.rows = rows(5);
    const QImage dark = decode(TracklistCard::png(c, 1080, 1080, true));
    const QImage light = decode(TracklistCard::png(c, 1080, 1920, false));
    EXPECT_EQ(dark.size(), QSize(1080, 1080));
    EXPECT_EQ(light.size(), QSize(1080, 1920));
    EXPECT_EQ(dark.pixel(3, 3), qRgb(0x0D, 0x0D, 0x0D));
    EXPECT_EQ(light.pixel(3, 3), qRgb(0xD6, 0xD6, 0xD6));
    // The first rule, in "line", spans the text width.
    const int rule = int(1.184 * 84 + 108 + 54);
    EXPECT_EQ(dark.pixel(540, rule + 1), qRgb(0x36, 0x36, 0x36));
    EXPECT_EQ(light.pixel(540, rule + 1), qRgb(0xB9, 0xB9, 0xB9));
    EXPECT_EQ(dark.pixel(60, rule + 1), qRgb(0x0D, 0x0D, 0x0D));
}

TEST(TracklistCard, LogoAndMarkAreDrawnOnlyFromPictures) {
    QTemporaryDir tmp;
    TracklistCard::Content plain;
    plain.show = QStringLiteral("Show");
    plain.rows = rows(3);
    TracklistCard::Content c = plain;
    c.logo = solidImage(tmp.filePath("logo.JPG"), "JPG", Qt::red, 300, 150);
    c.mark = solidImage(tmp.filePath("mark.png"), "PNG", Qt::red, 128, 128);
    const QImage drawn = decode(TracklistCard::png(c, 1080, 1080, true));
    EXPECT_TRUE(reddish(drawn.pixel(200, 150)));   // logo: x 72 to 372, y 72 to 222
    EXPECT_FALSE(reddish(drawn.pixel(200, 230)));
    EXPECT_TRUE(reddish(drawn.pixel(976, 976)));   // mark: 64 high, 72 from the corner
    EXPECT_FALSE(reddish(drawn.pixel(1020, 1020)));

    // An SVG, a missing file and a picture under another name are left out.
    QFile svg(tmp.filePath("logo.svg"));
    ASSERT_TRUE(svg.open(QIODevice::WriteOnly));
    svg.write("<svg xmlns='http://www.w3.org/2000/svg' width='10' height='10'><rect width='10' height='10' fill='red'/></svg>");
    svg.close();
    QFile::copy(tmp.filePath("mark.png"), tmp.filePath("mark.gif"));
    for (const QString& other : {tmp.filePath("logo.svg"), tmp.filePath("gone.png"), tmp.filePath("mark.gif")}) {
        SCOPED_TRACE(other.toStdString());
        c.logo = other;
        c.mark = other;
        const QImage left = decode(TracklistCard::png(c, 1080, 1080, true));
        EXPECT_EQ(left.pixel(976, 976), qRgb(0x0D, 0x0D, 0x0D));
        // The show name in "ink" where the logo would be, and nothing red.
        bool title = false, red = false;
        for (int x = 72; x < 400; ++x) {
            title = title || left.pixel(x, 150) == qRgb(0xF2, 0xF2, 0xF2);
            red = red || reddish(left.pixel(x, 150));
        }
        EXPECT_TRUE(title);
        EXPECT_FALSE(red);
    }
}

using TracklistCardExport = test::ExportFixture;

TEST_F(TracklistCardExport, CurrentThemeFirstAndCardsReplaced) {
    startSet({test::track("A", "a", 10), test::track("B", "b", 4000)});
    exports->hooks.darkTheme = [] { return true; };
    ExportResult r = exports->run("card");
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.files, (QStringList{inSet("tracklist_card_square_dark.png"), inSet("tracklist_card_story_dark.png"),
                                    inSet("tracklist_card_square_light.png"), inSet("tracklist_card_story_light.png")}));
    EXPECT_EQ(r.steps, (QStringList{"Square (1080 by 1080) is for feed posts, story (1080 by 1920) for stories.",
                                    "Light and dark versions are both there."}));
    EXPECT_EQ(QImage(r.files[1]).size(), QSize(1080, 1920));

    // A card that cannot be written ends the export; the ones before it stay.
    QFile::remove(r.files[2]);
    ASSERT_TRUE(QDir().mkpath(r.files[2]));
    const ExportResult failed = exports->run("card");
    EXPECT_EQ(failed.ok, false);
    EXPECT_EQ(failed.done, "The tracklist card couldn't be drawn.");
    EXPECT_EQ(failed.files, r.files.mid(0, 2));
    EXPECT_TRUE(failed.steps.isEmpty());
}

// Without a QGuiApplication there are no fonts to draw with: the export says so.
TEST_F(TracklistCardExport, WithoutAGuiApplicationTheCardIsRefused) {
    startSet({test::track("A", "a", 10)});
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            qApp->~QApplication();  // the child only: it never returns to main
            const ExportResult r = exports->run("card");
            const bool refused = !r.ok && r.done == "The tracklist card couldn't be drawn." && r.files.isEmpty() &&
                                 !TracklistCard::png({}, 100, 100, true);
            ::_exit(refused ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace groovra
