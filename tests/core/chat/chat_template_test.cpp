/*
 * Checks the texts the chat bot builds: filled templates, buy links, the track line and the
 * support message. Most tests are tables of inputs with the exact text expected. The separator
 * clean-up is also compared with a plain regular-expression version on random input. Links and
 * percent-encoding are checked against the live page and the relay as well, since these must give
 * the same addresses.
 */
#include "publish/live_page.h"
#include "publish/relay_frame.h"
#include "scripted_chat.h"
#include "support/text.h"

#include <QRandomGenerator>
#include <gtest/gtest.h>
#include <unicode/regex.h>

namespace groovra {
namespace {

using test::BotRig;
using test::track;

const QString kBandcamp = QStringLiteral("https://bandcamp.com/search?q=");

TEST(ChatTemplate, Fill) {
    const QString kDefault = ChatSettings().template_;
    const QString kTitle = ChatSettings().titleTemplate;
    // One character short of the limit of 450, so whatever follows is the last to fit and a "z"
    // after it is cut. The limit counts user-perceived characters: the family emoji takes 8 UTF-16
    // units but is kept whole as number 450.
    const QString x449(449, u'x');
    struct Case {
        QString name;
        QString text;
        std::optional<Track> track;
        QString expected;
        bool links = false;
        QString show = {};
    };
    Track ab = track("A", "B");
    // Inserted values are not searched for placeholders again; otherwise this artist would turn
    // into "B".
    Track curly = track("{title}", "B");
    Track hostile = track(QString(), "B");
    // The clean-up runs after the values are in, so separators that come from a name collapse too:
    // forty of them become one.
    for (int i = 0; i < 40; ++i) hostile.artist += QStringLiteral("| ");
    hostile.artist += u'x';
    Track spaced = track("A", "B");
    spaced.artist = QStringLiteral("A\u00A0\u00A0|\u00A0");
    // An empty field takes its separator with it. "{title}  |  | {label}" without a label first
    // gives "B  |  | ", and the separators at the end are then removed, which leaves "B".
    const Case cases[] = {
        {"default template, links off", kDefault, ab, "Now playing: A / B"},
        {"default template, Bandcamp link", kDefault, ab, "Now playing: A / B | " + kBandcamp + "A%20B", true},
        {"title template, no show or DJ", kTitle, ab, "with | Now: A / B"},
        {"empty field between separators", "{title}  |  | {label}", ab, "B"},
        {"line break", "{artist}\n{title}", ab, "A B"},
        {"no track", "{artist}{title}{label}{year}|{show}", std::nullopt, "Late", false, "Late"},
        {"unknown and mis-cased names stay", "{Artist} {nope} {title", ab, "{Artist} {nope} {title"},
        {"brace around a placeholder", "{{title}}", ab, "{B}"},
        {"placeholder text inside a value", "{artist} / {title}", curly, "{title} / B"},
        {"a single separator stays", "a|b", std::nullopt, "a|b"},
        {"NBSP is white space", "{artist}{title}", spaced, "A | B"},
        {"U+2028 is white space", "A\u2028\u2028B\u2028|", std::nullopt, "A B"},
        {"tabs trimmed", "\t{title}\t", ab, "B"},
        {"cut at 450", QString(500, u'y'), std::nullopt, QString(450, u'y')},
        {"ZWJ family is one character", x449 + "\U0001F468\u200D\U0001F469\u200D\U0001F467z", std::nullopt,
         x449 + "\U0001F468\u200D\U0001F469\u200D\U0001F467"},
        {"a flag is one character", x449 + "\U0001F1EB\U0001F1F7z", std::nullopt, x449 + "\U0001F1EB\U0001F1F7"},
        {"an accent stays on its letter", x449 + "e\u0301z", std::nullopt, x449 + "e\u0301"},
        {"forty separators in a name", kDefault, hostile, "Now playing: | x / B"},
    };
    for (const Case& c : cases) {
        // A new rig for each case, so no show name or link setting carries over to the next.
        BotRig r;
        r.show = c.show;
        r.bot.settings.links = c.links;
        EXPECT_EQ(r.bot.fill(c.text, c.track), c.expected) << c.name.toStdString();
    }
}

TEST(ChatTemplate, FillReadsEachFieldAtMostOnce) {
    BotRig r;
    r.bot.settings.links = true;
    // The value goes in untrimmed. Its leading space and the one in the template collapse into
    // one, and its trailing space stays before the full stop.
    r.bot.settings.supportLink = QStringLiteral(" tip ");
    int shows = 0, djs = 0, urls = 0;
    r.bot.show = [&] {
        ++shows;
        return QStringLiteral("S");
    };
    r.bot.djName = [&] {
        ++djs;
        return QStringLiteral("D");
    };
    r.bot.liveURL = [&] {
        ++urls;
        return QStringLiteral("https://l");
    };
    EXPECT_EQ(r.bot.fill("{show}{show} {dj}{dj} {tracklist_link}{tracklist_link} {support_link}.", track("A", "B")),
              "SS DD https://lhttps://l tip .");
    // Each placeholder stands twice in the template, yet its callback ran once.
    EXPECT_EQ(std::tuple(shows, djs, urls), std::tuple(1, 1, 1));
    // A DJ on the track wins over the DJ playing now.
    Track credited = track("A", "B");
    credited.dj = QStringLiteral("DJ X");
    EXPECT_EQ(r.bot.fill("{dj}", credited), "DJ X");
    // Still 1: the callback is not asked when the track names its own DJ.
    EXPECT_EQ(djs, 1);
}

// The clean-up, with the plain patterns as written down; fill must agree with it on every
// text small enough for them to finish.
QString plainCleanup(QString s) {
    // Applied in this order. "| a | | b |" loses the separator at its end, then the one at its
    // start, and the pair left in "a | | b" becomes one: "a | b".
    const char16_t* patterns[][2] = {
        {u"\\s+", u" "}, {u"(\\s*\\|\\s*)+$", u""}, {u"^(\\s*\\|\\s*)+", u""}, {u"(\\s*\\|\\s*){2,}", u" | "}};
    // Both string classes hold UTF-16, so the units pass over unchanged here and on the way back.
    icu::UnicodeString u(reinterpret_cast<const UChar*>(s.utf16()), int32_t(s.size()));
    for (auto& [pattern, by] : patterns) {
        // Fresh for each pattern, because ICU calls do nothing when the status already holds an
        // error.
        UErrorCode status = U_ZERO_ERROR;
        icu::RegexMatcher m(icu::UnicodeString(pattern), 0, status);
        m.reset(u);
        u = m.replaceAll(icu::UnicodeString(by), status);
        EXPECT_TRUE(U_SUCCESS(status));
    }
    // The patterns remove separators at the ends but leave a bare space there, as in " a ", for
    // this trim.
    return text::trimHorizontal(QString(reinterpret_cast<const QChar*>(u.getBuffer()), u.length()));
}

TEST(ChatTemplate, SeparatorCleanupMatchesThePlainPatterns) {
    // Two bars, one letter and eight kinds of white space make runs of separators likely. Without
    // braces no placeholder can appear, so the clean-up alone is compared.
    const char16_t alphabet[] = {u' ', u'|', u'|', u'a', u'\n', u'\t', u'\r', 0x00A0, 0x2028, 0x0085, 0x000B};
    QRandomGenerator rng(46);
    BotRig r;
    for (int n = 0; n < 20000; ++n) {
        QString s;
        // 0 to 13 characters. A space between two bars can belong to either side's group, so when
        // a match fails the plain patterns try about twice as many ways for each further
        // separator.
        const int length = int(rng.bounded(14));
        for (int i = 0; i < length; ++i) s += QChar(alphabet[rng.bounded(int(std::size(alphabet)))]);
        ASSERT_EQ(r.bot.fill(s, std::nullopt), plainCleanup(s)) << s.toStdString();
    }
}

TEST(ChatTemplate, BuyLinkChoices) {
    Track all = track("A", "B");
    all.appleMusicURL = QStringLiteral("https://music.apple/1");
    all.shazamURL = QStringLiteral("https://shazam/2");
    all.discogsURL = QStringLiteral("https://discogs/3");
    Track noApple = all;
    noApple.appleMusicURL.clear();
    Track discogsOnly = noApple;
    discogsOnly.shazamURL.clear();
    const Track bare = track("A", "B");
    const QString search = kBandcamp + "A%20B";
    struct Case {
        const char* prefer;
        Track track;
        QString expected;
    };
    // "streaming" takes the first of Apple Music, Shazam and Discogs that the track has, then
    // falls back to the Bandcamp search. The choice is case-sensitive: "Discogs" and an empty
    // choice give the search too.
    const Case cases[] = {
        {"streaming", all, "https://music.apple/1"},  {"streaming", noApple, "https://shazam/2"},
        {"streaming", discogsOnly, "https://discogs/3"}, {"streaming", bare, search},
        {"discogs", all, "https://discogs/3"},         {"discogs", bare, search},
        {"bandcamp", all, search},                     {"Discogs", all, search},
        {"", all, search},
    };
    for (const Case& c : cases) EXPECT_EQ(ChatBot::link(c.track, c.prefer), c.expected) << c.prefer;
    // The live page gives the same Bandcamp link.
    const Track odd = track("Sigur Rós & Co", "Ágætis 🎵");
    EXPECT_EQ(LivePage::links(odd)["bandcamp"], json::utf8(ChatBot::link(odd, "bandcamp")));
}

TEST(ChatTemplate, PercentEncoder) {
    // Letters, numbers and combining marks of any script stay as they are, as do the four signs
    // "-._~". Everything else becomes its UTF-8 bytes: the note emoji gives four, NBSP two and ZWJ
    // three.
    const std::pair<QString, QString> cases[] = {
        {" ", "%20"},
        {"é", "é"},
        {"&", "%26"},
        {"🎵", "%F0%9F%8E%B5"},
        {"e\u0301", "e\u0301"},             // a combining mark stays
        {"-._~", "-._~"},
        {"٣Ⅻ½ʰ", "٣Ⅻ½ʰ"},                  // digits, number letters, other numbers, modifier letters
        {"+/?#=%", "%2B%2F%3F%23%3D%25"},
        {"\u00A0\u200D", "%C2%A0%E2%80%8D"},  // NBSP and ZWJ are not letters
    };
    for (const auto& [in, out] : cases) {
        EXPECT_EQ(text::percentEncodeAlnum(in), out) << in.toStdString();
        EXPECT_EQ(Relay::encode(in), out) << in.toStdString();
    }
    // The texts Relay::encode's callers build, byte for byte as before.
    const json::Json links = LivePage::links(track("Sigur Rós & Co", "Ágætis 🎵"));
    EXPECT_EQ(links["bandcamp"], "https://bandcamp.com/search?q=Sigur%20Rós%20%26%20Co%20Ágætis%20%F0%9F%8E%B5");
    EXPECT_EQ(links["discogs"],
              "https://www.discogs.com/search/?q=Sigur%20Rós%20%26%20Co%20Ágætis%20%F0%9F%8E%B5&type=release");
}

TEST(ChatTemplate, LineAndSupportText) {
    Track credited = track("A", "B");
    EXPECT_EQ(ChatBot::line(credited), "A / B");
    credited.dj = QStringLiteral("DJ X");
    EXPECT_EQ(ChatBot::line(credited), "A / B (played by DJ X)");

    struct Case {
        const char* message;
        const char* link;
        bool links;
        const char* expected;
    };
    // Message and link are trimmed, then joined by one space. A part that is blank or switched off
    // leaves no space behind, and the space inside "tip jar" is kept.
    const Case cases[] = {
        {"  Thanks!  ", " tip jar ", true, "Thanks! tip jar"},
        {"  Thanks!  ", " tip jar ", false, "Thanks!"},
        {"\t", " tip jar ", true, "tip jar"},
        {"", " tip jar ", false, ""},
    };
    for (const Case& c : cases) {
        // No rig is needed, as the support text is built from the settings alone.
        ChatBot bot;
        bot.settings.supportMessage = c.message;
        bot.settings.supportLink = c.link;
        bot.settings.links = c.links;
        EXPECT_EQ(bot.supportText(), c.expected) << c.message << c.link << c.links;
    }
}

}  // namespace
}  // namespace groovra
