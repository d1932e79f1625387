/*
 * Fixed word lists and small token-tree tests that the translation stages consult. Each list is a
 * function-local static set built on first use and matched exactly, and all entries are lower
 * case, so only lower-case words such as a node's low field match. isReserved feeds both
 * isFunctionWord and endsWithTableReference. isHintGroup and endsWithTableReference together let a
 * parenthesised table hint be told apart from other groups.
 */
#include "data/tsql/word_classes.h"

#include <QHash>
#include <QSet>

namespace tsql {

// Words that never start an operand of an arithmetic expression.
bool isReserved(const QString &w)
{
    static const QSet<QString> words = {
        "select", "from", "where", "and", "or", "not", "on", "join", "inner", "outer", "full", "cross",
        "group", "order", "by", "having", "union", "all", "as", "in", "is", "like", "between", "exists",
        "when", "then", "else", "distinct", "top", "into", "values", "set", "insert", "update", "delete",
        "asc", "desc", "with", "escape", "collate", "limit", "over", "partition", "if", "begin", "commit",
        "rollback", "create", "alter", "drop", "table", "view", "index", "except", "intersect", "any",
        "some", "default", "primary", "key", "references", "constraint", "unique", "check", "foreign"};
    return words.contains(w);
}

bool isStarter(const QString &w)
{
    static const QSet<QString> words = {
        "select", "insert", "update", "delete", "drop", "create", "alter", "if", "else", "begin", "commit",
        "rollback", "set", "exec", "execute", "declare", "truncate", "print", "return", "use", "merge",
        "while", "waitfor", "raiserror", "throw", "save", "grant", "revoke", "deny"};
    return words.contains(w);
}

// T-SQL features with no SQLite counterpart; they fail wherever they appear.
bool isForbiddenWord(const QString &w)
{
    static const QSet<QString> words = {
        "pivot", "unpivot", "merge", "cursor", "openquery", "openrowset", "opendatasource", "openxml",
        "fetch", "deallocate", "raiserror", "waitfor", "goto", "sp_executesql", "compute", "containstable",
        "freetexttable", "tablesample", "apply"};
    if (words.contains(w))
        return true;
    // Besides the listed words, every word starting with xp_ is refused.
    return w.startsWith(L("xp_"));
}

bool isFunctionWord(const Seq &s, size_t i)
{
    // Requires i < s.size(). A non-reserved word directly followed by a group counts as a call:
    // count(x) qualifies, while in (1, 2) does not because in is reserved.
    return s[i].kind == K::Word && i + 1 < s.size() && s[i + 1].kind == K::Group && !isReserved(s[i].low);
}

bool isComparison(const Node &n)
{
    if (n.kind != K::Op)
        return false;
    const QString &t = n.text;
    // '!<' and '!>' never reach here as such, since the tokenizer already rewrote them to '>=' and
    // '<='.
    return t == L("=") || t == L("<>") || t == L("!=") || t == L("<") || t == L(">") || t == L("<=")
        || t == L(">=");
}

// "(nolock)", "(holdlock, tablockx)", "(index(ix))": hint words and commas
// only, so that "((5))" or "(a)" never count as hints.
bool isHintGroup(const Node &g)
{
    if (g.kind != K::Group || g.kids.empty())
        return false;
    static const QSet<QString> hints = {
        "nolock", "holdlock", "tablock", "tablockx", "rowlock", "updlock", "readpast", "readuncommitted",
        "readcommitted", "readcommittedlock", "serializable", "paglock", "xlock", "nowait", "repeatableread",
        "index", "noexpand", "forceseek"};
    const Seq &kids = g.kids;
    for (size_t k = 0; k < kids.size(); ++k) {
        if (isOp(kids[k], L(",")))
            continue;
        // In (index(ix)) the inner group passes only because it follows the word index; ((5))
        // fails since its kid is a group with no index before it.
        if (kids[k].kind == K::Group && k > 0 && isW(kids[k - 1], L("index")))
            continue; // index(...)
        if (kids[k].kind != K::Word || !hints.contains(kids[k].low))
            return false;
    }
    return true;
}

// Whether out ends with a table reference of a FROM clause or a join ("from
// t", "join dbo.t as x", "from a (nolock), b y"): the only place where T-SQL
// takes a parenthesised hint without WITH.
bool endsWithTableReference(const Seq &out)
{
    constexpr size_t none = size_t(-1);
    auto isName = [](const Node &n) {
        return n.kind == K::QName || n.kind == K::Temp || n.kind == K::Raw || (n.kind == K::Word && !isReserved(n.low));
    };
    // Walks back over a dotted chain and returns its first node: for '... dbo . t' it returns the
    // position of dbo. It returns none if the last node is no name.
    auto nameStart = [&](size_t end) {
        if (end == 0 || !isName(out[end - 1]))
            return none;
        size_t b = end - 1;
        while (b >= 2 && isOp(out[b - 1], L(".")) && isName(out[b - 2]))
            b -= 2;
        return b;
    };
    auto referenceStartsAt = [&](size_t b) {
        // With b == 0 there is no token before the name to decide by.
        if (b == none || b == 0)
            return false;
        const Node &before = out[b - 1];
        if (isW(before, L("from")) || isW(before, L("join")))
            return true;
        if (!isOp(before, L(",")))
            return false;
        // After a comma, the reference continues a FROM list only if FROM comes before any clause
        // word. Groups are single nodes, so commas inside subqueries or calls are never seen here.
        for (size_t j = b - 1; j-- > 0;) {
            if (isW(out[j], L("from")))
                return true;
            if (out[j].kind == K::Word
                && inSet(out[j].low, {"select", "where", "group", "order", "having", "set", "values", "into", "union"}))
                return false;
        }
        return false;
    };
    const size_t k = out.size();
    // First try the last node as the table name itself, as in 'from t'.
    if (referenceStartsAt(nameStart(k)))
        return true;
    if (k == 0 || !isName(out[k - 1]))
        return false;
    size_t e = k - 1; // out[k - 1] is an alias
    if (e > 0 && isW(out[e - 1], L("as")))
        --e;
    // For 'join dbo.t as x', the first try fails because 'as' precedes x; this path skips x and
    // as, finds dbo.t and sees join before it. For 'from a (nolock), b y' it reaches b, whose
    // preceding comma leads back past the group to from.
    return referenceStartsAt(nameStart(e));
}

Ty functionType(const QString &name)
{
    static const QHash<QString, Ty> types = {
        {"ltrim", Ty::Text}, {"rtrim", Ty::Text}, {"trim", Ty::Text}, {"upper", Ty::Text},
        {"lower", Ty::Text}, {"substr", Ty::Text}, {"substring", Ty::Text}, {"replace", Ty::Text},
        {"char", Ty::Text}, {"nchar", Ty::Text}, {"reverse", Ty::Text}, {"printf", Ty::Text},
        {"length", Ty::Number}, {"count", Ty::Number}, {"sum", Ty::Number}, {"avg", Ty::Number},
        {"abs", Ty::Number}, {"round", Ty::Number}, {"floor", Ty::Number}, {"ceiling", Ty::Number},
        {"instr", Ty::Number}, {"last_insert_rowid", Ty::Number}, {"velmora_spid", Ty::Number},
        {"changes", Ty::Number}, {"row_number", Ty::Number}, {"rank", Ty::Number},
        {"dense_rank", Ty::Number}, {"unicode", Ty::Number}, {"sign", Ty::Number},
        {"getdate", Ty::Date}};
    // Lookups are exact, so only lower-case names match, and any unlisted name yields Ty::Unknown.
    return types.value(name, Ty::Unknown);
}

} // namespace tsql
