/*
 * Turns bytes into JSON values and back. On the way in, the bytes are made valid UTF-8, scanned
 * for nesting depth and only then parsed; a failed parse gets one more try with overflowing
 * numbers replaced by null. On the way out, both dump functions share one helper, which sorts a
 * copy of the value first when asked.
 */
#include "support/json.h"

#include <QString>
#include <QUtf8StringView>
#include <cctype>
#include <cmath>
#include <charconv>

namespace groovra::json {

namespace {
// Number literals too large for a double (1e999) are a syntax error to the parser; they
// become null so that only that value is lost, not the whole document.
QByteArray nullOverflowingNumbers(const QByteArray& in) {
    // Copies strings untouched, so only literals outside them change: {"a":1e999,"b":"1e999"}
    // becomes {"a":null,"b":"1e999"}.
    QByteArray out;
    out.reserve(in.size());
    bool inString = false;
    for (qsizetype i = 0; i < in.size();) {
        const char c = in[i];
        if (inString) {
            out.append(c);
            // An escape is copied as a pair, so that an escaped quote does not end the string.
            if (c == '\\' && i + 1 < in.size()) {
                out.append(in[i + 1]);
                i += 2;
                continue;
            }
            if (c == '"') inString = false;
            ++i;
            continue;
        }
        if (c == '"') {
            inString = true;
            out.append(c);
            ++i;
            continue;
        }
        if (c == '-' || (c >= '0' && c <= '9')) {
            qsizetype j = i + 1;
            while (j < in.size() && (std::isdigit(static_cast<unsigned char>(in[j])) || in[j] == '.' || in[j] == 'e' ||
                                     in[j] == 'E' || in[j] == '+' || in[j] == '-'))
                ++j;
            // The run may be malformed, such as 1-2; it is then copied as it stands and the parser
            // still rejects it.
            const QByteArray literal = in.mid(i, j - i);
            double d = 0;
            const auto r = std::from_chars(literal.constData(), literal.constData() + literal.size(), d);
            out.append(r.ec == std::errc::result_out_of_range ? QByteArray("null") : literal);
            i = j;
            continue;
        }
        out.append(c);
        ++i;
    }
    return out;
}

// The parser itself nests without recursion, but copying, comparing and printing a value
// recurse once per level: a small document of a few hundred thousand brackets would
// overflow the stack there.
bool nestedTooDeep(const QByteArray& in) {
    int depth = 0;
    bool inString = false;
    for (const char *p = in.constData(), *end = p + in.size(); p < end; ++p) {
        const char c = *p;
        if (inString) {
            if (c == '\\')
                ++p;
            else if (c == '"')
                inString = false;
        } else if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            // With the limit at 512, the 513th open bracket ends the scan. Brackets inside strings
            // do not count.
            if (++depth > kMaxDepth) return true;
        } else if (c == ']' || c == '}') {
            --depth;
        }
    }
    return false;
}
}  // namespace

std::optional<Json> parse(const QByteArray& bytes) {
    QByteArray clean = bytes;
    // The parser rejects invalid UTF-8, so one bad byte would otherwise cost the whole document.
    if (!QUtf8StringView(bytes).isValidUtf8()) clean = QString::fromUtf8(bytes).toUtf8();
    if (nestedTooDeep(clean)) return std::nullopt;
    Json j = Json::parse(clean.constBegin(), clean.constEnd(), nullptr, /*allow_exceptions=*/false);
    if (j.is_discarded()) {
        const QByteArray retry = nullOverflowingNumbers(clean);
        // When no number was replaced, a second parse would only fail in the same way.
        if (retry == clean) return std::nullopt;
        j = Json::parse(retry.constBegin(), retry.constEnd(), nullptr, false);
        if (j.is_discarded()) return std::nullopt;
    }
    return j;
}

Json sorted(const Json& j) {
    if (j.is_object()) {
        // Pointers into `j` spare a copy of each member's value before the recursion builds its
        // sorted one.
        std::vector<std::pair<std::string, const Json*>> members;
        for (auto it = j.begin(); it != j.end(); ++it) members.emplace_back(it.key(), &it.value());
        // Keys compare byte by byte, so "B" comes before "a". The object built below keeps
        // insertion order, which makes this order last.
        std::sort(members.begin(), members.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        Json o = Json::object();
        for (const auto& [k, v] : members) o[k] = sorted(*v);
        return o;
    }
    if (j.is_array()) {
        Json a = Json::array();
        for (const auto& e : j) a.push_back(sorted(e));
        return a;
    }
    return j;
}

// The replace handler writes U+FFFD for invalid UTF-8 in a string, where the library's default
// would throw.
static QByteArray dump(const Json& j, int indent, bool sortKeys) {
    // Not `(sortKeys ? sorted(j) : j).dump(...)`: that conditional copies the whole document.
    const std::string s = sortKeys ? sorted(j).dump(indent, ' ', false, Json::error_handler_t::replace)
                                   : j.dump(indent, ' ', false, Json::error_handler_t::replace);
    return QByteArray(s.data(), qsizetype(s.size()));
}

QByteArray dumpPretty(const Json& j, bool sortKeys) { return dump(j, 2, sortKeys); }
// An indent of -1 makes the library print everything on one line.
QByteArray dumpCompact(const Json& j, bool sortKeys) { return dump(j, -1, sortKeys); }

}  // namespace groovra::json
