/*
 * Free helpers for the data layer: building SQL text from a format and values, escaping text for
 * literals, converting dates to and from text, recoding through parallel lists, snapshotting a
 * ClientDataSet record and restoring it, locating the program's and the user's folders, and moving
 * files and blobs. FormatSQL checks each %d place and rejects non-integer values. QuoteSQL and
 * SqlText both pass the text through literalSafe first. The snapshot helpers share one layout: the
 * last element is the list of upper-cased column names, written by RecordToVarArray and read by
 * VarArrayToRecord and VarArrayField.
 */
#include "data/general_routines.h"

#include "data/client_data_set.h"
#include "data/clock.h"
#include "data/velmora_exception.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QStringConverter>
#include <QTextStream>

QString FormatSQL(const QString &format, const QVariantList &values)
{
    QString out;
    out.reserve(format.size() + 32 * values.size());
    // next counts the sequential arguments. An indexed place moves it, so after %2:s a plain %s
    // takes value 3.
    int next = 0;
    const qsizetype n = format.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar ch = format.at(i);
        if (ch != QLatin1Char('%')) {
            out += ch;
            continue;
        }
        // A lone % at the end is a format error.
        if (i + 1 >= n)
            throw mErrorException(QStringLiteral("Неверный формат: ") + format);
        if (format.at(i + 1) == QLatin1Char('%')) {
            out += QLatin1Char('%');
            ++i;
            continue;
        }
        qsizetype j = i + 1;
        int index = -1;
        // Digits form an index only when a colon follows. In %5d there is no colon, so kind reads
        // '5' and is rejected.
        if (format.at(j).isDigit()) {
            qsizetype k = j;
            while (k < n && format.at(k).isDigit())
                ++k;
            if (k < n && format.at(k) == QLatin1Char(':')) {
                index = format.mid(j, k - j).toInt();
                j = k + 1;
            }
        }
        if (j >= n)
            throw mErrorException(QStringLiteral("Неверный формат: ") + format);
        // The kind letter ignores case, so %S and %D work too.
        const QChar kind = format.at(j).toLower();
        const int argIndex = index >= 0 ? index : next;
        if (argIndex >= values.size())
            throw mErrorException(QStringLiteral("Не хватает значений для формата: ") + format);
        next = argIndex + 1;
        const QVariant &v = values[argIndex];
        if (kind == QLatin1Char('s')) {
            // Date-times are written in the SQL text form; other values use QVariant's own text.
            if (v.typeId() == QMetaType::QDateTime)
                out += DateTimeToSQLText(v.toDateTime());
            else
                out += v.toString();
        } else if (kind == QLatin1Char('d')) {
            bool ok = false;
            qlonglong number = 0;
            switch (v.typeId()) {
            case QMetaType::Int: case QMetaType::LongLong: case QMetaType::UInt: case QMetaType::ULongLong:
            case QMetaType::Short: case QMetaType::UShort: case QMetaType::Long: case QMetaType::ULong:
            case QMetaType::Bool:
                number = v.toLongLong(&ok);
                break;
            case QMetaType::Double:
                // A double is accepted only when it is whole: 3.0 gives 3, while 3.5 is an error.
                if (v.toDouble() == double(qlonglong(v.toDouble()))) {
                    number = qlonglong(v.toDouble());
                    ok = true;
                }
                break;
            case QMetaType::QString:
                // Text must parse as a whole integer after trimming: " 42 " gives 42, while "4a"
                // fails.
                number = v.toString().trimmed().toLongLong(&ok);
                break;
            default:
                break;
            }
            if (!ok)
                throw mErrorException(QStringLiteral("Ожидалось целое число вместо \"%1\"").arg(v.toString()));
            out += QString::number(number);
        } else {
            throw mErrorException(QStringLiteral("Неверный формат: ") + format);
        }
        // Moves to the kind letter; the loop's increment then steps past it.
        i = j;
    }
    return out;
}

QString ReplaceLoneSurrogates(const QString &text)
{
    QString out = text;
    const qsizetype n = out.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = out.at(i);
        if (!c.isSurrogate())
            continue;
        // A high surrogate followed by a low one is kept, and both units are skipped. A lone low
        // surrogate, or a high one at the end or before a non-low unit, is replaced.
        if (c.isHighSurrogate() && i + 1 < n && out.at(i + 1).isLowSurrogate()) {
            ++i;
            continue;
        }
        out[i] = QChar::ReplacementCharacter;
    }
    return out;
}

namespace {

// A NUL ends the statement on SQLite, cutting off the rest of it.
QString literalSafe(const QString &text)
{
    QString out = ReplaceLoneSurrogates(text);
    out.remove(QChar(u'\0'));
    return out;
}

} // namespace

QString QuoteSQL(const QString &text, bool doubleQuoteMode, bool squeezeBlanks)
{
    QString out = literalSafe(text);
    if (doubleQuoteMode)
        out.replace(QLatin1String("\""), QLatin1String("\"\""));
    else
        out.replace(QLatin1String("'"), QLatin1String("''"));
    // Line breaks become blanks after quoting, so CR LF becomes two blanks unless squeezeBlanks
    // merges them.
    out.replace(QLatin1Char('\n'), QLatin1Char(' '));
    out.replace(QLatin1Char('\r'), QLatin1Char(' '));
    if (squeezeBlanks) {
        QString squeezed;
        squeezed.reserve(out.size());
        for (QChar ch : out) {
            // A blank is dropped only when the text built so far already ends in one, so "a   b"
            // becomes "a b". Single leading or trailing blanks remain.
            if (ch == QLatin1Char(' ') && squeezed.endsWith(QLatin1Char(' ')))
                continue;
            squeezed += ch;
        }
        out = squeezed;
    }
    return out;
}

QString SqlText(const QString &text)
{
    QString out = literalSafe(text);
    out.replace(QLatin1String("'"), QLatin1String("''"));
    return out;
}

bool IsBlankText(const QString &text)
{
    QString t = text;
    // CR and LF are removed, then trimmed() strips any other whitespace; empty text counts as
    // blank.
    t.remove(QLatin1Char('\r'));
    t.remove(QLatin1Char('\n'));
    return t.trimmed().isEmpty();
}

QString DateTimeToSQLText(const QDateTime &dt)
{
    return dt.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

QString NowSQLText()
{
    return DateTimeToSQLText(Clock::now());
}

QDateTime ParseDateTimeText(const QString &text)
{
    // The lambda's return type lets each check write return fail(); the lambda always throws.
    auto fail = [&]() -> QDateTime {
        throw mErrorException(QStringLiteral("Не распознанный формат даты/ времени ") + text);
    };
    bool ok1 = false, ok2 = false, ok3 = false;
    // Fields are read by fixed position, so any character may stand between day, month and year.
    const int day = text.mid(0, 2).toInt(&ok1);
    const int month = text.mid(3, 2).toInt(&ok2);
    const int year = text.mid(6, 4).toInt(&ok3);
    if (!ok1 || !ok2 || !ok3)
        return fail();
    // The eight characters from position 11 must split into at least three colon-separated
    // numbers; shorter text yields one empty part and fails. QDate and QTime then reject values
    // out of range, such as month 13 or hour 25.
    const QStringList words = text.mid(11, 8).split(QLatin1Char(':'));
    int hms[3] = {0, 0, 0};
    for (int i = 0; i < 3; ++i) {
        if (i >= words.size())
            return fail();
        bool ok = false;
        hms[i] = words[i].trimmed().toInt(&ok);
        if (!ok)
            return fail();
    }
    const QDate d(year, month, day);
    const QTime t(hms[0], hms[1], hms[2]);
    if (!d.isValid() || !t.isValid())
        return fail();
    return QDateTime(d, t);
}

QString DateForSQL(const QVariant &value)
{
    if (value.isNull())
        return QStringLiteral(" null ");
    // A numeric zero counts as no date, like a null. A value that does not convert to a valid
    // date-time also gives null.
    if (value.typeId() == QMetaType::Int || value.typeId() == QMetaType::LongLong || value.typeId() == QMetaType::Double) {
        if (value.toDouble() == 0)
            return QStringLiteral(" null ");
    }
    const QDateTime dt = value.toDateTime();
    if (!dt.isValid())
        return QStringLiteral(" null ");
    return QLatin1Char('\'') + dt.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) + QLatin1Char('\'');
}

namespace {
QString recode(const QString &text, const QStringList &from, const QStringList &to, bool lenient)
{
    // The first exact, case-sensitive match in from picks the entry at the same position in to.
    // For example, "b" with from (a, b) and to (x, y) gives y. With no match, the strict form
    // throws and the lenient form returns the text unchanged.
    if (from.size() != to.size())
        throw mErrorException(QStringLiteral("Ошибка в программе! Не совпадают длины перекодирующих массивов!"));
    const qsizetype i = from.indexOf(text);
    if (i >= 0)
        return to[i];
    if (lenient)
        return text;
    throw TVelmoraException(QStringLiteral("Не смог перекодировать строку ") + text);
}
} // namespace

QString Recode(const QString &text, const QStringList &from, const QStringList &to)
{
    return recode(text, from, to, false);
}

QString RecodeLenient(const QString &text, const QStringList &from, const QStringList &to)
{
    return recode(text, from, to, true);
}

bool VarInList(const QVariant &value, const QVariantList &list)
{
    for (const QVariant &v : list)
        if (v.isNull() == value.isNull() && v == value)
            return true;
    return false;
}

int VarToIntOrZero(const QVariant &value)
{
    return value.isNull() ? 0 : value.toInt();
}

QVariantList RecordToVarArray(const ClientDataSet &ds)
{
    QVariantList out;
    QStringList names;
    const int row = ds.recNo();
    for (int c = 0; c < ds.columnCount(); ++c) {
        // With no current row every value is null, but the name list is still appended, so a
        // snapshot has columnCount + 1 elements.
        out << (row >= 0 ? ds.value(row, c) : QVariant());
        names << ds.columns()[c].name.toUpper();
    }
    out << QVariant(names);
    return out;
}

void VarArrayToRecord(ClientDataSet &ds, const QVariantList &snapshot, const QStringList &skip)
{
    // An empty snapshot, or no current row, leaves the record untouched.
    if (snapshot.isEmpty() || ds.recNo() < 0)
        return;
    const QStringList names = snapshot.last().toStringList();
    for (int c = 0; c < ds.columnCount(); ++c) {
        const QString name = ds.columns()[c].name.toUpper();
        if (skip.contains(name, Qt::CaseInsensitive))
            continue;
        // Columns are matched by upper-cased name, so column order may differ from the snapshot.
        // Columns absent from the snapshot are skipped.
        const qsizetype i = names.indexOf(name);
        if (i < 0)
            continue;
        const QVariant &want = snapshot[i];
        const QVariant &have = ds.value(ds.recNo(), c);
        // Writes only when nullness or value differs.
        if (have.isNull() != want.isNull() || have != want)
            ds.setValue(ds.recNo(), c, want);
    }
}

QVariant VarArrayField(const QVariantList &snapshot, const QString &name)
{
    if (snapshot.isEmpty())
        return QVariant();
    const QStringList names = snapshot.last().toStringList();
    // An empty snapshot yields null, but a name missing from a non-empty snapshot is an error.
    const qsizetype i = names.indexOf(name.toUpper());
    if (i < 0)
        throw mErrorException(QStringLiteral("Указанное поле не сохранялось в вариант!"));
    return snapshot[i];
}

QString VarArrayFieldText(const QVariantList &snapshot, const QString &name)
{
    const QVariant v = VarArrayField(snapshot, name);
    return v.isNull() ? QString() : v.toString();
}

int VarArrayFieldInt(const QVariantList &snapshot, const QString &name)
{
    return VarToIntOrZero(VarArrayField(snapshot, name));
}

void SetFieldIfChanged(ClientDataSet &ds, const QString &field, const QVariant &value)
{
    const QVariant have = ds.value(ds.recNo(), field);
    if (have.isNull() != value.isNull() || have != value)
        ds.SetFieldValue(field, value);
}

void CopyDataSet(ClientDataSet &target, const ClientDataSet &source)
{
    QList<DataColumn> cols = source.columns();
    // Identity flags are cleared on the copied structure, so the target treats those columns as
    // ordinary ones.
    for (DataColumn &c : cols)
        c.identity = false;
    target.setColumns(cols);
    target.reserveRows(source.rowCount());
    for (int r = 0; r < source.rowCount(); ++r) {
        QList<QVariant> row;
        row.reserve(cols.size());
        for (int c = 0; c < cols.size(); ++c)
            row << source.value(r, c);
        target.appendLoadedRow(std::move(row));
    }
    // The target is left on its first row.
    target.first();
}

QString ProgramDir()
{
    const QString dir = QCoreApplication::applicationDirPath();
    // Falls back to the working folder when the application path is empty.
    return dir.isEmpty() ? QDir::currentPath() : dir;
}

QString ProgramBaseName()
{
    QString path = QCoreApplication::applicationFilePath();
    if (path.isEmpty())
        path = QStringLiteral("velmora");
    return QFileInfo(path).completeBaseName();
}

namespace {
QString userDir(QStandardPaths::StandardLocation where, const char *fallback)
{
    // Without a standard location, the home folder plus the fallback is used. The velmora
    // subfolder is created on each call, and a failure to create it is not reported.
    QString base = QStandardPaths::writableLocation(where);
    if (base.isEmpty())
        base = QDir::homePath() + QLatin1String(fallback);
    const QString dir = base + QStringLiteral("/velmora");
    QDir().mkpath(dir);
    return dir;
}
} // namespace

QString UserConfigDir()
{
    return userDir(QStandardPaths::GenericConfigLocation, "/.config");
}

QString UserCacheDir()
{
    return userDir(QStandardPaths::GenericCacheLocation, "/.cache");
}

QString IniFileName(const QString &suffix)
{
    // One installation serves many users: its folder is only read.
    const QString name = ProgramBaseName() + suffix + QStringLiteral(".ini");
    const QString beside = ProgramDir() + QLatin1Char('/') + name;
    // The file beside the program is used only when it already exists; nothing is ever created
    // there.
    if (QFileInfo(beside).isFile())
        return beside;
    return UserConfigDir() + QLatin1Char('/') + name;
}

QString UniqueFileName(const QString &path)
{
    const QFileInfo fi(path);
    const QString folder = fi.path();
    QString base = fi.fileName();
    QString ext;
    // The name is split at the last dot, so "a.tar.gz" keeps base "a.tar" and numbers as
    // "a.tar-1.gz".
    const qsizetype dot = base.lastIndexOf(QLatin1Char('.'));
    if (dot >= 0) {
        ext = base.mid(dot);
        base = base.left(dot);
    }
    // An empty base, as in a path ending in a slash or a name like ".ini", takes the folder route
    // below.
    if (!base.isEmpty()) {
        const QString first = folder + QLatin1Char('/') + base + ext;
        if (!QFileInfo::exists(first))
            return first;
        // Counts from 1 until a name is free: report.txt, then report-1.txt, report-2.txt.
        for (int n = 1;; ++n) {
            const QString candidate = folder + QLatin1Char('/') + base + QLatin1Char('-') + QString::number(n) + ext;
            if (!QFileInfo::exists(candidate))
                return candidate;
        }
    }
    // The path names a folder: number the folder itself.
    QString dirPath = path;
    // Strips trailing slashes but keeps a lone root slash; only an existing folder counts as
    // taken.
    while (dirPath.endsWith(QLatin1Char('/')) && dirPath.size() > 1)
        dirPath.chop(1);
    for (int n = 1;; ++n) {
        const QString candidate = dirPath + QLatin1Char('-') + QString::number(n);
        if (!QFileInfo(candidate).isDir())
            return candidate;
    }
}

QString TmpFileName(const QString &name)
{
    const QString dir = UserCacheDir() + QStringLiteral("/tmp");
    QDir().mkpath(dir);
    // Only a file name is taken from the caller, never a path that leaves the folder.
    QString file = name;
    // Backslashes count as separators, so a Windows-style name is also reduced to its last part. A
    // trailing slash asks for a unique folder named after that part.
    file.replace(QLatin1Char('\\'), QLatin1Char('/'));
    if (file.endsWith(QLatin1Char('/')))
        return UniqueFileName(dir + QLatin1Char('/') + QFileInfo(file.chopped(1)).fileName() + QLatin1Char('/'));
    file = QFileInfo(file).fileName();
    // Without a file part, the result is a numbered sibling of the tmp folder, such as tmp-1.
    if (file.isEmpty())
        return UniqueFileName(dir + QLatin1Char('/'));
    return UniqueFileName(dir + QLatin1Char('/') + file);
}

void AppendTextToFile(const QString &text, const QString &file)
{
    QFile f(file);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Append))
        throw mErrorException(QStringLiteral("Не удалось открыть файл %1: %2").arg(file, f.errorString()));
    // Text is appended as UTF-8, and the file is created if missing.
    f.write(text.toUtf8());
}

QString ReadFileText(const QString &file)
{
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly))
        throw mErrorException(QStringLiteral("Не удалось открыть файл %1: %2").arg(file, f.errorString()));
    return QString::fromUtf8(f.readAll());
}

int BlobToFile(const ClientDataSet &ds, const QString &file, const QString &field)
{
    if (!ds.isActive())
        return 1;
    const int c = ds.indexOf(field);
    if (c < 0)
        return 2;
    QFile f(file);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw mErrorException(QStringLiteral("Не удалось записать файл %1: %2").arg(file, f.errorString()));
    // With no current row, the file is still created and left empty.
    if (ds.recNo() >= 0)
        f.write(ds.value(ds.recNo(), c).toByteArray());
    return 0;
}

int FileToBlob(ClientDataSet &ds, const QString &file, const QString &field)
{
    if (!ds.isActive())
        return 1;
    const int c = ds.indexOf(field);
    if (c < 0)
        return 2;
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly))
        throw mErrorException(QStringLiteral("Не удалось прочитать файл %1: %2").arg(file, f.errorString()));
    // With no current row, a new row is appended to receive the bytes.
    if (ds.recNo() < 0)
        ds.appendRow();
    ds.setValue(ds.recNo(), c, f.readAll());
    return 0;
}
