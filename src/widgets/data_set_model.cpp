#include "widgets/data_set_model.h"

#include "data/client_data_set.h"

#include <QDateTime>

#include <limits>

namespace {
const QString kDateTimeFormat = QStringLiteral("dd.MM.yyyy HH:mm");

bool isNumericKind(int kind)
{
    return kind == DataColumn::Integer || kind == DataColumn::Float || kind == DataColumn::Decimal;
}
} // namespace

DataSetModel::DataSetModel(QObject *parent) : QAbstractTableModel(parent)
{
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
    m_captions.insert(column.toUpper(), caption);
    const int c = columnByName(column);
    if (c >= 0)
        emit headerDataChanged(Qt::Horizontal, c, c);
}

QString DataSetModel::caption(int column) const
{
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
    if (rowCount() > 0 && columnCount() > 0)
        emit dataChanged(index(0, 0), index(rowCount() - 1, columnCount() - 1));
}

int DataSetModel::columnByName(const QString &name) const
{
    return m_ds && m_ds->isActive() ? m_ds->indexOf(name) : -1;
}

QString DataSetModel::columnName(int column) const
{
    if (!m_ds || column < 0 || column >= m_ds->columnCount())
        return {};
    return m_ds->columns()[column].name;
}

QString DataSetModel::formatValue(const QVariant &value, int kind, const QLocale &locale)
{
    if (value.isNull())
        return {};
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
        if (v >= std::numeric_limits<int>::min() && v <= std::numeric_limits<int>::max())
            return QVariant(int(v));
        return QVariant(v);
    }
    case DataColumn::Float:
    case DataColumn::Decimal: {
        double v = locale.toDouble(t, &ok);
        if (!ok)
            v = t.toDouble(&ok); // a point is accepted whatever the locale's separator
        if (!ok)
            return std::nullopt;
        return QVariant(v);
    }
    case DataColumn::DateTime: {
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
    if (parent.isValid() || !m_ds || !m_ds->isActive() || m_resetting)
        return 0;
    return m_ds->columnCount();
}

QVariant DataSetModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || !m_ds || m_resetting)
        return {};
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
    if (!index.isValid() || !m_ds || role != Qt::EditRole || !(flags(index) & Qt::ItemIsEditable))
        return false;
    const int kind = m_ds->columns()[index.column()].kind;
    QVariant stored;
    if (value.typeId() == QMetaType::QString) {
        const std::optional<QVariant> parsed = parseValue(value.toString(), kind, m_locale);
        if (!parsed)
            return false;
        stored = *parsed;
    } else {
        stored = value;
    }
    m_ds->setValue(index.row(), index.column(), stored);
    emit dataChanged(index, index);
    return true;
}

QVariant DataSetModel::headerData(int section, Qt::Orientation orientation, int role) const
{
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
    if (m_editable) {
        const DataColumn &c = m_ds->columns()[index.column()];
        if (c.kind != DataColumn::Blob && !c.identity && !m_readOnly.contains(c.name.toUpper()))
            f |= Qt::ItemIsEditable;
    }
    return f;
}
