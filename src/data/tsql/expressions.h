#pragma once

#include "data/tsql/tree.h"

namespace tsql {

// What the operand s[b, e) yields, as far as the text tells.
Ty unitType(const Seq &s, size_t b, size_t e);
bool isTextType(const QString &t);
// Rewrites of single tokens and calls: variables, functions, hints,
// database-qualified names.
void localRewrites(Seq &s);
// Translates every expression of s and of the groups inside it.
void exprPass(Seq &s);
// select [distinct] top n ... -> select ... limit n, for the select at s[start].
void rewriteSelectTop(Seq &s, size_t start);

} // namespace tsql
