#include "data/tsql_translator.h"

#include "data/general_routines.h"
#include "data/velmora_exception.h"

#include <QSet>

#include <cctype>
#include <memory>
#include <vector>

// The translation works on a token tree: parentheses and CASE ... END become
// nested nodes, so every rewrite can look at one nesting level at a time and
// string literals, comments and quoted names can never be mistaken for syntax.

namespace {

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

[[noreturn]] void unsupported(const QString &construct)
{
    throw TsqlTranslationError(
        QStringLiteral("T-SQL construct not supported on SQLite: %1").arg(construct));
}

[[noreturn]] void malformed(const QString &what)
{
    throw TsqlTranslationError(QStringLiteral("T-SQL text not understood: %1").arg(what));
}

Node word(const QString &text, Ty type = Ty::Unknown)
{
    Node n;
    n.kind = K::Word;
    n.text = text;
    n.low = text.toLower();
    n.type = type;
    return n;
}

Node op(const QString &text)
{
    Node n;
    n.kind = K::Op;
    n.text = text;
    return n;
}

Node raw(const QString &text, Ty type = Ty::Unknown)
{
    Node n;
    n.kind = K::Raw;
    n.text = text;
    n.type = type;
    return n;
}

Node num(const QString &text)
{
    Node n;
    n.kind = K::Num;
    n.text = text;
    n.type = Ty::Number;
    return n;
}

Node group(Seq kids)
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

bool inSet(const QString &w, std::initializer_list<const char *> words)
{
    for (const char *x : words)
        if (w == L(x))
            return true;
    return false;
}

QString unquoteLiteral(const QString &lit)
{
    QString inner = lit.mid(1, lit.size() - 2);
    inner.replace(L("''"), L("'"));
    return inner;
}

QString quoteName(const QString &name)
{
    QString r = name;
    r.replace(QLatin1Char('"'), L("\"\""));
    return QLatin1Char('"') + r + QLatin1Char('"');
}

// ---------------------------------------------------------------- tokenizer

bool isIdentStart(QChar c)
{
    const char16_t u = c.unicode();
    if (u < 128)
        return (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || u == '_' || u == '@' || u == '#';
    return c.isLetter();
}

bool isIdentPart(QChar c)
{
    const char16_t u = c.unicode();
    if (u < 128)
        return (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == '_'
            || u == '@' || u == '#' || u == '$';
    return c.isLetterOrNumber();
}

bool isDigit(QChar c) { return c.unicode() >= '0' && c.unicode() <= '9'; }

void tooDeep(size_t levels)
{
    if (levels > size_t(kMaxDepth))
        malformed(QStringLiteral("parentheses or CASE nested deeper than %1 levels").arg(kMaxDepth));
}

Seq tokenize(const QString &src)
{
    struct Frame
    {
        Seq seq;
        bool isCase;
    };
    std::vector<Frame> stack;
    stack.push_back({{}, false});
    stack.back().seq.reserve(src.size() / 4);

    const QChar *p = src.constData();
    const qsizetype n = src.size();
    qsizetype i = 0;
    auto push = [&](Node &&nd) { stack.back().seq.push_back(std::move(nd)); };

    while (i < n) {
        const QChar c = p[i];
        const char16_t u = c.unicode();
        if (u <= ' ' || c.isSpace()) {
            ++i;
            continue;
        }
        if (u == '-' && i + 1 < n && p[i + 1] == QLatin1Char('-')) {
            while (i < n && p[i] != QLatin1Char('\n'))
                ++i;
            continue;
        }
        if (u == '/' && i + 1 < n && p[i + 1] == QLatin1Char('*')) {
            int depth = 0; // block comments nest in T-SQL
            do {
                if (i + 1 < n && p[i] == QLatin1Char('/') && p[i + 1] == QLatin1Char('*')) {
                    ++depth;
                    i += 2;
                } else if (i + 1 < n && p[i] == QLatin1Char('*') && p[i + 1] == QLatin1Char('/')) {
                    --depth;
                    i += 2;
                } else {
                    ++i;
                }
            } while (depth > 0 && i < n);
            if (depth > 0)
                malformed(QStringLiteral("unterminated comment"));
            continue;
        }
        if (u == '\'' || ((u == 'N' || u == 'n') && i + 1 < n && p[i + 1] == QLatin1Char('\''))) {
            if (u != '\'')
                ++i; // N'...' is an ordinary text in SQLite
            const qsizetype start = i;
            ++i;
            for (;;) {
                if (i >= n)
                    malformed(QStringLiteral("unterminated string literal"));
                if (p[i].unicode() == 0) // SQLite would end the statement there
                    malformed(QStringLiteral("NUL character in a string literal"));
                if (p[i] == QLatin1Char('\'')) {
                    if (i + 1 < n && p[i + 1] == QLatin1Char('\'')) {
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                ++i;
            }
            Node nd;
            nd.kind = K::Str;
            nd.type = Ty::Text;
            nd.text = QString(p + start, i - start);
            push(std::move(nd));
            continue;
        }
        if (u == '[' || u == '"') {
            const QChar close = u == '[' ? QLatin1Char(']') : QLatin1Char('"');
            QString name;
            ++i;
            for (;;) {
                if (i >= n)
                    malformed(QStringLiteral("unterminated quoted name"));
                if (p[i].unicode() == 0)
                    malformed(QStringLiteral("NUL character in a quoted name"));
                if (p[i] == close) {
                    if (i + 1 < n && p[i + 1] == close) {
                        name += close;
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                name += p[i];
                ++i;
            }
            Node nd;
            if (name.startsWith(QLatin1Char('#'))) {
                nd.kind = K::Temp;
            } else {
                nd.kind = K::QName;
                nd.low = name.toLower();
            }
            nd.text = name;
            push(std::move(nd));
            continue;
        }
        if (isDigit(c) || (u == '.' && i + 1 < n && isDigit(p[i + 1]))) {
            const qsizetype start = i;
            if (u == '0' && i + 1 < n && (p[i + 1] == QLatin1Char('x') || p[i + 1] == QLatin1Char('X'))) {
                i += 2;
                while (i < n && isxdigit(p[i].unicode() < 128 ? int(p[i].unicode()) : 0))
                    ++i;
                QString hex(p + start + 2, i - start - 2);
                if (hex.size() % 2)
                    hex.prepend(QLatin1Char('0'));
                Node nd = raw(L("x'") + hex + L("'"));
                push(std::move(nd));
                continue;
            }
            while (i < n && isDigit(p[i]))
                ++i;
            if (i < n && p[i] == QLatin1Char('.')) {
                ++i;
                while (i < n && isDigit(p[i]))
                    ++i;
            }
            if (i < n && (p[i] == QLatin1Char('e') || p[i] == QLatin1Char('E'))) {
                qsizetype j = i + 1;
                if (j < n && (p[j] == QLatin1Char('+') || p[j] == QLatin1Char('-')))
                    ++j;
                if (j < n && isDigit(p[j])) {
                    i = j;
                    while (i < n && isDigit(p[i]))
                        ++i;
                }
            }
            push(num(QString(p + start, i - start)));
            continue;
        }
        if (isIdentStart(c)) {
            const qsizetype start = i;
            ++i;
            while (i < n && isIdentPart(p[i]))
                ++i;
            Node nd;
            nd.text = QString(p + start, i - start);
            if (u == '@') {
                nd.kind = K::Var;
                nd.low = nd.text.toLower();
            } else if (u == '#') {
                nd.kind = K::Temp;
            } else {
                nd.kind = K::Word;
                nd.low = nd.text.toLower();
                if (nd.low == L("case")) {
                    tooDeep(stack.size());
                    stack.push_back({{}, true});
                    continue;
                }
                if (nd.low == L("end")) {
                    if (!stack.back().isCase)
                        unsupported(QStringLiteral("BEGIN ... END block (END without CASE)"));
                    Node cs;
                    cs.kind = K::Case;
                    cs.kids = std::move(stack.back().seq);
                    stack.pop_back();
                    push(std::move(cs));
                    continue;
                }
            }
            push(std::move(nd));
            continue;
        }
        if (u == '(') {
            tooDeep(stack.size());
            stack.push_back({{}, false});
            ++i;
            continue;
        }
        if (u == ')') {
            if (stack.size() == 1 || stack.back().isCase)
                malformed(QStringLiteral("unbalanced parentheses"));
            Node g;
            g.kind = K::Group;
            g.kids = std::move(stack.back().seq);
            stack.pop_back();
            push(std::move(g));
            ++i;
            continue;
        }
        if (i + 1 < n) {
            const char16_t v = p[i + 1].unicode();
            const char *two = nullptr;
            if (u == '<' && v == '>')
                two = "<>";
            else if (u == '!' && v == '=')
                two = "!=";
            else if (u == '<' && v == '=')
                two = "<=";
            else if (u == '>' && v == '=')
                two = ">=";
            else if (u == '!' && v == '<')
                two = ">="; // "not less than"
            else if (u == '!' && v == '>')
                two = "<=";
            else if (u == '|' && v == '|')
                two = "||";
            if (two) {
                push(op(QString::fromLatin1(two)));
                i += 2;
                continue;
            }
        }
        switch (u) {
        case '=': case '<': case '>': case '+': case '-': case '*': case '/': case '%':
        case ',': case '.': case ';': case '&': case '|': case '^': case '~':
            push(op(QString(c)));
            ++i;
            continue;
        default:
            malformed(QStringLiteral("unexpected character '%1'").arg(c));
        }
    }
    if (stack.size() != 1)
        malformed(stack.back().isCase ? QStringLiteral("CASE without END")
                                      : QStringLiteral("unbalanced parentheses"));
    return std::move(stack.back().seq);
}

// ---------------------------------------------------------------- rendering

void render(const Seq &s, QString &out, size_t from = 0, size_t to = size_t(-1))
{
    if (to > s.size())
        to = s.size();
    for (size_t i = from; i < to; ++i) {
        const Node &n = s[i];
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
    if (b < to || !r.empty())
        r.emplace_back(b, to);
    return r;
}

Seq slice(const Seq &s, size_t from, size_t to)
{
    return Seq(s.begin() + qsizetype(from), s.begin() + qsizetype(to));
}

// ---------------------------------------------------------------- word classes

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
    return w.startsWith(L("xp_"));
}

bool isFunctionWord(const Seq &s, size_t i)
{
    return s[i].kind == K::Word && i + 1 < s.size() && s[i + 1].kind == K::Group && !isReserved(s[i].low);
}

bool isComparison(const Node &n)
{
    if (n.kind != K::Op)
        return false;
    const QString &t = n.text;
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
    auto nameStart = [&](size_t end) {
        if (end == 0 || !isName(out[end - 1]))
            return none;
        size_t b = end - 1;
        while (b >= 2 && isOp(out[b - 1], L(".")) && isName(out[b - 2]))
            b -= 2;
        return b;
    };
    auto referenceStartsAt = [&](size_t b) {
        if (b == none || b == 0)
            return false;
        const Node &before = out[b - 1];
        if (isW(before, L("from")) || isW(before, L("join")))
            return true;
        if (!isOp(before, L(",")))
            return false;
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
    if (referenceStartsAt(nameStart(k)))
        return true;
    if (k == 0 || !isName(out[k - 1]))
        return false;
    size_t e = k - 1; // out[k - 1] is an alias
    if (e > 0 && isW(out[e - 1], L("as")))
        --e;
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
    return types.value(name, Ty::Unknown);
}

// ---------------------------------------------------------------- expressions

Ty unitType(const Seq &s, size_t b, size_t e);

Ty argType(const Seq &s, size_t b, size_t e)
{
    if (e == b + 1)
        return unitType(s, b, e);
    if (e == b + 2 && s[b].kind == K::Word && s[b + 1].kind == K::Group)
        return unitType(s, b, e);
    return Ty::Unknown;
}

Ty unitType(const Seq &s, size_t b, size_t e)
{
    const Node &n = s[b];
    switch (n.kind) {
    case K::Str:
        return Ty::Text;
    case K::Num:
        return Ty::Number;
    case K::Raw:
    case K::Group:
        return n.type;
    case K::Word:
        if (e == b + 2 && s[b + 1].kind == K::Group) {
            if (n.type != Ty::Unknown)
                return n.type;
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

// End of the operand unit starting at i (i itself when none starts there).
size_t parseUnit(const Seq &s, size_t i)
{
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
        if (j == i || j >= s.size() || s[j].kind == K::Op)
            return i;
        const size_t k = parseUnit(s, j);
        return k > j ? k : i;
    }
    case K::Word:
        if (isFunctionWord(s, i))
            return i + 2;
        if (isReserved(a.low))
            return i;
        [[fallthrough]];
    case K::QName:
    case K::Temp: {
        size_t j = i + 1;
        while (j + 1 < s.size() && isOp(s[j], L("."))
               && (s[j + 1].kind == K::Word || s[j + 1].kind == K::QName || s[j + 1].kind == K::Temp
                   || isOp(s[j + 1], L("*"))))
            j += 2;
        if (j < s.size() && s[j].kind == K::Group && j > i + 1)
            ++j; // schema-qualified function
        return j;
    }
    }
    return i;
}

struct Term
{
    size_t b = 0, e = 0;
    Ty type = Ty::Unknown;
    bool compound = false; // more than one unit, or a unary sign
};

bool parseTerm(const Seq &s, size_t b, Term &t)
{
    size_t e = parseUnit(s, b);
    if (e == b)
        return false;
    t.b = b;
    t.compound = s[b].kind == K::Op;
    while (e < s.size() && (isOp(s[e], L("*")) || isOp(s[e], L("/")) || isOp(s[e], L("%")))) {
        const size_t e2 = parseUnit(s, e + 1);
        if (e2 == e + 1)
            break;
        e = e2;
        t.compound = true;
    }
    t.e = e;
    t.type = t.compound ? Ty::Number : unitType(s, b, e);
    return true;
}

// Rewrites additive chains holding '+': '||' where an operand is a text,
// '+' where one is a number, velmora_add() where only the data can tell.
void rewritePlus(Seq &s)
{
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
        if (!parseTerm(s, i, first)) {
            out.push_back(std::move(s[i]));
            ++i;
            continue;
        }
        std::vector<std::pair<QChar, Term>> rest;
        size_t e = first.e;
        bool plus = false;
        while (e < s.size() && (isOp(s[e], L("+")) || isOp(s[e], L("-")))) {
            Term t;
            if (!parseTerm(s, e + 1, t))
                break;
            plus = plus || s[e].text == L("+");
            rest.emplace_back(s[e].text.at(0), t);
            e = t.e;
        }
        if (!plus) {
            for (size_t k = i; k < e; ++k)
                out.push_back(std::move(s[k]));
            i = e;
            continue;
        }
        QString cur = renderRange(s, first.b, first.e);
        Ty ct = first.type;
        bool curArith = first.compound;
        for (auto &[o, t] : rest) {
            if (ct == Ty::Date || t.type == Ty::Date)
                unsupported(QStringLiteral("date arithmetic with + or -"));
            QString tt = renderRange(s, t.b, t.e);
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
        if (n.kind == K::Word && n.low == L("in") && i + 1 < s.size() && s[i + 1].kind == K::Group
            && !s[i + 1].kids.empty() && !isW(s[i + 1].kids[0], L("select"))) {
            bool texts = false;
            for (const Node &k : s[i + 1].kids)
                texts = texts || k.kind == K::Str;
            // "x not in (...)": the collation goes on x, before "not"
            size_t at = out.size();
            if (at > 0 && isW(out[at - 1], L("not")))
                --at;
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

bool isTextType(const QString &t)
{
    return inSet(t, {"char", "varchar", "nchar", "nvarchar", "text", "ntext", "sysname"});
}

// cast(expr as type) in SQLite terms; the kids of the group are already translated.
Seq rewriteCast(Seq expr, const Seq &typeNodes, const QString &what)
{
    if (expr.empty() || typeNodes.empty()
        || (typeNodes[0].kind != K::Word && typeNodes[0].kind != K::QName))
        malformed(what);
    const QString t = typeNodes[0].kind == K::Word ? typeNodes[0].low : typeNodes[0].text.toLower();
    QString size;
    if (typeNodes.size() > 1 && typeNodes[1].kind == K::Group && !typeNodes[1].kids.empty()) {
        const Node &sz = typeNodes[1].kids[0];
        size = sz.kind == K::Num ? sz.text : sz.text.toLower();
    }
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
        if (len.isEmpty() && t != L("text") && t != L("ntext"))
            len = QStringLiteral("30"); // T-SQL's length when none is given
        if (len == L("max"))
            len.clear();
        if (len.isEmpty()) {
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
        g.type = Ty::Date;
        Seq r;
        r.push_back(std::move(g));
        return r;
    }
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
    Node &fn = s[i];
    Seq &args = s[i + 1].kids;
    const QString &w = fn.low;
    auto argRanges = [&] { return splitCommas(args, 0, args.size()); };

    if (w == L("isnull")) {
        fn.text = QStringLiteral("ifnull");
        fn.low = fn.text;
        fn.type = unitType(s, i, i + 2);
        return false;
    }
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
    if (inSet(w, {"datediff", "dateadd", "datepart", "datename", "newid", "getutcdate", "sysdatetime",
                  "isnumeric", "str", "stuff", "patindex", "replicate", "space", "datalength", "format",
                  "scope_identity", "ident_current", "suser_sname", "user_name", "host_name", "app_name",
                  "db_name", "object_name", "col_length", "isdate", "try_cast", "try_convert",
                  "string_agg", "quotename", "eomonth", "datefromparts", "right", "objectproperty"}))
        unsupported(fn.text.toUpper() + L("()"));
    return false;
}

void localRewrites(Seq &s)
{
    Seq out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size(); ++i) {
        Node &n = s[i];
        switch (n.kind) {
        case K::Var:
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
            if (n.text == L("=") && isOpAt(s, i + 1, L("*")) && i + 2 < s.size() && s[i + 2].kind != K::Op)
                unsupported(QStringLiteral("=* outer join"));
            out.push_back(std::move(n));
            break;
        case K::QName:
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
            if (i + 1 < s.size() && s[i + 1].kind == K::Group && !isReserved(w)) {
                if (rewriteFunction(s, i, out)) {
                    ++i;
                    break;
                }
                out.push_back(std::move(n));
                break;
            }
            if (w == L("current_timestamp")) {
                out.push_back(raw(QStringLiteral("getdate()"), Ty::Date));
                break;
            }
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

bool isClauseEnd(const Node &n)
{
    return n.kind == K::Word
        && inSet(n.low, {"where", "group", "having", "order", "union", "except", "intersect", "limit", "option",
                         "for", "into"});
}

// A FROM item as a tree of joins. SQLite reads parenthesised joins as
// subqueries (renaming repeated column names, which breaks "alias.*"), and
// has no "a join b join c on x on y"; such trees are turned into one left-deep
// chain of joins, which needs no parentheses.
struct JoinTree
{
    Seq leaf;                 // table reference with alias and hints, when a leaf
    QString op;               // "inner", "left", "right", "full", "cross"
    std::unique_ptr<JoinTree> l, r;
    Seq cond;
    bool isLeaf() const { return !l; }
};
using JoinPtr = std::unique_ptr<JoinTree>;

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

JoinPtr parsePrimary(const Seq &s, size_t &p, size_t end, int &joins)
{
    size_t len = 0;
    bool cross = false;
    if (p < end && groupIsJoin(s[p])) {
        const Seq &kids = s[p].kids;
        size_t q = 0;
        JoinPtr t = parseJoinTree(kids, q, kids.size(), false, joins);
        if (q != kids.size())
            malformed(QStringLiteral("parenthesised join"));
        ++p;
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
        if (len > 1)
            kind = s[p].low;
        if (kind == L("full"))
            unsupported(QStringLiteral("FULL JOIN"));
        p += len;
        JoinPtr right = parseJoinTree(s, p, end, true, joins);
        auto j = std::make_unique<JoinTree>();
        j->op = kind;
        j->l = std::move(left);
        j->r = std::move(right);
        if (!cross) {
            if (!(p < end && isW(s[p], L("on"))))
                malformed(QStringLiteral("JOIN without ON"));
            ++p;
            while (p < end && !isOpAt(s, p, L(",")) && !isW(s[p], L("on")) && !joinOpAt(s, p, end, len, cross))
                j->cond.push_back(s[p++]);
        }
        left = std::move(j);
        if (nested && p < end && isW(s[p], L("on")))
            break; // that ON belongs to the enclosing join
    }
    return left;
}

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
        if (isOpAt(c, i + 1, L("."))) {
            out.insert(n.kind == K::Word ? n.low : n.text.toLower());
            ++i;
            if (i + 1 < c.size())
                ++i; // the column
            continue;
        }
        if (n.kind == K::Word && (isReserved(n.low) || n.low == L("null") || isFunctionWord(c, i)))
            continue;
        known = false;
    }
    return known;
}

// A condition that is false when the columns it compares are NULL.
bool isNullRejecting(const Seq &c)
{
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
    if (!known || used.intersects(rightAliases))
        unsupported(QStringLiteral("nested join whose ON uses the inner join's tables"));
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
    normalizeJoin(t->l);
}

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

void rewriteNestedJoins(Seq &s)
{
    for (size_t f = 0; f < s.size(); ++f) {
        if (!isW(s[f], L("from")))
            continue;
        size_t end = f + 1;
        while (end < s.size() && !isClauseEnd(s[end]))
            ++end;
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
            f = end - 1;
            continue;
        }
        Seq rebuilt;
        size_t p = f + 1;
        int joins = 0;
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
        f = newEnd - 1;
    }
}

void rewriteSelectTop(Seq &s, size_t start);

// Translates every expression of s and of the groups inside it.
void exprPass(Seq &s)
{
    for (Node &n : s) {
        if (n.kind == K::Group) {
            if (!n.kids.empty() && isW(n.kids[0], L("select")))
                rewriteSelectTop(n.kids, 0);
            exprPass(n.kids);
            n.type = n.kids.size() == 1 ? unitType(n.kids, 0, 1) : Ty::Unknown;
            if (!n.kids.empty() && isW(n.kids[0], L("select")))
                n.type = Ty::Unknown;
        } else if (n.kind == K::Case) {
            exprPass(n.kids);
        }
    }
    localRewrites(s);
    rewriteNestedJoins(s);
    rewritePlus(s);
    addLiteralCollation(s);
}

// select [distinct] top n ... -> select ... limit n, for the select at s[start].
void rewriteSelectTop(Seq &s, size_t start)
{
    size_t i = start + 1;
    if (isWAt(s, i, L("distinct")) || isWAt(s, i, L("all")))
        ++i;
    if (!isWAt(s, i, L("top")))
        return;
    if (i + 1 >= s.size() || (s[i + 1].kind != K::Num && s[i + 1].kind != K::Group))
        malformed(QStringLiteral("TOP without a number"));
    if (isWAt(s, i + 2, L("percent")))
        unsupported(QStringLiteral("TOP ... PERCENT"));
    if (isWAt(s, i + 2, L("with")) && isWAt(s, i + 3, L("ties")))
        unsupported(QStringLiteral("TOP ... WITH TIES"));
    Node count = std::move(s[i + 1]);
    s.erase(s.begin() + qsizetype(i), s.begin() + qsizetype(i + 2));
    for (size_t k = start; k < s.size(); ++k)
        if (s[k].kind == K::Word && inSet(s[k].low, {"union", "except", "intersect"}))
            unsupported(QStringLiteral("TOP in a UNION"));
    s.push_back(word(QStringLiteral("limit")));
    s.push_back(std::move(count));
}

// ---------------------------------------------------------------- statements

struct SelectItem
{
    size_t b, e;      // whole item
    size_t exprEnd;   // expression without its alias
    QString alias;    // lower case
    bool star = false;
};

std::vector<SelectItem> selectItems(const Seq &s, size_t from, size_t to)
{
    std::vector<SelectItem> items;
    for (auto [b, e] : splitCommas(s, from, to)) {
        SelectItem it{b, e, e, QString(), false};
        if (e == b)
            malformed(QStringLiteral("empty select item"));
        const Node &last = s[e - 1];
        if (isOp(last, L("*")))
            it.star = true;
        else if (e - b >= 3 && isW(s[e - 2], L("as")) && (last.kind == K::Word || last.kind == K::QName || last.kind == K::Str)) {
            it.exprEnd = e - 2;
            it.alias = last.kind == K::Str ? unquoteLiteral(last.text).toLower() : last.text.toLower();
        } else if (e - b >= 2 && (last.kind == K::QName || (last.kind == K::Word && !isReserved(last.low)))
                   && !isOp(s[e - 2], L(".")) && !(s[e - 2].kind == K::Op)) {
            it.exprEnd = e - 1;
            it.alias = last.text.toLower();
        }
        items.push_back(it);
    }
    return items;
}

// The ORDER BY of the statement, as the order of row_number(): positions and
// aliases are replaced by the select items they name.
Seq identityOrder(const Seq &s, const std::vector<SelectItem> &items, size_t identityItem)
{
    size_t ob = s.size();
    for (size_t k = 0; k + 1 < s.size(); ++k)
        if (isW(s[k], L("order")) && isW(s[k + 1], L("by")))
            ob = k;
    Seq order;
    if (ob == s.size())
        return order;
    size_t end = s.size();
    for (size_t k = ob + 2; k < s.size(); ++k)
        if (isW(s[k], L("limit")))
            end = k;
    order.push_back(word(QStringLiteral("order")));
    order.push_back(word(QStringLiteral("by")));
    bool firstTerm = true;
    for (auto [b, e] : splitCommas(s, ob + 2, end)) {
        if (!firstTerm)
            order.push_back(op(QStringLiteral(",")));
        firstTerm = false;
        size_t exprEnd = e;
        if (e > b && (isW(s[e - 1], L("asc")) || isW(s[e - 1], L("desc"))))
            exprEnd = e - 1;
        const SelectItem *target = nullptr;
        if (exprEnd == b + 1 && s[b].kind == K::Num) {
            bool ok = false;
            const int pos = s[b].text.toInt(&ok);
            if (!ok || pos < 1 || size_t(pos) > items.size())
                malformed(QStringLiteral("ORDER BY position %1").arg(s[b].text));
            for (int k = 0; k < pos; ++k)
                if (items[size_t(k)].star)
                    unsupported(QStringLiteral("ORDER BY position after * in SELECT ... INTO with IDENTITY()"));
            target = &items[size_t(pos - 1)];
        } else if (exprEnd == b + 1 && (s[b].kind == K::Word || s[b].kind == K::QName)) {
            const QString name = s[b].text.toLower();
            for (const SelectItem &it : items)
                if (!it.alias.isEmpty() && it.alias == name)
                    target = &it;
        }
        if (target) {
            if (target == &items[identityItem])
                malformed(QStringLiteral("ORDER BY the IDENTITY() column"));
            for (size_t k = target->b; k < target->exprEnd; ++k)
                order.push_back(s[k]);
        } else {
            for (size_t k = b; k < exprEnd; ++k)
                order.push_back(s[k]);
        }
        for (size_t k = exprEnd; k < e; ++k)
            order.push_back(s[k]);
    }
    return order;
}

QString renderNameRange(Seq name)
{
    localRewrites(name);
    return renderAll(name);
}

void translateSelect(Seq &st, QStringList &out)
{
    rewriteSelectTop(st, 0);
    size_t listStart = 1;
    if (isWAt(st, 1, L("distinct")) || isWAt(st, 1, L("all")))
        listStart = 2;
    size_t into = st.size(), from = st.size();
    for (size_t k = listStart; k < st.size(); ++k) {
        if (into == st.size() && isW(st[k], L("into")))
            into = k;
        if (isW(st[k], L("from"))) {
            from = k;
            break;
        }
    }
    const size_t listEnd = std::min(into, from);
    size_t identityAt = st.size();
    for (size_t k = listStart; k < listEnd; ++k)
        if (isW(st[k], L("identity")) && k + 1 < listEnd && st[k + 1].kind == K::Group)
            identityAt = k;

    QString prefix;
    if (into < from) {
        size_t nameEnd = into + 1;
        while (nameEnd < st.size() && !isW(st[nameEnd], L("from")) && !isClauseEnd(st[nameEnd]))
            ++nameEnd;
        if (nameEnd == into + 1)
            malformed(QStringLiteral("SELECT ... INTO without a table"));
        Seq name = slice(st, into + 1, nameEnd);
        const bool temp = name.size() == 1 && name[0].kind == K::Temp;
        prefix = (temp ? L("create temp table ") : L("create table ")) + renderNameRange(std::move(name)) + L(" as ");

        if (identityAt != st.size()) {
            const std::vector<SelectItem> items = selectItems(st, listStart, listEnd);
            size_t identityItem = 0;
            for (size_t k = 0; k < items.size(); ++k)
                if (identityAt >= items[k].b && identityAt < items[k].e)
                    identityItem = k;
            const Seq &args = st[identityAt + 1].kids;
            const auto a = splitCommas(args, 0, args.size());
            QString seed = QStringLiteral("1"), step = QStringLiteral("1");
            if (a.size() == 3) {
                seed = renderRange(args, a[1].first, a[1].second);
                step = renderRange(args, a[2].first, a[2].second);
            } else if (a.size() != 1) {
                malformed(QStringLiteral("IDENTITY() arguments"));
            }
            Seq over = identityOrder(st, items, identityItem);
            Seq repl;
            if (seed == L("1") && step == L("1")) {
                repl.push_back(word(QStringLiteral("row_number"), Ty::Number));
                repl.push_back(group({}));
                repl.push_back(word(QStringLiteral("over")));
                repl.push_back(group(std::move(over)));
            } else {
                Seq inner;
                inner.push_back(word(QStringLiteral("row_number"), Ty::Number));
                inner.push_back(group({}));
                inner.push_back(word(QStringLiteral("over")));
                inner.push_back(group(std::move(over)));
                inner.push_back(op(QStringLiteral("-")));
                inner.push_back(num(QStringLiteral("1")));
                Node g = group(std::move(inner));
                g.type = Ty::Number;
                repl.push_back(std::move(g));
                repl.push_back(op(QStringLiteral("*")));
                repl.push_back(raw(step, Ty::Number));
                repl.push_back(op(QStringLiteral("+")));
                repl.push_back(raw(seed, Ty::Number));
            }
            Seq rebuilt = slice(st, 0, identityAt);
            for (Node &x : repl)
                rebuilt.push_back(std::move(x));
            for (size_t k = identityAt + 2; k < st.size(); ++k)
                rebuilt.push_back(std::move(st[k]));
            const size_t shift = repl.size();
            st.swap(rebuilt);
            into = into + shift - 2;
            nameEnd = nameEnd + shift - 2;
        }
        st.erase(st.begin() + qsizetype(into), st.begin() + qsizetype(nameEnd));
    } else if (identityAt != st.size()) {
        unsupported(QStringLiteral("IDENTITY() outside SELECT ... INTO"));
    }
    exprPass(st);
    out << prefix + renderAll(st);
}

void translateInsert(Seq &st, QStringList &out)
{
    if (!isWAt(st, 1, L("into")))
        st.insert(st.begin() + 1, word(QStringLiteral("into")));
    for (size_t k = 2; k < st.size(); ++k) {
        if (isW(st[k], L("select"))) {
            rewriteSelectTop(st, k);
            break;
        }
        if (isW(st[k], L("exec")) || isW(st[k], L("execute")))
            unsupported(QStringLiteral("INSERT ... EXEC"));
        if (isW(st[k], L("output")))
            unsupported(QStringLiteral("OUTPUT clause"));
        if (isW(st[k], L("top")))
            unsupported(QStringLiteral("INSERT TOP"));
    }
    exprPass(st);
    out << renderAll(st);
}

void translateUpdate(Seq &st, QStringList &out)
{
    if (isWAt(st, 1, L("top")))
        unsupported(QStringLiteral("UPDATE TOP"));
    for (size_t k = 1; k < st.size(); ++k)
        if (isW(st[k], L("from")))
            unsupported(QStringLiteral("UPDATE ... FROM"));
    exprPass(st);
    out << renderAll(st);
}

void translateDelete(Seq &st, QStringList &out)
{
    if (isWAt(st, 1, L("top")))
        unsupported(QStringLiteral("DELETE TOP"));
    if (!isWAt(st, 1, L("from")))
        st.insert(st.begin() + 1, word(QStringLiteral("from")));
    for (size_t k = 2; k < st.size(); ++k)
        if (isW(st[k], L("from")))
            unsupported(QStringLiteral("DELETE ... FROM ... (joined delete)"));
    exprPass(st);
    out << renderAll(st);
}

QString renderDropName(Seq name)
{
    if (name.size() == 1 && name[0].kind == K::Temp)
        return L("temp.") + quoteName(name[0].text);
    return renderNameRange(std::move(name));
}

void translateDrop(Seq &st, QStringList &out, bool ifExists)
{
    if (st.size() < 3 || st[1].kind != K::Word)
        malformed(QStringLiteral("DROP"));
    const QString what = st[1].low;
    size_t k = 2;
    if (isWAt(st, 2, L("if")) && isWAt(st, 3, L("exists"))) {
        ifExists = true;
        k = 4;
    }
    const QString cond = ifExists ? QStringLiteral("if exists ") : QString();
    if (what == L("table") || what == L("view")) {
        for (auto [b, e] : splitCommas(st, k, st.size()))
            out << L("drop ") + what + QLatin1Char(' ') + cond + renderDropName(slice(st, b, e));
        return;
    }
    if (what == L("index")) {
        for (auto [b, e] : splitCommas(st, k, st.size())) {
            Seq name = slice(st, b, e);
            // "drop index ix on t" and "drop index t.ix" both name the index alone here
            for (size_t j = 0; j < name.size(); ++j)
                if (isW(name[j], L("on")))
                    name.resize(j);
            if (name.size() >= 3 && isOp(name[name.size() - 2], L(".")))
                name.erase(name.begin(), name.end() - 1);
            out << L("drop index ") + cond + renderNameRange(std::move(name));
        }
        return;
    }
    unsupported(QStringLiteral("DROP ") + st[1].text.toUpper());
}

// One column of CREATE TABLE or ALTER TABLE ADD; identity is set when the
// column is an IDENTITY key.
QString columnDef(Seq def, bool &identity)
{
    identity = false;
    if (def.size() < 2 || (def[0].kind != K::Word && def[0].kind != K::QName))
        malformed(QStringLiteral("column definition"));
    Seq res;
    res.push_back(def[0]);
    size_t j = 1;
    bool textType = false;
    if (def[j].kind == K::Word || def[j].kind == K::QName) {
        const QString t = def[j].kind == K::Word ? def[j].low : def[j].text.toLower();
        Node typeNode = def[j];
        ++j;
        Node sizeGroup;
        bool hasSize = false;
        if (j < def.size() && def[j].kind == K::Group) {
            sizeGroup = def[j];
            hasSize = !(sizeGroup.kids.size() == 1 && isW(sizeGroup.kids[0], L("max")));
            ++j;
        }
        if (inSet(t, {"timestamp", "rowversion", "sql_variant", "hierarchyid", "geography", "geometry", "xml"}))
            unsupported(QStringLiteral("column type ") + t.toUpper());
        if (inSet(t, {"image", "varbinary", "binary"})) {
            res.push_back(word(QStringLiteral("blob")));
        } else {
            textType = isTextType(t) || t == L("uniqueidentifier");
            if (typeNode.kind == K::QName)
                typeNode = word(typeNode.text);
            res.push_back(typeNode);
            if (hasSize)
                res.push_back(sizeGroup);
        }
    }
    bool collate = false;
    for (; j < def.size(); ++j) {
        const Node &n = def[j];
        if (isW(n, L("identity"))) {
            identity = true;
            if (j + 1 < def.size() && def[j + 1].kind == K::Group)
                ++j;
            continue;
        }
        if (isW(n, L("clustered")) || isW(n, L("nonclustered")) || isW(n, L("rowguidcol")))
            continue;
        if (isW(n, L("collate")) && j + 1 < def.size()) {
            collate = true;
            const QString c = def[j + 1].text.toLower();
            res.push_back(word(QStringLiteral("collate")));
            if (c == L("vnocase") || c == L("binary") || c == L("nocase") || c == L("rtrim"))
                res.push_back(def[j + 1]);
            else
                res.push_back(word(c.contains(L("_ci")) ? QStringLiteral("VNOCASE") : QStringLiteral("BINARY")));
            ++j;
            continue;
        }
        if (isW(n, L("default")) && j + 1 < def.size()) {
            res.push_back(n);
            if (def[j + 1].kind == K::Word && j + 2 < def.size() && def[j + 2].kind == K::Group) {
                // SQLite wants a function default in parentheses
                Seq call;
                call.push_back(def[j + 1]);
                call.push_back(def[j + 2]);
                res.push_back(group(std::move(call)));
                j += 2;
            } else if (isOp(def[j + 1], L("-")) && j + 2 < def.size()) {
                res.push_back(def[j + 1]);
                res.push_back(def[j + 2]);
                j += 2;
            } else {
                res.push_back(def[j + 1]);
                ++j;
            }
            continue;
        }
        res.push_back(n);
    }
    if (identity) {
        Seq idCol;
        idCol.push_back(def[0]);
        idCol.push_back(word(QStringLiteral("integer primary key autoincrement")));
        return renderNameRange(std::move(idCol));
    }
    if (textType && !collate) {
        res.push_back(word(QStringLiteral("collate")));
        res.push_back(word(QStringLiteral("VNOCASE")));
    }
    exprPass(res);
    return renderAll(res);
}

bool isTableConstraintStart(const Node &n)
{
    return n.kind == K::Word && inSet(n.low, {"constraint", "primary", "foreign", "unique", "check"});
}

// Drops storage options: "with (...)", "on [PRIMARY]", "textimage_on [PRIMARY]".
size_t storageOptionsEnd(const Seq &s, size_t k)
{
    while (k < s.size()) {
        if (isW(s[k], L("with")) && k + 1 < s.size() && s[k + 1].kind == K::Group)
            k += 2;
        else if ((isW(s[k], L("on")) || isW(s[k], L("textimage_on"))) && k + 1 < s.size()
                 && (s[k + 1].kind == K::QName || s[k + 1].kind == K::Word))
            k += 2;
        else
            break;
    }
    return k;
}

QString tableConstraint(const Seq &s, size_t b, size_t e, const QString &identityCol)
{
    Seq res;
    size_t k = b;
    if (isW(s[k], L("constraint")) && k + 1 < e) {
        res.push_back(s[k]);
        res.push_back(s[k + 1]);
        k += 2;
    }
    if (k < e && (isW(s[k], L("primary")) || isW(s[k], L("unique")))) {
        for (; k < e; ++k) {
            if (isW(s[k], L("clustered")) || isW(s[k], L("nonclustered")))
                continue;
            if (s[k].kind == K::Group) {
                if (isW(s[b], L("constraint")) ? isW(s[b + 2], L("primary")) : isW(s[b], L("primary"))) {
                    const Seq &cols = s[k].kids;
                    if (!identityCol.isEmpty() && cols.size() >= 1 && cols[0].text.toLower() == identityCol
                        && (cols.size() == 1 || (cols.size() == 2 && (isW(cols[1], L("asc")) || isW(cols[1], L("desc"))))))
                        return QString(); // the IDENTITY column is the key already
                }
                res.push_back(s[k]);
                k = storageOptionsEnd(s, k + 1);
                if (k != e)
                    malformed(QStringLiteral("key constraint"));
                break;
            }
            res.push_back(s[k]);
        }
    } else {
        for (; k < e; ++k) {
            if (isW(s[k], L("not")) && isWAt(s, k + 1, L("for")) && isWAt(s, k + 2, L("replication"))) {
                k += 2;
                continue;
            }
            res.push_back(s[k]);
        }
    }
    exprPass(res);
    return renderAll(res);
}

void createTable(Seq &st, QStringList &out)
{
    size_t g = 2;
    while (g < st.size() && st[g].kind != K::Group)
        ++g;
    if (g == 2 || g == st.size())
        malformed(QStringLiteral("CREATE TABLE"));
    Seq name = slice(st, 2, g);
    const bool temp = name.size() == 1 && name[0].kind == K::Temp;
    const Seq &cols = st[g].kids;
    if (storageOptionsEnd(st, g + 1) != st.size())
        unsupported(QStringLiteral("CREATE TABLE option ") + renderRange(st, g + 1, st.size()));

    QStringList defs;
    QString identityCol;
    const auto items = splitCommas(cols, 0, cols.size());
    for (auto [b, e] : items) {
        if (b < e && !isTableConstraintStart(cols[b])) {
            for (size_t k = b; k < e; ++k)
                if (isW(cols[k], L("identity")))
                    identityCol = cols[b].text.toLower();
        }
    }
    for (auto [b, e] : items) {
        if (b == e)
            malformed(QStringLiteral("empty column definition"));
        if (isTableConstraintStart(cols[b])) {
            const QString c = tableConstraint(cols, b, e, identityCol);
            if (!c.isEmpty())
                defs << c;
        } else {
            bool identity = false;
            defs << columnDef(slice(cols, b, e), identity);
        }
    }
    out << (temp ? L("create temp table ") : L("create table ")) + renderNameRange(std::move(name)) + L(" (")
            + defs.join(L(", ")) + L(")");
}

void createIndex(Seq &st, QStringList &out)
{
    Seq res;
    res.push_back(word(QStringLiteral("create")));
    size_t k = 1;
    for (; k < st.size() && !isW(st[k], L("index")); ++k) {
        if (isW(st[k], L("unique")))
            res.push_back(st[k]);
        else if (!isW(st[k], L("clustered")) && !isW(st[k], L("nonclustered")))
            malformed(QStringLiteral("CREATE INDEX"));
    }
    size_t g = k;
    while (g < st.size() && st[g].kind != K::Group)
        ++g;
    if (g == st.size())
        malformed(QStringLiteral("CREATE INDEX"));
    for (; k <= g; ++k)
        res.push_back(st[k]);
    if (isWAt(st, k, L("include")))
        unsupported(QStringLiteral("CREATE INDEX ... INCLUDE"));
    size_t e = st.size();
    for (size_t j = k; j < st.size(); ++j)
        if ((isW(st[j], L("with")) && j + 1 < st.size() && st[j + 1].kind == K::Group)
            || (isW(st[j], L("on")) && j + 1 < st.size()))
            e = std::min(e, j);
    if (storageOptionsEnd(st, e) != st.size())
        malformed(QStringLiteral("CREATE INDEX options"));
    for (; k < e; ++k)
        res.push_back(st[k]); // a filtered index ("where ...") is a partial index
    exprPass(res);
    out << renderAll(res);
}

void createView(Seq &st, QStringList &out)
{
    size_t as = 2;
    while (as < st.size() && !isW(st[as], L("as")))
        ++as;
    if (as + 1 >= st.size() || !isW(st[as + 1], L("select")))
        malformed(QStringLiteral("CREATE VIEW"));
    for (size_t k = 2; k < as; ++k)
        if (isW(st[k], L("with")))
            unsupported(QStringLiteral("CREATE VIEW WITH ") + (k + 1 < as ? st[k + 1].text.toUpper() : QString()));
    if (st.size() >= 2 && isW(st[st.size() - 2], L("check")) && isW(st.back(), L("option")))
        unsupported(QStringLiteral("WITH CHECK OPTION"));
    Seq body = slice(st, as + 1, st.size());
    rewriteSelectTop(body, 0);
    exprPass(body);
    Seq head = slice(st, 0, as + 1);
    exprPass(head);
    out << renderAll(head) + QLatin1Char(' ') + renderAll(body);
}

void translateCreate(Seq &st, QStringList &out)
{
    if (st.size() < 2)
        malformed(QStringLiteral("CREATE"));
    if (isW(st[1], L("table")))
        return createTable(st, out);
    if (isW(st[1], L("view")))
        return createView(st, out);
    if (isW(st[1], L("index")) || isW(st[1], L("unique")) || isW(st[1], L("clustered")) || isW(st[1], L("nonclustered")))
        return createIndex(st, out);
    unsupported(QStringLiteral("CREATE ") + st[1].text.toUpper());
}

QString constraintIndexName(const QString &table, const Seq &cols)
{
    QString n = QStringLiteral("ux_") + table;
    for (const Node &c : cols)
        if (c.kind == K::Word || c.kind == K::QName)
            n += QLatin1Char('_') + c.text;
    n.remove(QLatin1Char('"'));
    return quoteName(n);
}

void translateAlter(Seq &st, QStringList &out)
{
    if (!isWAt(st, 1, L("table")))
        unsupported(QStringLiteral("ALTER ") + (st.size() > 1 ? st[1].text.toUpper() : QString()));
    size_t k = 2;
    while (k < st.size()
           && !(st[k].kind == K::Word && inSet(st[k].low, {"add", "drop", "alter", "with", "nocheck", "check", "enable", "disable", "set", "switch"})))
        ++k;
    if (k == 2 || k == st.size())
        malformed(QStringLiteral("ALTER TABLE"));
    const QString table = renderNameRange(slice(st, 2, k));
    QString bareTable = table;
    bareTable.remove(QLatin1Char('"'));
    if (isW(st[k], L("with")) && (isWAt(st, k + 1, L("nocheck")) || isWAt(st, k + 1, L("check"))))
        k += 2;
    if (k >= st.size())
        malformed(QStringLiteral("ALTER TABLE"));
    const QString verb = st[k].low;
    if (verb == L("nocheck") || verb == L("check"))
        return; // constraint checking is not switchable here; foreign keys are not enforced
    if (verb == L("add")) {
        for (auto [b, e] : splitCommas(st, k + 1, st.size())) {
            if (b == e)
                malformed(QStringLiteral("ALTER TABLE ADD"));
            if (isTableConstraintStart(st[b])) {
                size_t c = b;
                QString name;
                if (isW(st[c], L("constraint")) && c + 1 < e) {
                    name = renderNameRange(slice(st, c + 1, c + 2));
                    c += 2;
                }
                if (c < e && (isW(st[c], L("primary")) || isW(st[c], L("unique")))) {
                    size_t g = c;
                    while (g < e && st[g].kind != K::Group)
                        ++g;
                    if (g == e)
                        malformed(QStringLiteral("key constraint"));
                    if (storageOptionsEnd(st, g + 1) != e)
                        malformed(QStringLiteral("key constraint options"));
                    if (name.isEmpty())
                        name = constraintIndexName(bareTable, st[g].kids);
                    // SQLite cannot add a key to a table; a unique index does the same job
                    out << L("create unique index if not exists ") + name + L(" on ") + table
                            + renderNameRange(slice(st, g, g + 1));
                    continue;
                }
                if (c < e && isW(st[c], L("foreign")))
                    continue; // foreign keys are not enforced on this backend
                unsupported(QStringLiteral("ALTER TABLE ADD ") + (c < e ? st[c].text.toUpper() : QString()) + L(" constraint"));
            }
            if (isW(st[b], L("default")))
                unsupported(QStringLiteral("ALTER TABLE ADD DEFAULT constraint"));
            bool identity = false;
            const QString def = columnDef(slice(st, b, e), identity);
            if (identity)
                unsupported(QStringLiteral("IDENTITY column added by ALTER TABLE"));
            out << L("alter table ") + table + L(" add column ") + def;
        }
        return;
    }
    if (verb == L("drop")) {
        bool column = false;
        for (auto [b, e] : splitCommas(st, k + 1, st.size())) {
            size_t c = b;
            if (c < e && isW(st[c], L("column"))) {
                column = true;
                ++c;
            } else if (c < e && isW(st[c], L("constraint"))) {
                column = false;
                ++c;
            }
            if (c + 1 != e)
                malformed(QStringLiteral("ALTER TABLE DROP"));
            const QString name = renderNameRange(slice(st, c, e));
            if (column)
                out << L("alter table ") + table + L(" drop column ") + name;
            else
                out << L("drop index if exists ") + name;
        }
        return;
    }
    unsupported(QStringLiteral("ALTER TABLE ") + st[k].text.toUpper());
}

bool mentionsCatalog(const Seq &s)
{
    for (const Node &n : s) {
        if ((n.kind == K::Word || n.kind == K::QName)
            && inSet(n.low, {"sysobjects", "objects", "tables", "views", "object_id"}))
            return true;
        if ((n.kind == K::Group || n.kind == K::Case) && mentionsCatalog(n.kids))
            return true;
    }
    return false;
}

void translateStatement(Seq &st, QStringList &out);
std::vector<Seq> splitStatements(Seq &&root);

void translateIf(Seq &st, QStringList &out)
{
    size_t b = 1;
    while (b < st.size() && !(st[b].kind == K::Word && isStarter(st[b].low)))
        ++b;
    if (b == st.size())
        malformed(QStringLiteral("IF without a statement"));
    if (isW(st[b], L("begin")) && !(isWAt(st, b + 1, L("tran")) || isWAt(st, b + 1, L("transaction"))))
        unsupported(QStringLiteral("IF ... BEGIN ... END block"));
    for (size_t k = b; k < st.size(); ++k)
        if (isW(st[k], L("else")))
            unsupported(QStringLiteral("IF ... ELSE"));
    const Seq cond = slice(st, 1, b);
    Seq body = slice(st, b, st.size());
    if ((isW(body[0], L("exec")) || isW(body[0], L("execute"))) && body.size() == 2 && body[1].kind == K::Group) {
        // if ... exec ('<statement>'): the condition applies to the statement in the text
        QString inner;
        for (const Node &n : body[1].kids) {
            if (n.kind == K::Str)
                inner += unquoteLiteral(n.text);
            else if (!isOp(n, L("+")))
                unsupported(QStringLiteral("EXEC of a computed text"));
        }
        std::vector<Seq> innerStatements = splitStatements(tokenize(inner));
        if (innerStatements.size() != 1)
            unsupported(QStringLiteral("IF ... EXEC of several statements"));
        body = std::move(innerStatements[0]);
    }

    bool negated = false;
    bool existsForm = false;
    size_t c = 0;
    if (c < cond.size() && isW(cond[c], L("not"))) {
        negated = true;
        ++c;
    }
    if (c + 2 == cond.size() && isW(cond[c], L("exists")) && cond[c + 1].kind == K::Group)
        existsForm = true;
    // if object_id('x') is [not] null
    const bool objectIdForm = !negated && cond.size() >= 4 && isW(cond[0], L("object_id")) && cond[1].kind == K::Group
        && isW(cond[2], L("is"));
    const bool objectIdNotNull = objectIdForm && cond.size() == 5 && isW(cond[3], L("not")) && isW(cond[4], L("null"));

    if (isW(body[0], L("drop"))) {
        const bool existenceCheck = (existsForm && !negated && mentionsCatalog(cond[c + 1].kids)) || objectIdNotNull;
        if (!existenceCheck)
            unsupported(QStringLiteral("IF with a condition other than an existence check before DROP"));
        translateDrop(body, out, true);
        return;
    }
    if (isW(body[0], L("insert")) && existsForm) {
        // if [not] exists (q) insert into t (...) values (...) / select ...
        size_t src = 1;
        while (src < body.size() && !isW(body[src], L("values")) && !isW(body[src], L("select")))
            ++src;
        if (src == body.size())
            malformed(QStringLiteral("INSERT"));
        Seq rebuilt = slice(body, 0, src);
        Seq select;
        if (isW(body[src], L("values"))) {
            if (src + 2 != body.size() || body[src + 1].kind != K::Group)
                unsupported(QStringLiteral("IF ... INSERT of several rows"));
            select.push_back(word(QStringLiteral("select")));
            for (Node &x : body[src + 1].kids)
                select.push_back(std::move(x));
        } else {
            Seq inner = slice(body, src, body.size());
            rewriteSelectTop(inner, 0);
            select.push_back(word(QStringLiteral("select")));
            select.push_back(op(QStringLiteral("*")));
            select.push_back(word(QStringLiteral("from")));
            select.push_back(group(std::move(inner)));
        }
        select.push_back(word(QStringLiteral("where")));
        if (negated)
            select.push_back(word(QStringLiteral("not")));
        select.push_back(word(QStringLiteral("exists")));
        select.push_back(cond[c + 1]);
        for (Node &x : select)
            rebuilt.push_back(std::move(x));
        translateStatement(rebuilt, out);
        return;
    }
    unsupported(QStringLiteral("IF (conditional %1)").arg(body[0].text.toUpper()));
}

void translateExec(Seq &st, QStringList &out)
{
    if (st.size() >= 2 && st[1].kind == K::Group) {
        // exec ('...' + '...'): the text is itself T-SQL
        QString inner;
        for (const Node &n : st[1].kids) {
            if (n.kind == K::Str)
                inner += unquoteLiteral(n.text);
            else if (!isOp(n, L("+")))
                unsupported(QStringLiteral("EXEC of a computed text"));
        }
        if (st.size() != 2)
            malformed(QStringLiteral("EXEC"));
        out << TsqlTranslator::translateUncached(inner);
        return;
    }
    size_t k = 1;
    if (k + 1 < st.size() && (isW(st[k], L("dbo")) || (st[k].kind == K::QName && st[k].low == L("dbo")))
        && isOp(st[k + 1], L(".")))
        k += 2;
    if (k >= st.size())
        malformed(QStringLiteral("EXEC"));
    const QString proc = st[k].kind == K::QName ? st[k].low : st[k].low;
    if (proc == L("sp_rename")) {
        QStringList args;
        for (auto [b, e] : splitCommas(st, k + 1, st.size())) {
            if (e != b + 1 || st[b].kind != K::Str)
                unsupported(QStringLiteral("EXEC sp_rename with computed arguments"));
            QString a = unquoteLiteral(st[b].text);
            a.remove(QLatin1Char('[')).remove(QLatin1Char(']'));
            if (a.startsWith(L("dbo."), Qt::CaseInsensitive))
                a = a.mid(4);
            args << a;
        }
        if (args.size() < 2)
            malformed(QStringLiteral("sp_rename arguments"));
        const QString kind = args.size() > 2 ? args[2].toLower() : QString();
        if (kind.isEmpty() || kind == L("object")) {
            out << L("alter table ") + quoteName(args[0]) + L(" rename to ") + quoteName(args[1]);
            return;
        }
        if (kind == L("column")) {
            const qsizetype dot = args[0].lastIndexOf(QLatin1Char('.'));
            if (dot < 0)
                malformed(QStringLiteral("sp_rename column name"));
            out << L("alter table ") + quoteName(args[0].left(dot)) + L(" rename column ")
                    + quoteName(args[0].mid(dot + 1)) + L(" to ") + quoteName(args[1]);
            return;
        }
        unsupported(QStringLiteral("sp_rename of a %1").arg(args[2]));
    }
    unsupported(QStringLiteral("EXEC ") + st[k].text);
}

void translateSet(Seq &st, QStringList &)
{
    if (st.size() >= 2 && st[1].kind == K::Var)
        unsupported(QStringLiteral("variables (SET %1)").arg(st[1].text));
    if (st.size() >= 2 && st[1].kind == K::Word) {
        const QString &o = st[1].low;
        // session options that only restate what the SQLite translation already does
        if (inSet(o, {"nocount", "dateformat", "textsize", "ansi_nulls", "ansi_padding", "ansi_warnings",
                      "quoted_identifier", "arithabort", "concat_null_yields_null", "numeric_roundabort",
                      "xact_abort", "identity_insert", "language", "lock_timeout", "deadlock_priority",
                      "datefirst", "ansi_null_dflt_on", "transaction"}))
            return;
    }
    unsupported(QStringLiteral("SET ") + (st.size() > 1 ? st[1].text.toUpper() : QString()));
}

void translateStatement(Seq &st, QStringList &out)
{
    if (st.empty())
        return;
    if (st[0].kind != K::Word) {
        if (st[0].kind == K::Group) { // "(select ...) union (select ...)"
            exprPass(st);
            out << renderAll(st);
            return;
        }
        malformed(QStringLiteral("statement starting with ") + renderRange(st, 0, 1));
    }
    const QString w = st[0].low;
    if (w == L("select"))
        return translateSelect(st, out);
    if (w == L("insert"))
        return translateInsert(st, out);
    if (w == L("update"))
        return translateUpdate(st, out);
    if (w == L("delete"))
        return translateDelete(st, out);
    if (w == L("drop"))
        return translateDrop(st, out, false);
    if (w == L("create"))
        return translateCreate(st, out);
    if (w == L("alter"))
        return translateAlter(st, out);
    if (w == L("if"))
        return translateIf(st, out);
    if (w == L("exec") || w == L("execute"))
        return translateExec(st, out);
    if (w == L("set"))
        return translateSet(st, out);
    if (w == L("begin")) {
        if (isWAt(st, 1, L("tran")) || isWAt(st, 1, L("transaction"))) {
            // A savepoint nests inside a transaction the connection already
            // holds, as BEGIN TRAN does on SQL Server.
            out << QStringLiteral("savepoint velmora_tran");
            return;
        }
        unsupported(isWAt(st, 1, L("distributed")) ? QStringLiteral("BEGIN DISTRIBUTED TRANSACTION")
                                                   : QStringLiteral("BEGIN ... END block"));
    }
    if (w == L("commit")) {
        out << QStringLiteral("release velmora_tran");
        return;
    }
    if (w == L("rollback")) {
        out << QStringLiteral("rollback"); // rolls back every level, as on SQL Server
        return;
    }
    if (w == L("truncate")) {
        if (!isWAt(st, 1, L("table")) || st.size() < 3)
            malformed(QStringLiteral("TRUNCATE"));
        Seq del;
        del.push_back(word(QStringLiteral("delete")));
        del.push_back(word(QStringLiteral("from")));
        for (size_t k = 2; k < st.size(); ++k)
            del.push_back(std::move(st[k]));
        exprPass(del);
        out << renderAll(del);
        return;
    }
    if (w == L("else"))
        unsupported(QStringLiteral("IF ... ELSE"));
    if (w == L("with"))
        unsupported(QStringLiteral("WITH (common table expression)"));
    unsupported(st[0].text.toUpper());
}

// Whether keyword w, met at the top level, continues the current statement
// rather than starting a new one.
bool continuesStatement(const QString &kind, const QString &w, const Node *prev, bool insertSource)
{
    if (w == L("select")) {
        if (prev && prev->kind == K::Word && inSet(prev->low, {"union", "all", "except", "intersect"}))
            return true;
        if (kind == L("insert") && !insertSource)
            return true;
        if ((kind == L("create") || kind == L("with")) && prev && (isW(*prev, L("as")) || prev->kind == K::Group))
            return true;
        return false;
    }
    if (w == L("set"))
        return kind == L("update");
    if (w == L("drop") || w == L("alter"))
        return kind == L("alter");
    if (w == L("delete") || w == L("update"))
        return (kind == L("create") || kind == L("alter")) && prev && isW(*prev, L("on"));
    if (w == L("exec") || w == L("execute"))
        return kind == L("insert") && !insertSource;
    return false;
}

// Splits a batch into statements: at ";" and, as SQL Server does, where a
// statement keyword begins a new statement at the top level.
std::vector<Seq> splitStatements(Seq &&root)
{
    std::vector<Seq> result;
    Seq cur;
    QString kind, body;
    bool insertSource = false;
    auto flush = [&] {
        if (!cur.empty())
            result.push_back(std::move(cur));
        cur = Seq();
        kind.clear();
        body.clear();
        insertSource = false;
    };
    for (Node &nd : root) {
        if (nd.kind == K::Op && nd.text == L(";")) {
            flush();
            continue;
        }
        if (nd.kind == K::Word) {
            const QString &w = nd.low;
            if (w == L("go")) { // batch separator of the SQL Server tools
                flush();
                continue;
            }
            if (cur.empty()) {
                kind = w;
            } else if (isStarter(w)) {
                if (kind == L("if") && w == L("else")) {
                    // stays with its IF, which refuses it
                } else if (kind == L("if") && body.isEmpty()) {
                    body = w;
                } else {
                    const QString &eff = kind == L("if") ? body : kind;
                    if (!continuesStatement(eff, w, &cur.back(), insertSource)) {
                        flush();
                        kind = w;
                    }
                }
            }
            const QString &eff = kind == L("if") ? body : kind;
            if (eff == L("insert") && (w == L("values") || w == L("select")))
                insertSource = true;
        }
        cur.push_back(std::move(nd));
    }
    flush();
    return result;
}

} // namespace

QStringList TsqlTranslator::translateUncached(const QString &tsql)
{
    QStringList out;
    // Names and literals reach SQLite as UTF-16, where a lone surrogate would
    // swallow the quote after it.
    std::vector<Seq> statements = splitStatements(tokenize(ReplaceLoneSurrogates(tsql)));
    for (Seq &st : statements)
        translateStatement(st, out);
    return out;
}

const QStringList &TsqlTranslator::translate(const QString &tsql)
{
    if (const auto it = m_index.find(tsql); it != m_index.end()) {
        m_recent.splice(m_recent.begin(), m_recent, it->second);
        return it->second->second;
    }
    QStringList translated = translateUncached(tsql); // throws before anything is cached
    m_recent.emplace_front(tsql, std::move(translated));
    m_index.emplace(m_recent.front().first, m_recent.begin());
    if (m_index.size() > size_t(kCacheCapacity)) {
        m_index.erase(m_recent.back().first);
        m_recent.pop_back();
    }
    return m_recent.front().second;
}
