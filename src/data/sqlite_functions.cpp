/*
 * Registers on an SQLite connection the collation, scalar functions and temp table that let
 * translated T-SQL behave as on SQL Server. install runs on an open connection: it registers a
 * collation and functions that replace or extend SQLite's own text comparison, case mapping and
 * arithmetic, then fills temp.sysprocesses with this connection's row. A Session per connection
 * holds the spid and the row counter. The Session is the user data of both per-connection
 * functions, is listed by connection in a mutex-guarded map, and is deleted by velmora_spid's
 * destroy callback. startStatement finds a connection's Session through that map to reset its
 * counter.
 */
#include "data/sqlite_functions.h"

#include "data/clock.h"
#include "data/velmora_exception.h"

#include <QHash>
#include <QMutex>
#include <QString>
#include <QSysInfo>

#include <sqlite3.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>

namespace {

// ---------------------------------------------------------------- VNOCASE

bool isAsciiBytes(const unsigned char *p, int n)
{
    // Any byte with the high bit set belongs to a multi-byte UTF-8 sequence, so a text passes only
    // if every byte is below 0x80.
    for (int i = 0; i < n; ++i)
        if (p[i] >= 0x80)
            return false;
    return true;
}

// Folds only A to Z, for example 'Q' (81) becomes 'q' (113); every other byte is returned
// unchanged.
inline unsigned char asciiLower(unsigned char c) { return (c >= 'A' && c <= 'Z') ? c + 32 : c; }

int trimmedLength(const unsigned char *p, int n)
{
    while (n > 0 && p[n - 1] == ' ')
        --n; // trailing blanks do not count, as on SQL Server
    return n;
}

// Case-insensitive Unicode order; the ASCII case is compared in place.
int vnocaseCompare(void *, int n1, const void *v1, int n2, const void *v2)
{
    const auto *a = static_cast<const unsigned char *>(v1);
    const auto *b = static_cast<const unsigned char *>(v2);
    // After trimming, "abc  " and "ABC" both have length 3 and compare equal.
    n1 = trimmedLength(a, n1);
    n2 = trimmedLength(b, n2);
    const int n = n1 < n2 ? n1 : n2;
    int i = 0;
    for (; i < n; ++i) {
        const unsigned char ca = a[i], cb = b[i];
        // The ASCII shortcut stops at the first position where either side holds a non-ASCII byte;
        // from there Qt decides.
        if ((ca | cb) & 0x80)
            break;
        // Equal bytes skip folding. For "apple" against "APRICOT", 'p' and 'P' fold equal, then
        // 'p' (112) is less than 'r' (114), so the result is -1.
        if (ca != cb) {
            const unsigned char la = asciiLower(ca), lb = asciiLower(cb);
            if (la != lb)
                return la < lb ? -1 : 1;
        }
    }
    // All shared positions were ASCII and equal, so the shorter text sorts first; for example "ab"
    // against "abc" gives -1.
    if (i == n)
        return n1 == n2 ? 0 : (n1 < n2 ? -1 : 1);
    // The rest holds non-ASCII text: fold it as Unicode. Everything before i
    // was ASCII and equal, and starts at the same place in both UTF-16 forms.
    const QString sa = QString::fromUtf8(reinterpret_cast<const char *>(a + i), n1 - i);
    const QString sb = QString::fromUtf8(reinterpret_cast<const char *>(b + i), n2 - i);
    // SQLite needs only the sign, so the Qt result is clamped to -1, 0 or 1.
    const int r = sa.compare(sb, Qt::CaseInsensitive);
    return r < 0 ? -1 : (r > 0 ? 1 : 0);
}

// ---------------------------------------------------------------- like()

// Matches T-SQL LIKE: % any run, _ one character, [abc] [a-z] [^abc] sets,
// an escape character when given. Both sides are already case-folded.
template<typename C>
bool setMatches(const C *p, int pn, int &pi, C ch, bool &valid)
{
    // p[pi] == '['; on return pi is past ']'
    int j = pi + 1;
    bool negate = false;
    if (j < pn && p[j] == C('^')) {
        negate = true;
        ++j;
    }
    // A ']' right after '[' or '[^' is a member rather than the end, because close must lie past
    // start; "[]a]" holds ']' and 'a'.
    const int start = j;
    int close = -1;
    for (int k = start; k < pn; ++k) {
        if (p[k] == C(']') && k > start) {
            close = k;
            break;
        }
    }
    if (close < 0) {
        valid = false; // no closing bracket: '[' is an ordinary character
        return false;
    }
    valid = true;
    bool hit = false;
    // A range needs a character on both sides of '-'. In "[a-z]" k=1 sees p[2]=='-' with 3<4, so
    // a..z is tested. In "[a-]" the '-' is a plain member.
    for (int k = start; k < close; ++k) {
        if (k + 2 < close && p[k + 1] == C('-')) {
            if (p[k] <= ch && ch <= p[k + 2])
                hit = true;
            k += 2;
        } else if (p[k] == ch) {
            hit = true;
        }
    }
    pi = close + 1;
    // A negated set turns a hit into a miss and a miss into a hit.
    return hit != negate;
}

template<typename C>
bool likeMatch(const C *t, int tn, const C *p, int pn, bool hasEscape, C esc)
{
    // starP is the pattern position just after the last '%' seen, or -1 if none. starT is the text
    // position that '%' was last allowed to start from.
    int ti = 0, pi = 0;
    int starP = -1, starT = 0;
    while (ti < tn) {
        if (pi < pn) {
            const C pc = p[pi];
            // An escape character at the very end of the pattern has nothing to escape and falls
            // through to the cases below as an ordinary character.
            if (hasEscape && pc == esc && pi + 1 < pn) {
                // The escaped character is matched literally. With escape '!', "10!%" matches the
                // text "10%" but not "105".
                if (p[pi + 1] == t[ti]) {
                    pi += 2;
                    ++ti;
                    continue;
                }
            } else if (pc == C('%')) {
                starP = ++pi;
                starT = ti;
                continue;
            } else if (pc == C('_')) {
                ++pi;
                ++ti;
                continue;
            } else if (pc == C('[')) {
                int next = pi;
                bool valid = false;
                // setMatches advances only the copy next, so a failed set leaves pi in place for
                // the backtracking below.
                const bool hit = setMatches(p, pn, next, t[ti], valid);
                if (valid) {
                    if (hit) {
                        pi = next;
                        ++ti;
                        continue;
                    }
                } else if (pc == t[ti]) {
                    ++pi;
                    ++ti;
                    continue;
                }
            } else if (pc == t[ti]) {
                ++pi;
                ++ti;
                continue;
            }
        }
        // On a mismatch the last '%' takes one more text character and matching restarts after it.
        // For "a%c" against "abbc", the 'c' fails at text 1 and 2 and matches at 3.
        if (starP < 0)
            return false;
        pi = starP;
        ti = ++starT;
    }
    // Pattern characters left over match only if they are all '%', so "ab%" matches "ab".
    while (pi < pn && p[pi] == C('%'))
        ++pi;
    return pi == pn;
}

// Registered under SQLite's name like, so LIKE in SQL calls it; SQLite passes the pattern first.
void likeFunction(sqlite3_context *ctx, int argc, sqlite3_value **argv)
{
    // like(pattern, text [, escape]) is "text LIKE pattern [ESCAPE escape]"
    for (int i = 0; i < argc; ++i)
        if (sqlite3_value_type(argv[i]) == SQLITE_NULL)
            return sqlite3_result_null(ctx);
    // The pointers are read before the byte counts, so the counts describe the UTF-8 form.
    const auto *pat = sqlite3_value_text(argv[0]);
    const int pn = sqlite3_value_bytes(argv[0]);
    const auto *txt = sqlite3_value_text(argv[1]);
    const int tn = sqlite3_value_bytes(argv[1]);
    // A null pointer for a non-NULL value means SQLite could not allocate the text.
    if (!pat || !txt)
        return sqlite3_result_error_nomem(ctx);
    QString escape;
    if (argc == 3) {
        escape = QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_value_text(argv[2])),
                                   sqlite3_value_bytes(argv[2]));
        // The length is counted in UTF-16 units, so a character outside the BMP is also refused
        // here.
        if (escape.size() != 1)
            return sqlite3_result_error(ctx, "ESCAPE expression must be a single character", -1);
    }
    // With all-ASCII input, byte-wise lowercasing is enough and the QString path is skipped.
    if (isAsciiBytes(pat, pn) && isAsciiBytes(txt, tn) && (escape.isEmpty() || escape.at(0).unicode() < 128)) {
        std::string p(reinterpret_cast<const char *>(pat), size_t(pn));
        std::string t(reinterpret_cast<const char *>(txt), size_t(tn));
        for (char &c : p)
            c = char(asciiLower(static_cast<unsigned char>(c)));
        for (char &c : t)
            c = char(asciiLower(static_cast<unsigned char>(c)));
        // The escape is folded like both sides, so an escape 'E' still matches the 'e' left in the
        // folded pattern.
        const char esc = escape.isEmpty() ? 0 : char(asciiLower(static_cast<unsigned char>(escape.at(0).unicode())));
        return sqlite3_result_int(ctx, likeMatch<char>(t.data(), int(t.size()), p.data(), int(p.size()),
                                                       !escape.isEmpty(), esc));
    }
    // Case folding rather than lowercasing makes variants such as 'ß' and 'ẞ' compare equal.
    // Matching then works on UTF-16 units.
    const QString p = QString::fromUtf8(reinterpret_cast<const char *>(pat), pn).toCaseFolded();
    const QString t = QString::fromUtf8(reinterpret_cast<const char *>(txt), tn).toCaseFolded();
    const char16_t esc = escape.isEmpty() ? 0 : escape.toCaseFolded().at(0).unicode();
    sqlite3_result_int(ctx, likeMatch<char16_t>(reinterpret_cast<const char16_t *>(t.utf16()), int(t.size()),
                                                reinterpret_cast<const char16_t *>(p.utf16()), int(p.size()),
                                                !escape.isEmpty(), esc));
}

// ---------------------------------------------------------------- upper(), lower()

template<bool Upper>
void caseFunction(sqlite3_context *ctx, int, sqlite3_value **argv)
{
    // NULL in gives NULL out, as in SQLite's own upper() and lower().
    if (sqlite3_value_type(argv[0]) == SQLITE_NULL)
        return sqlite3_result_null(ctx);
    const auto *s = sqlite3_value_text(argv[0]);
    const int n = sqlite3_value_bytes(argv[0]);
    if (!s)
        return sqlite3_result_error_nomem(ctx);
    // ASCII text is mapped byte by byte; any other text goes through Qt's Unicode case mapping.
    if (isAsciiBytes(s, n)) {
        std::string r(reinterpret_cast<const char *>(s), size_t(n));
        for (char &c : r) {
            if (Upper && c >= 'a' && c <= 'z')
                c = char(c - 32);
            else if (!Upper && c >= 'A' && c <= 'Z')
                c = char(c + 32);
        }
        return sqlite3_result_text(ctx, r.data(), int(r.size()), SQLITE_TRANSIENT);
    }
    const QString q = QString::fromUtf8(reinterpret_cast<const char *>(s), n);
    // SQLITE_TRANSIENT makes SQLite copy the bytes, since r is destroyed when the function
    // returns.
    const QByteArray r = (Upper ? q.toUpper() : q.toLower()).toUtf8();
    sqlite3_result_text(ctx, r.constData(), int(r.size()), SQLITE_TRANSIENT);
}

// ---------------------------------------------------------------- getdate(), velmora_spid()

void getdateFunction(sqlite3_context *ctx, int, sqlite3_value **)
{
    // Whole seconds, no fraction; registered without SQLITE_DETERMINISTIC so each call reads the
    // clock again.
    const QByteArray s = Clock::now().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")).toUtf8();
    sqlite3_result_text(ctx, s.constData(), int(s.size()), SQLITE_TRANSIENT);
}

// One per connection, created by install and shared as user data by velmora_spid and
// velmora_row_number.
struct Session
{
    int spid;
    // velmora_row_number(): the last number handed out in the running statement.
    qint64 rowNumber = 0;
};

// Maps each connection to its Session so that startStatement, which gets only the connection, can
// reach the counter.
QHash<sqlite3 *, Session *> &sessions()
{
    static QHash<sqlite3 *, Session *> all;
    return all;
}

// Connections are opened and used on more than one thread (the exchange runs on a worker).
QMutex &sessionsLock()
{
    static QMutex lock;
    return lock;
}

// Numbers the rows in the order the statement produces them, without the buffer
// row_number() over () fills first (which costs as much as the select on a long list).
// The count restarts with every statement the connection runs (startStatement).
// Only valid in the result list of a select without ORDER BY, GROUP BY or DISTINCT.
void rowNumberFunction(sqlite3_context *ctx, int, sqlite3_value **)
{
    // Each call hands out the next number: three rows give 1, 2, 3, and after startStatement the
    // next statement starts again at 1.
    sqlite3_result_int64(ctx, ++static_cast<Session *>(sqlite3_user_data(ctx))->rowNumber);
}

void spidFunction(sqlite3_context *ctx, int, sqlite3_value **)
{
    sqlite3_result_int(ctx, static_cast<Session *>(sqlite3_user_data(ctx))->spid);
}

// ---------------------------------------------------------------- velmora_add()

// Parses a text as SQL Server converts it for arithmetic: blanks around,
// an integer or a decimal number.
bool textToNumber(sqlite3_value *v, sqlite3_int64 &i, double &d, bool &isInt)
{
    // Leading and trailing blanks are dropped before parsing, so " 12 " reads as 12.
    const QString s = QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_value_text(v)),
                                        sqlite3_value_bytes(v)).trimmed();
    bool ok = false;
    // An integer is tried first, so "5" keeps integer arithmetic and "5.0" falls through to
    // double.
    i = s.toLongLong(&ok);
    if (ok) {
        isInt = true;
        return true;
    }
    d = s.toDouble(&ok);
    isInt = false;
    // An empty or all-blank text is refused rather than read as 0.
    return ok && !s.isEmpty();
}

// '+' whose operands' types only the data tells: concatenation of two texts,
// addition otherwise (a text beside a number must hold a number), NULL when
// either side is NULL.
void addFunction(sqlite3_context *ctx, int, sqlite3_value **argv)
{
    const int ta = sqlite3_value_type(argv[0]);
    const int tb = sqlite3_value_type(argv[1]);
    // NULL on either side wins over every other rule, including a blob beside a text.
    if (ta == SQLITE_NULL || tb == SQLITE_NULL)
        return sqlite3_result_null(ctx);
    // Two texts concatenate even when both hold digits: '1' + '2' gives '12'. Two blobs
    // concatenate to a blob.
    if ((ta == SQLITE_TEXT && tb == SQLITE_TEXT) || (ta == SQLITE_BLOB && tb == SQLITE_BLOB)) {
        const bool blob = ta == SQLITE_BLOB;
        const void *a = blob ? sqlite3_value_blob(argv[0]) : static_cast<const void *>(sqlite3_value_text(argv[0]));
        const int na = sqlite3_value_bytes(argv[0]);
        const void *b = blob ? sqlite3_value_blob(argv[1]) : static_cast<const void *>(sqlite3_value_text(argv[1]));
        const int nb = sqlite3_value_bytes(argv[1]);
        std::string r;
        r.reserve(size_t(na + nb));
        if (na)
            r.append(static_cast<const char *>(a), size_t(na));
        if (nb)
            r.append(static_cast<const char *>(b), size_t(nb));
        if (blob)
            return sqlite3_result_blob(ctx, r.data(), int(r.size()), SQLITE_TRANSIENT);
        return sqlite3_result_text(ctx, r.data(), int(r.size()), SQLITE_TRANSIENT);
    }
    // After the same-type cases, a blob beside anything else cannot be added.
    if (ta == SQLITE_BLOB || tb == SQLITE_BLOB)
        return sqlite3_result_error(ctx, "Operand type clash: binary data with '+'", -1);

    sqlite3_int64 ia = 0, ib = 0;
    double da = 0, db = 0;
    // Integer operands leave their flag true; only a float or a decimal text clears it.
    bool inta = true, intb = true;
    for (int k = 0; k < 2; ++k) {
        sqlite3_value *v = argv[k];
        sqlite3_int64 &iv = k ? ib : ia;
        double &dv = k ? db : da;
        bool &isInt = k ? intb : inta;
        const int t = k ? tb : ta;
        if (t == SQLITE_INTEGER) {
            iv = sqlite3_value_int64(v);
        } else if (t == SQLITE_FLOAT) {
            dv = sqlite3_value_double(v);
            isInt = false;
        } else if (!textToNumber(v, iv, dv, isInt)) {
            // Text that does not parse gets SQL Server's wording, with the original text inside
            // the quotes.
            const QByteArray msg = QStringLiteral("Conversion failed when converting the varchar value '%1' to a number.")
                                       .arg(QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_value_text(v)),
                                                              sqlite3_value_bytes(v)))
                                       .toUtf8();
            return sqlite3_result_error(ctx, msg.constData(), int(msg.size()));
        }
    }
    if (inta && intb) {
        sqlite3_int64 r = 0;
        // Integer sums are checked for 64-bit overflow and raise an error instead of wrapping.
        if (__builtin_add_overflow(ia, ib, &r))
            return sqlite3_result_error(ctx, "Arithmetic overflow error converting expression to data type bigint.", -1);
        return sqlite3_result_int64(ctx, r);
    }
    // A single non-integer side makes the whole sum a double: '2.5' + 1 gives 3.5.
    sqlite3_result_double(ctx, (inta ? double(ia) : da) + (intb ? double(ib) : db));
}

void check(sqlite3 *db, int rc, const char *what)
{
    // Any code other than SQLITE_OK becomes a DbError naming the step and SQLite's message.
    if (rc != SQLITE_OK)
        throw DbError(QStringLiteral("%1: %2").arg(QString::fromLatin1(what), QString::fromUtf8(sqlite3_errmsg(db))));
}

} // namespace

void SqliteFunctions::install(sqlite3 *db, const QString &osLogin, int spid)
{
    if (!db)
        throw DbError(QStringLiteral("SqliteFunctions::install: no SQLite handle"));
    // Deterministic and innocuous: the result depends only on the arguments, so SQLite may factor
    // calls out and use them in indexes and views.
    constexpr int pure = SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS;
    check(db, sqlite3_create_collation_v2(db, "VNOCASE", SQLITE_UTF8, nullptr, vnocaseCompare, nullptr),
          "collation VNOCASE");
    // like is registered for two and for three arguments, the second form serving LIKE ... ESCAPE.
    check(db, sqlite3_create_function_v2(db, "like", 2, pure, nullptr, likeFunction, nullptr, nullptr, nullptr), "like");
    check(db, sqlite3_create_function_v2(db, "like", 3, pure, nullptr, likeFunction, nullptr, nullptr, nullptr), "like");
    check(db, sqlite3_create_function_v2(db, "upper", 1, pure, nullptr, caseFunction<true>, nullptr, nullptr, nullptr),
          "upper");
    check(db, sqlite3_create_function_v2(db, "lower", 1, pure, nullptr, caseFunction<false>, nullptr, nullptr, nullptr),
          "lower");
    check(db, sqlite3_create_function_v2(db, "velmora_add", 2, pure, nullptr, addFunction, nullptr, nullptr, nullptr),
          "velmora_add");
    // Not deterministic, since the clock moves between calls.
    check(db, sqlite3_create_function_v2(db, "getdate", 0, SQLITE_UTF8, nullptr, getdateFunction, nullptr, nullptr, nullptr),
          "getdate");
    // The spid is fixed for the life of the connection, which is why velmora_spid may be
    // deterministic. The counter starts at 0.
    auto *session = new Session{spid};
    // This registration carries the destroy callback, so the Session is freed exactly once, when
    // SQLite drops this function.
    check(db, sqlite3_create_function_v2(db, "velmora_spid", 0, SQLITE_UTF8 | SQLITE_DETERMINISTIC, session,
                                         spidFunction, nullptr, nullptr,
                                         [](void *p) {
                                             auto *s = static_cast<Session *>(p);
                                             const QMutexLocker locked(&sessionsLock());
                                             // The entry is erased by its Session value, not its
                                             // key, so a callback for a replaced Session removes
                                             // only its own entry.
                                             for (auto it = sessions().begin(); it != sessions().end();)
                                                 it = it.value() == s ? sessions().erase(it) : std::next(it);
                                             delete s;
                                         }),
          "velmora_spid");
    {
        // The lock is taken only after the registration returns, because registering can run the
        // destroy callback, which takes the same non-recursive lock.
        const QMutexLocker locked(&sessionsLock());
        sessions().insert(db, session);
    }
    // Registered without SQLITE_DETERMINISTIC so SQLite calls it once per row instead of reusing
    // one value.
    check(db, sqlite3_create_function_v2(db, "velmora_row_number", 0, SQLITE_UTF8, session, rowNumberFunction, nullptr,
                                         nullptr, nullptr),
          "velmora_row_number");

    // The session list SQL Server keeps in master.dbo.sysprocesses: this
    // connection's own row.
    check(db, sqlite3_exec(db,
                           "create temp table if not exists sysprocesses (spid integer, nt_username text collate VNOCASE, "
                           "loginame text collate VNOCASE, hostname text collate VNOCASE); "
                           "delete from temp.sysprocesses;",
                           nullptr, nullptr, nullptr),
          "sysprocesses");
    sqlite3_stmt *st = nullptr;
    check(db, sqlite3_prepare_v2(db, "insert into temp.sysprocesses (spid, nt_username, loginame, hostname) values (?, ?, ?, ?)",
                                 -1, &st, nullptr),
          "sysprocesses");
    // nt_username and loginame both receive the operating-system login.
    const QByteArray login = osLogin.toUtf8();
    const QByteArray host = QSysInfo::machineHostName().toUtf8();
    sqlite3_bind_int(st, 1, spid);
    sqlite3_bind_text(st, 2, login.constData(), int(login.size()), SQLITE_TRANSIENT);
    sqlite3_bind_text(st, 3, login.constData(), int(login.size()), SQLITE_TRANSIENT);
    sqlite3_bind_text(st, 4, host.constData(), int(host.size()), SQLITE_TRANSIENT);
    const int rc = sqlite3_step(st);
    // The statement is finalized before the result is checked, so it is released on failure as
    // well.
    sqlite3_finalize(st);
    // Any code other than SQLITE_DONE is an error here, and check turns it into a DbError.
    if (rc != SQLITE_DONE)
        check(db, rc, "sysprocesses");
}

void SqliteFunctions::startStatement(sqlite3 *db)
{
    const QMutexLocker locked(&sessionsLock());
    // A connection with no installed Session is left alone.
    if (Session *s = sessions().value(db))
        s->rowNumber = 0;
}
