#pragma once

#include "support/json.h"

#include <QString>
#include <cstdint>

namespace groovra {

// One Discogs release as searches, the collection copy and the control page pass it.
// A member of a Discogs object as text: a text as it stands, a number as its decimal text,
// anything else (or a missing member) empty.
QString textOf(const json::Json& object, const char* key);

struct Release {
    std::int64_t id = 0;
    QString artist;
    QString title;
    QString label;
    QString year;
    QString country;
    QString catno;
    QString format;
    QString thumb;
    QString cover;
    QString url;

    // The object the control page reads and sends back.
    json::Json json() const { return json::encode(*this); }
    // Never fails: a wrong-typed id gives 0, a number where text belongs gives its
    // decimal text, anything else missing or unusable gives an empty text.
    static Release fromJson(const json::Json& object);

    bool operator==(const Release&) const = default;

    static auto jsonFields() {
        using json::field;
        using R = Release;
        return std::tuple{field("id", &R::id),         field("artist", &R::artist), field("title", &R::title),
                          field("label", &R::label),   field("year", &R::year),     field("country", &R::country),
                          field("catno", &R::catno),   field("format", &R::format), field("thumb", &R::thumb),
                          field("cover", &R::cover),   field("url", &R::url)};
    }
};

}  // namespace groovra
