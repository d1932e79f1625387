#pragma once

// The token tree the translation works on, and what every stage of it shares.
// Parentheses and CASE ... END become nested nodes, so every rewrite can look
// at one nesting level at a time and string literals, comments and quoted
// names can never be mistaken for syntax.
//
// The stages, in order: tokenizer (text to tree), statements (the batch split
// into statements, each translated by its kind), expressions and joins
// (rewrites inside a statement, using the word classes), rendering (tree to
// SQLite text).

#include "data/velmora_exception.h"

#include <QLatin1String>
#include <QString>

#include <initializer_list>
#include <vector>

namespace tsql {

using L = QLatin1String;

// Every pass walks the token tree recursively: deeper nesting than this (far
// beyond anything the program composes, and SQLite's own limit is near) is
// refused rather than allowed to exhaust the stack.
constexpr int kMaxDepth = 200;

enum class K : unsigned char { Word, QName, Temp, Str, Num, Op, Var, Group, Case, Raw };
// What an expression yields, as far as the text tells; decides between
// concatenation and addition for '+'.
enum class Ty : unsigned char { Unknown, Text, Number, Date };

struct Node
{
    K kind = K::Raw;
    Ty type = Ty::Unknown;
    QString text; // Word/Num/Op/Str/Raw: SQL text; QName/Temp: the bare name
    QString low;  // Word/Var: lower case
    std::vector<Node> kids; // Group, Case
};
using Seq = std::vector<Node>;

[[noreturn]] inline void unsupported(const QString &construct)
{
    throw TsqlTranslationError(
        QStringLiteral("T-SQL construct not supported on SQLite: %1").arg(construct));
}

[[noreturn]] inline void malformed(const QString &what)
{
    throw TsqlTranslationError(QStringLiteral("T-SQL text not understood: %1").arg(what));
}

inline Node word(const QString &text, Ty type = Ty::Unknown)
{
    Node n;
    n.kind = K::Word;
    n.text = text;
    n.low = text.toLower();
    n.type = type;
    return n;
}

inline Node op(const QString &text)
{
    Node n;
    n.kind = K::Op;
    n.text = text;
    return n;
}

inline Node raw(const QString &text, Ty type = Ty::Unknown)
{
    Node n;
    n.kind = K::Raw;
    n.text = text;
    n.type = type;
    return n;
}

inline Node num(const QString &text)
{
    Node n;
    n.kind = K::Num;
    n.text = text;
    n.type = Ty::Number;
    return n;
}

inline Node group(Seq kids)
{
    Node n;
    n.kind = K::Group;
    n.kids = std::move(kids);
    return n;
}

inline bool isW(const Node &n, L w) { return n.kind == K::Word && n.low == w; }
inline bool isOp(const Node &n, L o) { return n.kind == K::Op && n.text == o; }
inline bool isWAt(const Seq &s, size_t i, L w) { return i < s.size() && isW(s[i], w); }
inline bool isOpAt(const Seq &s, size_t i, L o) { return i < s.size() && isOp(s[i], o); }

inline bool inSet(const QString &w, std::initializer_list<const char *> words)
{
    for (const char *x : words)
        if (w == L(x))
            return true;
    return false;
}

inline QString unquoteLiteral(const QString &lit)
{
    QString inner = lit.mid(1, lit.size() - 2);
    inner.replace(L("''"), L("'"));
    return inner;
}

inline QString quoteName(const QString &name)
{
    QString r = name;
    r.replace(QLatin1Char('"'), L("\"\""));
    return QLatin1Char('"') + r + QLatin1Char('"');
}

} // namespace tsql
