#pragma once

#include "testplan/plan_tree_expand_store.h"
#include "testplan/plan_tree_rows.h"

#include <QDialog>
#include <functional>

class PlanFilterFrame;
class PlanTreeModel;
class PlanTreeView;
class QMenu;
class TDM;

namespace Ui {
class TTestCase_TreeF;
}

// The test plan tree ("Тесты"): one window class for the plan, the choice of
// a template, the tests of a package and the use of templates. The window shows
// and forwards; the rows, the tree and the commands live in PlanTreeRows,
// PlanTreeModel and PlanTreeCommands.
class TTestCase_TreeF : public QDialog
{
    Q_OBJECT

public:
    TTestCase_TreeF(TDM &dm, PlanTreeMode mode, int packageId = 0, QWidget *parent = nullptr);
    ~TTestCase_TreeF() override;

    PlanTreeMode mode() const { return m_mode; }
    PlanTreeModel *model() const { return m_model; }
    PlanTreeView *tree() const;
    QMenu *contextMenu() const { return m_menu; }

    // Runs the mode's statements, keeping the expanded groups, the top row and
    // then focusing the focus key (a key that no longer exists focuses nothing).
    void LoadData();
    void setFocusKey(int key) { m_focusKey = key; }
    int focusKey() const { return m_focusKey; }
    // The focused row's key (0 = none) and the group new rows go into.
    int FocusedKey() const;
    int GroupContext() const;
    // The result of SelectTemplate: the chosen template test (0 = association removed).
    int resultId() const { return m_resultId; }

    // The editors call back with the record's id when they finish.
    void GroupEditorDone(int groupId);
    void TestEditorDone(int testId);

    // ---- the window's commands
    void AddTest();
    void AddGroup();
    void OpenFocused();
    void DeleteFocused();
    void CopyFocused();
    void PasteIntoFocused();
    void RefreshTree();
    void ExpandAll();
    void CollapseAll();
    void ExportFocused(bool byFilter);
    void ChangeFocusedState(const QString &stateName);
    void OpenTestById();
    void OpenStepById();
    void MoveRow(int movedKey, int targetKey, bool onTreeArea);
    void FindText(const QString &text, bool continueHere);
    // Shows only the loaded rows the filter pages let through (TimerStartFilterTimer).
    void ApplyFilter();
    PlanFilterFrame *filterFrame() const { return m_filter; }
    // The check mark of a node was clicked (PackageRelation).
    void ToggleMark(int node);
    void btnOKClick();
    void btnClearTemplateClick();

    // Opened from the launcher: the one Plan window, the one TemplateRelation window.
    static TTestCase_TreeF *ShowTestPlan(TDM &dm);
    static TTestCase_TreeF *ShowTemplateTree(TDM &dm);
    // Modal: true with OK; templateId in: the current template (0 = none), out: the choice.
    static bool SelectTemplateTest(TDM &dm, int &templateId, QWidget *parent = nullptr);
    // Modal: true with OK, which has written the package's tests.
    static bool EditPackageTests(TDM &dm, int packageId, QWidget *parent = nullptr);
    // Every open tree window shows whether the copy buffer holds something.
    static void UpdatePasteEverywhere();
    // The text-document export of a group (rows: the tree's rows when it follows the filter),
    // filled at start-up; without it the export goes through PlanTreeEditors.
    static std::function<void(int groupId, const ClientDataSet *rows, QWidget *caller)> exportOpener;

protected:
    void closeEvent(QCloseEvent *event) override;
    void changeEvent(QEvent *event) override;
    void done(int result) override;

private:
    // Runs a user action; its errors are shown, not thrown through the event loop.
    void guarded(const std::function<void()> &action);
    void buildIcons();
    void buildStateMenu();
    void setupMode();
    void SaveExpandState();
    void RestoreExpandState();
    void saveLayout();
    void restoreLayout();
    void focusNode(int node);
    void filterRows();
    void updateStatus();
    void updateActions();
    int focusedNode() const;

    std::unique_ptr<Ui::TTestCase_TreeF> ui;
    TDM &m_dm;
    PlanTreeMode m_mode;
    int m_packageId = 0;
    int m_focusKey = 0;
    int m_resultId = 0;
    bool m_stateMenuBuilt = false;
    bool m_closed = false;
    PlanTreeModel *m_model = nullptr;
    QMenu *m_menu = nullptr;
    PlanFilterFrame *m_filter = nullptr;
    PlanTreeExpandStore m_expandStore;
};
