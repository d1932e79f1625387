// glib's headers must come before Qt's, whose keyword macros clash with them.
#include <gsf/gsf-infile-msole.h>
#include <gsf/gsf-infile.h>
#include <gsf/gsf-input-memory.h>
#include <gsf/gsf-outfile-msole.h>
#include <gsf/gsf-outfile.h>
#include <gsf/gsf-output-memory.h>
#include <gsf/gsf-utils.h>

#include "bugs/bug_filter_storage.h"

#include "bugs/bug_filter.h"
#include "data/db_connection.h"
#include "data/dm.h"
#include "data/du.h"
#include "data/user_interaction.h"
#include "data/velmora_exception.h"
#include "richtext/rtf_codepages.h"

#include <QtEndian>
#include <cmath>
#include <cstring>
#include <mutex>
#include <set>

namespace {

// Names of the streams in the compound file; Write and Read find each stream by these exact names,
// and Write uses the same names to decide which streams of an older file to carry over.
const char *const kOptions = "[0]Options";
// One stream per date period page, indexed by the same page number 0 to 2 as BugFilter::periods.
const char *const kPages[3] = {"[1]First Page", "[2]Second Page", "[3]Third Page"};
const char *const kKeywords = "[4]Fourth Page";
const char *const kPriorities = "[1]Priorities";
const char *const kStatuses = "[1]Statuses";
const char *const kTesters = "[1]Testers";
const char *const kEnterPerson = "[2]EnterPerson";
const char *const kPassedStatuses = "[3]PassedStatuses";
const char *const kChangedPerson = "[3]ChangedPerson";

// Dates are stored as days since 1899-12-30; 0 is no date.
const QDate kDayZero(1899, 12, 30);
// Largest day count, in either sign, that StreamReader::date accepts before it rejects a stored
// value as damaged.
constexpr double kLastDay = 2958465.0; // 9999-12-31

// gsf_init runs once per process under std::call_once, so concurrent first users of StoredFile or
// Write never initialise the library twice.
void initGsf()
{
    static std::once_flag once;
    std::call_once(once, [] { gsf_init(); });
}

// Holds one GObject reference and drops it with g_object_unref on destruction, also when fail
// throws midway; copying is deleted so the reference is never released twice.
template <typename T> struct GObjectPtr
{
    T *p = nullptr;
    explicit GObjectPtr(T *ptr = nullptr) : p(ptr) {}
    ~GObjectPtr()
    {
        if (p)
            g_object_unref(p);
    }
    GObjectPtr(const GObjectPtr &) = delete;
    GObjectPtr &operator=(const GObjectPtr &) = delete;
};

// Marked noreturn so callers can use it where a value would be returned; every read error leaves
// through here as a TVelmoraException.
[[noreturn]] void fail(const QString &why)
{
    throw TVelmoraException(QStringLiteral("Сохранённый фильтр не удалось прочитать: %1").arg(why));
}

// The compound file in memory; the bytes must outlive it.
struct StoredFile
{
    GObjectPtr<GsfInput> input;
    GObjectPtr<GsfInfile> root;

    // gsf_input_memory_new is given FALSE, so the input reads data's buffer without freeing it,
    // and data must stay alive and unchanged while this object exists. When the bytes are not a
    // compound file, the GError text is copied into the message and freed before fail throws.
    explicit StoredFile(const QByteArray &data)
        : input(gsf_input_memory_new(reinterpret_cast<const guint8 *>(data.constData()), data.size(), FALSE))
    {
        initGsf();
        GError *error = nullptr;
        root.p = gsf_infile_msole_new(input.p, &error);
        if (!root.p) {
            const QString text = error ? QString::fromUtf8(error->message) : QString();
            if (error)
                g_error_free(error);
            fail(QStringLiteral("данные не являются составным файлом (%1).").arg(text));
        }
    }

    // Reports only whether a top-level child of that name exists; the child handle is released at
    // once.
    bool has(const char *name) const
    {
        GObjectPtr<GsfInput> child(gsf_infile_child_by_name(root.p, name));
        return child.p != nullptr;
    }

    // Reads a whole top-level stream into memory. A missing stream, a negative size, a size over
    // 64 MiB or a short read all throw; a zero-length stream returns an empty array without
    // reading.
    QByteArray stream(const char *name) const
    {
        GObjectPtr<GsfInput> child(gsf_infile_child_by_name(root.p, name));
        if (!child.p)
            fail(QStringLiteral("нет потока «%1».").arg(QLatin1String(name)));
        const gsf_off_t size = gsf_input_size(child.p);
        if (size < 0 || size > 64 * 1024 * 1024)
            fail(QStringLiteral("поток «%1» неверного размера.").arg(QLatin1String(name)));
        QByteArray bytes;
        bytes.resize(qsizetype(size));
        if (size > 0 && !gsf_input_read(child.p, size_t(size), reinterpret_cast<guint8 *>(bytes.data())))
            fail(QStringLiteral("поток «%1» не читается.").arg(QLatin1String(name)));
        return bytes;
    }
};

// Reads one stream's fields; reading past its end is an error, never a crash.
class StreamReader
{
public:
    // Each accessor takes its bytes through take, which throws once a read would pass the end, so
    // a truncated stream ends in a TVelmoraException. All numbers are little-endian.
    StreamReader(const char *name, QByteArray bytes) : m_name(name), m_bytes(std::move(bytes)) {}

    quint8 byte() { return quint8(take(1)[0]); }
    qint32 int32() { return qFromLittleEndian<qint32>(take(4)); }
    // A date is an 8-byte double of days from kDayZero, and floor drops the fraction: 2.5 becomes
    // day 2, 1900-01-01, and -1.5 becomes day -2, 1899-12-28. NaN, infinity or a magnitude beyond
    // kLastDay throws.
    QDate date()
    {
        double days = 0;
        std::memcpy(&days, take(8), 8);
        days = qFromLittleEndian(days);
        if (days == 0)
            return {};
        if (!std::isfinite(days) || std::fabs(days) > kLastDay)
            fail(QStringLiteral("в потоке «%1» неверная дата.").arg(QLatin1String(m_name)));
        return kDayZero.addDays(qint64(std::floor(days)));
    }
    QString string()
    {
        // A 4-byte signed length, then that many code page 1251 bytes; a negative length throws
        // here and a length past the end throws in take.
        const qint32 length = int32();
        if (length < 0)
            fail(QStringLiteral("в потоке «%1» неверная длина строки.").arg(QLatin1String(m_name)));
        return RtfCodePages::decode(1251, QByteArray(take(length), length));
    }
    // A count of items each at least itemSize bytes long.
    int count(int itemSize)
    {
        // Rejects a count whose minimum size already exceeds what is left, before any loop runs
        // for it: with 10 bytes left and itemSize 4, a count of 3 needs 12 bytes and throws.
        const qint32 n = int32();
        if (n < 0 || qint64(n) * itemSize > m_bytes.size() - m_pos)
            fail(QStringLiteral("поток «%1» короче, чем указано в нём.").arg(QLatin1String(m_name)));
        return n;
    }

private:
    // Returns a pointer into m_bytes and advances m_pos; the check compares against the bytes
    // still unread.
    const char *take(qint64 n)
    {
        if (n > m_bytes.size() - m_pos)
            fail(QStringLiteral("поток «%1» короче, чем указано в нём.").arg(QLatin1String(m_name)));
        const char *p = m_bytes.constData() + m_pos;
        m_pos += n;
        return p;
    }

    // Points at one of the constant stream names and is used only in error messages.
    const char *m_name;
    QByteArray m_bytes;
    qint64 m_pos = 0;
};

// Builds one stream's bytes in the little-endian layout that StreamReader reads back.
class StreamWriter
{
public:
    void byte(int b) { m_bytes.append(char(quint8(b))); }
    void int32(qint32 v)
    {
        char buf[4];
        qToLittleEndian(v, buf);
        m_bytes.append(buf, 4);
    }
    void date(const QDate &d)
    {
        // An invalid date is written as 0.0, which StreamReader::date reads back as no date; a
        // valid date becomes a whole day count from kDayZero.
        const double days = d.isValid() ? double(kDayZero.daysTo(d)) : 0.0;
        char buf[8];
        qToLittleEndian(days, buf);
        m_bytes.append(buf, 8);
    }
    void string(const QString &s)
    {
        QByteArray bytes;
        bytes.reserve(s.size());
        // Each character becomes one code page 1251 byte; a zero result counts as unmappable and
        // is written as '?' unless the character itself is U+0000.
        for (QChar ch : s) {
            const uchar b = RtfCodePages::toCp1251(ch.unicode());
            bytes.append(b || ch.unicode() == 0 ? char(b) : '?');
        }
        // The length prefix is the byte count, which equals the character count because each
        // character yields exactly one byte.
        int32(qint32(bytes.size()));
        m_bytes.append(bytes);
    }
    const QByteArray &bytes() const { return m_bytes; }

private:
    QByteArray m_bytes;
};

struct StoredPeriod
{
    int choice = -1; // the last radio flagged; -1 for none
    QDate from;
    QDate to;
};

// Holds everything Read parses, so the BugFilter is changed only after every stream has been read
// without error.
struct StoredFilter
{
    int page = 0;
    StoredPeriod periods[3];
    bool hasKeywords = false;
    int keywordChoice = 0;
    QStringList keywordLines;
    QStringList priorities, statuses, passedStatuses;
    QList<int> testers, enterPersons, changedPersons;
};

// A list stream is a 32-bit count followed by that many entries; each string costs at least its
// 4-byte length, hence count(4).
QStringList readStrings(const StoredFile &file, const char *name)
{
    StreamReader r(name, file.stream(name));
    const int n = r.count(4);
    QStringList out;
    for (int i = 0; i < n; ++i)
        out << r.string();
    return out;
}

// Ids are plain 32-bit values of 4 bytes each, so count(4) bounds them exactly.
QList<int> readIds(const StoredFile &file, const char *name)
{
    StreamReader r(name, file.stream(name));
    const int n = r.count(4);
    QList<int> out;
    for (int i = 0; i < n; ++i)
        out << r.int32();
    return out;
}

// Creates a plain stream, not a storage, under root; failing to create, write or close it throws
// and names the stream.
void writeStream(GsfOutfile *root, const char *name, const QByteArray &bytes)
{
    GObjectPtr<GsfOutput> child(gsf_outfile_new_child(root, name, FALSE));
    if (!child.p || !gsf_output_write(child.p, size_t(bytes.size()), reinterpret_cast<const guint8 *>(bytes.constData()))
        || !gsf_output_close(child.p))
        throw TVelmoraException(QStringLiteral("Не удалось записать поток «%1» фильтра.").arg(QLatin1String(name)));
}

// Copies a stream or a whole storage of an existing file into the new one.
void copyEntry(GsfInput *from, GsfOutfile *to, const char *name)
{
    // A negative child count marks a plain stream, which is read whole and rewritten. Otherwise a
    // storage of the same name is created, each named child is copied into it recursively, and the
    // storage is closed.
    const int children = gsf_infile_num_children(GSF_INFILE(from));
    if (children < 0) {
        const gsf_off_t size = gsf_input_size(from);
        QByteArray bytes(qsizetype(size), Qt::Uninitialized);
        if (size > 0 && !gsf_input_read(from, size_t(size), reinterpret_cast<guint8 *>(bytes.data())))
            fail(QStringLiteral("поток «%1» не читается.").arg(QString::fromUtf8(name)));
        writeStream(to, name, bytes);
        return;
    }
    GObjectPtr<GsfOutput> dir(gsf_outfile_new_child(to, name, TRUE));
    for (int i = 0; i < children; ++i) {
        GObjectPtr<GsfInput> child(gsf_infile_child_by_index(GSF_INFILE(from), i));
        const char *childName = gsf_infile_name_by_index(GSF_INFILE(from), i);
        if (child.p && childName)
            copyEntry(child.p, GSF_OUTFILE(dir.p), childName);
    }
    gsf_output_close(dir.p);
}

// Writes the layout readStrings expects: the count, then each entry with its length prefix.
void writeStrings(GsfOutfile *root, const char *name, const QStringList &values)
{
    StreamWriter w;
    w.int32(qint32(values.size()));
    for (const QString &v : values)
        w.string(v);
    writeStream(root, name, w.bytes());
}

void writeIds(GsfOutfile *root, const char *name, const QList<int> &values)
{
    StreamWriter w;
    w.int32(qint32(values.size()));
    for (int v : values)
        w.int32(v);
    writeStream(root, name, w.bytes());
}

} // namespace

QByteArray BugFilterStorage::Write(const BugFilter &filter, const QByteArray &existing, QString *notice)
{
    initGsf();
    // Open the old file first: data that is not a compound file stores nothing.
    std::unique_ptr<StoredFile> old;
    // Empty existing data means a new filter with nothing to carry over; non-empty data that is
    // not a compound file throws here, before anything is written.
    if (!existing.isEmpty())
        old = std::make_unique<StoredFile>(existing);

    GObjectPtr<GsfOutput> sink(gsf_output_memory_new());
    GObjectPtr<GsfOutfile> root(gsf_outfile_msole_new(sink.p));
    if (!root.p)
        throw TVelmoraException(QStringLiteral("Не удалось создать составной файл фильтра."));

    // The eleven streams this code writes. Every other named top-level entry of the old file is
    // copied unchanged, so streams used only by other installations survive a save here.
    const std::set<std::string> ours{kOptions, kPages[0], kPages[1], kPages[2], kKeywords, kPriorities,
                                     kStatuses, kTesters, kEnterPerson, kPassedStatuses, kChangedPerson};
    if (old) {
        const int n = gsf_infile_num_children(old->root.p);
        for (int i = 0; i < n; ++i) {
            const char *name = gsf_infile_name_by_index(old->root.p, i);
            if (!name || ours.count(name))
                continue;
            GObjectPtr<GsfInput> child(gsf_infile_child_by_index(old->root.p, i));
            if (child.p)
                copyEntry(child.p, root.p, name);
        }
    }

    StreamWriter options;
    // The options stream holds the format version byte, then the page shown, which Read turns into
    // 0 when it is above 3.
    options.byte(FormatVersion);
    options.byte(filter.pageShown);
    writeStream(root.p, kOptions, options.bytes());

    for (int page = 0; page < 3; ++page) {
        StreamWriter w;
        // One flag byte per period choice, set only on the chosen one, then the from and to dates;
        // a choice outside 0 to PeriodChoiceCount - 1 writes every flag as 0.
        for (int radio = 0; radio < BugFilter::PeriodChoiceCount; ++radio)
            w.byte(filter.periods[page].choice == radio ? 1 : 0);
        w.date(filter.periods[page].from);
        w.date(filter.periods[page].to);
        writeStream(root.p, kPages[page], w.bytes());
    }

    {
        // An empty keyword text stores zero lines, whatever KeywordLines would give for it.
        QStringList lines = filter.keywords.isEmpty() ? QStringList() : filter.KeywordLines();
        // The line count goes into one byte, so lines beyond MaxKeywordLines are dropped: 300
        // lines store the first 255, and the notice reports 255 of 300.
        if (lines.size() > MaxKeywordLines) {
            if (notice)
                *notice = QStringLiteral("Сохранены только первые %1 строк ключевых слов из %2.")
                              .arg(MaxKeywordLines)
                              .arg(lines.size());
            lines = lines.mid(0, MaxKeywordLines);
        }
        StreamWriter w;
        // Any keywordChoice other than 1 is stored as 0.
        w.byte(filter.keywordChoice == 1 ? 1 : 0);
        w.byte(int(lines.size()));
        for (const QString &line : lines)
            w.string(line);
        writeStream(root.p, kKeywords, w.bytes());
    }

    // Only checked items are stored: texts for priorities and statuses, ids for users. Read
    // matches them later by name or id against whatever the lists then hold.
    writeStrings(root.p, kPriorities, filter.priorities.checkedTexts());
    writeStrings(root.p, kStatuses, filter.statuses.checkedTexts());
    writeIds(root.p, kTesters, filter.testers.checkedIds());
    writeIds(root.p, kEnterPerson, filter.enterPersons.checkedIds());
    writeStrings(root.p, kPassedStatuses, filter.passedStatuses.checkedTexts());
    writeIds(root.p, kChangedPerson, filter.changedPersons.checkedIds());

    // Closing the root flushes the compound file into the memory sink; its bytes are copied into
    // the returned array before sink is released.
    if (!gsf_output_close(GSF_OUTPUT(root.p)))
        throw TVelmoraException(QStringLiteral("Не удалось записать составной файл фильтра."));
    GsfOutputMemory *memory = GSF_OUTPUT_MEMORY(sink.p);
    return QByteArray(reinterpret_cast<const char *>(gsf_output_memory_get_bytes(memory)),
                      qsizetype(gsf_output_size(sink.p)));
}

bool BugFilterStorage::Read(BugFilter &filter, const QByteArray &data, QString *warning)
{
    if (data.isEmpty())
        fail(QStringLiteral("данные фильтра пусты."));
    // Parsing as a compound file throws when the data is not one, before the filter is touched.
    const StoredFile file(data);

    StreamReader options(kOptions, file.stream(kOptions));
    // For version 0 or one newer than FormatVersion, the filter is cleared rather than left as it
    // was, and the caller gets false with a warning.
    const int version = options.byte();
    if (version == 0 || version > FormatVersion) {
        filter.ClearFilter();
        if (warning)
            *warning = QStringLiteral("Неизвестная версия формата фильтра (%1)").arg(version);
        return false;
    }

    // Everything is read before the filter changes, so a damaged stream leaves it as it was.
    StoredFilter s;
    s.page = options.byte();
    for (int page = 0; page < 3; ++page) {
        StreamReader r(kPages[page], file.stream(kPages[page]));
        // When several flag bytes are set the last one wins; none set leaves choice at -1, and the
        // page's period is then left as cleared.
        for (int radio = 0; radio < BugFilter::PeriodChoiceCount; ++radio)
            if (r.byte())
                s.periods[page].choice = radio;
        s.periods[page].from = r.date();
        s.periods[page].to = r.date();
    }
    // Only version 2 has the keyword stream; version 1 data leaves the keywords as ClearFilter set
    // them.
    if (version == 2) {
        StreamReader r(kKeywords, file.stream(kKeywords));
        s.hasKeywords = true;
        s.keywordChoice = r.byte() ? 1 : 0;
        // The line count is a single byte, so at most 255 lines follow.
        const int n = r.byte();
        for (int i = 0; i < n; ++i)
            s.keywordLines << r.string();
    }
    s.priorities = readStrings(file, kPriorities);
    s.statuses = readStrings(file, kStatuses);
    s.testers = readIds(file, kTesters);
    s.enterPersons = readIds(file, kEnterPerson);
    s.passedStatuses = readStrings(file, kPassedStatuses);
    s.changedPersons = readIds(file, kChangedPerson);

    // Nothing after this point reads stored data, so nothing here fails on damage; the filter is
    // cleared and the parsed values are applied.
    filter.ClearFilter();
    // s.page comes from one byte, so any value above 3 falls back to page 0.
    filter.pageShown = s.page <= 3 ? s.page : 0;
    for (int page = 0; page < 3; ++page) {
        const StoredPeriod &p = s.periods[page];
        if (p.choice < 0)
            continue;
        filter.SetPeriod(page, BugFilter::PeriodChoice(p.choice));
        // Relative periods are computed again from today; only a fixed range keeps its dates.
        if (p.choice == BugFilter::Range) {
            filter.periods[page].from = p.from;
            filter.periods[page].to = p.to;
        }
    }
    if (s.hasKeywords) {
        filter.keywordChoice = s.keywordChoice;
        filter.keywords = s.keywordLines.join(QLatin1Char('\n'));
    }
    // Names and users that are gone are skipped; the rest still loads.
    for (const QString &v : s.priorities)
        filter.priorities.checkText(v);
    for (const QString &v : s.statuses)
        filter.statuses.checkText(v);
    for (int id : s.testers)
        filter.testers.checkId(id);
    for (int id : s.enterPersons)
        filter.enterPersons.checkId(id);
    for (const QString &v : s.passedStatuses)
        filter.passedStatuses.checkText(v);
    for (int id : s.changedPersons)
        filter.changedPersons.checkId(id);
    return true;
}

int BugFilterStorage::SaveFilter(TDM &dm, const BugFilter &filter, int filterId, const QString &name)
{
    QByteArray existing;
    // The stored bytes of an existing filter are fetched so Write can carry over streams it does
    // not own; a missing row throws before anything changes.
    if (filterId != -1) {
        QVariant value;
        if (!dm.TryGetOneValueFmt(value, QStringLiteral("select filter_data from bug_filters where filter_id = %d"),
                                  filterId))
            throw TVelmoraException(QStringLiteral("Фильтр %1 не найден").arg(filterId));
        existing = value.toByteArray();
    }
    QString notice;
    // Built before any row is written: a file that cannot be made stores nothing.
    const QByteArray bytes = Write(filter, existing, &notice);

    // The insert and the data update share one transaction; any exception rolls both back and is
    // rethrown to the caller.
    dm.BeginTransaction();
    try {
        int id = filterId;
        if (id == -1) {
            // A new filter is inserted as shared under the current user with no data yet; its id
            // is then taken as the largest filter_id, and the update below fills that row.
            dm.RunSQLFmt(QStringLiteral("insert into bug_filters (user_id, caption, shared) values(%d, '%s', 1)"),
                         dm.CurrentUserId(), QuoteSQL(name));
            id = dm.GetOneValue(QStringLiteral("select max(filter_id) from bug_filters")).toInt();
        }
        // The bytes go in as a bound parameter rather than being formatted into the SQL text.
        dm.Lumdax->executeBound(QStringLiteral("update bug_filters set filter_data = ? where filter_id = ?"),
                                {bytes, id});
        dm.CommitTransaction();
        // The dropped-lines notice is shown only once the commit has succeeded.
        if (!notice.isEmpty())
            TDU::ShowMessageBox(notice, nullptr, UserInteraction::Information);
        return id;
    } catch (...) {
        dm.RollbackTransaction();
        throw;
    }
}

void BugFilterStorage::LoadFilter(TDM &dm, BugFilter &filter, int filterId)
{
    QVariant value;
    if (!dm.TryGetOneValueFmt(value, QStringLiteral("select filter_data from bug_filters where filter_id = %d"),
                              filterId))
        throw TVelmoraException(QStringLiteral("Фильтр %1 не найден").arg(filterId));
    QString warning;
    // Damaged data throws out of Read with the filter unchanged; only an unknown version reaches
    // this warning, and by then the filter has been cleared.
    if (!Read(filter, value.toByteArray(), &warning))
        TDU::Warn(warning);
}
