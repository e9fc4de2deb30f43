#include "server/svg_sanitizer.h"

#include <unicode/regex.h>

#include <chrono>
#include <memory>
#include <vector>

namespace groovra::SVGSanitizer {

namespace {

using SteadyClock = std::chrono::steady_clock;

struct Rule {
    std::unique_ptr<icu::RegexPattern> pattern;  // null when it did not compile
    icu::UnicodeString replacement;
};

// Elements that run code, embed other documents or media, or change the drawing over time.
constexpr const char16_t* kElements[] = {u"script", u"foreignObject", u"iframe", u"object", u"embed",
                                         u"audio",  u"video",         u"animate", u"set",   u"handler"};

std::vector<Rule> makeRules() {
    std::vector<icu::UnicodeString> patterns{
        uR"(<!DOCTYPE[^>\[]*(\[[^\]]*\])?[^>]*>)",
        uR"(<!ENTITY[^>]*>)",
        uR"(<\?xml-stylesheet[^>]*\?>)",
    };
    for (const char16_t* name : kElements) {
        const icu::UnicodeString n(name);
        patterns.push_back(u"<" + n + uR"(\b[^>]*>[\s\S]*?</)" + n + uR"(\s*>)");
        patterns.push_back(u"<" + n + uR"(\b[^>]*/?>)");
    }
    patterns.push_back(uR"(\son[a-z]+\s*=\s*("[^"]*"|'[^']*'|[^\s>]+))");
    patterns.push_back(uR"(\s(xlink:href|href|src)\s*=\s*"(?!#|data:image/(png|jpeg|gif);)[^"]*")");
    patterns.push_back(uR"(\s(xlink:href|href|src)\s*=\s*'(?!#|data:image/(png|jpeg|gif);)[^']*')");
    patterns.push_back(uR"(@import[^;]*;?)");
    const qsizetype urlRule = qsizetype(patterns.size());
    patterns.push_back(uR"(url\(\s*['"]?(?!#)[^)]*\))");
    patterns.push_back(u"javascript:");

    std::vector<Rule> rules;
    for (qsizetype i = 0; i < qsizetype(patterns.size()); ++i) {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::RegexPattern> p(
            icu::RegexPattern::compile(patterns[size_t(i)], UREGEX_CASE_INSENSITIVE, status));
        if (U_FAILURE(status)) p.reset();
        rules.push_back({std::move(p), i == urlRule ? icu::UnicodeString(u"none") : icu::UnicodeString()});
    }
    return rules;
}

const std::vector<Rule>& rules() {
    static const std::vector<Rule> all = makeRules();
    return all;
}

struct Deadline {
    SteadyClock::time_point end;
    mutable unsigned attempts = 0;
    bool passed() const { return SteadyClock::now() >= end; }
    // A find reports every start position it tried; the clock is read on every 1024th.
    bool passedWhileFinding() const { return (++attempts & 1023u) == 0 && passed(); }
};

// Called by the matcher every few thousand steps of one match attempt, and after each
// attempt of a find: false stops it.
UBool U_CALLCONV stillInTime(const void* context, int32_t) {
    return !static_cast<const Deadline*>(context)->passed();
}
UBool U_CALLCONV stillInTimeFinding(const void* context, int64_t) {
    return !static_cast<const Deadline*>(context)->passedWhileFinding();
}

// A cap on the matcher's own step count, so one attempt stops even if the clock is never
// asked; far above what a clean run of 8 MB needs.
constexpr int32_t kStepLimit = 2'000'000;
// The matcher's backtracking stack; running out of it fails the cleaning.
constexpr int32_t kStackBytes = 8 * 1024 * 1024;

// Every match of `rule` in `text` replaced; false when the matcher failed or time ran out.
bool replaceAll(const Rule& rule, icu::UnicodeString& text, const Deadline& deadline) {
    if (!rule.pattern) return false;
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::RegexMatcher> m(rule.pattern->matcher(text, status));
    if (U_FAILURE(status) || !m) return false;
    m->setTimeLimit(kStepLimit, status);
    m->setStackLimit(kStackBytes, status);
    m->setMatchCallback(stillInTime, &deadline, status);
    m->setFindProgressCallback(stillInTimeFinding, &deadline, status);
    if (U_FAILURE(status)) return false;
    icu::UnicodeString out;
    bool changed = false;
    while (m->find(status) && U_SUCCESS(status)) {
        m->appendReplacement(out, rule.replacement, status);
        if (U_FAILURE(status) || deadline.passed()) return false;
        changed = true;
    }
    if (U_FAILURE(status)) return false;
    if (!changed) return true;
    m->appendTail(out);
    m.reset();  // it reads `text`
    text = std::move(out);
    return true;
}

}  // namespace

std::optional<QString> clean(const QString& input, double budgetSeconds) {
    const Deadline deadline{SteadyClock::now() + std::chrono::duration_cast<SteadyClock::duration>(
                                                      std::chrono::duration<double>(std::max(0.0, budgetSeconds)))};
    if (input.size() > INT32_MAX / 2) return std::nullopt;
    icu::UnicodeString text(reinterpret_cast<const UChar*>(input.utf16()), int32_t(input.size()));
    if (text.isBogus()) return std::nullopt;
    // One pass can join the pieces around a removed part into something it would have
    // removed ("<scr<script></script>ipt>"), so the passes repeat until one changes nothing.
    for (;;) {
        const icu::UnicodeString before = text;
        for (const Rule& rule : rules()) {
            if (!replaceAll(rule, text, deadline) || deadline.passed()) return std::nullopt;
        }
        if (text == before) break;
    }
    return QString(reinterpret_cast<const QChar*>(text.getBuffer()), text.length());
}

}  // namespace groovra::SVGSanitizer
