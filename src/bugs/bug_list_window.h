#pragma once

#include "bugs/status_colors.h"
#include "data/vxt_query.h"
#include "widgets/data_set_model.h"
#include "widgets/grid_layout_file.h"

#include <QHash>
#include <QList>
#include <QMainWindow>
#include <QPoint>
#include <QPointer>
#include <QTimer>
#include <functional>
#include <memory>

class QAction;
class QLineEdit;
class QLabel;
class QTextEdit;
class QToolButton;
class QMenu;
class TBugFilterFrame;
class TBugFolderView;
class TDataGrid;
class TDM;
namespace Ui {
class TfrmMain;
}

// The bug list window ("Работа с ошибками"): the folder tree, the list of bugs in
// their current state, the status commands and the history of the current bug.
// The statement and the workflow live in BugListStatement and BugWorkflow.
class TfrmMain : public QMainWindow
{
    Q_OBJECT

public:
    static constexpr int RebuildDelayMs = 500;

    explicit TfrmMain(TDM &dm, QWidget *parent = nullptr);
    ~TfrmMain() override;

    // The window of this run (created by CreateBugListWindow or the first ShowBugList).
    static TfrmMain *Instance();
    static TfrmMain *CreateBugListWindow(TDM &dm);
    static void DestroyBugListWindow();

    // Stores both test steps, shows or hides the folder pane and shows the window.
    void ShowBugList(int newBugTestStep, int listTestStep);

    // Composes and runs the list statement for the focused folder; the list stays
    // closed while no folder is focused.
    void BuildBugList(const QString &filterCondition);
    // BuildBugList with the applied filter's condition, or none.
    void RefreshBugList();
    // Runs the last statement again, keeping the current row.
    void RequeryBugList();
    void RemoveFilter();
    // Builds the list with the filter pane's condition.
    void ApplyFilter();
    // The "Загрузить фильтр", "Сохранить фильтр" and "Удалить фильтр" submenus.
    void BuildFilterMenus();

    // Enables each status command for a bug in this status (hideDisabled hides the
    // forbidden ones, as the bug editor wants).
    void UpdateStatusCommands(const QString &status, bool hideDisabled);
    // The quick search: the number in the "Ошибка" box.
    void FindBug();
    // A status command given from the toolbar or the popup menu.
    void acInWorkExecute(QAction *action);
    // The reaction to a new current row: history, status commands, folder marker.
    void qBugsAfterScroll();
    void RefreshCommand();
    // "Ошибка": a new bug in the focused category; "Открыть замечание": the current row.
    void acNewBugExecute();
    void acOpenBugExecute();

    // ---- state
    int newBugTestStep() const { return m_newBugTestStep; }
    void setNewBugTestStep(int step) { m_newBugTestStep = step; }
    int listTestStep() const { return m_listTestStep; }
    bool filterApplied() const { return m_filterApplied; }
    // The applied filter's criteria in words (empty without a filter), for a printed list.
    QStringList appliedFilterLines() const { return m_appliedFilterLines; }
    const TVXTADOQuery &bugs() const { return qBugs; }
    QString lastStatement() const { return m_statement; }
    StatusColors &statusColors() { return m_colors; }

    // ---- parts
    TDataGrid *grid() const;
    TBugFolderView *folderView() const { return m_folders; }
    TBugFilterFrame *filterFrame() const;
    QMenu *loadFilterMenu() const { return m_loadFilterMenu; }
    QMenu *saveFilterMenu() const { return m_saveFilterMenu; }
    QMenu *deleteFilterMenu() const { return m_deleteFilterMenu; }
    QTextEdit *historyPane() const;
    QLabel *recordCountLabel() const { return m_lblCount; }
    QLineEdit *findEdit() const { return m_edFindBug; }
    const QList<QAction *> &statusActions() const { return m_statusActions; }
    QTimer &rebuildTimer() { return m_rebuildTimer; }

    // The status dialog (replaced by tests): true when confirmed. shownStatus is the
    // bug's status as the list shows it.
    std::function<bool(int bugId, const QString &shownStatus, const QString &newStatus)> statusDialog;

    // Opens the JIRA exchange window ("Выгрузить/Загрузить"). The program sets it at
    // start-up, because the exchange is built after the bug list; unset, the command
    // stays disabled.
    static std::function<void()> exchangeOpener;
    // The report and the status file import live in a later library; the program
    // installs them before the window is created (a command without one stays disabled).
    using WindowCommand = std::function<void(TfrmMain &)>;
    static WindowCommand printReport;
    static WindowCommand importFile;

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void buildStatusCommands();
    void buildSearchBar();
    void disableLaterCommands();
    void setupFilterPane();
    void showFilterPane(bool shown);
    void updateFilterCommands();
    void loadFilterChosen(int filterId);
    void saveFilterChosen(int filterId);
    void saveFilterAs();
    void deleteFilterChosen(int filterId, const QString &text);
    void setupGrid();
    void loadStatusLook();
    DataCellStyle styleOf(const QString &status) const;
    void updateRecordCount();
    void updateRecordCountText();
    // The status commands and the folder marker while no bug is current.
    void showListClosed();
    // Reads the column layout file; columns the window does not list are hidden
    // unless the file was saved with them arranged.
    void loadColumnLayout();
    void hideNewUnlistedColumns(const GridLayout &known);
    void clearHistory();
    int focusedFolderId() const;
    bool listOpen() const { return qBugs.isActive(); }
    void runStatement(const QString &sql);
    void restoreSettings();
    void saveSettings() const;
    void appendStatusItemsToPopup();
    void startBugDrag();
    void reportError(const std::exception &e) const;
    QIcon actionIcon(int imageIndex) const;
    void wireEditorCommands();
    void updateEditorCommands();

    TDM &m_dm;
    std::unique_ptr<Ui::TfrmMain> ui;
    TBugFolderView *m_folders = nullptr;
    QLabel *m_lblCount = nullptr;
    QLabel *m_lblFilter = nullptr;
    QLineEdit *m_edFindBug = nullptr;
    QMenu *m_loadFilterMenu = nullptr;
    QMenu *m_saveFilterMenu = nullptr;
    QMenu *m_deleteFilterMenu = nullptr;
    TVXTADOQuery qBugs;
    StatusColors m_colors;
    QHash<QString, DataCellStyle> m_styles; // by blank-free status
    QList<QAction *> m_statusActions;
    bool m_popupExtended = false;
    QTimer m_rebuildTimer;
    QString m_statement;
    int m_newBugTestStep = 0;
    int m_listTestStep = 0;
    bool m_filterApplied = false;
    QStringList m_appliedFilterLines;
    int m_scrollSuspended = 0;
    QPoint m_dragStart;
    bool m_dragArmed = false;
};

// Shows the bug list window of this run, creating it on first use.
void ShowBugList(int newBugTestStep, int listTestStep);
