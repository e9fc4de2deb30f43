#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <optional>
#include <utility>
#include <vector>

namespace groovra::Net {

// Reads the one HTTP/1.x answer of a connection that carries a single request (the
// connection closes after it). Bytes come in as they arrive, in pieces of any size; interim
// 1xx answers are skipped; the body is framed by chunked transfer coding, Content-Length or
// the close. Everything here comes from the network, so every length is checked and
// anything malformed fails rather than guesses.
class ResponseReader {
public:
    static constexpr qsizetype maxLine = 8 * 1024;   // one line of a head, a chunk size or a trailer
    static constexpr qsizetype maxHead = 64 * 1024;  // one head (and the trailers) in all
    static constexpr int maxFields = 100;            // header fields of one head
    static constexpr int maxInterim = 8;             // 1xx answers before the final one

    enum class State { head, body, done, failed };

    // Takes the next bytes of the connection. Bytes after a complete answer are ignored.
    State feed(QByteArrayView bytes);
    // The peer closed the connection: a body read until the close is complete; anything else
    // that is not complete fails.
    State close();

    State state() const { return state_; }
    // The final head is in: status and headers are known.
    bool headDone() const { return state_ == State::body || state_ == State::done; }
    int status() const { return status_; }
    // The final answer's fields, in the order they first came; the values of a repeated field
    // joined with ", " (Set-Cookie's with a line break), values read as UTF-8.
    const std::vector<std::pair<QString, QString>>& headers() const { return headers_; }
    // The length the head announced, when it did.
    std::optional<qint64> contentLength() const { return contentLength_; }
    // The body so far (decoded from chunks).
    const QByteArray& body() const { return body_; }
    QByteArray takeBody() { return std::exchange(body_, {}); }

private:
    enum class Framing { none, length, chunked, untilClose };
    enum class Chunk { size, data, dataEnd, trailer };

    void run();
    bool readHead();
    bool readBody();
    bool readChunked();
    // Moves what has come of the `remaining` bytes of a body or chunk into the body; whether
    // they are all in.
    bool takeCounted();
    // The next line without its line break, or none when it has not fully arrived yet
    // (or is too long: then the reader has failed).
    std::optional<QByteArray> nextLine();
    // The same for a line of the head or the trailers, which count towards maxHead.
    std::optional<QByteArray> nextHeadLine();
    bool fieldLine(const QByteArray& line);
    bool headEnded();
    void fail() { state_ = State::failed; }

    State state_ = State::head;
    QByteArray pending;  // received and not yet read
    qsizetype pos = 0;   // how far `pending` is read
    qsizetype headBytes = 0;
    bool statusSeen = false;
    int interim = 0;
    int status_ = 0;
    std::vector<std::pair<QByteArray, QByteArray>> fields;
    std::vector<std::pair<QString, QString>> headers_;
    std::optional<qint64> contentLength_;
    Framing framing = Framing::none;
    Chunk chunk = Chunk::size;
    qint64 remaining = 0;
    QByteArray body_;
};

}  // namespace groovra::Net
