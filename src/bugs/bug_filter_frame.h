#pragma once

#include "bugs/bug_filter.h"

#include <QWidget>
#include <memory>

class QAction;
class QButtonGroup;
class QLineEdit;
class QListWidget;
class QTabWidget;
class TDM;
class TvxtDateEdit;
namespace Ui {
class TBugFilterFrame;
}

// The filter pane of the bug list: the four pages of criteria. It only shows a
// BugFilter and reads it back from the controls; the rules live in BugFilter and
// the stored form in BugFilterStorage.
class TBugFilterFrame : public QWidget
{
    Q_OBJECT

public:
    explicit TBugFilterFrame(QWidget *parent = nullptr);
    ~TBugFilterFrame() override;

    // The criteria as the controls hold them.
    BugFilter filter() const;
    // Shows the filter; its lists replace the ones shown.
    void setFilter(const BugFilter &filter);

    void FillFilterLists(TDM &dm);
    // Throws TVelmoraException when the test step field is not a whole number.
    QString GetFilterCondition(TDM &dm) const;
    // A filter that cannot be read throws and leaves the pages as they were.
    void LoadFilter(TDM &dm, int filterId);
    // -1 stores a new filter of that name; returns the filter's id.
    int SaveFilter(TDM &dm, int filterId, const QString &name);
    void ClearFilterPage(int page);
    void ClearFilter();

    // "Только те, где я ответственный" means nothing to a tester: hidden for them.
    void setUserType(const QString &userType);
    // The test step the list was opened for (0 empties the field).
    void setTestStep(int testStep);
    bool noChildren() const;
    int currentPage() const;
    void showPage(int page);
    // Whether the page's tab caption is drawn as holding criteria.
    bool pageMarked(int page) const;

    QTabWidget *pages() const;
    QLineEdit *testStepEdit() const;
    QAction *clearPageAction() const { return m_clearPage; }
    QAction *clearAllAction() const { return m_clearAll; }

private:
    void readInto(BugFilter &filter) const;
    void showLists();
    void showPeriod(int page);
    void choosePeriod(int page, int choice);
    void updateTabMarks();

    std::unique_ptr<Ui::TBugFilterFrame> ui;
    // The lists' items and ids as filled; check marks and the rest live in the controls.
    BugFilter m_filter;
    QButtonGroup *m_periodGroups[3] = {};
    TvxtDateEdit *m_from[3] = {};
    TvxtDateEdit *m_to[3] = {};
    QAction *m_clearPage = nullptr;
    QAction *m_clearAll = nullptr;
    bool m_showing = false;
};
