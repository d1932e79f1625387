#pragma once

#include "data/tsql/tree.h"

namespace tsql {

// Words that end a FROM clause.
bool isClauseEnd(const Node &n);
// Rewrites the FROM clauses of s whose joins SQLite cannot read as written
// (parenthesised joins, "a join b join c on x on y") into left-deep chains.
void rewriteNestedJoins(Seq &s);

} // namespace tsql
