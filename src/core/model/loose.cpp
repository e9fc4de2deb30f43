/*
 * Reduces artist and title texts to a plain form, so that differently written names of one record
 * compare equal. A text is lower-cased, stripped by three patterns, freed of accents and finally
 * rebuilt as words with single spaces. The order of these steps matters, since later ones rely on
 * what earlier ones removed or still left in place. key() joins two such texts, and same()
 * compares keys.
 */
#include "model/loose.h"

#include "model/track.h"

#include <memory>
#include <unicode/locid.h>
#include <unicode/normalizer2.h>
#include <unicode/regex.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

namespace groovra {

namespace {

icu::UnicodeString toIcu(const QString& s) {
    return icu::UnicodeString(reinterpret_cast<const UChar*>(s.utf16()), static_cast<int32_t>(s.size()));
}

// Compiled once; each thread keeps its own matchers (a matcher is not thread-safe).
struct Cleaner {
    std::unique_ptr<icu::RegexMatcher> brackets;
    std::unique_ptr<icu::RegexMatcher> guest;
    std::unique_ptr<icu::RegexMatcher> versionTail;
    const icu::Normalizer2* nfd = nullptr;
    const icu::Normalizer2* nfc = nullptr;

    // No flags are set, so matching is case-sensitive and the patterns expect text that is already
    // lower-cased.
    static std::unique_ptr<icu::RegexMatcher> compile(const char16_t* pattern) {
        UErrorCode status = U_ZERO_ERROR;
        auto m = std::make_unique<icu::RegexMatcher>(icu::UnicodeString(pattern), 0, status);
        if (U_FAILURE(status)) std::abort();  // the patterns are constants
        return m;
    }

    Cleaner() {
        brackets = compile(u"[\\(\\[\\{][^\\)\\]\\}]*[\\)\\]\\}]");
        // The word boundaries keep "left" and "daft" whole, while "song ft. someone" is cut from
        // "ft" on.
        guest = compile(u"\\b(feat|ft|featuring)\\b\\.?.*$");
        // The dash needs white space on both sides and no further dash before the keyword: "song -
        // club remix" loses its tail, "re-edit" does not.
        versionTail = compile(
            u"\\s[-\u2013\u2014]\\s[^-\u2013\u2014]*\\b(remix|edit|version|mix|remaster(ed)?|dub|instrumental)\\b.*$");
        UErrorCode status = U_ZERO_ERROR;
        nfd = icu::Normalizer2::getNFDInstance(status);
        nfc = icu::Normalizer2::getNFCInstance(status);
        if (U_FAILURE(status)) std::abort();
    }

    static void replaceAll(icu::RegexMatcher& m, icu::UnicodeString& text) {
        m.reset(text);
        UErrorCode status = U_ZERO_ERROR;
        icu::UnicodeString out = m.replaceAll(icu::UnicodeString(u" "), status);
        // If the replacement fails, the text stays as it was.
        if (U_SUCCESS(status)) text = out;
        m.reset(icu::UnicodeString());
    }

    QString clean(const QString& input) {
        icu::UnicodeString s = toIcu(input);
        // The root locale keeps the result independent of the user's language; Turkish rules, for
        // one, would lower-case "I" differently.
        s.toLower(icu::Locale::getRoot());
        // Brackets go first: in "song (feat. x) part 2" the guest pattern would otherwise cut
        // "part 2" as well.
        replaceAll(*brackets, s);
        replaceAll(*guest, s);
        replaceAll(*versionTail, s);
        // Must happen before punctuation is dropped, or "a & b" would become "a b" and miss "a and
        // b".
        s.findAndReplace(icu::UnicodeString(u"&"), icu::UnicodeString(u" and "));

        // Fold diacritics: canonical decomposition, combining marks dropped, then composed
        // again so that scripts whose letters decompose (Hangul) keep their form.
        UErrorCode status = U_ZERO_ERROR;
        icu::UnicodeString decomposed = nfd->normalize(s, status);
        if (U_FAILURE(status)) decomposed = s;
        icu::UnicodeString folded;
        for (int32_t i = 0; i < decomposed.length();) {
            UChar32 c = decomposed.char32At(i);
            if (u_charType(c) != U_NON_SPACING_MARK) folded.append(c);
            i += U16_LENGTH(c);
        }
        status = U_ZERO_ERROR;
        icu::UnicodeString composed = nfc->normalize(folded, status);
        if (U_FAILURE(status)) composed = folded;

        // Everything but letters, marks and numbers separates words; words are joined by
        // single spaces.
        QString out;
        out.reserve(composed.length());
        bool pendingSpace = false;
        for (int32_t i = 0; i < composed.length();) {
            UChar32 c = composed.char32At(i);
            i += U16_LENGTH(c);
            const int32_t mask = U_GET_GC_MASK(c);
            if (mask & (U_GC_L_MASK | U_GC_M_MASK | U_GC_N_MASK)) {
                // A space is written only once another word follows, so none appears at either
                // end: " ac//dc! " gives "ac dc".
                if (pendingSpace && !out.isEmpty()) out.append(QLatin1Char(' '));
                pendingSpace = false;
                if (U_IS_BMP(c)) {
                    out.append(QChar(static_cast<char16_t>(c)));
                } else {
                    // QString holds UTF-16, so a character beyond the basic plane is stored as two
                    // surrogates.
                    out.append(QChar(static_cast<char16_t>(U16_LEAD(c))));
                    out.append(QChar(static_cast<char16_t>(U16_TRAIL(c))));
                }
            } else {
                pendingSpace = true;
            }
        }
        return out;
    }
};

Cleaner& cleaner() {
    thread_local Cleaner c;
    return c;
}

}  // namespace

QString Loose::clean(const QString& text) { return cleaner().clean(text); }

QString Loose::key(const QString& artist, const QString& title) {
    // clean() never yields "~" or "|", so the two parts cannot run together. "Café & Co" with
    // "Night - Club Mix" gives "~cafe and co|night".
    return QLatin1Char('~') + clean(artist) + QLatin1Char('|') + clean(title);
}

bool Loose::same(const Track& a, const Track& b) { return key(a.artist, a.title) == key(b.artist, b.title); }

}  // namespace groovra
