#pragma once

#include <QString>
#include <QStringList>

// The one CSV writer of the program's files (tracklist.csv, the contacts export).
namespace groovra::csv {

// A cell that a spreadsheet would run as a formula (one that begins with "=", "-", "@", a tab
// or a carriage return, or with "+" unless it reads as a phone number) gets an apostrophe in
// front, so that it opens as text.
QString guarded(const QString& text);

// One field, guarded; between double quotes (with every double quote doubled) when `quoted`
// or when it holds a comma, a double quote, a carriage return or a line feed.
QString field(const QString& text, bool quoted = false);

// The fields joined by commas, ended by CR LF.
QString row(const QStringList& fields, bool quoted = false);

}  // namespace groovra::csv
