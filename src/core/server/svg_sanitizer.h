#pragma once

#include <QString>
#include <optional>

namespace groovra::SVGSanitizer {

// How long one cleaning may take, in seconds of the monotonic clock.
inline constexpr double kBudgetSeconds = 1.5;

// Strips an SVG logo of what could run or fetch: document types and entities, style-sheet
// instructions, script-like and embedding elements, event handlers, links that leave the
// document (embedded PNG, JPEG and GIF images excepted), style imports and url() references,
// and "javascript:". The text is otherwise left as it is: not parsed, not re-serialised.
//
// Nothing comes back when a pattern fails, runs out of matcher stack or the whole cleaning
// takes longer than `budgetSeconds`: a text that could not be cleaned is never handed on.
std::optional<QString> clean(const QString& text, double budgetSeconds = kBudgetSeconds);

}  // namespace groovra::SVGSanitizer
