#pragma once

#include "testplan/plan_tree_rows.h"

#include <QSet>
#include <QString>
#include <QStringList>

class QSettings;
class TDM;

// What the filter pages above the plan tree hold, without their widgets.
struct PlanFilterCriteria
{
    // The items of the "Группы" and "Тесты" combo boxes.
    enum Choice { All = 0, Filter = 1, Empty = 2 };

    QString testCaseId;  // feTestCaseID: digits only
    QString number;      // feNumber
    QString name;        // feName
    QString description; // edFilterDescr
    QStringList states;  // the checked items of lbxStatuses
    int groupFilter = All;
    int testFilter = All;
    bool includeParent = false;
    QStringList users;    // lbxUsers: current owner of the row
    QStringList oldUsers; // lbxOldUser: took part in the history
    QString stepId;       // feStepID: digits only
    QString stepName;
    QString stepDescription;
    bool onlyCommented = false;
    bool notIncluded = false;
    bool notGoodRun = false;

    // The hidden text feState: each checked state followed by ", ".
    QString stateText() const;
    bool stepCriterion() const;
};

// The filter of the plan tree: decides which of the loaded rows are shown,
// never reloading them. Sets that only the database knows (history, steps,
// package membership, runs) are read when the filter is applied.
class PlanFilter
{
public:
    static bool NeedFiltering(const PlanFilterCriteria &c);
    // Refuses ids that are not whole numbers (they go into statements).
    static void CheckIds(const PlanFilterCriteria &c);

    // " 'a' ,  'b' " as the statements use it; every login quoted.
    static QString LoginList(const QStringList &logins);
    static QString HistoryStatement(const QStringList &logins);
    // Empty when no step criterion reaches the database.
    static QString StepStatement(const PlanFilterCriteria &c);
    static QString NotIncludedStatement();
    static QString NeverPassedStatement();

    // Builds the set of shown keys for the rows; with no criterion set every
    // row is shown. Throws VelmoraError for a bad id or a missing column.
    void apply(TDM &dm, const PlanTreeRows &rows, const PlanFilterCriteria &c);
    bool isActive() const { return m_active; }
    bool isShown(const PlanTreeRows &rows, int node) const;
    const QSet<int> &visibleKeys() const { return m_visible; }

    // cbIncludeParent, cbGroupFilter and cbTestFilter kept between runs; values
    // that are not what the controls can hold are ignored.
    static void ReadSettings(QSettings &s, PlanFilterCriteria &c);
    static void WriteSettings(QSettings &s, const PlanFilterCriteria &c);

private:
    bool matches(TDM &dm, const PlanTreeRows &rows, int node) const;
    bool stepDescriptionMatches(TDM &dm, int testId) const;

    PlanFilterCriteria m_c;
    bool m_active = false;
    QSet<int> m_visible;
    QSet<int> m_historyTests;
    QSet<int> m_historyGroups;
    bool m_stepsLoaded = false;
    QSet<int> m_stepTests;
    QSet<int> m_notIncluded;
    QSet<int> m_neverPassed;
    // Columns of the row set the criteria read (-1 = not needed).
    int m_userCol = -1;
    int m_descrCol = -1;
    int m_nameCol = -1;
};
