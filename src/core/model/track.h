#pragma once

#include "support/json.h"

#include <QString>
#include <QStringList>
#include <cstdint>

namespace groovra {

// One played or entered record, as every part of the program passes it around.
struct Track {
    QString key;
    QString artist;
    QString title;
    QString art;
    QString album;
    QString label;
    QString year;
    QString catno;
    QString country;
    QString source;
    QString shazamURL;
    QString appleMusicURL;
    QString discogsURL;
    QString isrc;
    QStringList genres;
    double offset = 0;
    QString clock;
    bool flagged = false;
    QString origArtist;
    QString origTitle;
    QString origKey;
    QString origSource;
    QString bpm;
    QString songKey;
    std::int64_t deck = 0;
    QString dj;
    QString filePath;

    Track() = default;
    Track(QString artist, QString title) : artist(std::move(artist)), title(std::move(title)) {}

    // artist|title lower-cased as a whole; keeps punctuation and accents.
    QString defaultKey() const;

    bool operator==(const Track&) const = default;

    // The stored key order of tracklist.json and every JSON view of a track.
    static auto jsonFields() {
        using json::field;
        return std::tuple{
            field("key", &Track::key),
            field("artist", &Track::artist),
            field("title", &Track::title),
            field("art", &Track::art),
            field("album", &Track::album),
            field("label", &Track::label),
            field("year", &Track::year),
            field("catno", &Track::catno),
            field("country", &Track::country),
            field("source", &Track::source),
            field("flagged", &Track::flagged),
            field("original_artist", &Track::origArtist),
            field("original_title", &Track::origTitle),
            field("original_key", &Track::origKey),
            field("original_source", &Track::origSource),
            field("bpm", &Track::bpm),
            field("musical_key", &Track::songKey),
            field("deck", &Track::deck),
            field("dj", &Track::dj),
            field("file_path", &Track::filePath),
            field("shazam_url", &Track::shazamURL),
            field("apple_music_url", &Track::appleMusicURL),
            field("discogs_url", &Track::discogsURL),
            field("isrc", &Track::isrc),
            field("genres", &Track::genres),
            field("offset", &Track::offset),
            field("clock", &Track::clock),
        };
    }
};

// A set offset as "mm:ss", or "h:mm:ss" when it reaches an hour or `longForm` is set.
// A value that is negative, not finite or beyond the 64-bit range counts as 0.
QString fmtTS(double seconds, bool longForm = false);

}  // namespace groovra
