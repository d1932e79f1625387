#pragma once

#include <QLineEdit>
#include <QList>

class ClientDataSet;

// Type-to-filter: the set shows only rows whose column contains the typed text
// (any letter case), combined with every other filter edit on the same set.
class TFltEdit : public QLineEdit
{
    Q_OBJECT

public:
    explicit TFltEdit(QWidget *parent = nullptr);
    ~TFltEdit() override;

    void setFilter(ClientDataSet *ds, const QString &fieldName);
    ClientDataSet *FltDataSet() const { return m_ds; }
    const QString &FltFieldName() const { return m_field; }

    // Whether the row passes every filter edit attached to the set.
    static bool rowMatches(const ClientDataSet &ds, int row);
    // Applies the filters of the set again (also when rows were reloaded).
    static void applyFilters(ClientDataSet *ds);

signals:
    void filterApplied(ClientDataSet *ds);

private:
    void detach();
    static QList<TFltEdit *> &registry();

    ClientDataSet *m_ds = nullptr;
    QString m_field;
};
