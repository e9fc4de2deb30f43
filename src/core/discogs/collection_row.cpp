/*
 * Turns Discogs JSON items into rows for the local copy, and typed text into full-text expressions
 * that can match those rows. Row::fromItem picks values out of the JSON through the tolerant
 * readers num and str, fills the display fields with cleaned names, then derives the search texts
 * from them. Both the search texts and matchQuery go through fold, so the two sides meet in the
 * same spelling. The only shared state is a set of ICU objects held per thread, which needs no
 * lock.
 */
#include "discogs/collection_row.h"

#include "support/text.h"

#include <QLocale>
#include <QRegularExpression>
#include <QStringList>
#include <QTextBoundaryFinder>
#include <memory>
#include <unicode/locid.h>
#include <unicode/normalizer2.h>
#include <unicode/regex.h>
#include <unicode/translit.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

namespace groovra::collection {

namespace {

icu::UnicodeString toIcu(const QString& s) {
    return icu::UnicodeString(reinterpret_cast<const UChar*>(s.utf16()), static_cast<int32_t>(s.size()));
}

// ICU's buffer need not end in a zero, so the length is passed along. Both sides hold UTF-16, so
// offsets found in one are valid in the other.
QString fromIcu(const icu::UnicodeString& s) {
    return QString(reinterpret_cast<const QChar*>(s.getBuffer()), s.length());
}

// ICU objects that must not be shared between threads; each thread builds its own once.
struct Folding {
    // Null when ICU cannot build the transform; fold then relies on plainFold.
    std::unique_ptr<icu::Transliterator> transform;
    std::unique_ptr<icu::RegexMatcher> disambiguation;

    Folding() {
        UErrorCode status = U_ZERO_ERROR;
        transform.reset(icu::Transliterator::createInstance(icu::UnicodeString(u"Any-Latin; Latin-ASCII; Lower"),
                                                            UTRANS_FORWARD, status));
        if (U_FAILURE(status)) transform.reset();
        status = U_ZERO_ERROR;
        disambiguation = std::make_unique<icu::RegexMatcher>(icu::UnicodeString(u"\\s*\\(\\d+\\)$"), 0, status);
        // cleanName dereferences the matcher unchecked, so there is no running on without it.
        if (U_FAILURE(status)) std::abort();  // a constant pattern
    }

    static Folding& local() {
        thread_local Folding f;
        return f;
    }
};

// Decomposed, marks dropped, case folded: the fallback when the transform gives nothing.
QString plainFold(const QString& text) {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfkd = icu::Normalizer2::getNFKDInstance(status);
    if (U_FAILURE(status)) return text.toLower();
    icu::UnicodeString s = nfkd->normalize(toIcu(text), status);
    if (U_FAILURE(status)) return text.toLower();
    icu::UnicodeString out;
    for (int32_t i = 0; i < s.length();) {
        const UChar32 c = s.char32At(i);
        if (!(U_GET_GC_MASK(c) & U_GC_M_MASK)) out.append(c);
        // A code point beyond the BMP takes two UTF-16 units, so the step depends on the character
        // just read.
        i += U16_LENGTH(c);
    }
    out.foldCase();
    return fromIcu(out);
}

bool isLetterOrNumber(char32_t c) { return (U_GET_GC_MASK(c) & (U_GC_L_MASK | U_GC_N_MASK)) != 0; }
bool isNumber(char32_t c) { return (U_GET_GC_MASK(c) & U_GC_N_MASK) != 0; }

// The maximal runs of letters and numbers.
QStringList pieces(const QString& word) {
    QStringList out;
    QString run;
    for (const char32_t c : word.toUcs4()) {
        if (isLetterOrNumber(c)) {
            run += QString::fromUcs4(&c, 1);
        } else if (!run.isEmpty()) {
            out << run;
            run.clear();
        }
    }
    if (!run.isEmpty()) out << run;
    return out;
}

// The star stands outside the quotes, where full-text syntax reads it as a prefix mark. Pieces
// hold only letters and numbers, so there is no quote to escape.
QString prefixTerm(const QString& piece) { return u'"' + piece + QStringLiteral("\"*"); }

// The objects of a list; anything else is an empty list.
std::vector<const json::Json*> objects(const json::Json* value) {
    std::vector<const json::Json*> out;
    if (!value || !value->is_array()) return out;
    for (const json::Json& v : *value)
        if (v.is_object()) out.push_back(&v);
    return out;
}

}  // namespace

// Stored search texts keep the folding they were written with, so a change here makes new queries
// miss old rows until those are rebuilt. Pure ASCII needs only lower-casing and skips ICU.
QString fold(const QString& text) {
    bool ascii = true;
    for (const QChar c : text)
        if (c.unicode() >= 0x80) {
            ascii = false;
            break;
        }
    if (ascii) return text.toLower();
    Folding& f = Folding::local();
    if (f.transform) {
        icu::UnicodeString s = toIcu(text);
        f.transform->transliterate(s);
        // An empty result would lose the text altogether, so it goes on to plainFold.
        if (!s.isEmpty()) return fromIcu(s);
    }
    return plainFold(text);
}

// Words must all match. A word broken by punctuation matches by its pieces or joined up: "AC/DC
// live" gives (("ac"* AND "dc"*) OR "acdc"*) AND "live"*. The joined form also meets the compact
// half of catKey.
std::optional<QString> matchQuery(const QString& text) {
    static const QRegularExpression blanks(QStringLiteral("\\s+"), QRegularExpression::UseUnicodePropertiesOption);
    const QStringList words = fold(text).split(blanks, Qt::SkipEmptyParts);
    QStringList parts;
    // Words past the twelfth are ignored, which bounds the expression; a word of punctuation alone
    // still uses up a place.
    for (qsizetype i = 0; i < words.size() && i < 12; ++i) {
        const QStringList p = pieces(words[i]);
        if (p.isEmpty()) continue;
        if (p.size() == 1) {
            parts << prefixTerm(p[0]);
            continue;
        }
        QStringList each;
        for (const QString& piece : p) each << prefixTerm(piece);
        parts << QStringLiteral("((") + each.join(QStringLiteral(" AND ")) + QStringLiteral(") OR ") +
                     prefixTerm(p.join(QString())) + u')';
    }
    if (parts.isEmpty()) return std::nullopt;
    return parts.join(QStringLiteral(" AND "));
}

int graphemeCount(const QString& text) {
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    int n = 0;
    while (finder.toNextBoundary() > 0) ++n;
    return n;
}

// Marks are peeled off the end until none is left, since they can be stacked: "Name (2)*" becomes
// "Name (2)", then "Name". Each further pass works on a shorter text, so the loop ends.
QString cleanName(const QString& name) {
    QString s = text::trimHorizontal(name);
    icu::RegexMatcher& m = *Folding::local().disambiguation;
    for (;;) {
        if (s.endsWith(u'*')) {
            s = text::trimHorizontal(s.chopped(1));
            continue;
        }
        const icu::UnicodeString u = toIcu(s);
        m.reset(u);
        UErrorCode status = U_ZERO_ERROR;
        if (m.find(status) && U_SUCCESS(status)) {
            const int32_t start = m.start(status);
            m.reset(icu::UnicodeString());
            // A name that is nothing but "(2)" is kept, as cutting it would leave no name.
            if (U_SUCCESS(status) && start > 0) {
                s.truncate(start);
                continue;
            }
        }
        m.reset(icu::UnicodeString());
        break;
    }
    return s;
}

// Each entry's join text stands between it and the next: "A (2)" with join "&" followed by "B"
// gives "A & B". A missing join or a comma gives "A, B", without a space before the comma.
QString artists(const json::Json* value) {
    const auto list = objects(value);
    QString out;
    for (size_t i = 0; i < list.size(); ++i) {
        out += cleanName(str(json::member(*list[i], "name")));
        // The last entry's join has nothing to connect and is dropped.
        if (i + 1 == list.size()) break;
        const QString join = text::trimHorizontal(str(json::member(*list[i], "join")));
        if (join.isEmpty() || join == u",")
            out += QStringLiteral(", ");
        else
            out += u' ' + join + u' ';
    }
    return out;
}

// Works on whole code points, first without separators, then with a space at each change between
// letter and number: "AB 12C" gives "ab12c ab 12 c".
QString catKey(const QString& cat) {
    std::u32string compact;
    for (const char32_t c : fold(cat).toUcs4())
        if (isLetterOrNumber(c)) compact.push_back(c);
    std::u32string spaced;
    for (size_t i = 0; i < compact.size(); ++i) {
        if (i > 0 && isNumber(compact[i - 1]) != isNumber(compact[i])) spaced.push_back(U' ');
        spaced.push_back(compact[i]);
    }
    return QString::fromStdU32String(compact) + u' ' + QString::fromStdU32String(spaced);
}

// Fractional numbers, booleans and values outside the signed 64-bit range all give none.
std::optional<std::int64_t> num(const json::Json* value) {
    if (!value) return std::nullopt;
    if (value->is_number_integer()) {
        if (value->is_number_unsigned()) {
            const auto u = value->get<std::uint64_t>();
            if (u > std::uint64_t(INT64_MAX)) return std::nullopt;
            return std::int64_t(u);
        }
        return value->get<std::int64_t>();
    }
    if (!value->is_string()) return std::nullopt;
    const QString s = QString::fromStdString(value->get_ref<const std::string&>());
    // The characters are checked by hand because toLongLong would also accept surrounding blanks.
    // Overflow is left for it to report through ok.
    qsizetype i = 0;
    if (i < s.size() && (s[i] == u'+' || s[i] == u'-')) ++i;
    if (i == s.size()) return std::nullopt;
    for (qsizetype j = i; j < s.size(); ++j)
        if (s[j] < u'0' || s[j] > u'9') return std::nullopt;
    bool ok = false;
    const qlonglong n = s.toLongLong(&ok);
    if (!ok) return std::nullopt;
    return std::int64_t(n);
}

// Null, lists and objects read as empty text, so callers can pass on a missing member unchecked.
QString str(const json::Json* value) {
    if (!value) return {};
    if (value->is_string()) return QString::fromStdString(value->get_ref<const std::string&>());
    if (value->is_boolean()) return value->get<bool>() ? QStringLiteral("1") : QStringLiteral("0");
    if (value->is_number_integer())
        return value->is_number_unsigned() ? QString::number(value->get<std::uint64_t>())
                                           : QString::number(value->get<std::int64_t>());
    if (value->is_number_float()) return QString::number(value->get<double>(), 'g', QLocale::FloatingPointShortest);
    return {};
}

// The fields sit in basic_information when that is an object, otherwise in the item itself.
// Neither owned nor wanted is set here; both stay false for the caller to fill in.
std::optional<Row> Row::fromItem(const json::Json& item, const QString& siteBase) {
    const json::Json* basic = json::member(item, "basic_information");
    const json::Json& info = basic && basic->is_object() ? *basic : item;
    std::optional<std::int64_t> id = num(json::member(info, "id"));
    if (!id) id = num(json::member(item, "id"));
    if (!id || *id < 1) return std::nullopt;

    Row row;
    Release& r = row.release;
    r.id = *id;
    r.title = str(json::member(info, "title"));
    r.artist = artists(json::member(info, "artists"));
    if (const auto year = num(json::member(info, "year")); year && *year > 0) r.year = QString::number(*year);

    QStringList names;
    QStringList catnos;
    for (const json::Json* label : objects(json::member(info, "labels"))) {
        names << cleanName(str(json::member(*label, "name")));
        const QString cat = str(json::member(*label, "catno"));
        // A catalogue number of "none", in any case, counts as absent.
        if (!cat.isEmpty() && cat.toLower() != u"none") catnos << cat;
    }
    // The two firsts may come from different labels: A with "none" and B with "B1" show as label
    // A, number B1.
    if (!names.isEmpty()) r.label = names.first();
    if (!catnos.isEmpty()) r.catno = catnos.first();

    const auto formats = json::member(info, "formats");
    if (formats && formats->is_array() && !formats->empty() && formats->front().is_object()) {
        const json::Json& first = formats->front();
        QStringList parts{str(json::member(first, "name"))};
        if (const json::Json* d = json::member(first, "descriptions"); d && d->is_array())
            for (const json::Json& v : *d)
                if (v.is_string()) parts << str(&v);
        // Empty parts go before the cut to two, so they take no place: "Vinyl" with "LP" and
        // "Album" shows as "Vinyl, LP".
        parts.removeAll(QString());
        r.format = parts.mid(0, 2).join(QStringLiteral(", "));
    }

    r.thumb = str(json::member(info, "thumb"));
    r.cover = str(json::member(info, "cover_image"));
    // A cover address with this ending counts as no picture, and the thumbnail is dropped along
    // with it.
    if (r.cover.endsWith(QStringLiteral("spacer.gif"))) {
        r.cover.clear();
        r.thumb.clear();
    }
    r.url = siteBase + QStringLiteral("/release/") + QString::number(r.id);

    // The name variations in anv join the search text only, so a release is found under either
    // spelling while the display keeps the main one.
    QStringList artistParts{r.artist};
    for (const json::Json* a : objects(json::member(info, "artists")))
        if (const QString anv = str(json::member(*a, "anv")); !anv.isEmpty()) artistParts << anv;
    row.artistText = fold(artistParts.join(u' '));
    // Search covers the names and numbers of all labels, though the release shows only the first
    // of each.
    row.labelText = fold(names.join(u' '));
    row.catText = fold(catnos.join(u' '));
    QStringList keys;
    // Qualified because the plain name would find the Row field of the same name instead of the
    // function.
    for (const QString& c : catnos) keys << collection::catKey(c);
    row.catKey = keys.join(u' ');
    return row;
}

}  // namespace groovra::collection
