#pragma once

#include "discogs/collection_db.h"
#include "discogs/collection_row.h"

#include <QStringList>
#include <sqlite3.h>

namespace groovra::test {

// A row as the sync builds it from an item.
inline collection::Row row(std::int64_t id, const QString& artist, const QString& title, bool owned, bool wanted,
                           const QString& catno = {}, const QString& label = {}) {
    json::Json labels = json::Json::array();
    labels.push_back({{"name", label.toStdString()}, {"catno", catno.toStdString()}});
    const json::Json item = {{"basic_information",
                              {{"id", id},
                               {"title", title.toStdString()},
                               {"artists", json::Json::array({{{"name", artist.toStdString()}}})},
                               {"labels", labels}}}};
    collection::Row r = *collection::Row::fromItem(item, QStringLiteral("https://site.test"));
    r.owned = owned;
    r.wanted = wanted;
    return r;
}

// One integer read straight from the file with the sqlite3 C API (a second process would
// see the same).
inline std::int64_t scalar(const QString& file, const char* sql) {
    sqlite3* db = nullptr;
    std::int64_t out = -1;
    if (sqlite3_open_v2(file.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt* st = nullptr;
        if (sqlite3_prepare_v2(db, sql, -1, &st, nullptr) == SQLITE_OK && sqlite3_step(st) == SQLITE_ROW)
            out = sqlite3_column_int64(st, 0);
        sqlite3_finalize(st);
    }
    sqlite3_close_v2(db);
    return out;
}

}  // namespace groovra::test
