#pragma once

#include "testplan/plan_filter.h"

#include <QWidget>

class QCheckBox;
class QComboBox;
class QLineEdit;
class QListWidget;
class QTimer;
class TDM;

// The three filter pages above the plan tree. Every change restarts a
// one-second timer; when it fires the window applies criteria() to its rows.
class PlanFilterFrame : public QWidget
{
    Q_OBJECT

public:
    // The id edits live in the window's tool bar beside their buttons; the
    // frame watches them as criteria too.
    PlanFilterFrame(TDM &dm, QLineEdit *testId, QLineEdit *stepId, QWidget *parent = nullptr);

    PlanFilterCriteria criteria() const;
    PlanFilter &filter() { return m_filter; }
    QTimer *timer() const { return m_timer; }
    // Keeps the persisted choices (cbIncludeParent, cbGroupFilter, cbTestFilter).
    void saveSettings() const;

signals:
    // The timer fired: the window filters its rows.
    void filterRequested();

private:
    void FiltersChange();
    void loadLists();
    QWidget *testsPage();
    QWidget *stepsPage();
    QWidget *packagesPage();

    TDM &m_dm;
    PlanFilter m_filter;
    QTimer *m_timer = nullptr;
    QLineEdit *m_testId = nullptr;
    QLineEdit *m_stepId = nullptr;
    QLineEdit *m_number = nullptr;
    QLineEdit *m_name = nullptr;
    QLineEdit *m_descr = nullptr;
    QLineEdit *m_state = nullptr; // feState: hidden, the checked states
    QComboBox *m_groupFilter = nullptr;
    QComboBox *m_testFilter = nullptr;
    QCheckBox *m_includeParent = nullptr;
    QListWidget *m_states = nullptr;
    QListWidget *m_users = nullptr;
    QListWidget *m_oldUsers = nullptr;
    QLineEdit *m_stepName = nullptr;
    QLineEdit *m_stepDescr = nullptr;
    QCheckBox *m_onlyCommented = nullptr;
    QCheckBox *m_notIncluded = nullptr;
    QCheckBox *m_notGoodRun = nullptr;
};
