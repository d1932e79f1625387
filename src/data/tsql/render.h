#pragma once

#include "data/tsql/tree.h"

#include <utility>

namespace tsql {

// Appends the SQLite text of s[from, to) to out.
void render(const Seq &s, QString &out, size_t from = 0, size_t to = size_t(-1));
QString renderRange(const Seq &s, size_t from, size_t to);
QString renderAll(const Seq &s);
// Splits [from, to) at top-level commas.
std::vector<std::pair<size_t, size_t>> splitCommas(const Seq &s, size_t from, size_t to);
Seq slice(const Seq &s, size_t from, size_t to);

} // namespace tsql
