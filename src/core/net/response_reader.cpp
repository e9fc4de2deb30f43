/*
 * Parses an HTTP/1.x answer as a resumable state machine. feed appends to pending, and run calls
 * readHead or readBody until a step lacks bytes, fails or completes the answer. The reading
 * position, the framing and the chunk step are kept in members, so the next feed resumes where the
 * last one stopped. headEnded chooses the framing that readBody then follows. done and failed are
 * final, and close settles what the end of the connection means for an unfinished body.
 */
#include "net/response_reader.h"

#include <QByteArrayList>
#include <algorithm>

namespace groovra::Net {

namespace {

bool isFieldNameChar(char c) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
    return c != 0 && QByteArrayView("!#$%&'*+-.^_`|~").contains(c);
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

int hexValue(char c) {
    if (isDigit(c)) return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// "HTTP/1.<digit> <3 digits>[ <reason>]"; the status, or 0 for anything else.
int statusOf(const QByteArray& line) {
    // The size check comes first because the indexes up to 11 rely on it. "HTTP/1.1 200" is
    // exactly 12 characters and passes without a reason.
    if (line.size() < 12 || !line.startsWith("HTTP/1.") || !isDigit(line[7]) || line[8] != ' ') return 0;
    if (!isDigit(line[9]) || !isDigit(line[10]) || !isDigit(line[11])) return 0;
    if (line.size() > 12 && line[12] != ' ') return 0;
    const int status = (line[9] - '0') * 100 + (line[10] - '0') * 10 + (line[11] - '0');
    return status >= 100 && status <= 599 ? status : 0;
}

// Every comma-separated item of every field named `name`, trimmed.
QByteArrayList items(const std::vector<std::pair<QByteArray, QByteArray>>& fields, const char* name) {
    QByteArrayList out;
    // An empty value still yields one empty item, so a blank Content-Length or Transfer-Encoding
    // is seen and refused in headEnded instead of passing as absent.
    for (const auto& [n, v] : fields)
        if (n.compare(name, Qt::CaseInsensitive) == 0)
            for (const QByteArray& item : v.split(',')) out.push_back(item.trimmed());
    return out;
}

}  // namespace

ResponseReader::State ResponseReader::feed(QByteArrayView bytes) {
    if (state_ == State::done || state_ == State::failed) return state_;
    pending.append(bytes);
    run();
    return state_;
}

ResponseReader::State ResponseReader::close() {
    // A counted or chunked body still in progress here was cut short, so the body state alone is
    // not enough to succeed.
    if (state_ == State::body && framing == Framing::untilClose)
        state_ = State::done;
    else if (state_ != State::done)
        state_ = State::failed;
    return state_;
}

void ResponseReader::run() {
    // A step returns true when reading can go on, perhaps in another state, and false when it
    // needs more bytes or has failed. One feed can thus carry the head and the whole body.
    for (bool progress = true; progress;) {
        if (state_ == State::head)
            progress = readHead();
        else if (state_ == State::body)
            progress = readBody();
        else
            progress = false;
    }
    // Consumed bytes are dropped once per run, not per line; an unfinished line stays at the front
    // for the next feed.
    pending.remove(0, pos);
    pos = 0;
}

std::optional<QByteArray> ResponseReader::nextLine() {
    const qsizetype end = pending.indexOf('\n', pos);
    // The limit also applies to a line whose end has not come, so pending cannot grow without
    // bound while waiting for a line break. A trailing CR counts towards it.
    if ((end < 0 ? pending.size() : end) - pos > maxLine) {
        fail();
        return std::nullopt;
    }
    if (end < 0) return std::nullopt;
    QByteArray line = pending.mid(pos, end - pos);
    pos = end + 1;
    if (line.endsWith('\r')) line.chop(1);
    return line;
}

std::optional<QByteArray> ResponseReader::nextHeadLine() {
    std::optional<QByteArray> line = nextLine();
    if (!line) return std::nullopt;
    // The 2 stands for the line break, and is counted even when the line ended in a bare LF.
    headBytes += line->size() + 2;
    if (headBytes <= maxHead) return line;
    fail();
    return std::nullopt;
}

bool ResponseReader::readHead() {
    for (;;) {
        const std::optional<QByteArray> line = nextHeadLine();
        // No line means either more bytes are needed or the reader has failed; state_ tells which.
        if (!line) return false;
        if (!statusSeen) {
            status_ = statusOf(*line);
            if (!status_) {
                fail();
                return false;
            }
            statusSeen = true;
        } else if (line->isEmpty()) {
            return headEnded();
        } else if (!fieldLine(*line)) {
            fail();
            return false;
        }
    }
}

bool ResponseReader::fieldLine(const QByteArray& line) {
    // nextLine removed one CR at the end, so a CR found here lies inside the line. The line is not
    // empty, since readHead handles that case first, which makes line[0] valid.
    if (line.contains('\r') || line.contains('\0')) return false;
    if (line[0] == ' ' || line[0] == '\t') {
        // An obsolete folded line continues the field before it.
        if (fields.empty()) return false;
        fields.back().second += ' ' + line.trimmed();
        return true;
    }
    const qsizetype colon = line.indexOf(':');
    if (colon <= 0 || int(fields.size()) >= maxFields) return false;
    const QByteArray name = line.left(colon);
    // A space before the colon, as in "Content-Length : 5", fails here because a space is not a
    // name character.
    if (!std::all_of(name.begin(), name.end(), isFieldNameChar)) return false;
    fields.emplace_back(name, line.mid(colon + 1).trimmed());
    return true;
}

bool ResponseReader::headEnded() {
    if (status_ < 200) {
        // Nothing here asks to switch protocols; any other 1xx only precedes the answer.
        if (status_ == 101 || ++interim > maxInterim) {
            fail();
            return false;
        }
        // The next head starts afresh with its own status line, fields and size budget; only the
        // interim count carries over.
        statusSeen = false;
        fields.clear();
        headBytes = 0;
        return true;
    }

    // Repeated names are merged without regard to case, under the spelling that came first: "Via:
    // a" and "via: b" become Via with "a, b". Set-Cookie needs another separator because cookie
    // dates contain commas.
    for (const auto& field : fields) {
        const QByteArray& name = field.first;
        const QString text = QString::fromUtf8(field.second);
        auto same = std::find_if(headers_.begin(), headers_.end(), [&](const auto& h) {
            return h.first.compare(QLatin1String(name), Qt::CaseInsensitive) == 0;
        });
        if (same == headers_.end())
            headers_.emplace_back(QString::fromLatin1(name), text);
        else if (name.compare("set-cookie", Qt::CaseInsensitive) == 0)
            same->second += u'\n' + text;
        else
            same->second += QStringLiteral(", ") + text;
    }

    const QByteArrayList codings = items(fields, "transfer-encoding");
    const QByteArrayList lengths = items(fields, "content-length");
    fields.clear();
    if (!lengths.isEmpty()) {
        // Differing lengths are how a response is smuggled past a reader; take none of them.
        const QByteArray& first = lengths.front();
        // Eighteen digits always fit in qint64. Repeated equal lengths such as "5, 5" are accepted
        // as 5.
        if (first.isEmpty() || first.size() > 18 || !std::all_of(first.begin(), first.end(), isDigit) ||
            std::any_of(lengths.begin(), lengths.end(), [&](const QByteArray& l) { return l != first; })) {
            fail();
            return false;
        }
        contentLength_ = first.toLongLong();
    }
    // These two statuses never have a body, so the answer ends here whatever length it announced.
    if (status_ == 204 || status_ == 304) {
        state_ = State::done;
        return true;
    }
    if (!codings.isEmpty()) {
        // Nothing is asked for but chunked; any other coding could not be read.
        if (codings.size() != 1 || codings.front().compare("chunked", Qt::CaseInsensitive) != 0) {
            fail();
            return false;
        }
        // Chunked coding overrides an announced length, and contentLength() then reports none.
        contentLength_.reset();
        framing = Framing::chunked;
        chunk = Chunk::size;
    } else if (contentLength_) {
        framing = Framing::length;
        remaining = *contentLength_;
    } else {
        framing = Framing::untilClose;
    }
    state_ = framing == Framing::length && remaining == 0 ? State::done : State::body;
    return true;
}

bool ResponseReader::readBody() {
    const qsizetype available = pending.size() - pos;
    switch (framing) {
    case Framing::length:
        if (!takeCounted()) return false;
        state_ = State::done;
        return true;
    case Framing::untilClose:
        // All that has come belongs to the body, and only close() can finish it, so this never
        // reports progress.
        body_.append(pending.constData() + pos, available);
        pos = pending.size();
        return false;
    case Framing::chunked: return readChunked();
    case Framing::none: break;
    }
    fail();
    return false;
}

bool ResponseReader::takeCounted() {
    // With 10 bytes remaining and 4 received, this takes 4, leaves 6 and returns false; the next
    // feed continues from there. Bytes past the count stay in pending.
    const qsizetype take = qsizetype(std::min<qint64>(remaining, pending.size() - pos));
    body_.append(pending.constData() + pos, take);
    pos += take;
    remaining -= take;
    return remaining == 0;
}

// For "5", "hello", "0" and an empty line, the steps run size, data, dataEnd, size, trailer, done.
// chunk and remaining keep the place when input stops midway.
bool ResponseReader::readChunked() {
    for (;;) {
        switch (chunk) {
        case Chunk::size: {
            const std::optional<QByteArray> line = nextLine();
            if (!line) return false;
            const qsizetype ext = line->indexOf(';');
            const QByteArray digits = (ext < 0 ? *line : line->left(ext)).trimmed();
            // Fifteen hex digits stay well inside qint64.
            if (digits.isEmpty() || digits.size() > 15) {
                fail();
                return false;
            }
            qint64 size = 0;
            for (char c : digits) {
                const int v = hexValue(c);
                if (v < 0) {
                    fail();
                    return false;
                }
                // "1a" gives 1, then 1 * 16 + 10 = 26.
                size = size * 16 + v;
            }
            remaining = size;
            chunk = size > 0 ? Chunk::data : Chunk::trailer;
            // The trailers get a full maxHead budget of their own, apart from what the head used.
            headBytes = 0;
            break;
        }
        case Chunk::data:
            if (!takeCounted()) return false;
            chunk = Chunk::dataEnd;
            break;
        case Chunk::dataEnd: {
            const std::optional<QByteArray> line = nextLine();
            if (!line) return false;
            // The data must be followed directly by a line break; anything else means the chunk
            // size did not match the data.
            if (!line->isEmpty()) {
                fail();
                return false;
            }
            chunk = Chunk::size;
            break;
        }
        case Chunk::trailer: {
            // Trailer lines are dropped without being parsed or added to headers(); the empty line
            // ends the answer.
            const std::optional<QByteArray> line = nextHeadLine();
            if (!line) return false;
            if (line->isEmpty()) {
                state_ = State::done;
                return true;
            }
            break;
        }
        }
    }
}

}  // namespace groovra::Net
