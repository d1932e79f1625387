#pragma once

#include "data/tsql/tree.h"

namespace tsql {

// Words that never start an operand of an arithmetic expression.
bool isReserved(const QString &w);
// Words that begin a statement.
bool isStarter(const QString &w);
// T-SQL features with no SQLite counterpart; they fail wherever they appear.
bool isForbiddenWord(const QString &w);
bool isFunctionWord(const Seq &s, size_t i);
bool isComparison(const Node &n);
// "(nolock)", "(holdlock, tablockx)", "(index(ix))": hint words and commas only.
bool isHintGroup(const Node &g);
// Whether out ends with a table reference of a FROM clause or a join.
bool endsWithTableReference(const Seq &out);
// What a function of that name yields, as far as its name tells.
Ty functionType(const QString &name);

} // namespace tsql
