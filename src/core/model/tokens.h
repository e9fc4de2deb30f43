#pragma once

#include <QString>
#include <map>
#include <optional>

namespace groovra::Tokens {

// Colour name -> "#RRGGBB". "studio" is the light table, "booth" the dark one; both hold
// the same 13 names.
using Table = std::map<QString, QString>;

const Table& studio();
const Table& booth();

// The colour of `name` in `table` (names compared exactly), or nullopt.
std::optional<QString> color(const Table& table, const QString& name);

}  // namespace groovra::Tokens
