/*
 * Turns a token tree back into SQLite text, and offers helpers that cut index ranges out of token
 * sequences. render walks a half-open range of nodes, decides each separating space from the last
 * output character and the node kinds, and recurses into parenthesised groups and CASE bodies. The
 * statement translators use splitCommas and slice to take lists and items apart.
 */
#include "data/tsql/render.h"

namespace tsql {

void render(const Seq &s, QString &out, size_t from, size_t to)
{
    // to is clamped, so the default size_t(-1) means the end of s.
    if (to > s.size())
        to = s.size();
    for (size_t i = from; i < to; ++i) {
        const Node &n = s[i];
        // Example: the tokens f, (x), ",", y render as "f(x), y". No space is added at the start,
        // after "(", "." or a space, before "," or ".", or before a group that directly follows a
        // word or quoted name.
        bool glue = out.isEmpty();
        if (!glue) {
            const QChar last = out.back();
            glue = last == QLatin1Char('(') || last == QLatin1Char('.') || last == QLatin1Char(' ');
        }
        if (!glue && n.kind == K::Op && (n.text == L(",") || n.text == L(".")))
            glue = true;
        if (!glue && n.kind == K::Group && i > from && (s[i - 1].kind == K::Word || s[i - 1].kind == K::QName))
            glue = true;
        if (!glue)
            out += QLatin1Char(' ');
        switch (n.kind) {
        case K::QName:
        case K::Temp:
            out += quoteName(n.text);
            break;
        case K::Group:
            out += QLatin1Char('(');
            render(n.kids, out);
            out += QLatin1Char(')');
            break;
        case K::Case:
            out += L("case ");
            render(n.kids, out);
            out += L(" end");
            break;
        default:
            out += n.text;
        }
    }
}

QString renderRange(const Seq &s, size_t from, size_t to)
{
    QString out;
    render(s, out, from, to);
    return out;
}

QString renderAll(const Seq &s) { return renderRange(s, 0, s.size()); }

// Splits [from, to) at top-level commas.
std::vector<std::pair<size_t, size_t>> splitCommas(const Seq &s, size_t from, size_t to)
{
    std::vector<std::pair<size_t, size_t>> r;
    size_t b = from;
    for (size_t i = from; i < to; ++i) {
        if (isOp(s[i], L(","))) {
            r.emplace_back(b, i);
            b = i + 1;
        }
    }
    // A range without commas gives one span and an empty range gives none, but a trailing comma
    // gives a final empty span: "a ," yields (0,1) and (2,2).
    if (b < to || !r.empty())
        r.emplace_back(b, to);
    return r;
}

Seq slice(const Seq &s, size_t from, size_t to)
{
    return Seq(s.begin() + qsizetype(from), s.begin() + qsizetype(to));
}

} // namespace tsql
