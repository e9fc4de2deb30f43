#pragma once

#include "discogs/release.h"
#include "support/json.h"

#include <QString>
#include <cstdint>
#include <optional>

namespace groovra::collection {

// Folded search text: lower case, any script transliterated to Latin and reduced to ASCII.
// Stored texts and typed queries go through the same folding.
QString fold(const QString& text);

// The full-text expression for a typed text: every piece of letters or numbers becomes a
// quoted prefix term, so nothing typed acts as an operator. None when nothing is left.
std::optional<QString> matchQuery(const QString& text);

// Grapheme clusters in the text (what a user counts as characters).
int graphemeCount(const QString& text);

// A Discogs artist or label name without its disambiguation marks ("Name (2)", "Name*").
QString cleanName(const QString& name);
// The display artist of a Discogs artists list, joins included.
QString artists(const json::Json* value);
// The search key of a catalogue number: letters and digits together, then split where
// letters meet digits ("WAX-001" -> "wax001 wax 001").
QString catKey(const QString& cat);

// Loose readers of Discogs values: an integer or a decimal integer text; a text, or a
// number (true and false as 1 and 0) as its text.
std::optional<std::int64_t> num(const json::Json* value);
QString str(const json::Json* value);

// One collection or wantlist item as the local copy keeps it.
struct Row {
    Release release;
    bool owned = false;
    bool wanted = false;
    QString artistText;
    QString labelText;
    QString catText;
    QString catKey;

    // None for an item without a positive release id. `siteBase` is the Discogs web site.
    static std::optional<Row> fromItem(const json::Json& item, const QString& siteBase);
};

}  // namespace groovra::collection
