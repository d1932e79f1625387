/*
 * Table model over a ClientDataSet that works in one of two modes. Without chosen columns it shows
 * the set's columns directly, formatted by value type, with editing ruled by setEditable and the
 * read-only names. After setColumns it shows a chosen list of DataSetColumn, each with its own
 * kind (Flag, Lookup, Custom, ReadOnly or plain). Edits in that mode go through setTypedValue and
 * the write rule. With a writer (TDM, SQL, rule), PostEachRow writes the row in edit through
 * ApplyDataSet before another row is changed, inserted or deleted. Changes to rows and structure
 * are wrapped in model resets.
 */
#include "widgets/data_set_model.h"

#include "data/client_data_set.h"
#include "data/dm.h"
#include "data/velmora_exception.h"

#include <QDateTime>

#include <limits>

namespace {
const QString kDateTimeFormat = QStringLiteral("dd.MM.yyyy HH:mm");

// Used only to right-align numbers in direct mode.
bool isNumericKind(int kind)
{
    return kind == DataColumn::Integer || kind == DataColumn::Float || kind == DataColumn::Decimal;
}

const QString kBadNumber = QStringLiteral("Неверное число.");

// Typed text becomes the column's own type, so a number column never receives
// text the database would store as is (SQLite) or refuse later (SQL Server).
bool convertTyped(const DataColumn &column, const QVariant &in, QVariant &out)
{
    out = in;
    // Nulls, non-text input and non-numeric columns pass through unchanged.
    if (in.isNull() || in.typeId() != QMetaType::QString || !column.isNumeric())
        return true;
    QString text = in.toString().trimmed();
    if (text.isEmpty()) {
        // A blank entry in a number column becomes Null instead of 0.
        out = QVariant();
        return true;
    }
    bool ok = false;
    if (column.kind == DataColumn::Integer) {
        // For "12a" toLongLong fails; out still receives 0, but the false return makes the caller
        // refuse the edit.
        const qlonglong v = text.toLongLong(&ok);
        out = v;
        return ok;
    }
    // Decimals accept the minus, the point and digits; a comma is read as the point.
    text.replace(QLatin1Char(','), QLatin1Char('.'));
    // For example, "-3,5" becomes -3.5, while "1 234" fails because of the blank.
    for (const QChar ch : text)
        if (!ch.isDigit() && ch != QLatin1Char('-') && ch != QLatin1Char('.'))
            return false;
    // Text such as "1.2.3" passes the character check but fails here.
    const double v = text.toDouble(&ok);
    out = v;
    return ok;
}
} // namespace

void DataChoiceList::reload(TDM &dm)
{
    ClientDataSet rows;
    dm.LoadDataSet(rows, sql);
    items.clear();
    // Each pair joins a key from keyField with its trimmed text from displayField, in the order
    // the query returns them.
    const int k = rows.indexOf(keyField);
    const int d = rows.indexOf(displayField);
    for (int r = 0; r < rows.rowCount(); ++r)
        items << qMakePair(rows.value(r, k), rows.value(r, d).toString().trimmed());
}

QString DataChoiceList::display(const QVariant &key) const
{
    if (key.isNull())
        return QString();
    for (const auto &[k, text] : items) {
        // A key matches exactly or by trimmed, case-insensitive text, so the int key 5 matches a
        // stored "5 ".
        if (k == key || k.toString().trimmed().compare(key.toString().trimmed(), Qt::CaseInsensitive) == 0)
            return text;
    }
    // An unknown key shows its own trimmed text rather than an empty cell.
    return key.toString().trimmed();
}

DataSetModel::DataSetModel(QObject *parent) : QAbstractTableModel(parent)
{
    // Numbers shown through m_locale carry no group separators, so 1234567 stays one run of
    // digits.
    m_locale.setNumberOptions(QLocale::OmitGroupSeparator);
}

void DataSetModel::setDataSet(ClientDataSet *ds)
{
    beginResetModel();
    m_ds = ds;
    endResetModel();
}

void DataSetModel::beginReload()
{
    // A nested begin is ignored; while m_resetting is set, the row and column counts are zero, so
    // views do not read a half-filled set.
    if (m_resetting)
        return;
    m_resetting = true;
    beginResetModel();
}

void DataSetModel::endReload()
{
    if (!m_resetting)
        return;
    m_resetting = false;
    endResetModel();
}

void DataSetModel::reload()
{
    beginReload();
    endReload();
}

void DataSetModel::setCaption(const QString &column, const QString &caption)
{
    // Captions are stored by upper-cased name, so they can be set before the column exists; the
    // header is notified only when it does exist.
    m_captions.insert(column.toUpper(), caption);
    const int c = columnByName(column);
    if (c >= 0)
        emit headerDataChanged(Qt::Horizontal, c, c);
}

QString DataSetModel::caption(int column) const
{
    // In chosen-columns mode, captions come from DataSetColumn and m_captions is ignored.
    if (hasShownColumns())
        return column >= 0 && column < m_shownColumns.size() ? m_shownColumns[column].caption : QString();
    const QString name = columnName(column);
    return m_captions.value(name.toUpper(), name);
}

void DataSetModel::setColumnReadOnly(const QString &column, bool readOnly)
{
    if (readOnly)
        m_readOnly.insert(column.toUpper());
    else
        m_readOnly.remove(column.toUpper());
}

void DataSetModel::setCellStyleHook(CellStyleHook hook)
{
    m_styleHook = std::move(hook);
    // A new hook can change any cell's look, so every cell is reported as changed.
    if (rowCount() > 0 && columnCount() > 0)
        emit dataChanged(index(0, 0), index(rowCount() - 1, columnCount() - 1));
}

int DataSetModel::columnByName(const QString &name) const
{
    if (hasShownColumns()) {
        // In chosen mode the returned index is the position in the chosen list, not in the set.
        for (int c = 0; c < m_shownColumns.size(); ++c)
            if (m_shownColumns[c].field.compare(name, Qt::CaseInsensitive) == 0)
                return c;
        return -1;
    }
    return m_ds && m_ds->isActive() ? m_ds->indexOf(name) : -1;
}

QString DataSetModel::columnName(int column) const
{
    if (hasShownColumns())
        return column >= 0 && column < m_shownColumns.size() ? m_shownColumns[column].field : QString();
    if (!m_ds || column < 0 || column >= m_ds->columnCount())
        return {};
    return m_ds->columns()[column].name;
}

QString DataSetModel::formatValue(const QVariant &value, int kind, const QLocale &locale)
{
    if (value.isNull())
        return {};
    // The case is chosen by the value's own type; kind matters only for blobs and memos. For
    // example, a double 0.1 is shown in its shortest form in the locale's notation.
    switch (value.typeId()) {
    case QMetaType::QDateTime:
        return value.toDateTime().toString(kDateTimeFormat);
    case QMetaType::QDate:
        return value.toDate().toString(QStringLiteral("dd.MM.yyyy"));
    case QMetaType::Double:
    case QMetaType::Float:
        return locale.toString(value.toDouble(), 'g', QLocale::FloatingPointShortest);
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::ULongLong:
        // Integers are written without the locale, so they never get separators.
        return QString::number(value.toLongLong());
    case QMetaType::QByteArray:
        // Binary content has no readable form in a cell.
        return kind == DataColumn::Blob ? QString() : QString::fromUtf8(value.toByteArray());
    default:
        break;
    }
    QString text = value.toString();
    if (kind == DataColumn::Memo) {
        // A cell is one line: long texts show their line breaks as blanks.
        text.replace(QLatin1String("\r\n"), QLatin1String(" "));
        text.replace(QLatin1Char('\n'), QLatin1Char(' '));
        text.replace(QLatin1Char('\r'), QLatin1Char(' '));
    }
    return text;
}

std::optional<QVariant> DataSetModel::parseValue(const QString &text, int kind, const QLocale &locale)
{
    const QString t = text.trimmed();
    // Text kinds keep the untrimmed text, so leading and trailing spaces typed by the user stay.
    if (kind == DataColumn::Text || kind == DataColumn::Memo || kind == DataColumn::Other)
        return QVariant(text);
    if (t.isEmpty())
        return QVariant(); // an emptied non-text cell becomes Null
    bool ok = false;
    switch (kind) {
    case DataColumn::Integer: {
        const qlonglong v = t.toLongLong(&ok);
        if (!ok)
            return std::nullopt;
        // For example, 3000000000 does not fit an int and is kept as a qlonglong.
        if (v >= std::numeric_limits<int>::min() && v <= std::numeric_limits<int>::max())
            return QVariant(int(v));
        return QVariant(v);
    }
    case DataColumn::Float:
    case DataColumn::Decimal: {
        double v = locale.toDouble(t, &ok);
        // "2,5" parses through a comma locale; "2.5" then still parses through the C fallback.
        if (!ok)
            v = t.toDouble(&ok); // a point is accepted whatever the locale's separator
        if (!ok)
            return std::nullopt;
        return QVariant(v);
    }
    case DataColumn::DateTime: {
        // fromString needs the whole text to match, so the longest format comes first;
        // "05.03.2024" matches only the last one and gives midnight.
        for (const char *f : {"dd.MM.yyyy HH:mm:ss", "dd.MM.yyyy HH:mm", "dd.MM.yyyy"}) {
            const QDateTime dt = QDateTime::fromString(t, QString::fromLatin1(f));
            if (dt.isValid())
                return QVariant(dt);
        }
        return std::nullopt;
    }
    default:
        return std::nullopt;
    }
}

QString DataSetModel::displayText(int row, int column) const
{
    if (hasShownColumns())
        return specData(index(row, column), Qt::DisplayRole).toString();
    return formatValue(m_ds->value(row, column), m_ds->columns()[column].kind, m_locale);
}

int DataSetModel::rowCount(const QModelIndex &parent) const
{
    if (parent.isValid() || !m_ds || !m_ds->isActive() || m_resetting)
        return 0;
    return m_ds->rowCount();
}

int DataSetModel::columnCount(const QModelIndex &parent) const
{
    // The chosen column count does not depend on the set being active.
    if (hasShownColumns())
        return parent.isValid() || m_resetting ? 0 : int(m_shownColumns.size());
    if (parent.isValid() || !m_ds || !m_ds->isActive() || m_resetting)
        return 0;
    return m_ds->columnCount();
}

QVariant DataSetModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || !m_ds || m_resetting)
        return {};
    if (hasShownColumns())
        return specData(index, role);
    const int row = index.row();
    const int column = index.column();
    switch (role) {
    case Qt::DisplayRole:
        return displayText(row, column);
    case Qt::EditRole:
    case RawValueRole:
        return m_ds->value(row, column);
    case SourceRowRole:
        return row;
    case Qt::TextAlignmentRole:
        if (isNumericKind(m_ds->columns()[column].kind))
            return int(Qt::AlignRight | Qt::AlignVCenter);
        return int(Qt::AlignLeft | Qt::AlignVCenter);
    case Qt::BackgroundRole:
    case Qt::ForegroundRole:
    case Qt::FontRole: {
        if (!m_styleHook)
            return {};
        // The hook runs once for each of the three style roles, so it is called three times per
        // painted cell.
        const DataCellStyle style = m_styleHook(*m_ds, row, column);
        if (role == Qt::BackgroundRole && style.background)
            return *style.background;
        if (role == Qt::ForegroundRole && style.foreground)
            return *style.foreground;
        if (role == Qt::FontRole && style.font)
            return *style.font;
        return {};
    }
    default:
        return {};
    }
}

bool DataSetModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    if (hasShownColumns())
        return specSetData(index, value, role);
    if (!index.isValid() || !m_ds || role != Qt::EditRole || !(flags(index) & Qt::ItemIsEditable))
        return false;
    const int kind = m_ds->columns()[index.column()].kind;
    QVariant stored;
    // Text from an editor is parsed by the column kind; a parse failure refuses the edit and the
    // cell keeps its old value.
    if (value.typeId() == QMetaType::QString) {
        const std::optional<QVariant> parsed = parseValue(value.toString(), kind, m_locale);
        if (!parsed)
            return false;
        stored = *parsed;
    } else {
        stored = value;
    }
    // Direct mode writes only into the set; no writer or rule takes part.
    m_ds->setValue(index.row(), index.column(), stored);
    emit dataChanged(index, index);
    return true;
}

QVariant DataSetModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (hasShownColumns()) {
        if (role != Qt::DisplayRole)
            return {};
        if (orientation == Qt::Horizontal)
            return section >= 0 && section < m_shownColumns.size() ? m_shownColumns[section].caption : QVariant();
        // The row in edit is marked as a database grid marks it.
        return m_rule != WriteRule::None && section == editRow() ? QStringLiteral("✎") : QString();
    }
    if (orientation != Qt::Horizontal || !m_ds || section < 0 || section >= columnCount())
        return QAbstractTableModel::headerData(section, orientation, role);
    if (role == Qt::DisplayRole)
        return caption(section);
    if (role == Qt::ToolTipRole)
        return columnName(section);
    return {};
}

Qt::ItemFlags DataSetModel::flags(const QModelIndex &index) const
{
    if (!index.isValid() || !m_ds)
        return Qt::NoItemFlags;
    Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    if (hasShownColumns()) {
        // Columns given by kind are edited by kind, whatever setEditable says.
        const DataSetColumn &col = m_shownColumns[index.column()];
        switch (col.kind) {
        case DataSetColumn::ReadOnly:
            return f;
        case DataSetColumn::Custom:
            return col.editable ? f | Qt::ItemIsEditable : f;
        case DataSetColumn::Flag:
            return f | Qt::ItemIsUserCheckable;
        default:
            return f | Qt::ItemIsEditable;
        }
    }
    if (m_editable) {
        const DataColumn &c = m_ds->columns()[index.column()];
        // Blob, identity and read-only-named columns are never editable.
        if (c.kind != DataColumn::Blob && !c.identity && !m_readOnly.contains(c.name.toUpper()))
            f |= Qt::ItemIsEditable;
    }
    return f;
}

// ---- chosen columns

void DataSetModel::setColumns(QList<DataSetColumn> columns)
{
    beginResetModel();
    m_shownColumns = std::move(columns);
    endResetModel();
}

int DataSetModel::setColumnOf(int column) const
{
    if (!m_ds || !m_ds->isActive())
        return -1;
    // Maps a chosen column to its set column through its field name.
    return hasShownColumns() ? m_ds->indexOf(m_shownColumns[column].field) : column;
}

QVariant DataSetModel::rawValue(int row, const QString &field) const
{
    if (!m_ds || !m_ds->isActive() || row < 0 || row >= m_ds->rowCount())
        return {};
    const int c = m_ds->indexOf(field);
    return c < 0 ? QVariant() : m_ds->value(row, c);
}

QVariant DataSetModel::specData(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    const DataSetColumn &col = m_shownColumns[index.column()];
    const QVariant v = rawValue(index.row(), col.field);
    if (role == RawValueRole)
        return v;
    if (role == SourceRowRole)
        return index.row();
    // Trimmed text serves the flag test and plain display, because fixed-width text fields can
    // carry padding.
    const QString text = v.isNull() ? QString() : v.toString().trimmed();

    switch (col.kind) {
    case DataSetColumn::Flag:
        if (role == Qt::CheckStateRole)
            return text.compare(QLatin1String("Y"), Qt::CaseInsensitive) == 0 ? Qt::Checked : Qt::Unchecked;
        return {};
    case DataSetColumn::Custom:
        return col.show ? col.show(v, role) : QVariant();
    case DataSetColumn::Lookup:
        if (role == Qt::DisplayRole)
            return col.lookup ? col.lookup->display(v) : text;
        if (role == Qt::EditRole)
            return v;
        return {};
    default:
        if (role == Qt::DisplayRole)
            return text;
        if (role == Qt::EditRole)
            return v.isNull() ? QVariant() : (v.typeId() == QMetaType::QString ? QVariant(text) : v);
        return {};
    }
}

bool DataSetModel::specSetData(const QModelIndex &index, const QVariant &value, int role)
{
    if (!index.isValid() || index.row() >= rowCount())
        return false;
    const DataSetColumn &col = m_shownColumns[index.column()];
    QVariant stored = value;
    switch (col.kind) {
    case DataSetColumn::ReadOnly:
        return false;
    case DataSetColumn::Flag:
        if (role != Qt::CheckStateRole && role != Qt::EditRole)
            return false;
        if (value.typeId() == QMetaType::QString)
            stored = value.toString().compare(QLatin1String("Y"), Qt::CaseInsensitive) == 0 ? QStringLiteral("Y") : QStringLiteral("N");
        else
            stored = value.toInt() == Qt::Checked ? QStringLiteral("Y") : QStringLiteral("N");
        break;
    case DataSetColumn::Custom: {
        if (!col.store)
            return false;
        // Refuse rejects the edit and Keep reports success without writing; any other answer
        // writes the value the callback put into stored.
        const DataSetColumn::Store how = col.store(value, role, stored);
        if (how == DataSetColumn::Store::Refuse)
            return false;
        if (how == DataSetColumn::Store::Keep)
            return true;
        break;
    }
    default:
        if (role != Qt::EditRole)
            return false;
        break;
    }
    // The row in edit is taken before the write, because under PostEachRow the write can post it
    // and clear its marker, so that row must be repainted too.
    const int editBefore = editRow();
    if (!setTypedValue(index.row(), col.field, stored)) {
        emit refused(m_error);
        return false;
    }
    if (editBefore >= 0 && editBefore != index.row())
        emit dataChanged(this->index(editBefore, 0), this->index(editBefore, columnCount() - 1));
    emit dataChanged(this->index(index.row(), 0), this->index(index.row(), columnCount() - 1));
    emit edited();
    return true;
}

// ---- edit state

void DataSetModel::setWriter(TDM *dm, const QString &sql, WriteRule rule)
{
    m_dm = dm;
    m_sql = sql;
    m_rule = rule;
}

void DataSetModel::beginChange()
{
    // Only the outermost begin starts a reset, so nested changes produce one reset.
    if (m_changeDepth++ == 0)
        beginResetModel();
}

void DataSetModel::endChange()
{
    if (--m_changeDepth == 0)
        endResetModel();
}

void DataSetModel::open()
{
    refresh([this] {
        m_error.clear();
        m_dm->LoadDataSet(*m_ds, m_sql);
    });
}

void DataSetModel::refresh(const std::function<void()> &change)
{
    beginChange();
    try {
        change();
    } catch (...) {
        endChange();
        throw;
    }
    endChange();
}

int DataSetModel::editRow() const
{
    if (!m_ds || !m_ds->isActive())
        return -1;
    // Returns the first changed row, scanning the whole set on every call.
    for (int r = 0; r < m_ds->rowCount(); ++r)
        if (m_ds->rowState(r) != ClientDataSet::Unchanged)
            return r;
    return -1;
}

bool DataSetModel::hasChanges() const
{
    return m_ds && m_ds->hasChanges();
}

bool DataSetModel::blankInsert(int row) const
{
    // True only for an inserted row whose every value is Null.
    if (row < 0 || !m_ds || row >= m_ds->rowCount() || m_ds->rowState(row) != ClientDataSet::Inserted)
        return false;
    for (int c = 0; c < m_ds->columnCount(); ++c)
        if (!m_ds->value(row, c).isNull())
            return false;
    return true;
}

bool DataSetModel::setTypedValue(int row, const QString &field, const QVariant &value)
{
    m_error.clear();
    const int column = m_ds->indexOf(field);
    if (column < 0 || row < 0 || row >= m_ds->rowCount()) {
        m_error = QStringLiteral("Нет поля ") + field;
        return false;
    }
    QVariant typed;
    if (!convertTyped(m_ds->columns()[column], value, typed)) {
        m_error = kBadNumber;
        return false;
    }
    // Under PostEachRow, writing into another row first posts the row in edit; if that post is
    // refused, the value is not written.
    if (m_rule == WriteRule::PostEachRow) {
        const int current = editRow();
        if (current >= 0 && current != row) {
            if (!postRow())
                return false;
        }
    }
    m_ds->setValue(row, column, typed);
    return true;
}

// Writes the row in edit without telling the views; false with m_error when refused.
bool DataSetModel::postRow()
{
    m_error.clear();
    // Without PostEachRow, or with nothing changed, there is nothing to post.
    if (m_rule != WriteRule::PostEachRow || !m_ds->hasChanges())
        return true;
    const int row = editRow();
    // A new row left blank, with no deletions pending, is dropped instead of being written as an
    // empty record.
    if (blankInsert(row) && int(m_ds->deletedRows().size()) == 0) {
        m_ds->cancelUpdates();
        return true;
    }
    try {
        m_dm->ApplyDataSet(*m_ds, m_sql);
    } catch (const VelmoraError &e) {
        m_error = e.message();
        return false;
    }
    return true;
}

int DataSetModel::insertRow()
{
    beginChange();
    m_error.clear();
    int row = -1;
    // The row in edit is posted first; when the post is refused, no row is appended and refused
    // carries the message.
    if (m_rule != WriteRule::PostEachRow || postRow())
        row = m_ds->appendRow();
    endChange();
    if (row < 0) {
        emit refused(m_error);
        return -1;
    }
    emit edited();
    return row;
}

bool DataSetModel::deleteRow(int row)
{
    beginChange();
    m_error.clear();
    bool ok = false;
    if (row >= 0 && row < m_ds->rowCount()) {
        // Without PostEachRow, or for a row never written, the delete stays in the set.
        if (m_rule != WriteRule::PostEachRow || m_ds->rowState(row) == ClientDataSet::Inserted) {
            // A row that never reached the table is simply dropped.
            m_ds->deleteRow(row);
            ok = true;
        } else if (postRow()) {
            m_ds->deleteRow(row);
            try {
                m_dm->ApplyDataSet(*m_ds, m_sql);
                ok = true;
            } catch (const VelmoraError &e) {
                m_error = e.message();
                // Read the table again so the refused row is back in its place.
                m_dm->LoadDataSet(*m_ds, m_sql);
            }
        }
    }
    endChange();
    if (!ok) {
        emit refused(m_error);
        return false;
    }
    emit edited();
    return true;
}

bool DataSetModel::post()
{
    const int row = editRow();
    // Nothing is in edit and nothing is pending.
    if (row < 0 && !hasChanges())
        return true;
    if (blankInsert(row) && m_ds->deletedRows().empty()) {
        // cancel drops the blank row through a reset.
        cancel(); // nothing was typed into the new row
        return true;
    }
    if (!postRow()) {
        emit refused(m_error);
        return false;
    }
    // Repaints the posted row and its vertical header, where the edit marker disappears.
    if (row >= 0) {
        emit dataChanged(index(row, 0), index(row, columnCount() - 1));
        emit headerDataChanged(Qt::Vertical, row, row);
    }
    return true;
}

void DataSetModel::cancel()
{
    beginChange();
    m_error.clear();
    // Every pending change in the set is dropped inside a reset.
    m_ds->cancelUpdates();
    endChange();
}

void DataSetModel::apply()
{
    // Errors from ApplyDataSet are not caught here and reach the caller.
    m_dm->ApplyDataSet(*m_ds, m_sql);
}
