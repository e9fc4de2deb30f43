#pragma once

#include <QByteArray>
#include <QString>
#include <string>

namespace groovra::text {

// Removes spaces and tabs (Unicode space separators and U+0009) from both ends; line
// breaks are kept.
QString trimHorizontal(const QString& s);

// Unicode lower-casing with the root locale: the same on every machine, whatever the
// user's language.
QString lower(const QString& s);

// The unreserved characters of RFC 3986 (letters, digits, "-", ".", "_", "~").
inline constexpr const char* kUnreserved = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-._~";

// Percent-encodes the UTF-8 bytes of `s`: bytes listed in `unreserved` stay, every other
// byte becomes "%XX" with upper-case hex digits.
QString percentEncode(const QString& s, const char* unreserved = kUnreserved);

// Percent-encodes for a query value or link part that may read as text: Unicode letters,
// marks and digits (categories L*, M*, N*) and "-", ".", "_", "~" stay as they are; every
// other character becomes "%XX" (upper-case hex) for each byte of its UTF-8 form.
QString percentEncodeAlnum(const QString& s);

enum class Bidi { keep, drop };

// Outside text on its way into a file or a log line. Characters that end a word or a line
// (tab, line feed, vertical tab, form feed, carriage return, NEL, U+2028, U+2029) become a
// blank, so words stay apart; every other C0 or C1 control character (NUL, BEL, ESC, DEL
// ...) is dropped. With Bidi::drop the embeddings, overrides and isolates (U+202A-U+202E,
// U+2066-U+2069) go too: a log line then reads in the order it was written.
QString stripControls(const QString& s, Bidi bidi = Bidi::keep);

// A text leaving for a place where people read it (chat, a stream title, the overlay, the
// set files, the state feed): no control characters, no direction overrides, line breaks as
// blanks.
QString clean(const QString& s);
// clean() on UTF-8, as JSON holds text: the bytes come back as they are when clean() would
// change nothing, without a round trip through UTF-16.
std::string cleanUtf8(std::string utf8);

// For HTML: & < > " ' as entities.
QString htmlEscape(const QString& s);

// A file name that stays inside the folder it is joined to: not empty, not "." or "..",
// and without "/", "\\" or NUL.
bool isBareFileName(const QString& name);

// The system's sentence for an errno value.
QString systemError(int error);

}  // namespace groovra::text
