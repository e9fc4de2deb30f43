/*
 * Checks how cover pictures are fetched, chosen and decoded, with no network and no real time. A
 * fake transport records the requests and answers after delays counted by a manual scheduler, so a
 * test can decide in which order answers arrive. The path under test runs from the address check
 * through the request to the size limits and decoding, and a failure in it ends in a null image.
 */
#include "panel/artwork_loader.h"
#include "support/scheduler.h"

#include <QBuffer>
#include <QImage>
#include <gtest/gtest.h>

#include <map>

namespace groovra {
namespace {

// Gives a plain one-colour PNG. Tests tell covers apart by their size, and a large picture still
// compresses to few bytes.
QByteArray png(int w, int h, QImage::Format format = QImage::Format_RGB32, int quality = -1) {
    QImage image(w, h, format);
    image.fill(Qt::red);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG", quality);
    return bytes;
}

// Answers each address after a delay of the manual scheduler, and keeps the requests.
struct SlowServer {
    ManualScheduler scheduler;
    std::map<QString, std::pair<double, Net::Response>> answers;
    std::vector<Net::Request> requests;

    Net::Transport transport() {
        // The request is stored before the wait, so a test can count it straight after load. The
        // answer is copied then too, so changing the table later does not alter one already on its
        // way. An address without an entry makes at() throw.
        return [this](Net::Request r) -> QCoro::Task<Net::Response> {
            requests.push_back(r);
            const auto [delay, response] = answers.at(r.url.toString());
            co_await scheduler.sleep(delay);
            co_return response;
        };
    }
};

TEST(ArtworkLoader, OnlyHttpAndHttpsAddressesAreFetched) {
    struct Case {
        const char* address;
        bool fetched;
    } cases[] = {
        {"http://127.0.0.1:8000/a.png", true}, {"HTTPS://covers.example/a.jpg", true},
        {"file:///etc/hostname", false},      {"qrc:/brand/logo.png", false},
        {"data:image/png;base64,AAAA", false}, {"ftp://covers.example/a.png", false},
        {"", false},                           {"http://", false},
        {"not an address", false},             {"/etc/hostname", false},
    };
    for (const Case& c : cases) EXPECT_EQ(ArtworkLoader::fetchable(QString::fromUtf8(c.address)), c.fetched) << c.address;

    SlowServer server;
    ArtworkLoader loader(server.transport());
    loader.load(QStringLiteral("file:///etc/hostname"));
    loader.load(QStringLiteral("qrc:/brand/logo.png"));
    EXPECT_TRUE(server.requests.empty());
}

TEST(ArtworkLoader, RequestIsBoundedAndAnAnswerForAnOlderTrackIsDropped) {
    SlowServer server;
    const QString a = QStringLiteral("https://covers.example/a.png");
    const QString b = QStringLiteral("https://covers.example/b.png");
    server.answers[a] = {2, Net::Response(200, png(8, 8))};
    server.answers[b] = {1, Net::Response(200, png(4, 4))};
    ArtworkLoader loader(server.transport());

    loader.load(a);
    ASSERT_EQ(server.requests.size(), 1u);
    EXPECT_EQ(server.requests[0].timeout, 15);
    EXPECT_EQ(server.requests[0].maxBytes, 10 * 1024 * 1024);

    // Now a is due at second 2 and b at second 1. The 4 x 4 cover arrives first, and the 8 x 8 one
    // that follows must not replace it.
    loader.load(b);  // the track changed while a's cover was on its way
    server.scheduler.advance(1);
    EXPECT_EQ(loader.image().size(), QSize(4, 4));
    server.scheduler.advance(1);
    EXPECT_EQ(loader.image().size(), QSize(4, 4));

    // The same address again asks nothing; a failed answer leaves the plain square.
    loader.load(b);
    EXPECT_EQ(server.requests.size(), 2u);
    // The body is a readable picture, so the status alone has to reject it. The cover of b must go
    // as well, since it belongs to another track.
    server.answers[a] = {0, Net::Response(404, png(8, 8))};
    loader.load(a);
    server.scheduler.advance(1);
    EXPECT_TRUE(loader.image().isNull());
}

TEST(ArtworkLoader, UnreadableOversizedOrHugePicturesGiveNoImage) {
    EXPECT_FALSE(ArtworkLoader::decode(png(40, 40)).isNull());
    EXPECT_TRUE(ArtworkLoader::decode("<html>not a picture</html>").isNull());
    // 5000 x 5000 decodes to 100 MB of 32-bit pixels: more than the panel lets one cover take,
    // though within Qt's own default limit. A 3000 x 3000 cover is fine.
    EXPECT_TRUE(ArtworkLoader::decode(png(5000, 5000, QImage::Format_Grayscale8)).isNull());
    // 3000 x 3000 at four bytes a pixel is 36 MB.
    EXPECT_EQ(ArtworkLoader::decode(png(3000, 3000, QImage::Format_Grayscale8)).size(), QSize(3000, 3000));

    SlowServer server;
    const QString big = QStringLiteral("http://covers.example/big.png");
    QByteArray body = png(4, 4);
    // The readable picture at the front puts the body a little over the limit. This transport does
    // not enforce maxBytes, so the loader has to check the length of what it gets.
    body.append(QByteArray(ArtworkLoader::kMaxBytes, '\0'));
    server.answers[big] = {0, Net::Response(200, body)};
    ArtworkLoader loader(server.transport());
    loader.load(big);
    // Even an answer with no delay waits on the scheduler, so it has to be run once.
    server.scheduler.advance(0);
    EXPECT_TRUE(loader.image().isNull());
}

}  // namespace
}  // namespace groovra
