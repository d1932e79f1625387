#pragma once

#include <QString>

// Whether a page element's attribute text matches a search pattern: "*" stands
// for any run of characters, "?" for any one, letter case is ignored. A pattern
// of "*" alone matches everything, even an empty text; otherwise an empty text or
// an empty pattern matches nothing unless both are equal.
bool HtmlPatternMatches(const QString &text, const QString &pattern);
