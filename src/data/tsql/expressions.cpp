/*
 * Translates T-SQL expressions in a token sequence into SQLite form, editing Seq vectors of Node
 * tokens in place. exprPass first recurses into groups and CASE bodies, so inner expressions are
 * already rewritten when the outer passes run. It then applies localRewrites, rewriteNestedJoins,
 * rewritePlus and addLiteralCollation, in that order, to the current level. Type guesses (Ty)
 * travel upward: unitType reads the types stamped on Raw, Group and function-name nodes, and
 * rewrites such as CAST or LEN stamp result types so '+' can later be read as concatenation or
 * addition. Constructs with no translation go to unsupported(), and broken input goes to
 * malformed().
 */
#include "data/tsql/expressions.h"

#include "data/tsql/joins.h"
#include "data/tsql/render.h"
#include "data/tsql/word_classes.h"

#include <QHash>

namespace tsql {

namespace {

// Type of one function argument [b, e), guessed only for a single token or a name followed by its
// group; longer ranges count as Unknown. Example: in coalesce(a.b, 'x'), a.b spans three tokens
// and gives Unknown, while 'x' gives Text, so the call is Text.
Ty argType(const Seq &s, size_t b, size_t e)
{
    if (e == b + 1)
        return unitType(s, b, e);
    if (e == b + 2 && s[b].kind == K::Word && s[b + 1].kind == K::Group)
        return unitType(s, b, e);
    return Ty::Unknown;
}

} // namespace

// Only s[b] is inspected, plus s[b+1] for a call; e only tells a bare token (e == b + 1) from a
// call (e == b + 2).
Ty unitType(const Seq &s, size_t b, size_t e)
{
    const Node &n = s[b];
    switch (n.kind) {
    case K::Str:
        return Ty::Text;
    case K::Num:
        return Ty::Number;
    // Raw and Group nodes carry the type stamped when they were built, by rewritePlus, the
    // function rewrites or exprPass for groups.
    case K::Raw:
    case K::Group:
        return n.type;
    case K::Word:
        // A word has a type only as a call, so a bare column name stays Unknown; a type that a
        // rewrite stamped on the name node (length, substr, cast) wins over the lookups below.
        if (e == b + 2 && s[b + 1].kind == K::Group) {
            if (n.type != Ty::Unknown)
                return n.type;
            // These return one of their arguments, so the first argument whose type argType can
            // tell decides; when none can, the call stays Unknown instead of going to
            // functionType.
            if (inSet(n.low, {"ifnull", "coalesce", "nullif", "min", "max", "isnull"})) {
                const Seq &a = s[b + 1].kids;
                for (auto [ab, ae] : splitCommas(a, 0, a.size())) {
                    const Ty t = argType(a, ab, ae);
                    if (t != Ty::Unknown)
                        return t;
                }
                return Ty::Unknown;
            }
            return functionType(n.low);
        }
        return Ty::Unknown;
    default:
        return Ty::Unknown;
    }
}

namespace {

// End of the operand unit starting at i (i itself when none starts there).
size_t parseUnit(const Seq &s, size_t i)
{
    // Returning i means no unit starts here, which callers test as e == b.
    if (i >= s.size())
        return i;
    const Node &a = s[i];
    switch (a.kind) {
    case K::Str:
    case K::Num:
    case K::Raw:
    case K::Var:
    case K::Group:
    case K::Case:
        return i + 1;
    case K::Op: {
        // a chain of signs, walked without recursion however long it is
        size_t j = i;
        while (j < s.size() && (isOp(s[j], L("-")) || isOp(s[j], L("+")) || isOp(s[j], L("~"))))
            ++j;
        // No sign at all, signs running off the end, or a sign followed by another operator such
        // as '*' gives no unit. Example: '- - x' walks j past both signs to x and returns the end
        // of x.
        if (j == i || j >= s.size() || s[j].kind == K::Op)
            return i;
        const size_t k = parseUnit(s, j);
        // The signed operand must itself parse, otherwise the whole sign chain is rejected.
        return k > j ? k : i;
    }
    case K::Word:
        // A name followed by its group spans two nodes; a reserved word starts no unit, so
        // keywords such as AND or FROM end an expression.
        if (isFunctionWord(s, i))
            return i + 2;
        if (isReserved(a.low))
            return i;
        [[fallthrough]];
    case K::QName:
    case K::Temp: {
        size_t j = i + 1;
        // Dotted chains: each '.' must be followed by a name or '*', so 'a.b.c' spans five nodes
        // and 'a.*' three, and a trailing '.' with no name is left out.
        while (j + 1 < s.size() && isOp(s[j], L("."))
               && (s[j + 1].kind == K::Word || s[j + 1].kind == K::QName || s[j + 1].kind == K::Temp
                   || isOp(s[j + 1], L("*"))))
            j += 2;
        // A group is taken as a qualified call's arguments only after at least one dot; plain
        // calls were handled in the word case.
        if (j < s.size() && s[j].kind == K::Group && j > i + 1)
            ++j; // schema-qualified function
        return j;
    }
    }
    return i;
}

// One multiplicative operand of an additive chain: the token range [b, e) and the type it yields,
// built by parseTerm for rewritePlus.
struct Term
{
    size_t b = 0, e = 0;
    Ty type = Ty::Unknown;
    bool compound = false; // more than one unit, or a unary sign
};

// Reads a unit, then any '*', '/' or '%' followed by a unit, stopping before an operator whose
// right side is no unit; returns false and leaves t untouched when no unit starts at b.
bool parseTerm(const Seq &s, size_t b, Term &t)
{
    size_t e = parseUnit(s, b);
    if (e == b)
        return false;
    t.b = b;
    // A unit that starts with an Op can only be a sign chain, the one case parseUnit accepts for
    // operators.
    t.compound = s[b].kind == K::Op;
    while (e < s.size() && (isOp(s[e], L("*")) || isOp(s[e], L("/")) || isOp(s[e], L("%")))) {
        const size_t e2 = parseUnit(s, e + 1);
        if (e2 == e + 1)
            break;
        e = e2;
        t.compound = true;
    }
    t.e = e;
    // Arithmetic yields a number, so 'price * 2' is Number even when price alone is Unknown; a
    // single unit takes its type from unitType.
    t.type = t.compound ? Ty::Number : unitType(s, b, e);
    return true;
}

// Rewrites additive chains holding '+': '||' where an operand is a text,
// '+' where one is a number, velmora_add() where only the data can tell.
void rewritePlus(Seq &s)
{
    // Sequences without '+' are left untouched, so '-' alone never causes a rebuild.
    bool anyPlus = false;
    for (const Node &n : s)
        if (isOp(n, L("+"))) {
            anyPlus = true;
            break;
        }
    if (!anyPlus)
        return;

    Seq out;
    out.reserve(s.size());
    size_t i = 0;
    while (i < s.size()) {
        Term first;
        // Tokens that start no term, such as keywords, commas or comparison operators, are copied
        // across one at a time.
        if (!parseTerm(s, i, first)) {
            out.push_back(std::move(s[i]));
            ++i;
            continue;
        }
        std::vector<std::pair<QChar, Term>> rest;
        size_t e = first.e;
        bool plus = false;
        // '-' terms are gathered too, so 'a - b + c' is rebuilt left to right as a single chain.
        while (e < s.size() && (isOp(s[e], L("+")) || isOp(s[e], L("-")))) {
            Term t;
            if (!parseTerm(s, e + 1, t))
                break;
            plus = plus || s[e].text == L("+");
            rest.emplace_back(s[e].text.at(0), t);
            e = t.e;
        }
        // A chain with only '-' is copied back node by node, unchanged.
        if (!plus) {
            for (size_t k = i; k < e; ++k)
                out.push_back(std::move(s[k]));
            i = e;
            continue;
        }
        // The chain is folded left to right into one rendered string; ct is the type of the text
        // so far, and curArith tells whether it ends in arithmetic.
        QString cur = renderRange(s, first.b, first.e);
        Ty ct = first.type;
        bool curArith = first.compound;
        for (auto &[o, t] : rest) {
            // Date operands are refused for every operator of the chain, '-' included.
            if (ct == Ty::Date || t.type == Ty::Date)
                unsupported(QStringLiteral("date arithmetic with + or -"));
            QString tt = renderRange(s, t.b, t.e);
            // Text meeting anything but a known number is concatenated. Example: 'a' + col gives
            // 'a' || col, while 'a' + 1 is not textual and reaches the last branch.
            const bool textual = (ct == Ty::Text && t.type != Ty::Number) || (t.type == Ty::Text && ct != Ty::Number);
            if (o == QLatin1Char('-')) {
                cur = cur + L(" - ") + tt;
                ct = Ty::Number;
                curArith = true;
            } else if (textual) {
                if (curArith)
                    cur = QLatin1Char('(') + cur + QLatin1Char(')');
                if (t.compound)
                    tt = QLatin1Char('(') + tt + QLatin1Char(')');
                cur = cur + L(" || ") + tt;
                ct = Ty::Text;
                curArith = false;
            } else if ((ct == Ty::Number || t.type == Ty::Number) && ct != Ty::Text && t.type != Ty::Text) {
                cur = cur + L(" + ") + tt;
                ct = Ty::Number;
                curArith = true;
            } else {
                const bool textAndNumber = ct == Ty::Number || t.type == Ty::Number;
                cur = L("velmora_add(") + cur + L(", ") + tt + QLatin1Char(')');
                ct = textAndNumber ? Ty::Number : Ty::Unknown;
                curArith = false;
            }
        }
        // The whole chain becomes one Raw node with the folded type, so an enclosing group or a
        // later pass sees a single typed operand.
        out.push_back(raw(cur, ct));
        i = e;
    }
    s.swap(out);
}

// Text comparisons ignore case, as on SQL Server: a literal compared with
// anything carries the VNOCASE collation (columns of tables made by
// SELECT ... INTO lose the collation of their source).
void addLiteralCollation(Seq &s)
{
    // Quick scan: only string literals, text-typed Raw nodes and IN lists can need a collation.
    bool need = false;
    for (const Node &n : s)
        if (n.kind == K::Str || (n.kind == K::Word && n.low == L("in")) || (n.kind == K::Raw && n.type == Ty::Text)) {
            need = true;
            break;
        }
    if (!need)
        return;
    Seq out;
    out.reserve(s.size() + 4);
    for (size_t i = 0; i < s.size(); ++i) {
        Node &n = s[i];
        // IN with a literal list, not a subquery: when any element is a string literal, the
        // collate pair goes before the tested operand, which out already holds.
        if (n.kind == K::Word && n.low == L("in") && i + 1 < s.size() && s[i + 1].kind == K::Group
            && !s[i + 1].kids.empty() && !isW(s[i + 1].kids[0], L("select"))) {
            bool texts = false;
            for (const Node &k : s[i + 1].kids)
                texts = texts || k.kind == K::Str;
            // "x not in (...)": the collation goes on x, before "not"
            size_t at = out.size();
            if (at > 0 && isW(out[at - 1], L("not")))
                --at;
            // Inserted only when the token before it can end an operand. Example: "name not in
            // ('a','b')" gets the collate pair between name and not.
            if (texts && at > 0) {
                const K pk = out[at - 1].kind;
                if (pk == K::Word || pk == K::QName || pk == K::Temp || pk == K::Group || pk == K::Raw
                    || pk == K::Str || pk == K::Case) {
                    out.insert(out.begin() + qsizetype(at), {word(QStringLiteral("collate")), word(QStringLiteral("VNOCASE"))});
                }
            }
            out.push_back(std::move(n));
            continue;
        }
        // Any other text operand with a comparison operator on either side gets the collate pair
        // right after it, unless a collate already follows. Example: 'x' = col becomes 'x' collate
        // ... = col.
        const bool textual = n.kind == K::Str || (n.kind == K::Raw && n.type == Ty::Text);
        const bool compared = textual
            && ((!out.empty() && isComparison(out.back())) || (i + 1 < s.size() && isComparison(s[i + 1])));
        out.push_back(std::move(n));
        if (compared && !(i + 1 < s.size() && isW(s[i + 1], L("collate")))) {
            out.push_back(word(QStringLiteral("collate")));
            out.push_back(word(QStringLiteral("VNOCASE")));
        }
    }
    s.swap(out);
}

} // namespace

// Matches lower-case T-SQL character type names; rewriteCast passes names already lowered.
bool isTextType(const QString &t)
{
    return inSet(t, {"char", "varchar", "nchar", "nvarchar", "text", "ntext", "sysname"});
}

namespace {

// cast(expr as type) in SQLite terms; the kids of the group are already translated.
Seq rewriteCast(Seq expr, const Seq &typeNodes, const QString &what)
{
    // The type must start with a plain or quoted name; an empty expression or type list is
    // malformed.
    if (expr.empty() || typeNodes.empty()
        || (typeNodes[0].kind != K::Word && typeNodes[0].kind != K::QName))
        malformed(what);
    // Word nodes carry a lowered form; quoted names are lowered from their text, so both spellings
    // map alike.
    const QString t = typeNodes[0].kind == K::Word ? typeNodes[0].low : typeNodes[0].text.toLower();
    QString size;
    // Only the first token of the parameter group is used, e.g. 10 in varchar(10) or max in
    // varchar(max); a second parameter such as a decimal scale is ignored.
    if (typeNodes.size() > 1 && typeNodes[1].kind == K::Group && !typeNodes[1].kids.empty()) {
        const Node &sz = typeNodes[1].kids[0];
        size = sz.kind == K::Num ? sz.text : sz.text.toLower();
    }
    // Builds cast(expr as T); it moves expr, so each call path uses it at most once.
    auto castTo = [&](const char *sqliteType) {
        Seq g = std::move(expr);
        g.push_back(word(QStringLiteral("as")));
        g.push_back(word(QString::fromLatin1(sqliteType)));
        Seq r;
        r.push_back(word(QStringLiteral("cast")));
        r.push_back(group(std::move(g)));
        return r;
    };
    if (isTextType(t)) {
        Seq c = castTo("text");
        QString len = size;
        // Example: cast(x as varchar) becomes substr(cast(x as text), 1, 30), while varchar(max),
        // text and ntext stay a bare cast with no limit.
        if (len.isEmpty() && t != L("text") && t != L("ntext"))
            len = QStringLiteral("30"); // T-SQL's length when none is given
        if (len == L("max"))
            len.clear();
        if (len.isEmpty()) {
            // The type goes on the 'cast' word so that unitType of the call reads Text.
            c[0].type = Ty::Text;
            return c;
        }
        Seq args = std::move(c);
        args.push_back(op(QStringLiteral(",")));
        args.push_back(num(QStringLiteral("1")));
        args.push_back(op(QStringLiteral(",")));
        args.push_back(num(len));
        Seq r;
        r.push_back(word(QStringLiteral("substr"), Ty::Text));
        r.push_back(group(std::move(args)));
        return r;
    }
    if (inSet(t, {"int", "integer", "bigint", "smallint", "tinyint", "bit"})) {
        Seq r = castTo("integer");
        r[0].type = Ty::Number;
        return r;
    }
    if (inSet(t, {"float", "real", "decimal", "numeric", "money", "smallmoney"})) {
        Seq r = castTo("real");
        r[0].type = Ty::Number;
        return r;
    }
    if (inSet(t, {"datetime", "smalldatetime", "datetime2"})) {
        // date-times are stored as "YYYY-MM-DD HH:NN:SS" texts already
        Node g = group(std::move(expr));
        // Only the type changes: the expression is wrapped in a Date-typed group, so rewritePlus
        // refuses '+' or '-' on it.
        g.type = Ty::Date;
        Seq r;
        r.push_back(std::move(g));
        return r;
    }
    // date() keeps the date part of the stored text, and the call is typed Date.
    if (t == L("date")) {
        Seq r;
        r.push_back(word(QStringLiteral("date"), Ty::Date));
        r.push_back(group(std::move(expr)));
        return r;
    }
    if (inSet(t, {"varbinary", "binary", "image"}))
        return castTo("blob");
    unsupported(QStringLiteral("%1 to type %2").arg(what, t.toUpper()));
}

// Function calls whose name or meaning differs; s[i] is the name, s[i+1] the
// already translated argument group. Appends the replacement to out.
bool rewriteFunction(Seq &s, size_t i, Seq &out)
{
    // Returns true when the replacement is in out and the caller must skip the argument group;
    // false leaves the name, possibly renamed in place, for the caller to copy, and the group
    // follows through the normal loop.
    Node &fn = s[i];
    Seq &args = s[i + 1].kids;
    const QString &w = fn.low;
    auto argRanges = [&] { return splitCommas(args, 0, args.size()); };

    // Renamed in place; the name node takes the call's type from its already translated arguments,
    // so later passes see it typed.
    if (w == L("isnull")) {
        fn.text = QStringLiteral("ifnull");
        fn.low = fn.text;
        fn.type = unitType(s, i, i + 2);
        return false;
    }
    // T-SQL LEN ignores trailing spaces, hence length(rtrim(...)); the whole argument group
    // becomes rtrim's argument group.
    if (w == L("len")) {
        Seq inner;
        inner.push_back(word(QStringLiteral("rtrim")));
        inner.push_back(std::move(s[i + 1]));
        out.push_back(word(QStringLiteral("length"), Ty::Number));
        out.push_back(group(std::move(inner)));
        return true;
    }
    if (w == L("substring")) {
        fn.text = QStringLiteral("substr");
        fn.low = fn.text;
        return false;
    }
    // charindex(needle, haystack) becomes instr(haystack, needle) with the arguments swapped; both
    // give 1-based positions and 0 when not found.
    if (w == L("charindex")) {
        const auto a = argRanges();
        if (a.size() != 2)
            unsupported(QStringLiteral("CHARINDEX with a start position"));
        Seq g = slice(args, a[1].first, a[1].second);
        g.push_back(op(QStringLiteral(",")));
        for (size_t k = a[0].first; k < a[0].second; ++k)
            g.push_back(args[k]);
        out.push_back(word(QStringLiteral("instr"), Ty::Number));
        out.push_back(group(std::move(g)));
        return true;
    }
    if (w == L("cast")) {
        // The last AS at the top level of the group splits the arguments: 'cast(x as varchar(10))'
        // gives expression x and type nodes varchar (10).
        size_t as = args.size();
        for (size_t k = 0; k < args.size(); ++k)
            if (isW(args[k], L("as")))
                as = k;
        if (as == args.size())
            malformed(QStringLiteral("CAST without AS"));
        Seq r = rewriteCast(slice(args, 0, as), slice(args, as + 1, args.size()), QStringLiteral("CAST"));
        for (Node &x : r)
            out.push_back(std::move(x));
        return true;
    }
    // convert(type, expr[, style]) puts the type first, the reverse of cast; a style is accepted
    // only when it matches the stored date-time text, and it is then dropped.
    if (w == L("convert")) {
        const auto a = argRanges();
        if (a.size() < 2 || a.size() > 3)
            malformed(QStringLiteral("CONVERT arguments"));
        if (a.size() == 3) {
            const Seq style = slice(args, a[2].first, a[2].second);
            const QString st = style.size() == 1 ? style[0].text : QString();
            // 120/121 (ODBC canonical) is the way date-times are stored here
            if (!inSet(st, {"120", "121", "20", "21"}))
                unsupported(QStringLiteral("CONVERT style %1").arg(renderAll(style)));
        }
        Seq r = rewriteCast(slice(args, a[1].first, a[1].second), slice(args, a[0].first, a[0].second),
                            QStringLiteral("CONVERT"));
        for (Node &x : r)
            out.push_back(std::move(x));
        return true;
    }
    // year(d) becomes cast(strftime('%Y', d) as integer), and month and day work alike, all typed
    // Number.
    if (w == L("year") || w == L("month") || w == L("day")) {
        const char *f = w == L("year") ? "'%Y'" : w == L("month") ? "'%m'" : "'%d'";
        Node lit;
        lit.kind = K::Str;
        lit.text = QString::fromLatin1(f);
        Seq sf;
        sf.push_back(std::move(lit));
        sf.push_back(op(QStringLiteral(",")));
        for (Node &x : args)
            sf.push_back(std::move(x));
        Seq g;
        g.push_back(word(QStringLiteral("strftime")));
        g.push_back(group(std::move(sf)));
        g.push_back(word(QStringLiteral("as")));
        g.push_back(word(QStringLiteral("integer")));
        out.push_back(word(QStringLiteral("cast"), Ty::Number));
        out.push_back(group(std::move(g)));
        return true;
    }
    // left(s, n) becomes substr(s, 1, n), typed Text.
    if (w == L("left")) {
        const auto a = argRanges();
        if (a.size() != 2)
            malformed(QStringLiteral("LEFT arguments"));
        Seq g = slice(args, a[0].first, a[0].second);
        g.push_back(op(QStringLiteral(",")));
        g.push_back(num(QStringLiteral("1")));
        g.push_back(op(QStringLiteral(",")));
        for (size_t k = a[1].first; k < a[1].second; ++k)
            g.push_back(args[k]);
        out.push_back(word(QStringLiteral("substr"), Ty::Text));
        out.push_back(group(std::move(g)));
        return true;
    }
    if (w == L("sp_has_unread_notes")) {
        // The schema's scalar function, inlined: does the bug have an active
        // note that the user has not marked as read?
        const auto a = argRanges();
        if (a.size() != 2)
            malformed(QStringLiteral("sp_has_unread_notes arguments"));
        // Each argument is rendered inside its own parentheses within the subqueries, so any
        // expression can be passed; a NULL status is compared as 'A', so only status 'D' excludes
        // a note.
        const QString bug = renderRange(args, a[0].first, a[0].second);
        const QString user = renderRange(args, a[1].first, a[1].second);
        out.push_back(raw(
            L("(case when exists (select 1 from bug_notes un_n where un_n.bug_id = (") + bug
                + L(") and coalesce(un_n.status, 'A') <> 'D' and not exists (select 1 from bug_read_notes un_r"
                    " where un_r.bug_note_id = un_n.bug_note_id and un_r.user_id = (")
                + user + L("))) then 1 else 0 end)"),
            Ty::Number));
        return true;
    }
    if (w == L("count_big")) {
        fn.text = QStringLiteral("count");
        fn.low = fn.text;
        return false;
    }
    if (w == L("object_id"))
        unsupported(QStringLiteral("OBJECT_ID() outside IF EXISTS ... DROP"));
    if (w == L("identity"))
        unsupported(QStringLiteral("IDENTITY() outside SELECT ... INTO"));
    // Known T-SQL functions with no translation are refused by name; any other name falls through
    // unchanged.
    if (inSet(w, {"datediff", "dateadd", "datepart", "datename", "newid", "getutcdate", "sysdatetime",
                  "isnumeric", "str", "stuff", "patindex", "replicate", "space", "datalength", "format",
                  "scope_identity", "ident_current", "suser_sname", "user_name", "host_name", "app_name",
                  "db_name", "object_name", "col_length", "isdate", "try_cast", "try_convert",
                  "string_agg", "quotename", "eomonth", "datefromparts", "right", "objectproperty"}))
        unsupported(fn.text.toUpper() + L("()"));
    return false;
}

} // namespace

void localRewrites(Seq &s)
{
    // One pass copying s into out, dropping or replacing tokens; i is advanced past any extra
    // tokens a rewrite consumes.
    Seq out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size(); ++i) {
        Node &n = s[i];
        switch (n.kind) {
        case K::Var:
            // System variables with a SQLite counterpart become Number-typed Raw calls; any other
            // @@ name or local variable is refused.
            if (n.low == L("@@identity"))
                out.push_back(raw(QStringLiteral("last_insert_rowid()"), Ty::Number));
            else if (n.low == L("@@spid"))
                out.push_back(raw(QStringLiteral("velmora_spid()"), Ty::Number));
            else if (n.low == L("@@rowcount"))
                out.push_back(raw(QStringLiteral("changes()"), Ty::Number));
            else if (n.low.startsWith(L("@@")))
                unsupported(n.text.toUpper());
            else
                unsupported(QStringLiteral("variables (%1)").arg(n.text));
            break;
        case K::Op:
            if (n.text == L("*") && isOpAt(s, i + 1, L("=")))
                unsupported(QStringLiteral("*= outer join"));
            // '=*' counts as the join operator only when a non-operator follows the '*'.
            if (n.text == L("=") && isOpAt(s, i + 1, L("*")) && i + 2 < s.size() && s[i + 2].kind != K::Op)
                unsupported(QStringLiteral("=* outer join"));
            out.push_back(std::move(n));
            break;
        case K::QName:
            // A quoted dbo followed by '.' is dropped together with the dot (++i), unless it comes
            // right after a dot itself.
            if (n.low == L("dbo") && isOpAt(s, i + 1, L(".")) && !(!out.empty() && isOp(out.back(), L(".")))) {
                ++i;
                break;
            }
            out.push_back(std::move(n));
            break;
        case K::Group:
            if (isHintGroup(n) && endsWithTableReference(out))
                break; // "table (nolock)"
            out.push_back(std::move(n));
            break;
        case K::Word: {
            const QString &w = n.low;
            // database-qualified names: db..object, db.dbo.object
            if (isOpAt(s, i + 1, L(".")) && isOpAt(s, i + 2, L("."))) {
                if (w == L("tempdb") && i + 3 < s.size() && s[i + 3].kind == K::Temp) {
                    out.push_back(std::move(s[i + 3]));
                    i += 3;
                    break;
                }
                if (w == L("master") && isWAt(s, i + 3, L("sysprocesses"))) {
                    out.push_back(raw(QStringLiteral("temp.sysprocesses")));
                    i += 3;
                    break;
                }
                unsupported(QStringLiteral("database-qualified name %1..%2")
                                .arg(n.text, i + 3 < s.size() ? s[i + 3].text : QString()));
            }
            // db.dbo.object, with dbo bare or quoted and the name not after a dot: only
            // master.dbo.sysprocesses is mapped.
            if (isOpAt(s, i + 1, L(".")) && i + 3 < s.size() && isOp(s[i + 3], L("."))
                && (isW(s[i + 2], L("dbo")) || (s[i + 2].kind == K::QName && s[i + 2].low == L("dbo")))
                && !(!out.empty() && isOp(out.back(), L(".")))) {
                if (w == L("master") && isWAt(s, i + 4, L("sysprocesses"))) {
                    out.push_back(raw(QStringLiteral("temp.sysprocesses")));
                    i += 4;
                    break;
                }
                unsupported(QStringLiteral("database-qualified name %1.dbo.%2")
                                .arg(n.text, i + 4 < s.size() ? s[i + 4].text : QString()));
            }
            if (w == L("dbo") && isOpAt(s, i + 1, L(".")) && !(!out.empty() && isOp(out.back(), L(".")))) {
                ++i; // the default schema has no meaning in SQLite
                break;
            }
            if (isForbiddenWord(w))
                unsupported(n.text.toUpper());
            if (w == L("sysobjects") || w == L("sysprocesses"))
                unsupported(QStringLiteral("system table %1 in this position").arg(n.text));
            // A non-reserved word before a group is a call; rewriteFunction either replaces name
            // and group together, and the group is skipped, or leaves the name to copy.
            if (i + 1 < s.size() && s[i + 1].kind == K::Group && !isReserved(w)) {
                if (rewriteFunction(s, i, out)) {
                    ++i;
                    break;
                }
                out.push_back(std::move(n));
                break;
            }
            if (w == L("current_timestamp")) {
                // getdate() is typed Date so rewritePlus refuses date arithmetic on it.
                out.push_back(raw(QStringLiteral("getdate()"), Ty::Date));
                break;
            }
            // Table hints are dropped together with their group.
            if (w == L("with") && i + 1 < s.size() && isHintGroup(s[i + 1])) {
                ++i; // table hints
                break;
            }
            if (w == L("top"))
                unsupported(QStringLiteral("TOP in this position"));
            if (w == L("for") && (isWAt(s, i + 1, L("xml")) || isWAt(s, i + 1, L("browse"))))
                unsupported(QStringLiteral("FOR ") + s[i + 1].text.toUpper());
            if (w == L("option") && i + 1 < s.size() && s[i + 1].kind == K::Group)
                unsupported(QStringLiteral("OPTION (query hints)"));
            // OUTPUT is allowed only as the first token; anywhere else it is the OUTPUT clause.
            if (w == L("output") && i > 0)
                unsupported(QStringLiteral("OUTPUT clause"));
            out.push_back(std::move(n));
            break;
        }
        default:
            out.push_back(std::move(n));
        }
    }
    s.swap(out);
}

// Translates every expression of s and of the groups inside it.
void exprPass(Seq &s)
{
    for (Node &n : s) {
        if (n.kind == K::Group) {
            // TOP must be turned into LIMIT before the kids are translated, because localRewrites
            // refuses any 'top' still present.
            if (!n.kids.empty() && isW(n.kids[0], L("select")))
                rewriteSelectTop(n.kids, 0);
            exprPass(n.kids);
            // A group of one token takes that token's type; since rewritePlus folds '(a + 1)' into
            // one Raw node, that group becomes Number. A subquery stays Unknown.
            n.type = n.kids.size() == 1 ? unitType(n.kids, 0, 1) : Ty::Unknown;
            if (!n.kids.empty() && isW(n.kids[0], L("select")))
                n.type = Ty::Unknown;
        } else if (n.kind == K::Case) {
            exprPass(n.kids);
        }
    }
    // rewritePlus relies on the types that localRewrites stamps on function names;
    // addLiteralCollation runs last so it also sees the text-typed Raw nodes built by rewritePlus.
    localRewrites(s);
    rewriteNestedJoins(s);
    rewritePlus(s);
    addLiteralCollation(s);
}

// select [distinct] top n ... -> select ... limit n, for the select at s[start].
void rewriteSelectTop(Seq &s, size_t start)
{
    size_t i = start + 1;
    // TOP may follow DISTINCT or ALL.
    if (isWAt(s, i, L("distinct")) || isWAt(s, i, L("all")))
        ++i;
    if (!isWAt(s, i, L("top")))
        return;
    // The count must be a number or a parenthesised expression.
    if (i + 1 >= s.size() || (s[i + 1].kind != K::Num && s[i + 1].kind != K::Group))
        malformed(QStringLiteral("TOP without a number"));
    if (isWAt(s, i + 2, L("percent")))
        unsupported(QStringLiteral("TOP ... PERCENT"));
    if (isWAt(s, i + 2, L("with")) && isWAt(s, i + 3, L("ties")))
        unsupported(QStringLiteral("TOP ... WITH TIES"));
    Node count = std::move(s[i + 1]);
    // 'top n' is removed, and the count goes after 'limit' at the very end, after any ORDER BY.
    // Example: "select top 5 a from t order by a" gives "... order by a limit 5".
    s.erase(s.begin() + qsizetype(i), s.begin() + qsizetype(i + 2));
    // The scan runs to the end of s, so any set operator after this select is refused, because the
    // appended limit would apply to the whole compound.
    for (size_t k = start; k < s.size(); ++k)
        if (s[k].kind == K::Word && inSet(s[k].low, {"union", "except", "intersect"}))
            unsupported(QStringLiteral("TOP in a UNION"));
    s.push_back(word(QStringLiteral("limit")));
    s.push_back(std::move(count));
}

} // namespace tsql
