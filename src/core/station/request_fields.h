#pragma once

#include "support/json.h"
#include "support/text.h"

#include <QString>
#include <QStringList>
#include <cstdint>
#include <optional>

namespace groovra::fields {

// Fields of a JSON request body. A field of the wrong JSON type reads as missing: text as
// the empty text, integers and Booleans as absent. Never an error.

inline QString text(const json::Json& body, const char* key) { return json::text(body, key); }

inline QString trimmed(const json::Json& body, const char* key) { return text::trimHorizontal(text(body, key)); }

inline std::optional<std::int64_t> integer(const json::Json& body, const char* key) {
    const auto it = body.find(key);
    if (it == body.end() || !it->is_number_integer()) return std::nullopt;
    return it->get<std::int64_t>();
}

inline std::optional<bool> boolean(const json::Json& body, const char* key) {
    const auto it = body.find(key);
    if (it == body.end() || !it->is_boolean()) return std::nullopt;
    return it->get<bool>();
}

// The strings of a list; anything but a list gives an empty list.
inline QStringList texts(const json::Json& body, const char* key) {
    QStringList out;
    const auto it = body.find(key);
    if (it == body.end() || !it->is_array()) return out;
    for (const auto& item : *it) {
        if (item.is_string()) out << json::str(item.get<std::string>());
    }
    return out;
}

}  // namespace groovra::fields
