/*
 * A combo box filled from its own query on the first drop-down. Each item shows the LookupDisplay
 * columns joined by spaces and carries the LookupField value as its data. refreshFromDataSource
 * selects the item that matches the current record's field, and a user choice writes that key back
 * through storeChoice. computeWidth widens the popup when items are wider than the combo.
 */
#include "widgets/lookup_combo.h"

#include "data/client_data_set.h"

#include <QAbstractItemView>
#include <QScreen>

TVXTADOLookupCombo::TVXTADOLookupCombo(QWidget *parent) : QComboBox(parent)
{
    connect(this, &QComboBox::activated, this, &TVXTADOLookupCombo::storeChoice);
}

void TVXTADOLookupCombo::setDataSource(ClientDataSet *ds, const QString &field)
{
    m_dataSource = ds;
    m_dataField = field;
}

void TVXTADOLookupCombo::loadList()
{
    m_query.setObjectName(QStringLiteral("LookupSQL_of_") + objectName());
    m_query.setSQL(LookupSQL);
    m_query.Open();
    const QStringList display = LookupDisplay.split(QLatin1Char(';'), Qt::SkipEmptyParts);
    // The previous key is reselected after the reload, and findData gives -1 when it is gone.
    // Blocking signals keeps the clear-and-refill from emitting index changes.
    const QVariant keep = currentData();
    blockSignals(true);
    clear();
    for (int row = 0; row < m_query.rowCount(); ++row) {
        QStringList parts;
        for (const QString &col : display) {
            // Display columns missing from the query are skipped. A missing key column leaves the
            // item's data invalid.
            const int c = m_query.indexOf(col.trimmed());
            if (c >= 0)
                parts << m_query.value(row, c).toString();
        }
        const int keyCol = m_query.indexOf(LookupField);
        addItem(parts.join(QLatin1Char(' ')), keyCol >= 0 ? m_query.value(row, keyCol) : QVariant());
    }
    if (keep.isValid())
        setCurrentIndex(findData(keep));
    blockSignals(false);
    m_loaded = true;
    computeWidth();
}

void TVXTADOLookupCombo::computeWidth()
{
    const QFontMetrics fm(font());
    // Each display column after the first adds 30 pixels of room to every item.
    const int extraColumns = qMax(0, int(LookupDisplay.split(QLatin1Char(';'), Qt::SkipEmptyParts).size()) - 1);
    int widest = 0;
    for (int i = 0; i < count(); ++i)
        widest = qMax(widest, fm.horizontalAdvance(itemText(i)) + 30 * extraColumns);
    // Room for the scroll bar once the list scrolls.
    widest += count() >= maxVisibleItems() ? 30 : 7;
    if (const QScreen *s = screen())
        widest = qMin(widest, s->availableGeometry().width());
    // 0 means the items fit within the combo, so showPopup resets the minimum and the list keeps
    // the combo's width.
    m_popupWidth = widest < width() ? 0 : widest;
}

void TVXTADOLookupCombo::showPopup()
{
    // A refusing BeforeDropDown also prevents the list from loading.
    if (BeforeDropDown && !BeforeDropDown())
        return;
    if (!m_loaded)
        loadList();
    if (m_popupWidth > 0)
        view()->setMinimumWidth(m_popupWidth);
    else
        view()->setMinimumWidth(0);
    QComboBox::showPopup();
}

void TVXTADOLookupCombo::refreshFromDataSource()
{
    // A negative recNo means there is no current record, so the selection is left alone.
    if (!m_dataSource || m_dataSource->recNo() < 0)
        return;
    if (!m_loaded)
        loadList();
    const QVariant v = m_dataSource->value(m_dataSource->recNo(), m_dataField);
    blockSignals(true);
    // A null field or a value not in the list clears the selection. Blocking signals keeps this
    // programmatic change from looking like a user edit.
    setCurrentIndex(v.isNull() ? -1 : findData(v));
    blockSignals(false);
}

void TVXTADOLookupCombo::storeChoice(int index)
{
    if (!m_dataSource || m_dataSource->recNo() < 0 || index < 0)
        return;
    // The item's key, not its shown text, is written to the field.
    m_dataSource->SetFieldValue(m_dataField, itemData(index));
}
