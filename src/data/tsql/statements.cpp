/*
 * Translates a T-SQL batch into a list of SQLite statement strings. translateBatch tokenizes the
 * text, and splitStatements cuts the token stream at ";", at "go", or wherever a statement keyword
 * starts a new statement at the top level. translateStatement then dispatches each statement on
 * its first word. The per-statement translators rewrite or rebuild the token sequence, run
 * exprPass over its expressions, render it and append zero, one or several strings to out; forms
 * they cannot express go to unsupported() or malformed(). IF and EXEC feed the statement they wrap
 * back into the splitter or the translator.
 */
#include "data/tsql/statements.h"

#include "data/general_routines.h"
#include "data/tsql/expressions.h"
#include "data/tsql/joins.h"
#include "data/tsql/render.h"
#include "data/tsql/tokenizer.h"
#include "data/tsql/word_classes.h"
#include "data/tsql_translator.h"

namespace tsql {

namespace {

// One comma-separated select item as indexes into the statement: [b, e) is the whole item and [b,
// exprEnd) its expression, so exprEnd equals e when there is no alias.
struct SelectItem
{
    size_t b, e;      // whole item
    size_t exprEnd;   // expression without its alias
    QString alias;    // lower case
    // Set when the item ends in "*", as in "*" or "t.*"; such an item stands for an unknown number
    // of columns.
    bool star = false;
};

// Finds aliases in two shapes: "expr as name", where name is a word, quoted name or string
// literal, and "expr name", where the last token is a quoted name or an unreserved word not
// preceded by an operator. Example: "a.b c" gives alias "c" with exprEnd on c; "a.b" gives none
// because b follows "."; "x + 1" gives none because the last token is a number.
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
            // String aliases are unquoted before lowercasing, so 'Total' and Total match the same
            // ORDER BY name.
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
    // Takes the last top-level "order by"; one inside a subquery sits inside a group node and is
    // not seen here.
    size_t ob = s.size();
    for (size_t k = 0; k + 1 < s.size(); ++k)
        if (isW(s[k], L("order")) && isW(s[k + 1], L("by")))
            ob = k;
    Seq order;
    if (ob == s.size())
        return order;
    // The last "limit" after ORDER BY ends the term list, so it is not read as part of the final
    // term.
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
        // A trailing asc or desc is set apart, so only the expression is substituted and the
        // direction is copied back unchanged afterwards.
        if (e > b && (isW(s[e - 1], L("asc")) || isW(s[e - 1], L("desc"))))
            exprEnd = e - 1;
        const SelectItem *target = nullptr;
        // A lone number is a 1-based position in the select list: "order by 2" orders by the
        // expression of items[1], without its alias.
        if (exprEnd == b + 1 && s[b].kind == K::Num) {
            bool ok = false;
            const int pos = s[b].text.toInt(&ok);
            if (!ok || pos < 1 || size_t(pos) > items.size())
                malformed(QStringLiteral("ORDER BY position %1").arg(s[b].text));
            // Every item up to and including the position is checked, because a "*" at or before
            // it makes the visible column numbering differ from the item index.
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
            // That item is the one being replaced by the row_number() expression this ORDER BY
            // feeds, so it cannot order itself.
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

// Takes the name by value, so localRewrites changes only this copy before it is rendered.
QString renderNameRange(Seq name)
{
    localRewrites(name);
    return renderAll(name);
}

// Handles plain SELECT and also SELECT ... INTO, which becomes CREATE TABLE ... AS SELECT with the
// INTO clause removed.
void translateSelect(Seq &st, QStringList &out)
{
    // rewriteSelectTop runs before any index is taken, so the positions found below refer to the
    // rewritten tokens.
    rewriteSelectTop(st, 0);
    size_t listStart = 1;
    if (isWAt(st, 1, L("distinct")) || isWAt(st, 1, L("all")))
        listStart = 2;
    // into is the first INTO before FROM. An INTO that only appears after FROM leaves into at
    // st.size(), and the statement stays a plain select.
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
    // Records the last identity(...) in the select list, and only when a group follows the word.
    size_t identityAt = st.size();
    for (size_t k = listStart; k < listEnd; ++k)
        if (isW(st[k], L("identity")) && k + 1 < listEnd && st[k + 1].kind == K::Group)
            identityAt = k;

    QString prefix;
    if (into < from) {
        size_t nameEnd = into + 1;
        // The table name runs until FROM or a word that ends the clause, so "select a into t from
        // x" names t alone.
        while (nameEnd < st.size() && !isW(st[nameEnd], L("from")) && !isClauseEnd(st[nameEnd]))
            ++nameEnd;
        if (nameEnd == into + 1)
            malformed(QStringLiteral("SELECT ... INTO without a table"));
        Seq name = slice(st, into + 1, nameEnd);
        // A single temporary name such as #t makes a temp table; "select a into #t from x" becomes
        // "create temp table", the rendered name, then " as select a from x".
        const bool temp = name.size() == 1 && name[0].kind == K::Temp;
        prefix = (temp ? L("create temp table ") : L("create table ")) + renderNameRange(std::move(name)) + L(" as ");

        if (identityAt != st.size()) {
            const std::vector<SelectItem> items = selectItems(st, listStart, listEnd);
            size_t identityItem = 0;
            // The identity item is the one whose span contains the identity word.
            for (size_t k = 0; k < items.size(); ++k)
                if (identityAt >= items[k].b && identityAt < items[k].e)
                    identityItem = k;
            const Seq &args = st[identityAt + 1].kids;
            // identity(type) splits into one part and keeps seed and step at 1, while
            // identity(type, seed, step) gives three parts; any other count is refused.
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
            // With seed and step 1 the column is row_number() over (order by ...). Otherwise it is
            // (row_number() over (...) - 1) * step + seed, so identity(int, 100, 5) numbers the
            // rows 100, 105, 110.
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
            // rebuilt keeps the tokens before identity, then the replacement, then everything
            // after the identity group, so the two replaced nodes are gone.
            Seq rebuilt = slice(st, 0, identityAt);
            for (Node &x : repl)
                rebuilt.push_back(std::move(x));
            for (size_t k = identityAt + 2; k < st.size(); ++k)
                rebuilt.push_back(std::move(st[k]));
            // INTO lies after the select list and so after identityAt, which means its indexes
            // move by repl.size() - 2: for example +2 for the four-node row_number form.
            const size_t shift = repl.size();
            st.swap(rebuilt);
            into = into + shift - 2;
            nameEnd = nameEnd + shift - 2;
        }
        // The INTO clause is cut from the select because its name has already gone into prefix.
        st.erase(st.begin() + qsizetype(into), st.begin() + qsizetype(nameEnd));
    } else if (identityAt != st.size()) {
        unsupported(QStringLiteral("IDENTITY() outside SELECT ... INTO"));
    }
    // exprPass runs after all structural changes, so it sees the final statement, including the
    // inserted row_number tokens.
    exprPass(st);
    out << prefix + renderAll(st);
}

void translateInsert(Seq &st, QStringList &out)
{
    // T-SQL allows "insert t ..."; the missing INTO is added.
    if (!isWAt(st, 1, L("into")))
        st.insert(st.begin() + 1, word(QStringLiteral("into")));
    // The scan stops at the first SELECT, which is the insert source and gets its TOP rewritten.
    // EXEC, OUTPUT or TOP met before it are refused.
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
    // TOP right after UPDATE is refused, and so is any top-level FROM, which would make a joined
    // update.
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
    // TOP is tested before FROM is inserted, while it still sits at index 1. "delete t" gets FROM
    // added, and any further FROM after index 2 means a joined delete.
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
    // A single temporary name gets the temp schema prefix, so the drop targets the temporary
    // table.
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
    // ifExists arrives true from translateIf, and it also turns on when the text itself says "if
    // exists".
    if (isWAt(st, 2, L("if")) && isWAt(st, 3, L("exists"))) {
        ifExists = true;
        k = 4;
    }
    const QString cond = ifExists ? QStringLiteral("if exists ") : QString();
    if (what == L("table") || what == L("view")) {
        // Each comma-separated name gives its own statement, so "drop table a, b" produces two
        // outputs.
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
            // For "t.ix" only the last token is kept: in [t, ., ix] the "." is second to last, so
            // the first two tokens are erased.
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
    // identity is cleared on entry, so it reports only this column.
    identity = false;
    if (def.size() < 2 || (def[0].kind != K::Word && def[0].kind != K::QName))
        malformed(QStringLiteral("column definition"));
    Seq res;
    res.push_back(def[0]);
    size_t j = 1;
    bool textType = false;
    // The type is optional: when def[1] is not a word or quoted name, everything from there on is
    // treated as column options.
    if (def[j].kind == K::Word || def[j].kind == K::QName) {
        const QString t = def[j].kind == K::Word ? def[j].low : def[j].text.toLower();
        Node typeNode = def[j];
        ++j;
        Node sizeGroup;
        bool hasSize = false;
        if (j < def.size() && def[j].kind == K::Group) {
            sizeGroup = def[j];
            // A size group is kept unless it is just (max): varchar(50) stays as written, while
            // varchar(max) becomes varchar.
            hasSize = !(sizeGroup.kids.size() == 1 && isW(sizeGroup.kids[0], L("max")));
            ++j;
        }
        if (inSet(t, {"timestamp", "rowversion", "sql_variant", "hierarchyid", "geography", "geometry", "xml"}))
            unsupported(QStringLiteral("column type ") + t.toUpper());
        // Binary types become blob and lose their size.
        if (inSet(t, {"image", "varbinary", "binary"})) {
            res.push_back(word(QStringLiteral("blob")));
        } else {
            // Text types and uniqueidentifier are marked so they get VNOCASE collation when no
            // COLLATE is given.
            textType = isTextType(t) || t == L("uniqueidentifier");
            // A bracketed type name becomes a plain word, so it renders unquoted.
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
        // IDENTITY and its (seed, step) group are skipped here; the flag turns the column into an
        // integer primary key further down.
        if (isW(n, L("identity"))) {
            identity = true;
            if (j + 1 < def.size() && def[j + 1].kind == K::Group)
                ++j;
            continue;
        }
        // Index-kind and rowguidcol markers are dropped without any replacement.
        if (isW(n, L("clustered")) || isW(n, L("nonclustered")) || isW(n, L("rowguidcol")))
            continue;
        // SQLite collation names pass through unchanged. Any other collation maps by its case
        // sensitivity: "Latin1_General_CI_AS" lowercased contains "_ci" and becomes VNOCASE, while
        // a "_CS_AS" name becomes BINARY.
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
                // Any other default takes exactly one token.
                res.push_back(def[j + 1]);
                ++j;
            }
            continue;
        }
        res.push_back(n);
    }
    // An identity column keeps only its name; its type, size and other options are discarded in
    // favour of integer primary key autoincrement.
    if (identity) {
        Seq idCol;
        idCol.push_back(def[0]);
        idCol.push_back(word(QStringLiteral("integer primary key autoincrement")));
        return renderNameRange(std::move(idCol));
    }
    // Adds the default collation for text columns, so "name nvarchar(50)" renders with collate
    // VNOCASE appended.
    if (textType && !collate) {
        res.push_back(word(QStringLiteral("collate")));
        res.push_back(word(QStringLiteral("VNOCASE")));
    }
    exprPass(res);
    return renderAll(res);
}

// Words that start a table-level constraint rather than a column in a column list.
bool isTableConstraintStart(const Node &n)
{
    return n.kind == K::Word && inSet(n.low, {"constraint", "primary", "foreign", "unique", "check"});
}

// Drops storage options: "with (...)", "on [PRIMARY]", "textimage_on [PRIMARY]".
size_t storageOptionsEnd(const Seq &s, size_t k)
{
    // Returns the index of the first token that is not a storage option. Callers compare it with
    // the end of their range to reject anything left over.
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

// Renders one table constraint of CREATE TABLE; an empty result tells createTable to leave the
// constraint out.
QString tableConstraint(const Seq &s, size_t b, size_t e, const QString &identityCol)
{
    Seq res;
    size_t k = b;
    // An optional "constraint name" prefix is kept.
    if (isW(s[k], L("constraint")) && k + 1 < e) {
        res.push_back(s[k]);
        res.push_back(s[k + 1]);
        k += 2;
    }
    // For PRIMARY KEY and UNIQUE, clustered and nonclustered are dropped and the column group ends
    // the constraint; only storage options may follow that group.
    if (k < e && (isW(s[k], L("primary")) || isW(s[k], L("unique")))) {
        for (; k < e; ++k) {
            if (isW(s[k], L("clustered")) || isW(s[k], L("nonclustered")))
                continue;
            if (s[k].kind == K::Group) {
                // Checks whether this is a primary key, looking past a "constraint name" prefix
                // when there is one.
                if (isW(s[b], L("constraint")) ? isW(s[b + 2], L("primary")) : isW(s[b], L("primary"))) {
                    const Seq &cols = s[k].kids;
                    // A primary key on exactly the identity column, with an optional asc or desc,
                    // is dropped, because columnDef already declared that column as the primary
                    // key.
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
        // Other constraints, such as foreign key or check, are copied as they are, minus "not for
        // replication".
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
    // The first group after CREATE TABLE is the column list, and the tokens before it hold the
    // name; g == 2 means no name was given.
    size_t g = 2;
    while (g < st.size() && st[g].kind != K::Group)
        ++g;
    if (g == 2 || g == st.size())
        malformed(QStringLiteral("CREATE TABLE"));
    Seq name = slice(st, 2, g);
    const bool temp = name.size() == 1 && name[0].kind == K::Temp;
    const Seq &cols = st[g].kids;
    // Only storage options may follow the column list; anything else is refused with its text.
    if (storageOptionsEnd(st, g + 1) != st.size())
        unsupported(QStringLiteral("CREATE TABLE option ") + renderRange(st, g + 1, st.size()));

    QStringList defs;
    QString identityCol;
    const auto items = splitCommas(cols, 0, cols.size());
    // A first pass finds the identity column, so that a primary key on it is recognised even when
    // that constraint appears before the column.
    for (auto [b, e] : items) {
        if (b < e && !isTableConstraintStart(cols[b])) {
            for (size_t k = b; k < e; ++k)
                if (isW(cols[k], L("identity")))
                    identityCol = cols[b].text.toLower();
        }
    }
    // Columns and constraints are output in their input order.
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

// Rebuilds the statement from "create", an optional UNIQUE, and the tokens from INDEX through the
// column group.
void createIndex(Seq &st, QStringList &out)
{
    Seq res;
    res.push_back(word(QStringLiteral("create")));
    size_t k = 1;
    // Only unique, clustered and nonclustered may stand between CREATE and INDEX, and of these
    // only unique is kept.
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
    // Copies "index name on table (cols)" up to and including the first group.
    for (; k <= g; ++k)
        res.push_back(st[k]);
    // INCLUDE is recognised only right after the column group.
    if (isWAt(st, k, L("include")))
        unsupported(QStringLiteral("CREATE INDEX ... INCLUDE"));
    // e is the first "with (...)" or "on x" after the columns. Tokens before it, such as a WHERE
    // filter, are copied, and everything from e on must be storage options.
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

// Translates the head up to AS and the select body separately, so rewriteSelectTop sees the SELECT
// at index 0.
void createView(Seq &st, QStringList &out)
{
    size_t as = 2;
    while (as < st.size() && !isW(st[as], L("as")))
        ++as;
    if (as + 1 >= st.size() || !isW(st[as + 1], L("select")))
        malformed(QStringLiteral("CREATE VIEW"));
    // View attributes given with WITH before AS are refused, with the attribute word in the
    // message.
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
    // A CREATE whose second word is unique, clustered or nonclustered is an index definition.
    if (isW(st[1], L("index")) || isW(st[1], L("unique")) || isW(st[1], L("clustered")) || isW(st[1], L("nonclustered")))
        return createIndex(st, out);
    unsupported(QStringLiteral("CREATE ") + st[1].text.toUpper());
}

// Builds a name for an unnamed key added by ALTER TABLE: table t with columns (a, b) gives
// ux_t_a_b, quoted.
QString constraintIndexName(const QString &table, const Seq &cols)
{
    QString n = QStringLiteral("ux_") + table;
    for (const Node &c : cols)
        if (c.kind == K::Word || c.kind == K::QName)
            n += QLatin1Char('_') + c.text;
    // Double quotes from quoted table or column text are removed before the whole name is quoted,
    // so none remain inside it.
    n.remove(QLatin1Char('"'));
    return quoteName(n);
}

// Handles ALTER TABLE ADD and DROP as well as constraint-check switches; one input statement can
// produce several outputs.
void translateAlter(Seq &st, QStringList &out)
{
    if (!isWAt(st, 1, L("table")))
        unsupported(QStringLiteral("ALTER ") + (st.size() > 1 ? st[1].text.toUpper() : QString()));
    size_t k = 2;
    // The table name runs until the first action word; "alter table dbo.t add c int" stops at add.
    while (k < st.size()
           && !(st[k].kind == K::Word && inSet(st[k].low, {"add", "drop", "alter", "with", "nocheck", "check", "enable", "disable", "set", "switch"})))
        ++k;
    if (k == 2 || k == st.size())
        malformed(QStringLiteral("ALTER TABLE"));
    const QString table = renderNameRange(slice(st, 2, k));
    // bareTable has no double quotes, so it can be embedded in a generated index name.
    QString bareTable = table;
    bareTable.remove(QLatin1Char('"'));
    // A WITH NOCHECK or WITH CHECK before the action is skipped.
    if (isW(st[k], L("with")) && (isWAt(st, k + 1, L("nocheck")) || isWAt(st, k + 1, L("check"))))
        k += 2;
    if (k >= st.size())
        malformed(QStringLiteral("ALTER TABLE"));
    const QString verb = st[k].low;
    if (verb == L("nocheck") || verb == L("check"))
        return; // constraint checking is not switchable here; foreign keys are not enforced
    if (verb == L("add")) {
        // Each comma-separated item is handled on its own, so one ADD can give several statements.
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
                // PRIMARY KEY and UNIQUE need a column group, optionally followed by storage
                // options and nothing else.
                if (c < e && (isW(st[c], L("primary")) || isW(st[c], L("unique")))) {
                    size_t g = c;
                    while (g < e && st[g].kind != K::Group)
                        ++g;
                    if (g == e)
                        malformed(QStringLiteral("key constraint"));
                    if (storageOptionsEnd(st, g + 1) != e)
                        malformed(QStringLiteral("key constraint options"));
                    // An unnamed key gets a generated name, while a named one keeps its constraint
                    // name, so a later DROP CONSTRAINT of that name reaches the index.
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
            // A DEFAULT constraint item is refused; any other item is a column definition.
            if (isW(st[b], L("default")))
                unsupported(QStringLiteral("ALTER TABLE ADD DEFAULT constraint"));
            bool identity = false;
            const QString def = columnDef(slice(st, b, e), identity);
            // columnDef renders an identity column as a primary key, and that is refused here.
            if (identity)
                unsupported(QStringLiteral("IDENTITY column added by ALTER TABLE"));
            out << L("alter table ") + table + L(" add column ") + def;
        }
        return;
    }
    if (verb == L("drop")) {
        // column carries over between items until a CONSTRAINT item resets it, so "drop column a,
        // b" drops two columns. A constraint becomes drop index if exists, matching the indexes
        // that ADD made for keys.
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
            // Each item must name exactly one object after its optional keyword.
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

// Searches for catalog names at any depth, descending into groups and CASE bodies, to recognise
// existence checks such as exists (select * from sysobjects where ...).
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

// Declared ahead because translateIf calls both.
void translateStatement(Seq &st, QStringList &out);
std::vector<Seq> splitStatements(Seq &&root);

// Translates only two conditional shapes, an existence check guarding DROP and [not] exists
// guarding INSERT; everything else is refused.
void translateIf(Seq &st, QStringList &out)
{
    size_t b = 1;
    // The body starts at the first statement keyword, and the tokens between IF and it form the
    // condition.
    while (b < st.size() && !(st[b].kind == K::Word && isStarter(st[b].low)))
        ++b;
    if (b == st.size())
        malformed(QStringLiteral("IF without a statement"));
    // BEGIN is accepted only as BEGIN TRAN or BEGIN TRANSACTION, never as a block.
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
        // The text must be literal strings joined by "+": exec ('drop ' + 'table t') yields "drop
        // table t".
        for (const Node &n : body[1].kids) {
            if (n.kind == K::Str)
                inner += unquoteLiteral(n.text);
            else if (!isOp(n, L("+")))
                unsupported(QStringLiteral("EXEC of a computed text"));
        }
        // The text is tokenized and split again, must hold exactly one statement, and that
        // statement replaces the body.
        std::vector<Seq> innerStatements = splitStatements(tokenize(inner));
        if (innerStatements.size() != 1)
            unsupported(QStringLiteral("IF ... EXEC of several statements"));
        body = std::move(innerStatements[0]);
    }

    bool negated = false;
    bool existsForm = false;
    size_t c = 0;
    // Condition shapes: an optional NOT followed by exists (query), or object_id(...) is [not]
    // null.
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
        // A DROP counts as guarded only by a non-negated exists over a catalog query or by
        // object_id(...) is not null, and is then rendered as DROP IF EXISTS. The object named in
        // the condition is not compared with the one dropped.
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
        // Example: "if not exists (select 1 from t where k = 1) insert into t (k) values (1)"
        // becomes "insert into t (k) select 1 where not exists (select 1 from t where k = 1)".
        Seq rebuilt = slice(body, 0, src);
        Seq select;
        // Only a single VALUES row can become a select list.
        if (isW(body[src], L("values"))) {
            if (src + 2 != body.size() || body[src + 1].kind != K::Group)
                unsupported(QStringLiteral("IF ... INSERT of several rows"));
            select.push_back(word(QStringLiteral("select")));
            for (Node &x : body[src + 1].kids)
                select.push_back(std::move(x));
        } else {
            // A SELECT source is wrapped as select * from (...), so the added WHERE does not mix
            // with its own clauses.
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
        // The rebuilt INSERT goes through translateStatement, so it gets the normal INSERT
        // translation.
        translateStatement(rebuilt, out);
        return;
    }
    unsupported(QStringLiteral("IF (conditional %1)").arg(body[0].text.toUpper()));
}

// EXEC either runs a literal T-SQL text or calls a procedure, and sp_rename is the only procedure
// handled.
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
        // The literal text is translated through TsqlTranslator, and the result is appended to
        // out.
        out << TsqlTranslator::translateUncached(inner);
        return;
    }
    // An optional dbo. schema before the procedure name is skipped.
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
            // Brackets and a leading dbo. are stripped from each argument, so '[dbo].[t]' becomes
            // 't'.
            a.remove(QLatin1Char('[')).remove(QLatin1Char(']'));
            if (a.startsWith(L("dbo."), Qt::CaseInsensitive))
                a = a.mid(4);
            args << a;
        }
        if (args.size() < 2)
            malformed(QStringLiteral("sp_rename arguments"));
        const QString kind = args.size() > 2 ? args[2].toLower() : QString();
        // With no third argument, or with 'object', a table is renamed. With 'column', the first
        // argument is split at its last dot: 't.a', 'b', 'column' gives alter table t rename
        // column a to b, each name quoted.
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

// Emits nothing for the listed session options; variables and any other option are refused.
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

// Dispatches on the lowercased first word; a statement that starts with anything other than a word
// or a group is refused.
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
        // COMMIT releases the savepoint that BEGIN TRAN opened. SQLite releases the most recent
        // savepoint with that name, so nested BEGIN and COMMIT pairs match up.
        out << QStringLiteral("release velmora_tran");
        return;
    }
    if (w == L("rollback")) {
        out << QStringLiteral("rollback"); // rolls back every level, as on SQL Server
        return;
    }
    // TRUNCATE TABLE t becomes delete from t, keeping the name tokens.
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
    // An ELSE that reaches here has become separated from its IF, which refuses ELSE as well.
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
    // SELECT continues the statement after a set operator, as the source of an INSERT that has
    // none yet, or as the body of CREATE VIEW ... AS or WITH ... (...).
    if (w == L("select")) {
        if (prev && prev->kind == K::Word && inSet(prev->low, {"union", "all", "except", "intersect"}))
            return true;
        if (kind == L("insert") && !insertSource)
            return true;
        if ((kind == L("create") || kind == L("with")) && prev && (isW(*prev, L("as")) || prev->kind == K::Group))
            return true;
        return false;
    }
    // SET is the assignment clause only inside an UPDATE.
    if (w == L("set"))
        return kind == L("update");
    // DROP and ALTER inside an ALTER belong to it, as in alter table t drop column c.
    if (w == L("drop") || w == L("alter"))
        return kind == L("alter");
    // DELETE and UPDATE after ON in a CREATE or ALTER are referential actions, such as on delete
    // cascade.
    if (w == L("delete") || w == L("update"))
        return (kind == L("create") || kind == L("alter")) && prev && isW(*prev, L("on"));
    // EXEC can be the row source of an INSERT, which translateInsert then refuses.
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
    // kind is the first word of the current statement. For IF, body holds the first statement
    // keyword after it and stands in for kind in continuation tests. insertSource records that an
    // INSERT already has its VALUES or SELECT.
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
        // ";" and "go" end statements only at the top level, because tokens inside parentheses sit
        // within group nodes.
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
                    // The first keyword after IF is its body, never the start of a new statement.
                    body = w;
                } else {
                    const QString &eff = kind == L("if") ? body : kind;
                    if (!continuesStatement(eff, w, &cur.back(), insertSource)) {
                        flush();
                        kind = w;
                    }
                }
            }
            // Example: in "insert into t select 1 select 2" the first SELECT is the source and
            // sets insertSource, so the second SELECT starts a new statement.
            const QString &eff = kind == L("if") ? body : kind;
            if (eff == L("insert") && (w == L("values") || w == L("select")))
                insertSource = true;
        }
        cur.push_back(std::move(nd));
    }
    // The last statement is flushed even without a closing ";".
    flush();
    return result;
}

} // namespace

QStringList translateBatch(const QString &tsql)
{
    QStringList out;
    // Names and literals reach SQLite as UTF-16, where a lone surrogate would
    // swallow the quote after it.
    std::vector<Seq> statements = splitStatements(tokenize(ReplaceLoneSurrogates(tsql)));
    // Each statement's translations are appended in order, so one input statement can contribute
    // zero or several strings.
    for (Seq &st : statements)
        translateStatement(st, out);
    return out;
}

} // namespace tsql
