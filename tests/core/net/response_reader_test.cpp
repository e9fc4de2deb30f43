#include "net/response_reader.h"

#include <gtest/gtest.h>

using namespace groovra;
using State = Net::ResponseReader::State;

namespace {

struct ReadOutcome {
    State state;
    int status;
    QByteArray body;
    bool operator==(const ReadOutcome&) const = default;
};

// Reads `bytes` in pieces of `piece` bytes (0: at once), then the close when asked.
ReadOutcome readAnswer(const QByteArray& bytes, qsizetype piece, bool close) {
    Net::ResponseReader reader;
    if (piece == 0)
        reader.feed(bytes);
    else
        for (qsizetype at = 0; at < bytes.size(); at += piece) reader.feed(QByteArrayView(bytes).sliced(at, std::min(piece, bytes.size() - at)));
    if (close) reader.close();
    // What came before a failure is no answer.
    if (reader.state() == State::failed) return {State::failed, 0, {}};
    return {reader.state(), reader.headDone() ? reader.status() : 0, reader.body()};
}

QByteArray fieldsOf(int count) {
    QByteArray out;
    for (int i = 0; i < count; ++i) out += "X-" + QByteArray::number(i) + ": v\r\n";
    return out;
}

}  // namespace

TEST(ResponseReader, FramesTheBodyOrFailsWhateverThePieces) {
    const QByteArray ok = "HTTP/1.1 200 OK\r\n";
    struct Case {
        const char* name;
        QByteArray bytes;
        bool close;
        ReadOutcome expected;
    };
    const Case cases[] = {
        {"Content-Length", ok + "Content-Length: 5\r\n\r\nhello", false, {State::done, 200, "hello"}},
        {"bytes past the length are not the body", ok + "Content-Length: 2\r\n\r\nhello", false, {State::done, 200, "he"}},
        {"the same length twice", ok + "Content-Length: 1, 1\r\nContent-Length: 1\r\n\r\nx", false, {State::done, 200, "x"}},
        {"chunked, with an extension and a trailer",
         ok + "Transfer-Encoding: Chunked\r\n\r\n3\r\nby \r\nA;x=\"y\"\r\nchunks!...\r\n0\r\nX-Sum: 1\r\n\r\n", false,
         {State::done, 200, "by chunks!..."}},
        {"chunked wins over a length", ok + "Content-Length: 99\r\nTransfer-Encoding: chunked\r\n\r\n1\r\nx\r\n0\r\n\r\n",
         false, {State::done, 200, "x"}},
        {"no length: the close ends it", ok + "\r\nuntil the close", true, {State::done, 200, "until the close"}},
        {"no length, still open", ok + "\r\nso far", false, {State::body, 200, "so far"}},
        {"interim answers are skipped",
         "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 103 Early Hints\r\nLink: </a>\r\n\r\n" + ok + "Content-Length: 1\r\n\r\nx",
         false, {State::done, 200, "x"}},
        {"204 has no body", "HTTP/1.1 204 No Content\r\nContent-Length: 5\r\n\r\nhello", false, {State::done, 204, ""}},
        {"304 has no body", "HTTP/1.1 304 Not Modified\r\n\r\n", false, {State::done, 304, ""}},
        {"bare line feeds and HTTP/1.0", "HTTP/1.0 404\nContent-Length: 1\n\nx", false, {State::done, 404, "x"}},

        {"closed before the length", ok + "Content-Length: 5\r\n\r\nhel", true, {State::failed, 0, ""}},
        {"closed inside the chunks", ok + "Transfer-Encoding: chunked\r\n\r\n5\r\nhel", true, {State::failed, 0, ""}},
        {"closed inside the head", ok + "Content-Le", true, {State::failed, 0, ""}},
        {"not HTTP", "SSH-2.0-OpenSSH_9.2\r\n\r\n", false, {State::failed, 0, ""}},
        {"a status out of range", "HTTP/1.1 600 X\r\n\r\n", false, {State::failed, 0, ""}},
        {"a two-digit status", "HTTP/1.1 20 X\r\n\r\n", false, {State::failed, 0, ""}},
        {"differing lengths", ok + "Content-Length: 1\r\nContent-Length: 2\r\n\r\nxy", false, {State::failed, 0, ""}},
        {"a negative length", ok + "Content-Length: -1\r\n\r\n", false, {State::failed, 0, ""}},
        {"a length past qint64", ok + "Content-Length: 99999999999999999999\r\n\r\n", false, {State::failed, 0, ""}},
        {"a coding that was not asked for", ok + "Transfer-Encoding: gzip, chunked\r\n\r\n", false, {State::failed, 0, ""}},
        {"a chunk size that is not hex", ok + "Transfer-Encoding: chunked\r\n\r\nzz\r\n", false, {State::failed, 0, ""}},
        {"a chunk size past qint64", ok + "Transfer-Encoding: chunked\r\n\r\n1000000000000000\r\n", false,
         {State::failed, 0, ""}},
        {"a chunk longer than it said", ok + "Transfer-Encoding: chunked\r\n\r\n1\r\nxy\r\n0\r\n\r\n", false,
         {State::failed, 0, ""}},
        {"a space before the colon", ok + "Content-Length : 1\r\n\r\nx", false, {State::failed, 0, ""}},
        {"a fold with nothing to continue", ok + " folded\r\n\r\n", false, {State::failed, 0, ""}},
        {"switching protocols", "HTTP/1.1 101 Switching Protocols\r\n\r\n", false, {State::failed, 0, ""}},
        {"a line past the limit", ok + "X: " + QByteArray(Net::ResponseReader::maxLine, 'a') + "\r\n\r\n", false,
         {State::failed, 0, ""}},
        {"a line past the limit, unended", ok + "X: " + QByteArray(Net::ResponseReader::maxLine, 'a'), false,
         {State::failed, 0, ""}},
        {"fields up to the limit", ok + fieldsOf(Net::ResponseReader::maxFields) + "\r\n", true, {State::done, 200, ""}},
        {"one field too many", ok + fieldsOf(Net::ResponseReader::maxFields + 1) + "\r\n", true, {State::failed, 0, ""}},
        {"a head past the limit", ok + ("X: " + QByteArray(8000, 'c') + "\r\n").repeated(9) + "\r\n", false,
         {State::failed, 0, ""}},
        {"endless interim answers", QByteArray("HTTP/1.1 100 Continue\r\n\r\n").repeated(Net::ResponseReader::maxInterim + 1),
         false, {State::failed, 0, ""}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(readAnswer(c.bytes, 0, c.close), c.expected);
        EXPECT_EQ(readAnswer(c.bytes, 1, c.close), c.expected);
        EXPECT_EQ(readAnswer(c.bytes, 7, c.close), c.expected);
    }
}

TEST(ResponseReader, RepeatedAndFoldedFieldsReadAsQtGivesThem) {
    Net::ResponseReader reader;
    reader.feed("HTTP/1.1 200 OK\r\nLink: <a>\r\nSet-Cookie: a=1\r\nX-Long: one\r\n  two\r\nlink: <b>\r\n"
                "set-cookie: b=2\r\nX-Name: caf\xc3\xa9\r\nContent-Length: 0\r\n\r\n");
    ASSERT_EQ(reader.state(), State::done);
    const std::vector<std::pair<QString, QString>> expected = {
        {"Link", "<a>, <b>"},
        {"Set-Cookie", "a=1\nb=2"},
        {"X-Long", "one two"},
        {"X-Name", QString::fromUtf8("café")},
        {"Content-Length", "0"},
    };
    EXPECT_EQ(reader.headers(), expected);
    EXPECT_EQ(reader.contentLength(), 0);
}
