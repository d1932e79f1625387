/*
 * Keeps a loaded result in memory as rows, each with a state (Unchanged, Inserted, Modified), plus
 * a list of the original values of deleted rows, and a cursor for reading the current record.
 * setColumns starts a set and appendLoadedRow fills it with Unchanged rows. setValue, appendRow
 * and deleteRow record edits, which a writer then reads through rowState, originalValue and
 * deletedRows. mergeChangeLog accepts the edits and cancelUpdates undoes them. The Field* methods
 * read and write the cursor's row by column name and throw for unknown names.
 */
#include "data/client_data_set.h"

#include "data/velmora_exception.h"

#include <QDateTime>
#include <QSet>

// Leaves the set inactive with no columns or rows; pending changes are dropped, not written.
void ClientDataSet::close()
{
    m_columns.clear();
    m_rows.clear();
    m_deleted.clear();
    m_cursor = -1;
    m_eof = true;
    m_active = false;
}

// The cursor stays at -1 and eof stays true until appendLoadedRow or appendRow adds the first row.
void ClientDataSet::setColumns(QList<DataColumn> columns)
{
    m_rows.clear();
    m_deleted.clear();
    m_columns = std::move(columns);
    m_cursor = -1;
    m_eof = true;
    m_active = true;
}

// A linear search where the first name equal up to case wins; uniqueColumnNames keeps the names of
// loaded sets distinct up to case.
int ClientDataSet::indexOf(const QString &name) const
{
    for (int i = 0; i < m_columns.size(); ++i)
        if (m_columns[i].name.compare(name, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

QStringList ClientDataSet::columnNames() const
{
    QStringList out;
    out.reserve(m_columns.size());
    for (const DataColumn &c : m_columns)
        out << c.name;
    return out;
}

// For access by name, an unknown column throws mErrorException instead of giving -1.
int ClientDataSet::requireColumn(const QString &name) const
{
    const int i = indexOf(name);
    if (i < 0)
        throw mErrorException(QStringLiteral("Поле не найдено: ") + name);
    return i;
}

QVariant ClientDataSet::value(int row, const QString &column) const
{
    return value(row, requireColumn(column));
}

// A Modified row gives the snapshot taken at its first edit, an Inserted row gives Null, and an
// Unchanged row gives its current value.
QVariant ClientDataSet::originalValue(int row, int column) const
{
    const Row &r = m_rows[size_t(row)];
    if (r.state == Modified)
        return r.original[column];
    if (r.state == Inserted)
        return QVariant();
    return r.values[column];
}

// An Inserted row counts each non-Null cell as changed. Null-ness is compared separately because
// QVariant equality treats a Null string and an empty one as equal.
bool ClientDataSet::isColumnModified(int row, int column) const
{
    const Row &r = m_rows[size_t(row)];
    if (r.state == Inserted)
        return !r.values[column].isNull();
    if (r.state != Modified)
        return false;
    const QVariant &a = r.values[column];
    const QVariant &b = r.original[column];
    return a.isNull() != b.isNull() || a != b;
}

void ClientDataSet::appendLoadedRow(QList<QVariant> values)
{
    Q_ASSERT(values.size() == m_columns.size());
    m_rows.push_back(Row{std::move(values), {}, Unchanged});
    // The first loaded row becomes current; later rows leave the cursor where it is.
    if (m_cursor < 0) {
        m_cursor = 0;
        m_eof = false;
    }
}

void ClientDataSet::setValue(int row, int column, const QVariant &value)
{
    Row &r = m_rows[size_t(row)];
    const QVariant &cell = r.values.at(column);
    // The write is skipped only when Null-ness, value and type all agree. For example, writing a
    // qint64 5 over an int 5 still marks the row Modified, although QVariant calls the two equal.
    if (cell.isNull() == value.isNull() && cell == value && cell.metaType() == value.metaType())
        return;
    // The first real change snapshots the whole row, so the original stays the loaded value
    // through later edits. Inserted rows keep no snapshot.
    if (r.state == Unchanged) {
        r.original = r.values;
        r.original.detach(); // the two lists share their data until one is written
        r.state = Modified;
    }
    r.values[column] = value;
}

void ClientDataSet::setValue(int row, const QString &column, const QVariant &value)
{
    setValue(row, requireColumn(column), value);
}

int ClientDataSet::appendRow()
{
    QList<QVariant> values(m_columns.size());
    m_rows.push_back(Row{std::move(values), {}, Inserted});
    m_cursor = int(m_rows.size()) - 1;
    m_eof = false;
    m_active = true;
    return m_cursor;
}

// An Inserted row vanishes without a trace. Any other row is kept as its loaded values so the
// writer can delete it. The cursor index is pulled back only when it passes the new end.
void ClientDataSet::deleteRow(int row)
{
    Row &r = m_rows[size_t(row)];
    if (r.state != Inserted)
        m_deleted.push_back(DeletedRow{r.state == Modified ? r.original : r.values});
    m_rows.erase(m_rows.begin() + row);
    if (m_cursor >= int(m_rows.size()))
        m_cursor = int(m_rows.size()) - 1;
    m_eof = m_rows.empty();
}

bool ClientDataSet::hasChanges() const
{
    return changeCount() > 0;
}

// Each deleted row and each Inserted or Modified row counts once, however many of its cells
// changed.
int ClientDataSet::changeCount() const
{
    int n = int(m_deleted.size());
    for (const Row &r : m_rows)
        if (r.state != Unchanged)
            ++n;
    return n;
}

void ClientDataSet::mergeChangeLog()
{
    for (Row &r : m_rows) {
        r.state = Unchanged;
        r.original.clear();
    }
    m_deleted.clear();
}

// Inserted rows are dropped and Modified rows get their snapshot back. Deleted rows return at the
// end of the set, not at their old places.
void ClientDataSet::cancelUpdates()
{
    std::vector<Row> kept;
    kept.reserve(m_rows.size() + m_deleted.size());
    for (Row &r : m_rows) {
        if (r.state == Inserted)
            continue;
        if (r.state == Modified)
            r.values = r.original;
        r.original.clear();
        r.state = Unchanged;
        kept.push_back(std::move(r));
    }
    for (DeletedRow &d : m_deleted)
        kept.push_back(Row{std::move(d.original), {}, Unchanged});
    m_deleted.clear();
    m_rows = std::move(kept);
    if (m_cursor >= int(m_rows.size()))
        m_cursor = int(m_rows.size()) - 1;
    m_eof = m_rows.empty();
}

// The row is clamped into range: with 10 rows, 25 gives 9 and -3 gives 0. An empty set gives -1
// and eof.
void ClientDataSet::setRecNo(int row)
{
    if (m_rows.empty()) {
        m_cursor = -1;
        m_eof = true;
        return;
    }
    m_cursor = qBound(0, row, int(m_rows.size()) - 1);
    m_eof = false;
}

// At the last row the cursor stays put and eof is set, so a first/eof/next loop visits each row
// once.
void ClientDataSet::next()
{
    if (m_cursor + 1 < int(m_rows.size()))
        ++m_cursor;
    else
        m_eof = true;
}

// Also clears eof on a non-empty set, so stepping back from the end makes the last row current
// again.
void ClientDataSet::prior()
{
    if (m_cursor > 0)
        --m_cursor;
    m_eof = m_rows.empty();
}

bool ClientDataSet::locate(const QString &column, const QVariant &value)
{
    const int c = requireColumn(column);
    // Case-insensitive text comparison is used only when the searched value is a QString;
    // otherwise QVariant equality decides. A Null finds only a Null.
    const bool text = value.typeId() == QMetaType::QString;
    for (int i = 0; i < int(m_rows.size()); ++i) {
        const QVariant &v = m_rows[size_t(i)].values[c];
        if (v.isNull() != value.isNull())
            continue;
        const bool same = text ? v.toString().compare(value.toString(), Qt::CaseInsensitive) == 0 : v == value;
        if (same) {
            setRecNo(i);
            return true;
        }
    }
    return false;
}

// For example, with zeroIfNull a Null reads as 0 in an Integer column, as "" in a Memo column, and
// stays Null in a DateTime column.
QVariant ClientDataSet::readValue(const DataColumn &column, const QVariant &stored, bool zeroIfNull)
{
    if (stored.isNull()) {
        if (!zeroIfNull)
            return QVariant();
        if (column.isTextLike())
            return QString();
        if (column.isNumeric())
            return 0;
        return QVariant();
    }
    return stored;
}

QVariant ClientDataSet::FieldValue(const QString &name) const
{
    const int c = requireColumn(name);
    if (m_cursor < 0)
        return readValue(m_columns[c], QVariant(), m_zeroIfNull);
    return readValue(m_columns[c], m_rows[size_t(m_cursor)].values[c], m_zeroIfNull);
}

// A Null, or no current row, gives 0 whatever zeroIfNull says.
int ClientDataSet::FieldInt(const QString &name) const
{
    const int c = requireColumn(name);
    if (m_cursor < 0)
        return 0;
    const QVariant &v = m_rows[size_t(m_cursor)].values[c];
    return v.isNull() ? 0 : v.toInt();
}

QString ClientDataSet::FieldText(const QString &name) const
{
    const int c = requireColumn(name);
    if (m_cursor < 0)
        return QString();
    const QVariant &v = m_rows[size_t(m_cursor)].values[c];
    if (v.isNull())
        return QString();
    // A date-time reads as day.month.year with seconds; any other value uses QVariant's text.
    if (v.typeId() == QMetaType::QDateTime)
        return v.toDateTime().toString(QStringLiteral("dd.MM.yyyy HH:mm:ss"));
    return v.toString();
}

bool ClientDataSet::FieldIsNull(const QString &name) const
{
    const int c = requireColumn(name);
    return m_cursor < 0 || m_rows[size_t(m_cursor)].values[c].isNull();
}

void ClientDataSet::SetFieldValue(const QString &name, const QVariant &value)
{
    const int c = requireColumn(name);
    if (m_cursor < 0)
        throw mErrorException(QStringLiteral("Нет текущей записи"));
    setValue(m_cursor, c, value);
}

// Example: given ID, ID, "", COLUMN1, the second ID becomes ID_1. The unnamed column skips COLUMN1
// because a given name already uses it and becomes COLUMN2. The last name stays COLUMN1. All
// comparisons ignore case.
QStringList ClientDataSet::uniqueColumnNames(const QStringList &given)
{
    QStringList out;
    out.reserve(given.size());
    QSet<QString> used; // upper-cased
    for (const QString &g : given)
        if (!g.isEmpty())
            used.insert(g.toUpper());
    QSet<QString> taken;
    int nextUnnamed = 1;
    for (const QString &g : given) {
        QString name = g;
        if (name.isEmpty()) {
            do {
                name = QStringLiteral("COLUMN%1").arg(nextUnnamed++);
            } while (used.contains(name.toUpper()) || taken.contains(name.toUpper()));
        } else if (taken.contains(name.toUpper())) {
            int n = 1;
            QString candidate;
            do {
                candidate = QStringLiteral("%1_%2").arg(g).arg(n++);
            } while (taken.contains(candidate.toUpper()) || used.contains(candidate.toUpper()));
            name = candidate;
        }
        taken.insert(name.toUpper());
        out << name;
    }
    return out;
}
