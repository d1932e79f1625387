#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QVariant>

class ClientDataSet;

// General routines shared by every part of the program.

// Fills a format with %s (text), %d (integer), indexed forms such as %0:d and %%.
// A %d place accepts only whole numbers; anything else is a program error, so a
// value typed by a user never reaches a statement unchecked.
QString FormatSQL(const QString &format, const QVariantList &values);
template <typename... Args>
QString Fmt(const QString &format, Args &&...args)
{
    return FormatSQL(format, QVariantList{QVariant::fromValue(std::forward<Args>(args))...});
}

// Doubles single quotes (double quotes in double-quote mode) and turns line feeds
// and carriage returns into blanks; squeezeBlanks reduces runs of blanks to one.
// Any text is safe between quotes: NULs are dropped and lone surrogates replaced
// (see ReplaceLoneSurrogates).
QString QuoteSQL(const QString &text, bool doubleQuoteMode = false, bool squeezeBlanks = false);
// Doubles single quotes only: for stored data whose line breaks must survive.
// NULs are dropped and lone surrogates replaced, as by QuoteSQL.
QString SqlText(const QString &text);
// Replaces every surrogate that is not half of a pair by U+FFFD. SQLite reads
// statements and bound texts as UTF-16 and takes a lone surrogate together with
// the unit after it, so a quote after one would end a literal early.
QString ReplaceLoneSurrogates(const QString &text);
bool IsBlankText(const QString &text);

QString DateTimeToSQLText(const QDateTime &dt);                 // "YYYY-MM-DD HH:NN:SS"
QString NowSQLText();                                           // Clock::now() in that form
QDateTime ParseDateTimeText(const QString &text);               // "DD.MM.YYYY HH:NN:SS"
QString DateForSQL(const QVariant &value);                      // " null " or the quoted text

// The to-table entry where the from-table holds exactly the text.
QString Recode(const QString &text, const QStringList &from, const QStringList &to);
QString RecodeLenient(const QString &text, const QStringList &from, const QStringList &to);

inline QVariant IIF(bool flag, const QVariant &a, const QVariant &b) { return flag ? a : b; }
bool VarInList(const QVariant &value, const QVariantList &list);
int VarToIntOrZero(const QVariant &value);

// One-record snapshots: the column values in order, then one more element holding
// the upper-cased column names.
QVariantList RecordToVarArray(const ClientDataSet &ds);
// Sets each column whose current value differs from the snapshot, except skipped names.
void VarArrayToRecord(ClientDataSet &ds, const QVariantList &snapshot, const QStringList &skip = {});
QVariant VarArrayField(const QVariantList &snapshot, const QString &name);
QString VarArrayFieldText(const QVariantList &snapshot, const QString &name);
int VarArrayFieldInt(const QVariantList &snapshot, const QString &name);

// Puts the value into the current row only when it differs.
void SetFieldIfChanged(ClientDataSet &ds, const QString &field, const QVariant &value);
// Replaces the target's structure with the source's and copies every row (the copy
// has no pending changes and no identity marks).
void CopyDataSet(ClientDataSet &target, const ClientDataSet &source);

// The program's own folder (read only for its users) and its base name.
QString ProgramDir();
QString ProgramBaseName();
// The user's folders for what older installations kept beside the program:
// configuration (settings, window placements, grid layouts) and cache (the tmp folder).
QString UserConfigDir();
QString UserCacheDir();
// The ini file with the connection: beside the program when an administrator put
// one there, else in the user's configuration folder.
QString IniFileName(const QString &suffix = {});
// A unique name in the tmp folder under the user's cache folder.
QString TmpFileName(const QString &name);
QString UniqueFileName(const QString &path);
void AppendTextToFile(const QString &text, const QString &file);
QString ReadFileText(const QString &file);
// 0 done, 1 the set is not active, 2 no such column.
int BlobToFile(const ClientDataSet &ds, const QString &file, const QString &field);
int FileToBlob(ClientDataSet &ds, const QString &file, const QString &field);
