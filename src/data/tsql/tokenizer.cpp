/*
 * Turns T-SQL text into a token tree in one left-to-right pass. A stack of frames holds the
 * sequences being filled: '(' and CASE each open a frame, and ')' and END close it into a Group or
 * Case node appended to the frame below. The root frame therefore ends up holding the whole tree.
 * Whitespace and comments are dropped, literals and quoted names become single nodes, and any form
 * it does not know throws through malformed() or unsupported().
 */
#include "data/tsql/tokenizer.h"

#include <cctype>

namespace tsql {

namespace {

// ASCII rules are spelled out; beyond ASCII any letter may start a name. '@' and '#' may start
// one, so a variable or temp name is read as one token.
bool isIdentStart(QChar c)
{
    const char16_t u = c.unicode();
    if (u < 128)
        return (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || u == '_' || u == '@' || u == '#';
    return c.isLetter();
}

// Same as isIdentStart plus digits and '$', which may only follow the first character; beyond
// ASCII, letters and digits count.
bool isIdentPart(QChar c)
{
    const char16_t u = c.unicode();
    if (u < 128)
        return (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == '_'
            || u == '@' || u == '#' || u == '$';
    return c.isLetterOrNumber();
}

// ASCII digits only, unlike QChar::isDigit, which also accepts digits of other scripts.
bool isDigit(QChar c) { return c.unicode() >= '0' && c.unicode() <= '9'; }

// levels is the current frame count including the root, so with kMaxDepth at 200 the 200th nested
// level is accepted and opening a 201st throws.
void tooDeep(size_t levels)
{
    if (levels > size_t(kMaxDepth))
        malformed(QStringLiteral("parentheses or CASE nested deeper than %1 levels").arg(kMaxDepth));
}

} // namespace

Seq tokenize(const QString &src)
{
    // isCase tells a frame opened by CASE from one opened by '(', so END and ')' can each only
    // close their own kind.
    struct Frame
    {
        Seq seq;
        bool isCase;
    };
    std::vector<Frame> stack;
    stack.push_back({{}, false});
    // One token per four characters is only a guess to cut reallocations of the root sequence.
    stack.back().seq.reserve(src.size() / 4);

    const QChar *p = src.constData();
    const qsizetype n = src.size();
    qsizetype i = 0;
    // Always appends to the innermost open frame, which is how tokens land inside their group.
    auto push = [&](Node &&nd) { stack.back().seq.push_back(std::move(nd)); };

    while (i < n) {
        const QChar c = p[i];
        const char16_t u = c.unicode();
        // Control characters count as whitespace too.
        if (u <= ' ' || c.isSpace()) {
            ++i;
            continue;
        }
        // A '--' comment runs to the newline, which the next turn skips as whitespace; at the end
        // of the text it simply stops.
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
        // The node text keeps the quotes and any doubled quotes, so it stays in SQLite literal
        // syntax; unquoteLiteral() strips them when the value is needed.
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
                    // A doubled quote is an escaped quote inside the text, not its end: 'it''s' is
                    // one literal.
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
        // Brackets and double quotes both quote a name, and the stored text is the bare name with
        // doubled closers undone: [a]]b] yields a]b.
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
            // A quoted name starting with '#' is a temp name like an unquoted #name; only other
            // names get a lower-case form for matching.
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
            // Hex literals become SQLite blob literals, and an odd digit count gets a leading
            // zero, so 0xABC becomes x'0ABC'.
            if (u == '0' && i + 1 < n && (p[i + 1] == QLatin1Char('x') || p[i + 1] == QLatin1Char('X'))) {
                i += 2;
                // Non-ASCII characters are passed to isxdigit as 0, so they end the run.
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
            // The exponent is taken only if a digit follows the 'e' and optional sign. So 1.5e+3
            // is one number, while in 2e the 'e' is left to start an identifier.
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
            // The first character decides the kind, so @@rowcount is a Var as well.
            if (u == '@') {
                nd.kind = K::Var;
                nd.low = nd.text.toLower();
            } else if (u == '#') {
                nd.kind = K::Temp;
            } else {
                nd.kind = K::Word;
                nd.low = nd.text.toLower();
                // CASE and END make no tokens of their own. CASE opens a frame and END turns that
                // frame's tokens into one Case node, so 'case when a then 1 end' becomes a Case
                // node holding 'when a then 1'.
                if (nd.low == L("case")) {
                    tooDeep(stack.size());
                    stack.push_back({{}, true});
                    continue;
                }
                if (nd.low == L("end")) {
                    // An END that closes no CASE can only belong to BEGIN ... END, which is
                    // refused.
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
            // A ')' at top level, or while a CASE is still open, has no '(' to match.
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
        // Two-character operators are tried first, so '<=' is not read as '<' then '='. '!<' and
        // '!>' are turned into the equivalent '>=' and '<='.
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
        // Anything left that is not a single-character operator, such as a lone '!' or '?', stops
        // the translation.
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
    // When a frame is still open at the end, the innermost one decides the message.
    if (stack.size() != 1)
        malformed(stack.back().isCase ? QStringLiteral("CASE without END")
                                      : QStringLiteral("unbalanced parentheses"));
    return std::move(stack.back().seq);
}

} // namespace tsql
