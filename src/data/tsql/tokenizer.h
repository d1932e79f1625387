#pragma once

#include "data/tsql/tree.h"

namespace tsql {

// Text to token tree; throws on unbalanced parentheses, unterminated texts and
// nesting too deep to walk.
Seq tokenize(const QString &src);

} // namespace tsql
