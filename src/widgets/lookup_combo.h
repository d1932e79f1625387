#pragma once

#include "data/vxt_query.h"

#include <QComboBox>
#include <functional>

class ClientDataSet;
class DbConnection;

// A drop-down list filled from its own query; choosing a row stores the row's
// LookupField value into DataField of the current record of DataSource.
class TVXTADOLookupCombo : public QComboBox
{
    Q_OBJECT

public:
    explicit TVXTADOLookupCombo(QWidget *parent = nullptr);

    void setConnection(DbConnection *c) { m_query.setConnection(c); }
    QString LookupSQL;
    QString LookupField;
    QString LookupDisplay; // columns separated by ";"
    void setDataSource(ClientDataSet *ds, const QString &field);

    // Runs the lookup query again at the next drop-down.
    void invalidateList() { m_loaded = false; }
    void loadList();
    // Selects the row whose value equals the record's field.
    void refreshFromDataSource();
    QVariant currentValue() const { return currentData(); }

    // Asked before the list drops down; returning false keeps it closed.
    std::function<bool()> BeforeDropDown;

    int computedPopupWidth() const { return m_popupWidth; }
    // Internal query, named after the combo, for tests and diagnostics.
    const TVXTADOQuery &lookupQuery() const { return m_query; }

    void showPopup() override;

private:
    void computeWidth();
    void storeChoice(int index);

    TVXTADOQuery m_query;
    ClientDataSet *m_dataSource = nullptr;
    QString m_dataField;
    bool m_loaded = false;
    int m_popupWidth = 0;
};
