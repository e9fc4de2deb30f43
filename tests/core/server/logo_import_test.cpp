// Logo files of DJ 1 and DJ 2: import under the fixed names, the settings and stamp that
// follow, removal, refusals that leave everything as it was, and how the files are served.
#include "station_harness.h"

#include <gtest/gtest.h>

namespace groovra {
namespace {

using test::Harness;

// Picked files lie in a temporary folder of their own, so what shows up in the support folder was
// put there by the import or by the test itself.
struct LogoTest : ::testing::Test {
    Harness h;
    QTemporaryDir picked;

    // A file as the user picks it.
    QString pick(const QString& name, const QByteArray& bytes) {
        const QString path = picked.filePath(name);
        QFile f(path);
        // EXPECT, because ASSERT cannot be used in a function that returns a value.
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        // The bytes may stay in the file's buffer until f is destroyed on return, which closes the
        // file before the caller imports it.
        f.write(bytes);
        return path;
    }
    QStringList logoFiles() const {
        // Folders are listed too, so one standing in a logo's place would show. Sorting by name
        // gives the lists a fixed order, with "logo-dj2.png" before "logo.svg".
        return QDir(h.support()).entryList({"logo*"}, QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
    }
    QByteArray stored(const QString& name) const {
        QFile f(h.support() + "/" + name);
        // The marker tells a file that is missing from one that is there but empty.
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
    }
    // Asks the station again at each call, so a check after an import or removal sees the settings
    // of that moment.
    const Look& look() { return h->settings().look; }
    const B2BSettings& b2b() { return h->settings().b2b; }
};

// Both DJs share one stamp, which rises by one with each import or removal: 1 and 2 for DJ 1's
// imports, 3 and 4 for DJ 2's, 5 and 6 for the removals, and 7 for a removal that finds no file. A
// change of layout alone does not raise it.
TEST_F(LogoTest, ImportsAndRemovalsKeepOneFilePerDJAndRaiseTheStamp) {
    ASSERT_EQ(look().logoLayout, "text");
    // Not a real PNG: the suffix decides the type, and the bytes are stored unchanged. The length
    // of 18 covers the whole literal.
    const QByteArray png("\x89PNG not looked at", 18);

    // An empty error means success. The suffix is read without regard to case, so "Brand.PNG"
    // becomes "logo.png".
    EXPECT_EQ(h->images().importLogo(pick("Brand.PNG", png), 1).error(), QString());
    EXPECT_EQ(look().logoFile, "logo.png");
    EXPECT_EQ(look().logoLayout, "beside");  // a logo that would not show otherwise
    EXPECT_EQ(look().logoStamp, 1);
    EXPECT_EQ(stored("logo.png"), png);
    EXPECT_EQ(h->images().logo(), h.support() + "/logo.png");

    // A layout picked by the user that already shows the logo must outlast the next import; only
    // "text" is turned into "beside".
    h.change([](AppSettings& s) { s.look.logoLayout = "above"; });
    EXPECT_EQ(h->images().importLogo(pick("mark.svg", "<SVG onload=\"x()\"><circle r=\"1\"/></SVG>"), 1).error(), QString());
    // The new suffix gives a new file name, so the old logo.png has to be deleted or DJ 1 would
    // have two files.
    EXPECT_EQ(logoFiles(), QStringList({"logo.svg"}));
    // The onload handler is stripped because an SVG can carry script. The rest stays as it was,
    // even the upper-case tag.
    EXPECT_EQ(stored("logo.svg"), "<SVG><circle r=\"1\"/></SVG>");
    EXPECT_EQ(look().logoLayout, "above");
    EXPECT_EQ(look().logoStamp, 2);

    EXPECT_EQ(h->images().importLogo(pick("second.jpeg", "JFIF"), 2).error(), QString());
    // The suffix .jpeg is stored as .jpg, so a JPEG has just one possible name per DJ.
    EXPECT_EQ(b2b().logo2File, "logo-dj2.jpg");
    EXPECT_EQ(h->images().logo(2), h.support() + "/logo-dj2.jpg");
    // A number that is not 2, here 7, gets DJ 1's logo.
    EXPECT_EQ(h->images().logo(7), h->images().logo());
    EXPECT_EQ(look().logoFile, "logo.svg");
    EXPECT_EQ(look().logoStamp, 3);
    EXPECT_EQ(h->images().importLogo(pick("second.png", png), 2).error(), QString());
    EXPECT_EQ(logoFiles(), QStringList({"logo-dj2.png", "logo.svg"}));
    EXPECT_EQ(look().logoStamp, 4);

    // What the overlay and the settings file see now.
    EXPECT_EQ(h->store().load(), h->settings());
    EXPECT_EQ(h->overlayConfig()["logo_stamp"], 4);

    // The layout belongs to DJ 1's logo, so removing DJ 2's leaves it alone.
    h->images().removeLogo(2);
    EXPECT_EQ(logoFiles(), QStringList({"logo.svg"}));
    EXPECT_EQ(b2b().logo2File, "");
    EXPECT_EQ(look().logoLayout, "above");
    EXPECT_EQ(look().logoStamp, 5);

    h->images().removeLogo(1);
    EXPECT_TRUE(logoFiles().isEmpty());
    EXPECT_EQ(look().logoFile, "");
    // With no logo left to place, the layout goes back to "text".
    EXPECT_EQ(look().logoLayout, "text");
    EXPECT_EQ(look().logoStamp, 6);
    EXPECT_EQ(h->images().logo(), std::nullopt);

    // Already gone: the settings are written all the same.
    h.change([](AppSettings& s) { s.look.logoLayout = "logo"; });
    h->images().removeLogo(1);
    EXPECT_EQ(look().logoLayout, "text");
    EXPECT_EQ(look().logoStamp, 7);
    EXPECT_EQ(h->store().load(), h->settings());
}

TEST_F(LogoTest, ImportWritesReachTheOverlayStampLast) {
    // A second harness, because this test needs a station that listens on a port.
    Harness served(test::freePort);
    served->startServer();
    test::Listener overlay(served->port(), "/");
    // 101 means the upgrade to a WebSocket is done. The listener has to be connected before the
    // import, or it could miss what the import sends.
    ASSERT_TRUE(overlay.status.startsWith("HTTP/1.1 101"));
    ASSERT_EQ(served->images().importLogo(pick("a.png", "PNG"), 1).error(), QString());
    overlay.poll(500);
    ASSERT_FALSE(overlay.messages.empty());
    // More than one message may arrive, so the last one is compared: it has to carry the new
    // layout together with the raised stamp.
    const json::Json last = overlay.messages.back();
    EXPECT_EQ(last["type"], "config");
    EXPECT_EQ(last["config"]["logo_layout"], "beside");
    EXPECT_EQ(last["config"]["logo_stamp"], 1);
}

// Both DJs get a logo first, so a refusal that damaged either one would show in the files or the
// settings.
TEST_F(LogoTest, RefusalsLeaveTheLogoAndSettingsAsTheyWere) {
    ASSERT_EQ(h->images().importLogo(pick("old.png", "OLD"), 1).error(), QString());
    ASSERT_EQ(h->images().importLogo(pick("old2.svg", "<svg/>"), 2).error(), QString());
    const AppSettings before = h->settings();
    const QStringList filesBefore = logoFiles();

    // A folder with a fitting suffix passes the check of the name and fails only when it is read.
    QDir(picked.path()).mkpath("folder.png");
    const QString type = "The logo has to be a PNG, JPG or SVG file.";
    const QString unreadable = "That file couldn't be read, or is over 8 MB.";
    const QString badSVG = "That SVG couldn't be read.";
    // Only the last suffix counts, so logo.png.txt is refused by type. The big file is one byte
    // over the limit. In latin1.svg the byte 0xe9 is not valid UTF-8, and cut.svg ends after 0xc3,
    // the first half of a two-byte character. The last row is readable text without an svg
    // element.
    const struct {
        QString path;
        int dj;
        QString answer;
    } cases[] = {
        {pick("logo.gif", "GIF89a"), 1, type},
        {pick("logo", "PNG"), 1, type},
        {pick("logo.png.txt", "PNG"), 2, type},
        {picked.filePath("missing.png"), 1, unreadable},
        {picked.filePath("folder.png"), 1, unreadable},
        {pick("big.png", QByteArray(8'000'001, 'x')), 1, unreadable},
        {pick("latin1.svg", "<svg><text>caf\xe9</text></svg>"), 1, badSVG},
        {pick("cut.svg", "<svg><text>caf\xc3"), 2, badSVG},
        {pick("html.svg", "<html><body>no drawing</body></html>"), 1, badSVG},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(h->images().importLogo(c.path, c.dj).error(), c.answer) << c.path.toStdString();
        EXPECT_EQ(h->settings(), before) << c.path.toStdString();
        EXPECT_EQ(logoFiles(), filesBefore) << c.path.toStdString();
    }
    // The lists above compare names only; this shows that the contents survived as well.
    EXPECT_EQ(stored("logo.png"), "OLD");

    // The write itself fails: something that is not a file holds the new name.
    QDir(h.support()).mkpath("logo.jpg");
    // new.jpeg would be stored as logo.jpg, where a folder now stands, so the type check and the
    // reading succeed and just the save fails.
    const QString refusal = h->images().importLogo(pick("new.jpeg", "NEW"), 1).error();
    EXPECT_TRUE(refusal.startsWith("The logo couldn't be saved: ")) << refusal.toStdString();
    // Some reason has to follow the fixed text; its wording is left open because it may depend on
    // the system.
    EXPECT_GT(refusal.size(), QString("The logo couldn't be saved: ").size());
    EXPECT_EQ(h->settings(), before);
    // The old logo has another suffix and would be deleted after a successful import. It must
    // still be there when the save fails.
    EXPECT_EQ(stored("logo.png"), "OLD");
}

// The counterpart of the 8,000,001-byte refusal: the limit itself is still accepted, and a
// megabyte here is a million bytes.
TEST_F(LogoTest, EightMillionBytesAreStillALogo) {
    QByteArray bytes(8'000'000, 'p');
    EXPECT_EQ(h->images().importLogo(pick("full.jpg", bytes), 1).error(), QString());
    EXPECT_EQ(stored("logo.jpg"), bytes);
}

// Passes a request straight to the station, without a socket, as if it came from this machine. The
// handler has to answer before handle returns; if it has not, the caller gets status 599, which no
// expectation accepts.
HTTPResponse get(Station& s, const QString& path, const std::map<QString, QString>& query = {}) {
    HTTPRequest r;
    r.method = "GET";
    r.path = path;
    r.loopback = true;
    r.query = query;
    std::optional<HTTPResponse> got;
    s.handle(r, [&got](HTTPResponse response) { got = std::move(response); });
    return got.value_or(HTTPResponse::text("no answer", 599));
}

TEST_F(LogoTest, ServedImagesMayNotRunOrFetchAnything) {
    ASSERT_EQ(h->images().importLogo(pick("mark.svg", "<svg><path d=\"M0 0\"/></svg>"), 2).error(), QString());
    QFile bg(h->images().previewBackground());
    ASSERT_TRUE(bg.open(QIODevice::WriteOnly));
    bg.write("BG");
    // Closing writes the buffered bytes to disk, so the route can read them.
    bg.close();
    const HTTPResponse logo = get(*h, "/logo-image", {{"dj", "2"}});
    EXPECT_EQ(logo.status, 200);
    EXPECT_EQ(logo.type, "image/svg+xml");
    EXPECT_EQ(logo.body, "<svg><path d=\"M0 0\"/></svg>");
    const HTTPResponse preview = get(*h, "/preview-bg");
    EXPECT_EQ(preview.status, 200);
    EXPECT_EQ(preview.type, "image/*");
    // The list is compared whole, so an additional header fails too. The policy blocks scripts and
    // outside fetches even when the image is opened as a page, and still lets an SVG use inline
    // styles and data: images.
    const decltype(logo.headers) locked{
        {"Content-Security-Policy", "default-src 'none'; style-src 'unsafe-inline'; img-src data:"},
        {"X-Content-Type-Options", "nosniff"}};
    EXPECT_EQ(logo.headers, locked);
    EXPECT_EQ(preview.headers, locked);
    // The standard headers come first, then these.
    const QByteArray wire = logo.bytes();
    EXPECT_LT(wire.indexOf("Connection: close"), wire.indexOf("Content-Security-Policy"));
}

TEST(LogoNames, OnlyABareNameInTheSupportFolderIsEverALogo) {
    // Hand-edited settings that point elsewhere give no logo at all, and removing it touches
    // nothing outside the folder.
    for (const QString name : {"../victim.txt", "/etc/hostname", "sub/logo.png", "..", ".", "a\\b.png"}) {
        // The names are put into the settings directly, since an import would never write them.
        Harness h([&](AppSettings& s) {
            s.look.logoFile = name;
            s.look.logoLayout = "beside";
            s.b2b.logo2File = name;
        });
        QFile victim(h.dir.filePath("victim.txt"));
        ASSERT_TRUE(victim.open(QIODevice::WriteOnly));
        victim.close();
        EXPECT_EQ(h->images().logo(), std::nullopt) << name.toStdString();
        EXPECT_EQ(h->images().logo(2), std::nullopt) << name.toStdString();
        // The stored layout is "beside", but without a usable logo the overlay is told "text", so
        // it leaves no room for an image.
        EXPECT_EQ(h->overlayConfig()["logo_layout"], "text") << name.toStdString();
        EXPECT_EQ(get(*h, "/logo-image").status, 404) << name.toStdString();
        EXPECT_EQ(get(*h, "/logo-image", {{"dj", "2"}}).status, 404) << name.toStdString();
        h->images().removeLogo(1);
        h->images().removeLogo(2);
        EXPECT_TRUE(victim.exists()) << name.toStdString();
    }
    // A bare name whose file is missing is still the logo; the route answers 404.
    Harness h([](AppSettings& s) { s.look.logoFile = "logo.png"; });
    // logo() judges the name and does not look for the file; a missing file shows only when the
    // route tries to serve it.
    EXPECT_EQ(h->images().logo(), h.support() + "/logo.png");
    const HTTPResponse missing = get(*h, "/logo-image");
    EXPECT_EQ(missing.status, 404);
    EXPECT_EQ(missing.body, "Not found");
}

TEST(LogoNames, OnlyANameTheImportWritesIsALogo) {
    // Bare names of other files in the support folder, as an imported settings file may carry.
    const struct {
        const char* name;
        int dj;
        bool logo;
    } cases[] = {
        {"logo.png", 1, true},         {"logo.jpg", 1, true},          {"logo.svg", 1, true},
        {"logo-dj2.svg", 2, true},     {"app.log", 1, false},          {"settings.json", 2, false},
        {"fingerprints.idx", 1, false}, {"collection.sqlite", 2, false}, {"logo.gif", 1, false},
        {"logo.PNG", 1, false},        {"logo.png.bak", 1, false},      {"logo-dj2.png", 1, false},
        {"logo.png", 2, false},        {"logo.", 1, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The name has to fit the DJ as well: logo-dj2.png is no logo for DJ 1, nor logo.png for
        // DJ 2. Case counts here, so logo.PNG fails although an import accepts that suffix in a
        // picked file.
        EXPECT_EQ(StationImages::isLogoName(c.name, c.dj), c.logo);
        // Accepted names need only the check above; the rest of the loop shows what happens to a
        // refused name whose file really exists.
        if (c.logo) continue;
        Harness h;
        QFile file(h.support() + "/" + c.name);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("not a logo");
        file.close();
        h.change([&](AppSettings& s) {
            s.b2b.enabled = true;
            (c.dj == 2 ? s.b2b.logo2File : s.look.logoFile) = c.name;
            s.look.logoLayout = "beside";
        });
        EXPECT_EQ(h->images().logo(c.dj), std::nullopt);
        const HTTPResponse served = get(*h, "/logo-image", {{"dj", QString::number(c.dj)}});
        EXPECT_EQ(served.status, 404);
        // The status alone would not show whether the file's contents had leaked into the answer.
        EXPECT_FALSE(served.body.contains("not a logo"));
        const json::Json config = h->overlayConfig();
        // The overlay learns of a missing logo in two ways: a false flag for DJ 2, the "text"
        // layout for DJ 1.
        EXPECT_EQ(c.dj == 2 ? config["dj2_logo"] : config["logo_layout"], c.dj == 2 ? json::Json(false) : json::Json("text"));
        // The name has by now been looked up directly, by the route and for the overlay's config,
        // yet it is logged just once.
        EXPECT_EQ(h.logText().count(QStringLiteral("which is not a logo file")), 1) << h.logText().toStdString();
        h->images().removeLogo(c.dj);
        // Removal clears the setting but must not delete a file that no import wrote.
        EXPECT_TRUE(file.exists());
        EXPECT_TRUE((c.dj == 2 ? h->settings().b2b.logo2File : h->settings().look.logoFile).isEmpty());
        EXPECT_EQ(h.logText().count(QStringLiteral("which is not a logo file")), 1);
    }
}

}  // namespace
}  // namespace groovra
