/*
 * Matches text against a glob pattern with * and ? after an exact-equality shortcut. Runs of stars
 * are merged, and case is folded on both sides before a single backtracking scan.
 */
#include "exchange/html_wrapper_match.h"

namespace {

QString collapseStars(const QString &pattern)
{
    QString out;
    out.reserve(pattern.size());
    for (QChar c : pattern) {
        // Example: "a**b" scans as "a*b", which matches the same texts with fewer retries.
        if (c == u'*' && !out.isEmpty() && out.back() == u'*')
            continue;
        out += c;
    }
    return out;
}

} // namespace

bool HtmlPatternMatches(const QString &text, const QString &pattern)
{
    if (text == pattern)
        return true;
    const QString p = collapseStars(pattern).toCaseFolded();
    if (p == QLatin1String("*"))
        return true;
    if (text.isEmpty() || p.isEmpty())
        return false;
    const QString t = text.toCaseFolded();

    // Greedy scan remembering the last star: on a mismatch the star swallows one
    // more character. Linear in practice, never exponential.
    qsizetype ti = 0, pi = 0, starP = -1, starT = 0;
    while (ti < t.size()) {
        if (pi < p.size() && (p[pi] == u'?' || (p[pi] != u'*' && p[pi] == t[ti]))) {
            ++ti;
            ++pi;
        } else if (pi < p.size() && p[pi] == u'*') {
            starP = pi++;
            starT = ti;
        } else if (starP >= 0) {
            pi = starP + 1;
            ti = ++starT;
        } else {
            return false;
        }
    }
    while (pi < p.size() && p[pi] == u'*')
        ++pi;
    return pi == p.size();
}
