/*
 * Checks the WebSocket handshake and frame code on byte arrays held in memory. Expected bytes are
 * written out by hand for the handshake and for outgoing headers, while frames to be read are
 * mostly built by clientFrame. Reading works through a position that the caller keeps: a complete
 * frame moves it on, so repeated calls walk through one buffer.
 */
#include "server/ws_framing.h"
#include "ws_peer.h"

#include <gtest/gtest.h>

using namespace groovra;
using test::clientFrame;

namespace {

TEST(WSFraming, AcceptKeyOfTheStandardsExample) {
    EXPECT_EQ(ws::acceptKey("dGhlIHNhbXBsZSBub25jZQ=="), "s3pPLMBiTxaQ9kYGzzhZRbK+xOo=");
    // Spaces around the key must not enter the hash, so the result equals the one above.
    EXPECT_EQ(ws::acceptKey(" dGhlIHNhbXBsZSBub25jZQ== "), "s3pPLMBiTxaQ9kYGzzhZRbK+xOo=");
    EXPECT_EQ(ws::handshake("dGhlIHNhbXBsZSBub25jZQ=="),
              "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
              "Sec-WebSocket-Accept: s3pPLMBiTxaQ9kYGzzhZRbK+xOo=\r\n\r\n");
}

TEST(WSFraming, ServerFramesUseTheShortestLengthForm) {
    struct Case {
        qsizetype size;
        QByteArray header;
    };
    // Lengths up to 125 sit in the second byte itself; 126 there announces a 16-bit length and 127
    // a 64-bit one, both big-endian. Headers containing a zero byte need their size spelled out,
    // because QByteArray would otherwise stop at it.
    const std::vector<Case> cases = {
        {0, QByteArray("\x81\x00", 2)},
        {125, QByteArray("\x81\x7d")},
        {126, QByteArray("\x81\x7e\x00\x7e", 4)},
        {65535, QByteArray("\x81\x7e\xff\xff")},
        {65536, QByteArray("\x81\x7f\x00\x00\x00\x00\x00\x01\x00\x00", 10)},
    };
    for (const auto& c : cases) {
        const QByteArray payload(c.size, 'x');
        const QByteArray f = ws::frame(ws::text, payload);
        EXPECT_EQ(f.left(c.header.size()), c.header) << c.size;
        EXPECT_EQ(f.size(), c.header.size() + c.size) << c.size;
    }
    EXPECT_EQ(ws::frame(ws::pong, "hi"), QByteArray("\x8a\x02hi"));
}

TEST(WSFraming, ReadsMaskedAndBareFramesOfEveryLengthOnlyWhenComplete) {
    for (qsizetype size : {0, 5, 125, 126, 65535, 65536, 70000}) {
        for (bool masked : {true, false}) {
            SCOPED_TRACE(testing::Message() << size << (masked ? " masked" : " bare"));
            QByteArray payload(size, Qt::Uninitialized);
            // Neighbouring bytes differ and the pattern repeats only after 256, so a shifted
            // payload or a mask applied out of step shows up.
            for (qsizetype i = 0; i < size; ++i) payload[i] = char(i * 7 + 3);
            const QByteArray f = clientFrame(ws::text, payload, masked);

            // Every cut short of the end waits (a few cuts for the big ones).
            for (qsizetype cut : {qsizetype(0), qsizetype(1), qsizetype(3), qsizetype(9), f.size() / 2, f.size() - 1}) {
                // Small frames are shorter than some cuts: an empty bare frame has 2 bytes, so
                // only cuts 0 and 1 are tried.
                if (cut >= f.size()) continue;
                qsizetype pos = 0;
                ws::Frame out;
                EXPECT_EQ(ws::readFrame(f.left(cut), pos, out), ws::ReadStatus::needMore) << "cut " << cut;
                // An incomplete frame consumes nothing, so the caller can retry from the same
                // position once more bytes arrive.
                EXPECT_EQ(pos, 0);
            }
            qsizetype pos = 0;
            ws::Frame out;
            ASSERT_EQ(ws::readFrame(f, pos, out), ws::ReadStatus::frame);
            EXPECT_EQ(out.opcode, ws::text);
            EXPECT_EQ(out.payload, payload);
            EXPECT_EQ(pos, f.size());
        }
    }
}

TEST(WSFraming, TwoFramesInOneChunk) {
    // The last byte only begins a third frame, so the third read has to wait.
    const QByteArray buf = clientFrame(ws::ping, "one") + clientFrame(ws::close, {}, false) + "\x81";
    qsizetype pos = 0;
    ws::Frame f;
    ASSERT_EQ(ws::readFrame(buf, pos, f), ws::ReadStatus::frame);
    EXPECT_EQ(f.opcode, ws::ping);
    EXPECT_EQ(f.payload, "one");
    ASSERT_EQ(ws::readFrame(buf, pos, f), ws::ReadStatus::frame);
    EXPECT_EQ(f.opcode, ws::close);
    EXPECT_EQ(ws::readFrame(buf, pos, f), ws::ReadStatus::needMore);
}

TEST(WSFraming, OversizeAnnouncementIsRefusedBeforeThePayload) {
    const QByteArray twoMillion("\x81\xff\x00\x00\x00\x00\x00\x1e\x84\x80", 10);  // masked, 2,000,000
    // This length would turn negative in a signed 64-bit integer and slip under a plain
    // upper-limit check.
    const QByteArray topBit("\x81\x7f\x80\x00\x00\x00\x00\x00\x00\x01", 10);
    const QByteArray justAbove("\x81\x7f\x00\x00\x00\x00\x00\x10\x00\x01", 10);  // 1,048,577
    for (const QByteArray& head : {twoMillion, topBit, justAbove}) {
        qsizetype pos = 0;
        ws::Frame f;
        EXPECT_EQ(ws::readFrame(head, pos, f), ws::ReadStatus::tooLarge);
    }
    qsizetype pos = 0;
    ws::Frame f;
    // 0x100000 is 1,048,576, the largest length accepted; with no payload here yet, the reader
    // waits.
    const QByteArray atLimit("\x81\x7f\x00\x00\x00\x00\x00\x10\x00\x00", 10);
    EXPECT_EQ(ws::readFrame(atLimit, pos, f), ws::ReadStatus::needMore);
}

}  // namespace
