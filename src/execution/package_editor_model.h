#pragma once

#include "data/client_data_set.h"

#include <QList>
#include <QString>
#include <QStringList>

class TDM;

// The package editor without its window: the package record, its tests, and the
// commands that change membership.
class PackageEditorModel
{
public:
    explicit PackageEditorModel(TDM &dm) : m_dm(dm) {}

    // A new package (packageId 0) goes under parentId (0: at the top).
    void Open(bool isNew, int packageId, int parentId);
    bool isNew() const { return m_isNew; }
    int packageId() const { return m_packageId; }

    ClientDataSet &record() { return m_record; }
    ClientDataSet &tests() { return m_tests; }
    const ClientDataSet &tests() const { return m_tests; }
    QString name() const { return m_record.FieldText(QStringLiteral("name")); }
    void setName(const QString &name);
    void setDescription(const QString &rtf);

    static QString TestsSql(int packageId);
    void LoadTests();

    // Writes the record; an empty name raises "Необходимо заполнить обязательное поле!".
    // A new package is reopened as an existing one.
    void Save();
    // Saves a new package, so its tests can be keyed to it.
    void EnsureSaved();

    // The words of the text: split at line feeds, carriage returns, blanks, commas
    // and semicolons; trimmed, empty ones dropped.
    static QStringList SplitTestNumbers(const QString &text);

    struct AddResult
    {
        QList<int> added;   // newly linked (ids already in the package are skipped silently)
        QList<int> unknown; // ids that name no test: reported, not linked
    };
    // Saves a new package first. A word that is not an integer raises its conversion
    // error before anything is linked.
    AddResult AddTestsByNumbers(const QString &text);

    void RemoveTest(int lab2caseId);

private:
    TDM &m_dm;
    ClientDataSet m_record;
    ClientDataSet m_tests;
    bool m_isNew = false;
    int m_packageId = 0;
};
