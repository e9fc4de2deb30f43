// What the chat bot writes: filled templates, buy links, the support text and the answers
// to viewer commands.
#include "chat/chat_bot.h"

#include "model/live_settings.h"
#include "net/track_links.h"
#include "support/async.h"
#include "support/text.h"

#include <array>
#include <cstdlib>
#include <exception>
#include <memory>
#include <unicode/regex.h>
#include <unicode/unistr.h>

namespace groovra {

namespace {

constexpr qsizetype kMaxFilled = 450;  // user-perceived characters
constexpr double kCommandCooldown = 5;

// The placeholders, in the order of `value` below.
constexpr std::array<QStringView, 9> kNames{u"artist", u"title",       u"label",        u"year",          u"dj",
                                            u"show",   u"buy_link",    u"support_link", u"tracklist_link"};

// The clean-up after filling, compiled once; each thread keeps its own matchers (a matcher is
// not thread-safe). The separator patterns match the same text as "(\s*\|\s*)+$",
// "^(\s*\|\s*)+" and "(\s*\|\s*){2,}", but in linear time: the plain forms backtrack
// exponentially, and a name of 30 "| " pieces would hold the main thread for minutes.
// Possessive runs cannot give back a separator that a later one needs, because white space
// and "|" never overlap; a trailing run can only match from its first character on.
struct Cleaner {
    std::unique_ptr<icu::RegexMatcher> spaces = compile(u"\\s+");
    std::unique_ptr<icu::RegexMatcher> tail = compile(u"(?<![\\s|])(?:\\s*+\\|)++\\s*+$");
    std::unique_ptr<icu::RegexMatcher> head = compile(u"^(?:\\s*+\\|)++\\s*+");
    std::unique_ptr<icu::RegexMatcher> doubled = compile(u"(?:\\s*+\\|){2,}+\\s*+");

    static std::unique_ptr<icu::RegexMatcher> compile(const char16_t* pattern) {
        UErrorCode status = U_ZERO_ERROR;
        auto m = std::make_unique<icu::RegexMatcher>(icu::UnicodeString(pattern), 0, status);
        if (U_FAILURE(status)) std::abort();  // the patterns are constants
        return m;
    }

    static void replaceAll(icu::RegexMatcher& m, icu::UnicodeString& text, const char16_t* by) {
        m.reset(text);
        UErrorCode status = U_ZERO_ERROR;
        icu::UnicodeString out = m.replaceAll(icu::UnicodeString(by), status);
        if (U_SUCCESS(status)) text = out;
        m.reset(icu::UnicodeString());
    }

    QString clean(const QString& input) {
        icu::UnicodeString s(reinterpret_cast<const UChar*>(input.utf16()), static_cast<int32_t>(input.size()));
        replaceAll(*spaces, s, u" ");
        replaceAll(*tail, s, u"");
        replaceAll(*head, s, u"");
        replaceAll(*doubled, s, u" | ");
        return QString(reinterpret_cast<const QChar*>(s.getBuffer()), s.length());
    }
};

QCoro::Task<> answer(ChatService* service, QString text, LogFn log) {
    QString refused;
    try {
        co_await service->send(text);
    } catch (const std::exception& e) {
        refused = QString::fromUtf8(e.what());
    } catch (...) {
        refused = QStringLiteral("unknown failure");
    }
    // An answer is not sent again: by then it would answer a question long gone.
    if (!refused.isEmpty()) log(QStringLiteral("Chat: an answer to a command failed, ") + refused);
}

}  // namespace

QString ChatBot::fill(const QString& text, const std::optional<Track>& track) const {
    std::array<std::optional<QString>, kNames.size()> cache;
    const auto value = [&](std::size_t i) -> const QString& {
        if (cache[i]) return *cache[i];
        QString v;
        switch (i) {
        case 0: v = track ? track->artist : QString(); break;
        case 1: v = track ? track->title : QString(); break;
        case 2: v = track ? track->label : QString(); break;
        case 3: v = track ? track->year : QString(); break;
        case 4: v = track && !track->dj.isEmpty() ? track->dj : djName(); break;
        case 5: v = show(); break;
        case 6: v = settings.links && track ? link(*track, settings.buyLink) : QString(); break;
        case 7: v = settings.links ? settings.supportLink : QString(); break;
        case 8: v = settings.links ? liveURL() : QString(); break;
        }
        return *(cache[i] = std::move(v));
    };

    // One pass from left to right: an inserted value is never read again, so an artist
    // called "{title}" stays as it is.
    QString out;
    out.reserve(text.size());
    const QStringView in(text);
    for (qsizetype i = 0; i < in.size();) {
        if (in[i] == u'{') {
            const QStringView rest = in.mid(i + 1);
            std::size_t hit = kNames.size();
            for (std::size_t k = 0; k < kNames.size(); ++k) {
                const qsizetype n = kNames[k].size();
                if (rest.size() > n && rest.startsWith(kNames[k]) && rest[n] == u'}') {
                    hit = k;
                    break;
                }
            }
            if (hit < kNames.size()) {
                out += value(hit);
                i += kNames[hit].size() + 2;
                continue;
            }
        }
        out += in[i];
        ++i;
    }

    // Controls go before the blanks are folded, so a dropped NUL leaves no double space.
    thread_local Cleaner cleaner;
    return Graphemes::left(text::trimHorizontal(cleaner.clean(text::clean(out))), kMaxFilled);
}

QString ChatBot::link(const Track& track, const QString& prefer) {
    if (prefer == u"discogs") {
        if (!track.discogsURL.isEmpty()) return track.discogsURL;
    } else if (prefer == u"streaming") {
        const QString streaming = track.appleMusicURL.isEmpty() ? track.shazamURL : track.appleMusicURL;
        if (!streaming.isEmpty()) return streaming;
        if (!track.discogsURL.isEmpty()) return track.discogsURL;
    }
    return TrackLinks::bandcampSearch(track);
}

QString ChatBot::line(const Track& track) {
    QString out = track.artist + QStringLiteral(" / ") + track.title;
    if (!track.dj.isEmpty()) out += QStringLiteral(" (played by ") + track.dj + u')';
    return out;
}

QString ChatBot::supportText() const {
    const QString message = text::trimHorizontal(settings.supportMessage);
    const QString link = settings.links ? text::trimHorizontal(settings.supportLink) : QString();
    if (message.isEmpty()) return link;
    if (link.isEmpty()) return message;
    return message + u' ' + link;
}

void ChatBot::message(const QString& user, const QString& text, ChatService* service) {
    (void)user;  // names are never kept or logged
    if (!settings.enabled) return;
    const Instant t = now();
    lastViewerMessage = t;
    if (!settings.commandsOn || !service) return;

    // Tabs and line breaks are not separators: "!id<tab>please" is one word.
    const QString word = text::lower(text::trimHorizontal(text)).section(u' ', 0, 0);
    if (!word.startsWith(u'!')) return;

    QString reply;
    if (word == text::lower(settings.cmdID) || word == text::lower(settings.cmdTrack)) {
        const std::optional<Track> playing = current();
        reply = !playing || playing->flagged ? QStringLiteral("Nothing identified right now.")
                                             : QStringLiteral("Now playing: ") + line(*playing);
    } else if (word == text::lower(settings.cmdLast)) {
        const std::optional<Track> before = previous();
        reply = before ? QStringLiteral("Before this: ") + line(*before) : QStringLiteral("No earlier track in this set.");
    } else if (word == text::lower(settings.cmdTracklist)) {
        const QString address = liveURL();
        if (address.isEmpty() || !settings.links) return;
        reply = QStringLiteral("Tracklist: ") + address;
    } else if (word == text::lower(settings.cmdSupport)) {
        reply = supportText();
        if (reply.isEmpty()) return;
        // Before the cooldown: a support command inside it still restarts the support timer.
        lastSupportPost = t;
    } else {
        return;
    }

    const QString key = service->name() + word;
    if (const auto it = lastCommand.find(key); it != lastCommand.end() && t - it->second < kCommandCooldown) return;
    lastCommand[key] = t;
    detached(answer(service, text::clean(reply), log), log, QStringLiteral("Chat answer"));
}

}  // namespace groovra
