/*
 * Runs a table-driven JSON codec over two sample structs and checks the text, the defaults and the
 * failing key names it gives. Each struct lists its keys and member pointers in jsonFields(), and
 * both encoding and decoding work from that one table. Text enters through json::parse, which
 * gives nothing for broken or too deeply nested input; a decoder then fills a struct that already
 * exists. Lenient decoding leaves a member at its initializer when its key is unusable, while
 * strict decoding stops with a key path and applies nothing.
 */
#include "support/json.h"

#include <gtest/gtest.h>

using namespace groovra;
using json::Json;

namespace {
enum class Mode { automatic, seratoOnly };
constexpr std::pair<Mode, const char*> kModeNames[] = {{Mode::automatic, "auto"}, {Mode::seratoOnly, "serato"}};
// The unnamed parameter only picks this overload by its type. The table is returned by reference,
// so its length stays part of the type.
[[maybe_unused]] constexpr auto& jsonEnumNames(Mode) { return kModeNames; }

// These initializers matter to the tests: 4455 and "localhost" are what remains when a nested key
// is missing or has the wrong type.
struct Inner {
    int port = 4455;
    QString host = "localhost";
    bool operator==(const Inner&) const = default;
    static auto jsonFields() { return std::tuple{json::field("port", &Inner::port), json::field("host", &Inner::host)}; }
};

// Holds one member for each kind of value under test: text, real, integer, flag, list, nested
// struct, enum, optional and map. The defaulted comparison covers them all, so a new member is
// compared without further work, but it also needs a row in jsonFields().
struct Outer {
    QString name = "dj";
    double level = 0.5;
    std::int64_t count = 7;
    bool on = true;
    QStringList tags{"a"};
    Inner inner;
    Mode mode = Mode::automatic;
    std::optional<QString> ended;
    std::map<QString, Inner> byName;
    bool operator==(const Outer&) const = default;
    static auto jsonFields() {
        using json::field;
        // The order here is the order of the encoded keys. With omitIfAbsent an empty optional
        // writes no key at all, not null, and lets strict decoding accept its absence.
        return std::tuple{field("name", &Outer::name),       field("level", &Outer::level),
                          field("count", &Outer::count),     field("on", &Outer::on),
                          field("tags", &Outer::tags),       field("inner", &Outer::inner),
                          field("mode", &Outer::mode),       field("ended", &Outer::ended, json::omitIfAbsent),
                          field("by_name", &Outer::byName)};
    }
};
}  // namespace

TEST(JsonFields, EncodesKeysInTableOrder) {
    Outer o;
    o.byName["b"] = Inner{1, "x"};
    EXPECT_EQ(json::dumpCompact(json::encode(o)),
              R"({"name":"dj","level":0.5,"count":7,"on":true,"tags":["a"],"inner":{"port":4455,"host":"localhost"},)"
              R"("mode":"auto","by_name":{"b":{"port":1,"host":"x"}}})");
    o.ended = "2026";
    EXPECT_TRUE(json::encode(o).contains("ended"));
    // Passing true sorts the keys at both levels: by_name moves from last to first, and host comes
    // before port although Inner lists port first. Thirty characters reach just far enough to show
    // both.
    EXPECT_EQ(json::dumpCompact(json::encode(o), true).left(30), R"({"by_name":{"b":{"host":"x","p)");
}

TEST(JsonFields, RoundTrip) {
    Outer o;
    o.name = "Ünïcode / \"quoted\"";
    o.level = -1.25e-7;
    o.count = std::numeric_limits<std::int64_t>::min();
    o.tags = {"x", "", "y"};
    o.inner = {1, ""};
    o.mode = Mode::seratoOnly;
    o.ended = "later";
    o.byName["k"] = {};
    auto text = json::dumpPretty(json::encode(o));
    // The name holds a plain slash, which JSON allows to be escaped; the output must keep it bare.
    EXPECT_FALSE(text.contains("\\/"));
    auto parsed = json::parse(text);
    ASSERT_TRUE(parsed);
    Outer back;
    // Drops the default tag "a", so the three tags compared below can come only from the text.
    back.tags.clear();
    ASSERT_TRUE(json::decodeStrict(*parsed, back));
    EXPECT_EQ(back, o);
}

TEST(JsonFields, LenientDecodeKeepsDefaultsForMissingNullOrWrongTypes) {
    struct Case {
        const char* json;
        Outer expect;
    };
    Outer d;
    // Builds an expected value as the defaults plus one change, so each case states just what the
    // decoder should have taken.
    auto with = [&](auto change) {
        Outer o = d;
        change(o);
        return o;
    };
    // A number fits an integer member only when it is whole and in range: 2.0 gives 2, but 1.5,
    // 1e300 and 18446744073709551615 (beyond a signed 64-bit integer) leave count at 7. Containers
    // are judged entry by entry: ["a",2,"b"] gives a and b, and the by_name entry "b" is dropped
    // because 7 is no object. In inner, a bad port does not stop host from being read.
    const Case cases[] = {
        {R"({})", d},
        {R"({"name":null,"level":"loud","count":1.5,"on":1,"tags":null,"mode":"nope","unknown":3})", d},
        {R"({"count":2.0,"level":3})", with([](Outer& o) { o.count = 2; o.level = 3; })},
        {R"({"count":1e300})", d},
        {R"({"count":18446744073709551615})", d},
        {R"({"inner":{"port":"x","host":"h"}})", with([](Outer& o) { o.inner.host = "h"; })},
        {R"({"inner":[1]})", d},
        {R"({"tags":["a",2,"b"]})", with([](Outer& o) { o.tags = {"a", "b"}; })},
        {R"({"ended":"x"})", with([](Outer& o) { o.ended = "x"; })},
        {R"({"by_name":{"a":{"port":2},"b":7}})", with([](Outer& o) { o.byName["a"] = Inner{2, "localhost"}; })},
    };
    for (const auto& c : cases) {
        Outer o;
        auto j = json::parse(c.json);
        ASSERT_TRUE(j) << c.json;
        // Skipped keys still count as success; only a top-level value that is not an object makes
        // the call return false, as the two checks after the loop show.
        EXPECT_TRUE(json::decodeLenient(*j, o)) << c.json;
        EXPECT_EQ(o, c.expect) << c.json;
    }
    Outer o;
    EXPECT_FALSE(json::decodeLenient(Json::array(), o));
    EXPECT_FALSE(json::decodeLenient(Json("text"), o));
}

TEST(JsonFields, StrictDecodeNamesTheFailingKey) {
    Json full = json::encode(Outer{});
    struct Case {
        std::function<void(Json&)> change;
        const char* key;
    };
    // The reported key is a path: a dot leads into a nested struct and brackets give a zero-based
    // list index, so the number 1 after "a" is tags[1].
    const Case cases[] = {
        {[](Json& j) { j.erase("name"); }, "name"},
        {[](Json& j) { j["level"] = "x"; }, "level"},
        {[](Json& j) { j["inner"]["port"] = true; }, "inner.port"},
        {[](Json& j) { j["inner"].erase("host"); }, "inner.host"},
        {[](Json& j) { j["tags"] = Json::array({"a", 1}); }, "tags[1]"},
        {[](Json& j) { j["mode"] = "other"; }, "mode"},
    };
    for (const auto& c : cases) {
        Json j = full;
        c.change(j);
        Outer o;
        // The name is first in the table and valid in the later cases, so a decoder that wrote
        // members as it went would have replaced this marker before reaching the bad key.
        o.name = "untouched";
        auto r = json::decodeStrict(j, o);
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.key, c.key);
        EXPECT_EQ(o.name, "untouched");  // nothing applied on failure
    }
    // A default Outer has no ended value, so the encoded object already lacks that key.
    Json noEnded = full;
    Outer o;
    EXPECT_TRUE(json::decodeStrict(noEnded, o));  // optional keys may be missing
}

TEST(JsonFields, NonFiniteNumbersFailToEncode) {
    Outer o;
    // JSON has no way to write infinity or NaN, so encoding has to fail and name the member.
    o.level = std::numeric_limits<double>::infinity();
    QString key;
    EXPECT_FALSE(json::tryEncode(o, &key));
    EXPECT_EQ(key, "level");
    o.level = 0;
    o.inner.port = 1;
    std::map<QString, double> m{{"x", std::nan("")}};
    EXPECT_FALSE(json::tryEncode(m));
    // 1e999 reads as out of range, so it keeps the default.
    auto j = json::parse(R"({"level":1e999})");
    ASSERT_TRUE(j);
    Outer back;
    json::decodeLenient(*j, back);
    EXPECT_EQ(back.level, 0.5);
}

TEST(JsonFields, InvalidUtf8IsReplacedNotThrown) {
    // The byte e9 opens a three-byte sequence but a space follows, and ff never occurs in UTF-8.
    // Each becomes one U+FFFD, written ef bf bd below, and the space between them survives.
    QByteArray bad = "{\"name\":\"caf\xe9 \xff\"}";
    auto j = json::parse(bad);
    ASSERT_TRUE(j);
    Outer o;
    json::decodeLenient(*j, o);
    EXPECT_EQ(o.name, QString::fromUtf8("caf\xef\xbf\xbd \xef\xbf\xbd"));
    EXPECT_FALSE(json::parse("{\"name\":"));
    EXPECT_FALSE(json::parse(""));
    // A lone surrogate in a text still encodes.
    o.name = QString(QChar(0xD800));
    EXPECT_FALSE(json::dumpCompact(json::encode(o)).isEmpty());
}

TEST(JsonParse, NestingIsLimitedSoCopiesAndPrintsCannotExhaustTheStack) {
    auto nested = [](int depth, const QByteArray& inner = {}) {
        return QByteArray(depth, '[') + inner + QByteArray(depth, ']');
    };
    // The innermost text holds four brackets. If they counted, the depth would be kMaxDepth + 4
    // and this parse would fail.
    auto atLimit = json::parse(nested(json::kMaxDepth, "\"[[{{\""));  // brackets in text do not count
    ASSERT_TRUE(atLimit);
    const Json copy = *atLimit;
    EXPECT_EQ(json::dumpCompact(copy), nested(json::kMaxDepth, "\"[[{{\""));

    EXPECT_FALSE(json::parse(nested(json::kMaxDepth + 1)));
    // A couple of hundred kilobytes of brackets used to parse, then overflow the stack when
    // the value was copied.
    EXPECT_FALSE(json::parse("{\"a\":" + nested(200000) + "}"));
    // None of these objects is ever closed, so the parser must give up on the way in and return.
    EXPECT_FALSE(json::parse(QByteArray(200000, '{')));
}
