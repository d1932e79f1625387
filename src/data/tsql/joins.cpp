/*
 * Rewrites FROM clauses with nested joins, whether in parentheses or written as 'a join b join c
 * on x on y', into one left-deep chain that SQLite accepts. rewriteNestedJoins finds each FROM
 * and, only for clauses that need it, parses each comma-separated item into a JoinTree with
 * parseJoinTree and parsePrimary. normalizeJoin reshapes the tree and emitJoin writes it back as
 * tokens. normalizeJoin turns RIGHT joins into LEFT by swapping sides and rotates right-nested
 * joins leftward, refusing shapes whose rotation it cannot show to be equivalent.
 */
#include "data/tsql/joins.h"

#include "data/tsql/render.h"
#include "data/tsql/word_classes.h"

#include <QSet>

#include <memory>

namespace tsql {

namespace {

// Tells whether a join operator starts at p: bare 'join', or inner/cross/left/right/full with an
// optional outer before join. On success len holds its token count, e.g. 3 for 'left outer join',
// and cross marks a CROSS join, which takes no ON.
bool joinOpAt(const Seq &s, size_t p, size_t end, size_t &len, bool &cross)
{
    size_t k = p;
    cross = false;
    if (k < end && s[k].kind == K::Word) {
        const QString &w = s[k].low;
        if (w == L("join")) {
            len = 1;
            return true;
        }
        if (w == L("cross"))
            cross = true;
        if (w == L("inner") || w == L("cross") || w == L("left") || w == L("right") || w == L("full")) {
            ++k;
            if (isWAt(s, k, L("outer")))
                ++k;
            if (k < end && isW(s[k], L("join"))) {
                len = k - p + 1;
                return true;
            }
        }
    }
    return false;
}

// A FROM item as a tree of joins. SQLite reads parenthesised joins as
// subqueries (renaming repeated column names, which breaks "alias.*"), and
// has no "a join b join c on x on y"; such trees are turned into one left-deep
// chain of joins, which needs no parentheses.
struct JoinTree
{
    Seq leaf;                 // table reference with alias and hints, when a leaf
    QString op;               // "inner", "left", "right", "full", "cross"
    // Children of an inner node; a node without l is a leaf.
    std::unique_ptr<JoinTree> l, r;
    // ON condition tokens, empty for leaves and cross joins.
    Seq cond;
    bool isLeaf() const { return !l; }
};
using JoinPtr = std::unique_ptr<JoinTree>;

// A parenthesised group holding a join at its top level, not a subquery, or wrapping such a group
// alone, as in ((a join b on x)).
bool groupIsJoin(const Node &g)
{
    if (g.kind != K::Group || g.kids.empty() || isW(g.kids[0], L("select")))
        return false;
    for (const Node &k : g.kids)
        if (isW(k, L("join")))
            return true;
    return g.kids.size() == 1 && groupIsJoin(g.kids[0]);
}

JoinPtr parseJoinTree(const Seq &s, size_t &p, size_t end, bool nested, int &joins);

// One join operand: either a parenthesised join parsed recursively from the group's kids, or a
// leaf that gathers tokens up to the next comma, ON or join operator, so table, alias and hints
// form one leaf.
JoinPtr parsePrimary(const Seq &s, size_t &p, size_t end, int &joins)
{
    size_t len = 0;
    bool cross = false;
    if (p < end && groupIsJoin(s[p])) {
        const Seq &kids = s[p].kids;
        size_t q = 0;
        JoinPtr t = parseJoinTree(kids, q, kids.size(), false, joins);
        // The whole group must form a single join tree; leftover tokens are malformed.
        if (q != kids.size())
            malformed(QStringLiteral("parenthesised join"));
        ++p;
        // An alias after the parenthesised join would have nothing to name once the parentheses
        // are dissolved, so it is refused.
        if (p < end && !isOpAt(s, p, L(",")) && !isW(s[p], L("on")) && !joinOpAt(s, p, end, len, cross))
            unsupported(QStringLiteral("alias of a parenthesised join"));
        return t;
    }
    auto t = std::make_unique<JoinTree>();
    while (p < end && !isOpAt(s, p, L(",")) && !isW(s[p], L("on")) && !joinOpAt(s, p, end, len, cross))
        t->leaf.push_back(s[p++]);
    if (t->leaf.empty())
        malformed(QStringLiteral("FROM clause"));
    return t;
}

// joins counts the joins of the whole FROM clause: the trees are walked
// recursively, and SQLite takes no more than 64 tables in a join anyway.
JoinPtr parseJoinTree(const Seq &s, size_t &p, size_t end, bool nested, int &joins)
{
    JoinPtr left = parsePrimary(s, p, end, joins);
    size_t len = 0;
    bool cross = false;
    while (p < end && joinOpAt(s, p, end, len, cross)) {
        if (++joins > kMaxDepth)
            unsupported(QStringLiteral("more than %1 joins in one FROM clause").arg(kMaxDepth));
        QString kind = QStringLiteral("inner");
        // A one-token operator is bare 'join', hence inner; otherwise the first word gives the
        // kind.
        if (len > 1)
            kind = s[p].low;
        if (kind == L("full"))
            unsupported(QStringLiteral("FULL JOIN"));
        p += len;
        // The right side is parsed as nested, so 'a join b join c on x on y' reads as a join (b
        // join c on x) on y: the inner call stops at the second ON.
        JoinPtr right = parseJoinTree(s, p, end, true, joins);
        auto j = std::make_unique<JoinTree>();
        j->op = kind;
        j->l = std::move(left);
        j->r = std::move(right);
        if (!cross) {
            if (!(p < end && isW(s[p], L("on"))))
                malformed(QStringLiteral("JOIN without ON"));
            ++p;
            // The condition runs up to the next comma, ON or join operator.
            while (p < end && !isOpAt(s, p, L(",")) && !isW(s[p], L("on")) && !joinOpAt(s, p, end, len, cross))
                j->cond.push_back(s[p++]);
        }
        left = std::move(j);
        if (nested && p < end && isW(s[p], L("on")))
            break; // that ON belongs to the enclosing join
    }
    return left;
}

// Lower-cased last name of a leaf after trailing groups are dropped: x for 't x' or 't as x', and
// the table name for a bare 't'.
QString leafAlias(const Seq &leaf)
{
    size_t n = leaf.size();
    while (n > 0 && leaf[n - 1].kind == K::Group)
        --n; // hints
    if (n >= 2 && isW(leaf[n - 2], L("with")))
        n -= 2;
    if (n == 0)
        return QString();
    const Node &last = leaf[n - 1];
    return last.kind == K::Word ? last.low : last.text.toLower();
}

void collectAliases(const JoinTree &t, QSet<QString> &out)
{
    if (t.isLeaf()) {
        out.insert(leafAlias(t.leaf));
        return;
    }
    collectAliases(*t.l, out);
    collectAliases(*t.r, out);
}

// Qualifiers ("x" of "x.col") a condition uses; false when it also uses
// unqualified columns, so that its tables are not known.
bool conditionQualifiers(const Seq &c, QSet<QString> &out)
{
    bool known = true;
    for (size_t i = 0; i < c.size(); ++i) {
        const Node &n = c[i];
        if (n.kind == K::Group || n.kind == K::Case) {
            known = conditionQualifiers(n.kids, out) && known;
            continue;
        }
        if (n.kind != K::Word && n.kind != K::QName)
            continue;
        // x.col: x is recorded, and both the dot and the column are skipped.
        if (isOpAt(c, i + 1, L("."))) {
            out.insert(n.kind == K::Word ? n.low : n.text.toLower());
            ++i;
            if (i + 1 < c.size())
                ++i; // the column
            continue;
        }
        // Keywords, NULL and function names are not columns; any other bare name leaves the tables
        // unknown.
        if (n.kind == K::Word && (isReserved(n.low) || n.low == L("null") || isFunctionWord(c, i)))
            continue;
        known = false;
    }
    return known;
}

// A condition that is false when the columns it compares are NULL.
bool isNullRejecting(const Seq &c)
{
    // Conservative: any OR, IS, NULL-handling function, NOT or CASE anywhere, groups included,
    // counts as not rejecting.
    for (const Node &n : c) {
        if (n.kind == K::Word && inSet(n.low, {"or", "is", "isnull", "ifnull", "coalesce", "case", "not"}))
            return false;
        if (n.kind == K::Case || (n.kind == K::Group && !isNullRejecting(n.kids)))
            return false;
    }
    return true;
}

void normalizeJoin(JoinPtr &t)
{
    if (t->isLeaf())
        return;
    normalizeJoin(t->l);
    normalizeJoin(t->r);
    // a right join b equals b left join a, so after this only left, inner and cross remain.
    if (t->op == L("right")) {
        std::swap(t->l, t->r);
        t->op = QStringLiteral("left");
    }
    if (t->r->isLeaf())
        return;
    // l op (r1 op2 r2 on c2) on c  ==  (l op r1 on c) op2 r2 on c2
    JoinPtr r = std::move(t->r);
    if (r->op == L("cross") || t->op == L("cross"))
        unsupported(QStringLiteral("CROSS JOIN inside a nested join"));
    QSet<QString> used, rightAliases;
    const bool known = conditionQualifiers(t->cond, used);
    collectAliases(*r->r, rightAliases);
    // The rotation evaluates c before r2 is joined, so an ON that names r2's tables, or uses
    // unqualified columns, could not be moved and is refused.
    if (!known || used.intersects(rightAliases))
        unsupported(QStringLiteral("nested join whose ON uses the inner join's tables"));
    // A left join over a nested join rotates only when the nested join is also left with a
    // NULL-rejecting ON; every other case is refused.
    if (t->op == L("left") && (r->op != L("left") || !isNullRejecting(r->cond)))
        unsupported(QStringLiteral("outer join of an inner join"));
    auto inner = std::make_unique<JoinTree>();
    inner->op = t->op;
    inner->l = std::move(t->l);
    inner->r = std::move(r->l);
    inner->cond = std::move(t->cond);
    auto outer = std::make_unique<JoinTree>();
    outer->op = r->op;
    outer->l = std::move(inner);
    outer->r = std::move(r->r);
    outer->cond = std::move(r->cond);
    t = std::move(outer);
    // The new left side can itself be right-nested after the move, so it is normalised again.
    normalizeJoin(t->l);
}

// Writes the tree back as tokens in order; after normalizeJoin each right side is a leaf, so no
// parentheses are needed. Inner joins come out as bare join, and left joins as left outer join.
void emitJoin(const JoinTree &t, Seq &out)
{
    if (t.isLeaf()) {
        for (const Node &n : t.leaf)
            out.push_back(n);
        return;
    }
    emitJoin(*t.l, out);
    if (t.op != L("inner"))
        out.push_back(word(t.op));
    if (t.op == L("left"))
        out.push_back(word(QStringLiteral("outer")));
    out.push_back(word(QStringLiteral("join")));
    emitJoin(*t.r, out);
    if (t.op != L("cross")) {
        out.push_back(word(QStringLiteral("on")));
        for (const Node &n : t.cond)
            out.push_back(n);
    }
}

} // namespace

// Words that end a FROM clause when scanning forward.
bool isClauseEnd(const Node &n)
{
    return n.kind == K::Word
        && inSet(n.low, {"where", "group", "having", "order", "union", "except", "intersect", "limit", "option",
                         "for", "into"});
}

void rewriteNestedJoins(Seq &s)
{
    for (size_t f = 0; f < s.size(); ++f) {
        if (!isW(s[f], L("from")))
            continue;
        size_t end = f + 1;
        while (end < s.size() && !isClauseEnd(s[end]))
            ++end;
        // Each non-cross join opens a pending ON and each ON closes one; two open at once means
        // the 'join join on on' form. A parenthesised join also needs rebuilding. 'a join b on x
        // join c on y' never reaches 2 and is left alone.
        int pending = 0;
        bool needed = false;
        for (size_t k = f + 1; k < end && !needed; ++k) {
            if (isW(s[k], L("join")) && !(k > 0 && isW(s[k - 1], L("cross"))))
                needed = ++pending >= 2;
            else if (isW(s[k], L("on")))
                --pending;
            else if (groupIsJoin(s[k]))
                needed = true;
        }
        if (!needed) {
            // Skip the clause; the loop's ++f resumes at its end.
            f = end - 1;
            continue;
        }
        Seq rebuilt;
        size_t p = f + 1;
        int joins = 0;
        // Each comma-separated item is parsed, normalised and emitted; anything left over that is
        // not a comma is malformed.
        while (p < end) {
            JoinPtr t = parseJoinTree(s, p, end, false, joins);
            normalizeJoin(t);
            emitJoin(*t, rebuilt);
            if (p < end && isOpAt(s, p, L(","))) {
                rebuilt.push_back(s[p]);
                ++p;
            } else if (p < end) {
                malformed(QStringLiteral("FROM clause near ON"));
            }
        }
        Seq out = slice(s, 0, f + 1);
        for (Node &x : rebuilt)
            out.push_back(std::move(x));
        const size_t newEnd = out.size();
        for (size_t k = end; k < s.size(); ++k)
            out.push_back(std::move(s[k]));
        s.swap(out);
        // Resume after the rebuilt clause, whose length may differ from the clause it replaced.
        f = newEnd - 1;
    }
}

} // namespace tsql
