#pragma once

#include "data/client_data_set.h"
#include "office/docx_builder.h"

#include <QDateTime>
#include <QHash>
#include <QSet>
#include <functional>

class TDM;

// Writes groups, tests and steps of the test plan into a text document: a group with its
// sub-groups (now or at a past moment), what the plan tree shows under a group, or the tests of a
// package. Widget-free: progress and cancel come through the two hooks.
class PlanWordExport
{
public:
    explicit PlanWordExport(TDM &dm);

    std::function<void(const QString &)> showInfo;
    std::function<bool()> cancelled;

    DocxDocument ExportGroupToWord(int groupId, bool current, const QDateTime &moment, bool tests, bool templates,
                                   bool steps);
    // rows: the plan tree's rows (test_case_tree_id, negative for a test row, parent_tree_id,
    // test_case_id), in the tree's order; rows the tree hides (rowFilter) are left out.
    DocxDocument ExportFilteredToWord(int groupId, const ClientDataSet &rows, bool tests, bool templates, bool steps,
                                      bool approval);
    // packageTests: the package's test list (column test_case_id), in order. The count of
    // written tests goes on from startCount.
    DocxDocument ExportPackageToWord(const ClientDataSet &packageTests, int startCount);
    DocxDocument ExportPackageToWord(const ClientDataSet &packageTests) { return ExportPackageToWord(packageTests, m_counter); }

    // Tests written by this object so far ("Обработано тестов").
    int counter() const { return m_counter; }
    // Change-log details skipped because they name a column the data lacks.
    int skippedDetails() const { return m_skippedDetails; }

    static QString automationText(const QString &autoTest);
    static QString groupHeading(const QString &number, const QString &name);

private:
    void openSources(bool groups);
    void index();
    void startDocument();
    DocxDocument finishDocument();
    void writeGroup(int groupRow, bool approval);
    void writeTest(int testRow, bool tests, bool templates, bool steps, bool approval);
    void writeSteps(int testId);
    void writeApproval(bool group, int id);
    void exportGroup(int groupId, bool tests, bool templates, bool steps, QSet<int> &path);
    void exportFiltered(int groupId, const ClientDataSet &rows, bool tests, bool templates, bool steps,
                        bool approval, QSet<int> &path);
    bool isCancelled() const { return cancelled && cancelled(); }
    QString text(const ClientDataSet &ds, int row, int col) const;
    static bool archived(const ClientDataSet &ds, int row, int col);

    TDM &m_dm;
    DocxBuilder m_b;
    ClientDataSet m_groups, m_tests, m_steps;
    QHash<int, int> m_groupRow, m_testRow;
    QHash<int, QList<int>> m_testsOfGroup, m_stepsOfTest, m_childGroups;
    int m_counter = 0;
    int m_skippedDetails = 0;
};
