/*
 * Runs the main bug list window: a folder tree, a grid of the focused folder's bugs with an
 * optional filter pane, a history pane for the current bug, and a bar of status commands. A focus
 * change in the tree restarts a single-shot timer. Its timeout composes the list statement and
 * runs it into qBugs. It then refreshes the count, the history, the status commands and the tree's
 * marker for the current row. The window is one shared instance, made on first use and hidden
 * rather than destroyed on close; each show from code reloads the tree, stored filters, settings
 * and column layout and rebuilds the list unfiltered.
 */
#include "bugs/bug_list_window.h"

#include "ui_bug_list_window.h"

#include "bugs/bug_editor_window.h"
#include "bugs/bug_filter_frame.h"
#include "bugs/bug_folder_view.h"
#include "bugs/bug_list_statement.h"
#include "bugs/bug_workflow.h"
#include "bugs/settings_form.h"
#include "bugs/statistics_form.h"
#include "bugs/status_description_form.h"
#include "data/app_settings.h"
#include "data/db_connection.h"
#include "data/dm.h"
#include "data/du.h"
#include "data/user_interaction.h"
#include "data/velmora_exception.h"
#include "security/admin_window.h"
#include "widgets/data_grid.h"
#include "widgets/data_grid_filter.h"
#include "widgets/grid_layout_file.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDrag>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QSettings>
#include <QSignalBlocker>
#include <QStatusBar>
#include <QStyle>
#include <QTableView>
#include <QTextEdit>
#include <QToolBar>
#include <QToolButton>

namespace {

// Function-local static holding the single window; being a QPointer, it reads null once the window
// is deleted, so CreateBugListWindow builds a fresh one after that.
QPointer<TfrmMain> &instance()
{
    static QPointer<TfrmMain> w;
    return w;
}

// Commands whose windows come with later parts of the program.
const QString kLater = QStringLiteral("Эта команда появится в следующей версии программы");

// Columns of the list in their order, with captions; the rest stay available to the
// column chooser but hidden.
struct ListColumn
{
    const char *name;
    const char *caption;
};
// Drives both setupGrid, which gives these captions and puts the columns first in this order, and
// isListedColumn, so a name added here is shown with its caption and no longer counts as unlisted.
const ListColumn kShown[] = {
    {"bug_id", "bug_id"},
    {"version", "Версия"},
    {"caption", "Название"},
    {"status", "Статус"},
    {"date_event", "Время"},
    {"priority_dev", "Важность разработ."},
    {"priority_test", "Важность тестировщика"},
    {"tester_name", "Отв тестировщик"},
    {"Developer_name", "Отв разработчик"},
    {"user_name", "Изменил состояние"},
    {"external_id", "Вн. ID"},
    {"severity", "Влияние"},
    {"description_eng", "Описание English"},
};
// Placed after the shown columns and hidden, but listed: isListedColumn counts them, so
// loadColumnLayout and hideNewUnlistedColumns leave a layout's choice for them alone.
const char *const kHidden[] = {"bug_type", "bug_events_id", "user_id",  "description", "developer_id",
                               "tester_id", "folder_id",    "category_id", "folder_name", "npp"};

// Every other column of the statement (the view's raw keys and flags) is hidden the
// first time the grid meets it and offered in the column chooser. A layout saved
// with this entry has been arranged that way, so the columns it shows were chosen;
// a layout without it is from before and its showing of them is corrected once.
const QString kLayoutMark = QStringLiteral("#unlisted-columns-hidden");

// Case-insensitive, so a statement returning Developer_name or developer_name matches the same
// entry.
bool isListedColumn(const QString &name)
{
    for (const ListColumn &c : kShown)
        if (name.compare(QLatin1String(c.name), Qt::CaseInsensitive) == 0)
            return true;
    for (const char *c : kHidden)
        if (name.compare(QLatin1String(c), Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

// Also case-insensitive; loadColumnLayout uses it to find the mark entry, and
// hideNewUnlistedColumns uses it to ask whether a column had a place before a reload.
bool hasColumn(const GridLayout &layout, const QString &name)
{
    for (const GridColumnState &c : layout)
        if (c.name.compare(name, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

// Suspends the reaction to row changes for a scope.
class ScrollGuard
{
public:
    // A counter rather than a flag so guards nest: RequeryBugList holds one around runStatement,
    // which takes another; depth goes 1, 2, back to 1, and reaches 0 only when the outer guard
    // ends.
    explicit ScrollGuard(int &depth) : m_depth(depth) { ++m_depth; }
    ~ScrollGuard() { --m_depth; }

private:
    int &m_depth;
};

// Shows the wait cursor for a scope and restores it in the destructor, so an exception thrown by
// the query still gives the cursor back.
class WaitCursorGuard
{
public:
    WaitCursorGuard() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~WaitCursorGuard() { QApplication::restoreOverrideCursor(); }
};

} // namespace

// ---- life

std::function<void()> TfrmMain::exchangeOpener;

// Builds the panes, grid and command bars, and hands the optional commands to their actions only
// when the program supplied them. It ends by starting the rebuild timer, so the first list appears
// once the event loop runs. disableLaterCommands must run before the blocks that enable the
// supplied commands, or those would be disabled again.
TfrmMain::TfrmMain(TDM &dm, QWidget *parent) : QMainWindow(parent), m_dm(dm), ui(std::make_unique<Ui::TfrmMain>())
{
    ui->setupUi(this);
    setWindowTitle(QStringLiteral("Работа с ошибками"));
    qBugs.setObjectName(QStringLiteral("qBugs"));
    // qBugs reads through the data module's connection; runStatement later opens it with each
    // composed statement.
    qBugs.setConnection(dm.Lumdax);

    m_folders = new TBugFolderView(dm, ui->pnlFolders);
    m_folders->setObjectName(QStringLiteral("tvBugFold"));
    ui->layFolders->addWidget(m_folders);
    // Folder commands come from the tree view itself, followed by the bug commands, so one bar
    // serves both.
    ui->tbFolders->addActions({m_folders->acNewProject, m_folders->acNewFolder, m_folders->acRenameItem,
                               m_folders->acDeleteFolder});
    ui->tbFolders->addSeparator();
    ui->tbFolders->addActions({ui->acNewBug, ui->acOpenBug});
    ui->tbStatus->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    // The folder pane keeps its width when the window grows (stretch 0) and the list takes the
    // extra room; the history pane below the list is kept the same way.
    ui->splMain->setStretchFactor(0, 0);
    ui->splMain->setStretchFactor(1, 1);
    ui->splMain->setSizes({230, 900});
    ui->splList->setStretchFactor(0, 1);
    ui->splList->setStretchFactor(1, 0);
    ui->splList->setSizes({480, 170});

    m_lblCount = new QLabel(this);
    m_lblCount->setObjectName(QStringLiteral("lblRecordCount"));
    m_lblCount->setMinimumWidth(160);
    m_lblFilter = new QLabel(this);
    m_lblFilter->setObjectName(QStringLiteral("lblFilterState"));
    // Count label on the left; the filter label takes the remaining width of the status bar
    // (stretch 1).
    statusBar()->addWidget(m_lblCount);
    statusBar()->addWidget(m_lblFilter, 1);

    QStyle *st = style();
    ui->acRefresh->setIcon(st->standardIcon(QStyle::SP_BrowserReload));
    ui->btnAutoView->setIcon(st->standardIcon(QStyle::SP_FileDialogContentsView));
    ui->btnShowFilterPane->setIcon(st->standardIcon(QStyle::SP_FileDialogDetailedView));
    ui->acSettings->setIcon(st->standardIcon(QStyle::SP_FileDialogListView));
    ui->acAbout->setIcon(st->standardIcon(QStyle::SP_MessageBoxInformation));
    ui->acExit->setIcon(st->standardIcon(QStyle::SP_DialogCloseButton));
    ui->acNewBug->setIcon(st->standardIcon(QStyle::SP_FileIcon));
    ui->acOpenBug->setIcon(st->standardIcon(QStyle::SP_DialogOpenButton));
    ui->acPrint->setIcon(st->standardIcon(QStyle::SP_FileDialogDetailedView));
    ui->acStatistics->setIcon(st->standardIcon(QStyle::SP_FileDialogInfoView));
    ui->acExchange->setIcon(st->standardIcon(QStyle::SP_ArrowUp));
    ui->acImportFile->setIcon(st->standardIcon(QStyle::SP_DirOpenIcon));
    ui->tbFolders->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);

    buildSearchBar();
    setupGrid();
    disableLaterCommands();
    setupFilterPane();
    // exchangeOpener is a static the program sets before the window is made; when it is empty the
    // action stays as disableLaterCommands left it.
    if (exchangeOpener) {
        ui->acExchange->setEnabled(true);
        ui->acExchange->setToolTip(QStringLiteral("Обмен ошибками с JIRA"));
        connect(ui->acExchange, &QAction::triggered, this, [this] {
            try {
                exchangeOpener();
            } catch (const std::exception &e) {
                reportError(e);
            }
        });
    }
    // Each pair holds an action and a pointer to one of the static commands; an empty command
    // leaves its action disabled. The lambda keeps the pointer, so each trigger calls whatever the
    // static holds at that moment.
    for (const auto &[action, command] : {std::pair{ui->acPrint, &printReport}, std::pair{ui->acImportFile, &importFile}}) {
        if (!*command)
            continue;
        action->setEnabled(true);
        action->setToolTip(action->text().trimmed());
        connect(action, &QAction::triggered, this, [this, command] {
            try {
                (*command)(*this);
            } catch (const std::exception &e) {
                reportError(e);
            }
        });
    }

    // Kept in a member so acInWorkExecute reaches the status dialog through one call; it returns
    // whether the change was confirmed.
    statusDialog = [this](int bugId, const QString &shownStatus, const QString &newStatus) {
        return TfrmStatusDescription::StatusDialog(m_dm, bugId, shownStatus, newStatus, this);
    };

    connect(ui->acRefresh, &QAction::triggered, this, &TfrmMain::RefreshCommand);
    connect(ui->acExit, &QAction::triggered, this, &QWidget::close);
    // Opening the history pane fills it for the current row at once instead of waiting for the
    // next row change.
    connect(ui->btnAutoView, &QAction::toggled, this, [this](bool down) {
        ui->pnlAutoShow->setVisible(down);
        if (down)
            qBugsAfterScroll();
    });
    // The status colours and history order are reloaded even when the settings dialog failed, and
    // the current row is redrawn with them.
    connect(ui->acSettings, &QAction::triggered, this, [this] {
        try {
            TfrmSettings::ShowSettings(m_dm, m_colors, this);
        } catch (const std::exception &e) {
            reportError(e);
        }
        loadStatusLook();
        qBugsAfterScroll();
    });
    connect(ui->acAbout, &QAction::triggered, this, [this] {
        try {
            TKorvelAboutForm about(&m_dm, this);
            about.FormShow();
            about.exec();
        } catch (const std::exception &e) {
            reportError(e);
        }
    });
    ui->acStatistics->setToolTip(ui->acStatistics->text().trimmed());
    connect(ui->acStatistics, &QAction::triggered, this, [this] {
        // Statistics need a real folder; with none focused the command does nothing.
        if (focusedFolderId() <= 0)
            return;
        try {
            TStatisticsF::ShowBugStatistics(m_dm, focusedFolderId(), this);
        } catch (const std::exception &e) {
            reportError(e);
        }
    });

    // One rebuild after the focused folder stops changing, and one after creation.
    m_rebuildTimer.setSingleShot(true);
    m_rebuildTimer.setInterval(RebuildDelayMs);
    connect(&m_rebuildTimer, &QTimer::timeout, this, [this] {
        try {
            RefreshBugList();
        } catch (const std::exception &e) {
            reportError(e);
        }
    });
    // Each focus change restarts the timer, so a run of changes closer together than
    // RebuildDelayMs, as when arrowing through the tree, ends in a single RefreshBugList.
    connect(m_folders, &TBugFolderView::focusedFolderChanged, this, [this] { m_rebuildTimer.start(); });
    // The marker follows the current bug's folder, also across a rebuilt tree.
    connect(m_folders, &TBugFolderView::foldersReloaded, this, [this] {
        const int row = grid()->currentRow();
        // The bounds check covers a current row left over from a list that was closed or reloaded
        // with fewer rows.
        if (listOpen() && row >= 0 && row < qBugs.rowCount())
            m_folders->setMarkerFolder(qBugs.value(row, QStringLiteral("folder_id")).toInt());
    });
    // A bug dropped on another folder changes the list's rows, so the last statement is rerun
    // through RequeryBugList.
    connect(m_folders, &TBugFolderView::bugMoved, this, [this] {
        try {
            RequeryBugList();
        } catch (const std::exception &e) {
            reportError(e);
        }
    });

    loadStatusLook();
    buildStatusCommands();
    wireEditorCommands();
    m_rebuildTimer.start();
}

TfrmMain::~TfrmMain()
{
    // The grid outlives qBugs while the base class closes the window.
    m_rebuildTimer.stop();
    // No row change may reach this half-destroyed window (nor a data module that
    // may be gone already) while the grid lets go of the rows.
    const QSignalBlocker block(grid());
    grid()->setDataSet(nullptr);
}

TfrmMain *TfrmMain::Instance()
{
    return instance();
}

TfrmMain *TfrmMain::CreateBugListWindow(TDM &dm)
{
    // Created lazily with no parent, so it is a top-level window; later calls return the same one
    // and ignore dm.
    if (!instance())
        instance() = new TfrmMain(dm);
    return instance();
}

void TfrmMain::DestroyBugListWindow()
{
    // Deleting through a null QPointer is a no-op, so this may be called when no window exists.
    delete instance().data();
    instance() = nullptr;
}

// Empty until the program assigns them; the constructor checks them once, so they must be set
// before the first CreateBugListWindow.
TfrmMain::WindowCommand TfrmMain::printReport;
TfrmMain::WindowCommand TfrmMain::importFile;

// Free entry point working through the global DM data module; it creates the window if needed.
void ShowBugList(int newBugTestStep, int listTestStep)
{
    TfrmMain::CreateBugListWindow(*DM)->ShowBugList(newBugTestStep, listTestStep);
}

void TfrmMain::ShowBugList(int newBugTestStep, int listTestStep)
{
    // newBugTestStep goes to each editor opened from this window; listTestStep restricts the list
    // and, when non-zero, hides the folder tree.
    m_newBugTestStep = newBugTestStep;
    m_listTestStep = listTestStep;
    ui->pnlFolders->setVisible(listTestStep == 0);
    filterFrame()->setTestStep(listTestStep);
    show();
    raise();
    activateWindow();
}

void TfrmMain::showEvent(QShowEvent *event)
{
    QMainWindow::showEvent(event);
    // Spontaneous shows come from the window system, such as un-minimising; only a show() from
    // code reloads, so restoring the window keeps its list and position.
    if (event->spontaneous())
        return;
    setWindowTitle(QStringLiteral("Работа с ошибками"));
    try {
        m_folders->ReloadFolders();
        // Nothing remembered yet (first start, or the folder is gone): show the first
        // project rather than an empty list.
        if (m_folders->focusedFolderId() == 0 && m_folders->topLevelItemCount() > 0)
            m_folders->setCurrentItem(m_folders->topLevelItem(0));
        m_folders->UpdateActions();
        BuildFilterMenus();
        // Settings are restored after the menus exist and before RemoveFilter builds the list, so
        // the saved history-pane state decides whether the first build fills the history.
        restoreSettings();
        filterFrame()->FillFilterLists(m_dm);
        filterFrame()->showPage(0);
        filterFrame()->setUserType(m_dm.CurrentUserType());
        // Every show starts unfiltered: RemoveFilter unchecks the filter command and builds the
        // list for the focused folder.
        RemoveFilter();
    } catch (const std::exception &e) {
        reportError(e);
    }
    // The rebuild just done covers the one the reload's focus change asked for.
    m_rebuildTimer.stop();
    // Applied after the list is built so the statement's columns exist in the grid; it also runs
    // when the build failed.
    loadColumnLayout();
    filterFrame()->ClearFilter();
}

void TfrmMain::loadColumnLayout()
{
    // With no file, as on a first start, nothing is applied and the unlisted columns are hidden
    // below.
    const std::optional<GridLayout> file = GridLayoutFile::load(grid()->layoutFileName());
    if (file)
        grid()->setColumnLayout(*file);
    if (file && hasColumn(*file, kLayoutMark))
        return;
    // Example: a column x_flag that is in neither table is hidden here even if an old file showed
    // it; the mark added below lets the next load keep whatever the user then picks.
    for (const GridColumnState &c : grid()->columnLayout())
        if (!isListedColumn(c.name))
            grid()->setColumnVisible(c.name, false);
    GridLayout marked = grid()->columnLayout();
    // The mark travels as a column entry with position -1 and hidden, so it is saved with the
    // layout and never shown.
    marked << GridColumnState{kLayoutMark, -1, false};
    grid()->setColumnLayout(marked);
}

void TfrmMain::hideNewUnlistedColumns(const GridLayout &known)
{
    // Only columns that are unlisted and had no place in the layout before the reload are hidden,
    // so a column the user showed earlier stays shown after a reload.
    for (const QString &name : qBugs.columnNames())
        if (!isListedColumn(name) && !hasColumn(known, name))
            grid()->setColumnVisible(name, false);
}

void TfrmMain::closeEvent(QCloseEvent *event)
{
    try {
        m_folders->SaveFolderTreeState();
    } catch (...) {
        // The window closes whatever became of the tree state.
    }
    // Saved under the same file name loadColumnLayout reads, mark entry included.
    grid()->saveLayout(grid()->layoutFileName());
    saveSettings();
    // Hidden, not destroyed: the next ShowBugList shows the same window.
    event->accept();
}

// ---- setup

void TfrmMain::buildSearchBar()
{
    auto *label = new QLabel(QStringLiteral(" Ошибка "), ui->tbSearch);
    m_edFindBug = new QLineEdit(ui->tbSearch);
    m_edFindBug->setObjectName(QStringLiteral("edFindBug"));
    m_edFindBug->setMaximumWidth(110);
    m_edFindBug->setToolTip(QStringLiteral("Номер ошибки (меньше 50000 — номер во внешнем трекере)"));
    auto *find = new QToolButton(ui->tbSearch);
    find->setObjectName(QStringLiteral("btnFindBug"));
    find->setText(QStringLiteral("Найти"));
    find->setToolButtonStyle(Qt::ToolButtonTextOnly);
    ui->tbSearch->addWidget(label);
    ui->tbSearch->addWidget(m_edFindBug);
    ui->tbSearch->addWidget(find);
    // Enter in the field and the button both run FindBug.
    connect(m_edFindBug, &QLineEdit::returnPressed, this, &TfrmMain::FindBug);
    connect(find, &QToolButton::clicked, this, &TfrmMain::FindBug);
}

void TfrmMain::disableLaterCommands()
{
    // The report, the exchange and the import live in later libraries that the
    // program hands in at start-up; without them the commands cannot be given.
    for (QAction *a : {ui->acPrint, ui->acExchange, ui->acImportFile}) {
        a->setEnabled(false);
        // The tooltip is the caption plus the lowered notice, so a disabled command explains
        // itself.
        a->setToolTip(a->text().trimmed() + QStringLiteral(": ") + kLater.toLower());
    }
}

void TfrmMain::setupGrid()
{
    TDataGrid *g = grid();
    // The grid reads qBugs directly; runStatement reopens that same data set, so the grid keeps
    // one source.
    g->setDataSet(&qBugs);
    // The key column lets the grid find the current bug again after a reload and lets locate
    // search by bug_id.
    g->setKeyColumn(QStringLiteral("bug_id"));
    g->setEditable(false);
    g->setCurrentRowBold(true);
    g->setLayoutFileName(GridLayoutFile::defaultFileName());
    QStringList order;
    for (const ListColumn &c : kShown) {
        g->setColumnCaption(QString::fromUtf8(c.name), QString::fromUtf8(c.caption));
        order << QString::fromUtf8(c.name);
    }
    for (const char *c : kHidden) {
        g->setColumnVisible(QString::fromUtf8(c), false);
        order << QString::fromUtf8(c);
    }
    g->setColumnOrder(order);
    g->setColumnWidth(QStringLiteral("bug_id"), 60);
    g->setColumnWidth(QStringLiteral("version"), 60);
    g->setColumnWidth(QStringLiteral("caption"), 260);
    g->setColumnWidth(QStringLiteral("date_event"), 140);
    // Called per cell: the status column is looked up by name each time, so the hook works
    // whatever the column order; without a status column, cells get the default style.
    g->setCellStyleHook([this](const ClientDataSet &ds, int row, int) -> DataCellStyle {
        const int statusColumn = ds.indexOf(QStringLiteral("status"));
        if (statusColumn < 0)
            return {};
        return styleOf(ds.value(row, statusColumn).toString());
    });
    // Row changes made while a reload holds ScrollGuard are ignored; the reloading code calls
    // qBugsAfterScroll itself once the rows settle.
    connect(g, &TDataGrid::currentRowChanged, this, [this] {
        if (m_scrollSuspended == 0)
            qBugsAfterScroll();
    });
    connect(g->popupMenu(), &QMenu::aboutToShow, this, &TfrmMain::appendStatusItemsToPopup);
    // The count follows the filter row, which narrows the loaded rows without a reload.
    QAbstractItemModel *shown = g->filterModel();
    // Text only: updateRecordCountText leaves the history alone, unlike updateRecordCount.
    connect(shown, &QAbstractItemModel::rowsInserted, this, &TfrmMain::updateRecordCountText);
    connect(shown, &QAbstractItemModel::rowsRemoved, this, &TfrmMain::updateRecordCountText);
    connect(shown, &QAbstractItemModel::modelReset, this, &TfrmMain::updateRecordCountText);
    connect(shown, &QAbstractItemModel::layoutChanged, this, &TfrmMain::updateRecordCountText);
    // The viewport, not the view, receives the mouse presses and moves that eventFilter turns into
    // a bug drag.
    g->view()->viewport()->installEventFilter(this);
}

void TfrmMain::loadStatusLook()
{
    try {
        // On failure the error is shown and the styles are rebuilt from whatever m_colors still
        // holds.
        m_colors.Load(m_dm);
    } catch (const std::exception &e) {
        reportError(e);
    }
    m_styles.clear();
    for (const TBugStatusInfo &info : m_colors.statuses()) {
        const StatusLook look = m_colors.lookFor(info.status);
        DataCellStyle style;
        // Only what the status defines is set; a status with a colour but no font keeps the grid's
        // font and text colour.
        if (look.hasColor)
            style.background = look.background;
        if (look.hasFont) {
            style.font = look.font;
            style.foreground = look.textColor;
        }
        // Keys go through BlankFree and lower case exactly as styleOf looks them up, so statuses
        // differing only in letter case share one style.
        m_styles.insert(StatusColors::BlankFree(info.status).toLower(), style);
    }
    // Repaints the visible cells with the new styles without reloading rows.
    grid()->view()->viewport()->update();
}

DataCellStyle TfrmMain::styleOf(const QString &status) const
{
    // An empty or "0" status gets the default style; a status with no entry also yields a
    // default-constructed style from value().
    if (status.isEmpty() || status == QLatin1String("0"))
        return {};
    return m_styles.value(StatusColors::BlankFree(status).toLower());
}

QIcon TfrmMain::actionIcon(int imageIndex) const
{
    // The pictures of the status commands, by their number in the seeded workflow.
    QStyle::StandardPixmap p = QStyle::SP_FileIcon;
    // Any other index, including a negative one, keeps the plain file icon.
    switch (imageIndex) {
    case 7: p = QStyle::SP_ArrowForward; break;
    case 8: p = QStyle::SP_DialogApplyButton; break;
    case 9: p = QStyle::SP_DialogYesButton; break;
    case 10: p = QStyle::SP_DialogCancelButton; break;
    case 13: p = QStyle::SP_MessageBoxQuestion; break;
    default: break;
    }
    return style()->standardIcon(p);
}

void TfrmMain::buildStatusCommands()
{
    QList<BugAction> actions;
    try {
        // If loading fails, no status commands are built, and the bar and popup stay without them
        // for the life of this window.
        actions = BugWorkflow::LoadActions(m_dm);
    } catch (const std::exception &e) {
        reportError(e);
        return;
    }
    for (const BugAction &a : actions) {
        auto *action = new QAction(actionIcon(a.imageIndex), a.name, this);
        // Names are numbered by position: the first action is acStatus_0, the second acStatus_1.
        action->setObjectName(QStringLiteral("acStatus_%1").arg(m_statusActions.size()));
        // Disabled until qBugsAfterScroll passes a current row's status to UpdateStatusCommands.
        action->setEnabled(false);
        // The action itself is passed, since acInWorkExecute takes the new status from its text.
        connect(action, &QAction::triggered, this, [this, action] { acInWorkExecute(action); });
        ui->tbStatus->addAction(action);
        m_statusActions << action;
    }
}

void TfrmMain::appendStatusItemsToPopup()
{
    // The menu is extended once, on its first showing; later showings keep the items added then.
    if (m_popupExtended)
        return;
    m_popupExtended = true;
    QMenu *menu = grid()->popupMenu();
    menu->addSeparator();
    // Always enabled: the choice is checked when it is made.
    for (QAction *a : std::as_const(m_statusActions)) {
        // Same icon and text as the toolbar action, because the text is what acInWorkExecute uses
        // as the new status.
        QAction *item = menu->addAction(a->icon(), a->text());
        item->setObjectName(a->objectName() + QStringLiteral("_menu"));
        connect(item, &QAction::triggered, this, [this, item] { acInWorkExecute(item); });
    }
}

// ---- the list

TDataGrid *TfrmMain::grid() const
{
    return ui->grdBugs;
}

QTextEdit *TfrmMain::historyPane() const
{
    return ui->reHistory;
}

int TfrmMain::focusedFolderId() const
{
    return m_folders->focusedFolderId();
}

void TfrmMain::runStatement(const QString &sql)
{
    WaitCursorGuard wait;
    // The guard keeps each row change the grid makes during the reload from rebuilding history and
    // commands.
    ScrollGuard guard(m_scrollSuspended);
    // Columns the grid has a place for (named here, from the layout file or from an
    // earlier load) keep their visibility; others arrive hidden.
    const GridLayout known = grid()->columnLayout();
    // beginReload and endReload are paired on both paths, the failing one included.
    grid()->beginReload();
    try {
        m_dm.OpenQuerySQL(qBugs, sql);
    } catch (...) {
        // On failure the list is left closed: the count and history are cleared and no status
        // command stays enabled, then the error goes on to the caller.
        qBugs.close();
        grid()->endReload();
        updateRecordCount();
        showListClosed();
        throw;
    }
    grid()->endReload();
    // Uses the layout taken before the reload, so only columns new to the grid are hidden.
    hideNewUnlistedColumns(known);
    updateRecordCount();
}

void TfrmMain::showListClosed()
{
    // No bug is current: no folder carries the marker and no status can be set.
    for (QAction *a : std::as_const(m_statusActions)) {
        a->setEnabled(false);
        // Made visible again, since UpdateStatusCommands may have hidden some.
        a->setVisible(true);
    }
    m_folders->setMarkerFolder(0);
}

void TfrmMain::BuildBugList(const QString &filterCondition)
{
    const int folder = focusedFolderId();
    // With no focused folder the list keeps whatever it showed.
    if (folder == 0)
        return;
    BugListStatement::Options o;
    o.userId = m_dm.CurrentUserId();
    // With the tree hidden (listTestStep non-zero) no folder ids are computed.
    o.folderPaneShown = m_listTestStep == 0;
    if (o.folderPaneShown)
        o.folderIds = BugListStatement::FolderIds(m_dm, folder, filterFrame()->noChildren());
    o.filterCondition = filterCondition;
    o.listTestStep = m_listTestStep;
    // SQLite connections get the direct form of the statement, other servers the composed one;
    // both come from the same options.
    m_statement = m_dm.Lumdax->isSqlite() ? BugListStatement::ComposeDirect(o) : BugListStatement::Compose(o);
    // The statement is kept so RequeryBugList can rerun it without composing again.
    runStatement(m_statement);
    // Outside runStatement's guard, so history, commands and marker are refreshed once, for the
    // row the grid settled on.
    qBugsAfterScroll();
}

void TfrmMain::RefreshBugList()
{
    if (focusedFolderId() == 0)
        return;
    // The condition is composed again from the pane's current pages, so edits made after applying
    // take effect on the next rebuild.
    BuildBugList(m_filterApplied ? filterFrame()->GetFilterCondition(m_dm) : QString());
}

void TfrmMain::RemoveFilter()
{
    // Unchecked first so updateFilterCommands disables the command when the pane is hidden.
    ui->acApplyFilter->setChecked(false);
    updateFilterCommands();
    BuildBugList(QString());
    // Cleared only after the build returns; if the build throws, the flag, lines and label keep
    // their earlier state.
    m_filterApplied = false;
    m_appliedFilterLines.clear();
    m_lblFilter->clear();
}

void TfrmMain::ApplyFilter()
{
    QString condition;
    try {
        condition = filterFrame()->GetFilterCondition(m_dm);
    } catch (const VelmoraError &e) {
        // A test step that is not a number: nothing is built and the list stays as it was.
        ui->acApplyFilter->setChecked(m_filterApplied);
        updateFilterCommands();
        TDU::Warn(e.message(), filterFrame()->testStepEdit());
        return;
    }
    ui->acApplyFilter->setChecked(true);
    updateFilterCommands();
    BuildBugList(condition);
    // As in RemoveFilter, the flag, the described lines and the label change only once the build
    // has returned.
    m_filterApplied = true;
    m_appliedFilterLines = filterFrame()->filter().Describe();
    m_lblFilter->setText(QStringLiteral("Установлен фильтр"));
}

// ---- the filter pane and stored filters

TBugFilterFrame *TfrmMain::filterFrame() const
{
    return ui->frmFilter;
}

void TfrmMain::setupFilterPane()
{
    // The three menus are refilled by BuildFilterMenus on each show and after a save-as or delete.
    m_loadFilterMenu = new QMenu(this);
    m_loadFilterMenu->setObjectName(QStringLiteral("pmLoadFilter"));
    m_saveFilterMenu = new QMenu(this);
    m_saveFilterMenu->setObjectName(QStringLiteral("pmSaveFilter"));
    m_deleteFilterMenu = new QMenu(this);
    m_deleteFilterMenu->setObjectName(QStringLiteral("pmDeleteFilter"));
    ui->acLoadFilter->setMenu(m_loadFilterMenu);
    ui->acSaveFilter->setMenu(m_saveFilterMenu);
    ui->acDeleteFilter->setMenu(m_deleteFilterMenu);
    for (QAction *a : {ui->acLoadFilter, ui->acSaveFilter, ui->acDeleteFilter})
        if (auto *button = qobject_cast<QToolButton *>(ui->tbFilters->widgetForAction(a)))
            button->setPopupMode(QToolButton::InstantPopup);
    // The two commands used all day keep their captions; the stored-filter menus
    // and clearing show their pictures with the caption as tooltip, so the bar fits
    // beside the folder commands.
    for (QAction *a : {ui->btnShowFilterPane, ui->acApplyFilter})
        if (auto *button = qobject_cast<QToolButton *>(ui->tbFilters->widgetForAction(a)))
            button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    QStyle *st = style();
    ui->acApplyFilter->setIcon(st->standardIcon(QStyle::SP_DialogApplyButton));
    ui->acLoadFilter->setIcon(st->standardIcon(QStyle::SP_DialogOpenButton));
    ui->acSaveFilter->setIcon(st->standardIcon(QStyle::SP_DialogSaveButton));
    ui->acDeleteFilter->setIcon(st->standardIcon(QStyle::SP_TrashIcon));
    ui->acClearFilter->setIcon(st->standardIcon(QStyle::SP_DialogResetButton));

    connect(ui->btnShowFilterPane, &QAction::toggled, this, &TfrmMain::showFilterPane);
    // triggered carries the new checked state: checking applies the pane's filter, unchecking
    // removes it.
    connect(ui->acApplyFilter, &QAction::triggered, this, [this](bool down) {
        try {
            if (down)
                ApplyFilter();
            else
                RemoveFilter();
        } catch (const std::exception &e) {
            reportError(e);
        }
    });
    // Clears the pages only: the list shown stays until the next rebuild.
    connect(ui->acClearFilter, &QAction::triggered, filterFrame(), &TBugFilterFrame::ClearFilter);
    // Brings the pane and commands in line with the button's initial state; restoreSettings may
    // later change it, which runs showFilterPane again through toggled when the state differs.
    showFilterPane(ui->btnShowFilterPane->isChecked());
}

void TfrmMain::showFilterPane(bool shown)
{
    filterFrame()->setVisible(shown);
    updateFilterCommands();
}

void TfrmMain::updateFilterCommands()
{
    const bool shown = ui->btnShowFilterPane->isChecked();
    // Saving and clearing work on the pane's pages, so they need the pane shown.
    ui->acSaveFilter->setEnabled(shown);
    ui->acClearFilter->setEnabled(shown);
    // A filter in force can be taken off even with the pane hidden.
    ui->acApplyFilter->setEnabled(shown || ui->acApplyFilter->isChecked());
    // Load and delete need at least one entry; the delete menu holds only the current user's
    // filters.
    ui->acLoadFilter->setEnabled(!m_loadFilterMenu->isEmpty());
    ui->acDeleteFilter->setEnabled(!m_deleteFilterMenu->isEmpty());
}

namespace {

// Filter names are user text: an ampersand in one must not become a shortcut mark.
QString menuText(const QString &text)
{
    QString t = text;
    // Example: "A&B" becomes "A&&B", which a menu shows as A&B.
    return t.replace(QLatin1Char('&'), QLatin1String("&&"));
}

} // namespace

void TfrmMain::BuildFilterMenus()
{
    // Cleared first, so each call rebuilds the menus from the table.
    m_loadFilterMenu->clear();
    m_saveFilterMenu->clear();
    m_deleteFilterMenu->clear();
    ClientDataSet rows;
    // The load menu lists every user's filters as "caption (owner)", so filters of others can be
    // loaded too.
    m_dm.LoadDataSet(rows, QStringLiteral("select f.caption, f.filter_id, u.name from bug_filters f, users u "
                                          "where u.user_id = f.user_id order by filter_id"));
    for (int r = 0; r < rows.rowCount(); ++r) {
        // The id is captured by value per action, so each entry loads its own filter.
        const int id = rows.value(r, 1).toInt();
        const QString text = QStringLiteral("%1 (%2)").arg(rows.value(r, 0).toString(), rows.value(r, 2).toString());
        connect(m_loadFilterMenu->addAction(menuText(text)), &QAction::triggered, this,
                [this, id] { loadFilterChosen(id); });
    }
    // Save and delete offer only the current user's filters; rows is reloaded and reused.
    m_dm.LoadDataSet(rows, QStringLiteral("select f.caption, f.filter_id, u.name from bug_filters f, users u "
                                          "where u.user_id = f.user_id  and u.user_id = %1 order by filter_id")
                               .arg(m_dm.CurrentUserId()));
    for (int r = 0; r < rows.rowCount(); ++r) {
        const int id = rows.value(r, 1).toInt();
        // Own filters show the caption alone with a trailing blank; the same text goes into the
        // delete question.
        const QString text = rows.value(r, 0).toString() + QLatin1Char(' ');
        connect(m_saveFilterMenu->addAction(menuText(text)), &QAction::triggered, this,
                [this, id] { saveFilterChosen(id); });
        connect(m_deleteFilterMenu->addAction(menuText(text)), &QAction::triggered, this,
                [this, id, text] { deleteFilterChosen(id, text); });
    }
    // The separator appears only when own filters were listed; Save as... is the last entry in
    // both cases.
    if (!m_saveFilterMenu->isEmpty())
        m_saveFilterMenu->addSeparator();
    QAction *saveAs = m_saveFilterMenu->addAction(QStringLiteral("Сохранить как..."));
    saveAs->setObjectName(QStringLiteral("miSaveFilterAs"));
    connect(saveAs, &QAction::triggered, this, &TfrmMain::saveFilterAs);
    // Updates which filter commands are enabled, now that the menus may have emptied or filled.
    updateFilterCommands();
}

void TfrmMain::loadFilterChosen(int filterId)
{
    try {
        filterFrame()->LoadFilter(m_dm, filterId);
        // With the pane hidden the user cannot apply it by hand.
        if (!ui->btnShowFilterPane->isChecked())
            ApplyFilter();
    } catch (const std::exception &e) {
        reportError(e);
    }
}

void TfrmMain::saveFilterChosen(int filterId)
{
    try {
        // The menus are not rebuilt afterwards.
        filterFrame()->SaveFilter(m_dm, filterId, QString());
    } catch (const std::exception &e) {
        reportError(e);
    }
}

void TfrmMain::saveFilterAs()
{
    try {
        // A cancelled prompt gives no value and ends here without a message.
        const std::optional<QString> answer =
            UserInteraction::instance()->prompt(TDM::AppTitle(), QStringLiteral("Сохранить фильтр как"), QString(), false);
        if (!answer)
            return;
        // Surrounding blanks are trimmed, so "  Mine " is stored and compared as "Mine".
        const QString name = answer->trimmed();
        if (name.isEmpty()) {
            TDU::Warn(QStringLiteral("Введите название фильтра"));
            return;
        }
        // Two own filters of one name could not be told apart in the menus.
        ClientDataSet same;
        // The name goes in through QuoteSQL; only the current user's filters are compared.
        m_dm.LoadDataSet(same, Fmt(QStringLiteral("select filter_id from bug_filters where user_id = %d and caption = '%s' "
                                                  "order by filter_id"),
                                   m_dm.CurrentUserId(), QuoteSQL(name)));
        // -1 is passed when no own filter has the name; with several matches, the lowest filter_id
        // is replaced, as the rows are ordered by it.
        int id = -1;
        if (!same.isEmpty()) {
            if (!TDU::AskYesNo(QStringLiteral("Фильтр «%1» уже есть. Заменить его?").arg(name)))
                return;
            id = same.value(0, 0).toInt();
        }
        filterFrame()->SaveFilter(m_dm, id, name);
        // Rebuilt so the new or replaced filter appears in all three menus.
        BuildFilterMenus();
    } catch (const std::exception &e) {
        reportError(e);
    }
}

void TfrmMain::deleteFilterChosen(int filterId, const QString &text)
{
    try {
        // The question uses the menu text, trailing blank included.
        if (!TDU::AskYesNo(QStringLiteral("Удалить фильтр «%1»").arg(text)))
            return;
        // Deleted by id alone; the menu offers only the user's own ids.
        m_dm.RunSQLFmt(QStringLiteral("delete from bug_filters where filter_id = %d"), filterId);
        BuildFilterMenus();
    } catch (const std::exception &e) {
        reportError(e);
    }
}

void TfrmMain::RequeryBugList()
{
    {
        ScrollGuard guard(m_scrollSuspended);
        // Painting is held off while rows are replaced so the grid does not flash an empty list;
        // it is re-enabled on the throwing path too.
        grid()->view()->setUpdatesEnabled(false);
        try {
            // With no open list, or no statement yet, there is nothing to rerun, so the list is
            // composed afresh.
            if (!listOpen() || m_statement.isEmpty())
                RefreshBugList();
            else
                runStatement(m_statement); // the grid finds the row again by bug_id
        } catch (...) {
            grid()->view()->setUpdatesEnabled(true);
            throw;
        }
        grid()->view()->setUpdatesEnabled(true);
    }
    // Runs after the guard's scope closes, so the row the grid restored drives history, commands
    // and marker.
    qBugsAfterScroll();
}

void TfrmMain::updateRecordCount()
{
    // A closed list shows no count and no history.
    if (!listOpen()) {
        m_lblCount->clear();
        clearHistory();
        return;
    }
    updateRecordCountText();
    // An open but empty list also clears the history, which would otherwise still show the last
    // bug.
    if (qBugs.isEmpty())
        clearHistory();
}

void TfrmMain::updateRecordCountText()
{
    if (!listOpen()) {
        m_lblCount->clear();
        return;
    }
    // Both totals: the rows loaded in qBugs and those the grid's filter row leaves shown.
    m_lblCount->setText(BugListStatement::RecordCountText(qBugs.rowCount(), grid()->shownRowCount()));
}

void TfrmMain::clearHistory()
{
    ui->reHistory->clear();
}

void TfrmMain::qBugsAfterScroll()
{
    const int row = grid()->currentRow();
    // currentRow may be -1 or past the end while a reload settles; either counts as no row.
    const bool haveRow = listOpen() && row >= 0 && row < qBugs.rowCount();
    try {
        // History is built only while the auto-view pane is open; while it is closed the pane
        // keeps its old text.
        if (ui->btnAutoView->isChecked() && listOpen()) {
            if (haveRow)
                BugWorkflow::BuildBugHistoryText(m_dm, qBugs.value(row, QStringLiteral("bug_id")).toInt(),
                                                 ui->reHistory->document(), false, m_colors.historyDescending());
            else
                clearHistory();
        }
        if (listOpen()) {
            // With no row an empty status is passed, and the marker is set to 0 so no folder is
            // marked.
            UpdateStatusCommands(haveRow ? qBugs.value(row, QStringLiteral("status")).toString() : QString(), false);
            m_folders->setMarkerFolder(haveRow ? qBugs.value(row, QStringLiteral("folder_id")).toInt() : 0);
        } else {
            showListClosed();
        }
    } catch (const std::exception &e) {
        reportError(e);
    }
}

void TfrmMain::UpdateStatusCommands(const QString &status, bool hideDisabled)
{
    QStringList captions;
    for (QAction *a : std::as_const(m_statusActions))
        captions << a->text();
    // States come back in the order of the captions, which is the order of m_statusActions, so
    // index i belongs to action i.
    const auto states = BugWorkflow::CommandStates(m_dm, status, captions, hideDisabled);
    for (int i = 0; i < m_statusActions.size(); ++i) {
        m_statusActions[i]->setEnabled(states[i].enabled);
        m_statusActions[i]->setVisible(states[i].visible);
    }
}

void TfrmMain::acInWorkExecute(QAction *action)
{
    try {
        const QString newStatus = action->text();
        const int row = grid()->currentRow();
        // Checked here because popup items stay enabled even when no bug is current.
        if (!listOpen() || qBugs.isEmpty() || row < 0) {
            TDU::Warn(BugWorkflow::NoBugText());
            return;
        }
        const QString status = qBugs.value(row, QStringLiteral("status")).toString();
        const int folder = qBugs.value(row, QStringLiteral("folder_id")).toInt();
        const int bug = qBugs.value(row, QStringLiteral("bug_id")).toInt();
        // The transition is checked against the bug's own folder, not the focused one.
        if (!m_dm.CanSetBugStatus(status, newStatus, folder)) {
            TDU::Warn(BugWorkflow::RefusedText());
            return;
        }
        // The list is requeried whether or not the change was confirmed, so a cancelled dialog
        // still leaves current rows.
        const bool confirmed = statusDialog(bug, status, newStatus);
        if (listOpen())
            RequeryBugList();
        // An open editor may show the bug as it was: each one closes.
        if (confirmed)
            TfrmEditBug::CloseAllAfterStatusChange();
    } catch (const std::exception &e) {
        reportError(e);
    }
}

void TfrmMain::RefreshCommand()
{
    try {
        // Order matters: the list is rebuilt first, then the tree reload, whose focus change
        // restarts the rebuild timer, is followed by stopping it so the list is not built twice.
        RefreshBugList();
        m_folders->ReloadFolders();
        m_rebuildTimer.stop();
        m_folders->UpdateActions();
        // After the tree reload the marker is set again from the current row.
        qBugsAfterScroll();
    } catch (const std::exception &e) {
        reportError(e);
    }
}

void TfrmMain::FindBug()
{
    const QString text = m_edFindBug->text().trimmed();
    if (text.isEmpty())
        return;
    QString error;
    // On a bad number the parser fills error, which is shown next to the field.
    const std::optional<int> number = BugListStatement::ParseBugNumber(text, &error);
    if (!number) {
        TDU::Warn(error, m_edFindBug);
        return;
    }
    try {
        ClientDataSet found;
        m_dm.LoadDataSet(found, BugListStatement::QuickSearchStatement(*number));
        if (found.isEmpty()) {
            TDU::Warn(BugListStatement::NotFoundText(*number));
            return;
        }
        const int bug = found.FieldInt(QStringLiteral("bug_id"));
        const int folder = found.FieldInt(QStringLiteral("folder_id"));
        ui->acApplyFilter->setChecked(false);
        // Changing the focused folder starts the rebuild timer; it is stopped below because
        // RemoveFilter builds the list right away.
        if (focusedFolderId() != folder)
            m_folders->setFocusedFolder(folder);
        m_rebuildTimer.stop();
        // Rebuilt unfiltered, so a filter cannot hide the found bug.
        RemoveFilter();
        // If the bug is not in the rebuilt list, a message is shown and no editor opens.
        if (!grid()->locate(QStringLiteral("bug_id"), bug)) {
            TDU::ShowMessageBox(QStringLiteral("Не нашел?"), nullptr, UserInteraction::Critical);
            return;
        }
        grid()->view()->setFocus();
        // Opens the found bug as a double-click would.
        acOpenBugExecute();
    } catch (const std::exception &e) {
        reportError(e);
    }
}

// ---- the bug editor

void TfrmMain::wireEditorCommands()
{
    ui->acNewBug->setToolTip(QStringLiteral("Новая ошибка в выбранной категории"));
    ui->acOpenBug->setToolTip(QStringLiteral("Открыть выбранную ошибку"));
    connect(ui->acNewBug, &QAction::triggered, this, &TfrmMain::acNewBugExecute);
    connect(ui->acOpenBug, &QAction::triggered, this, &TfrmMain::acOpenBugExecute);
    connect(grid(), &TDataGrid::rowDoubleClicked, this, &TfrmMain::acOpenBugExecute);
    // Enter on a row opens it, as a double-click does.
    auto *enter = new QAction(this);
    enter->setObjectName(QStringLiteral("acOpenBugByEnter"));
    // Both the main Return key and the keypad Enter.
    enter->setShortcuts({QKeySequence(Qt::Key_Return), QKeySequence(Qt::Key_Enter)});
    // WidgetShortcut limits it to the grid view, so Enter in the search field still runs FindBug.
    enter->setShortcutContext(Qt::WidgetShortcut);
    grid()->view()->addAction(enter);
    connect(enter, &QAction::triggered, this, &TfrmMain::acOpenBugExecute);

    // Re-evaluated whenever the focused folder or the shown rows change.
    connect(m_folders, &TBugFolderView::focusedFolderChanged, this, &TfrmMain::updateEditorCommands);
    QAbstractItemModel *shown = grid()->filterModel();
    connect(shown, &QAbstractItemModel::modelReset, this, &TfrmMain::updateEditorCommands);
    connect(shown, &QAbstractItemModel::layoutChanged, this, &TfrmMain::updateEditorCommands);
    connect(shown, &QAbstractItemModel::rowsInserted, this, &TfrmMain::updateEditorCommands);
    connect(shown, &QAbstractItemModel::rowsRemoved, this, &TfrmMain::updateEditorCommands);
    updateEditorCommands();
}

void TfrmMain::updateEditorCommands()
{
    const int folder = focusedFolderId();
    // Bugs live in categories, never directly in a project.
    const QTreeWidgetItem *item = folder ? m_folders->itemOf(folder) : nullptr;
    // Example: a project at the top of the tree has no parent, so New is off; a category under it
    // turns New on.
    ui->acNewBug->setEnabled(item && item->parent());
    // Open needs at least one row left shown by the grid's filter row.
    ui->acOpenBug->setEnabled(folder != 0 && listOpen() && grid()->shownRowCount() > 0);
}

void TfrmMain::acNewBugExecute()
{
    try {
        const int folder = focusedFolderId();
        if (folder == 0) {
            TDU::ShowMessageBox(QStringLiteral("Выберите категорию ошибки в дереве!"), nullptr, UserInteraction::Critical);
            return;
        }
        const QVariant noBugAdd =
            m_dm.GetOneValue(QStringLiteral("select no_bug_add from bug_folders where folder_id = ") + QString::number(folder));
        // Read as text and trimmed, so "Y" with trailing blanks also blocks adding.
        if (noBugAdd.toString().trimmed() == QLatin1String("Y")) {
            TDU::ShowMessageBox(TfrmEditBug::NoBugAddText(), nullptr, UserInteraction::Critical);
            return;
        }
        // The editor is not modal: the list is refreshed when it closes.
        TfrmEditBug::OpenBugEditor(m_dm, folder, -1, m_newBugTestStep);
    } catch (const std::exception &e) {
        reportError(e);
    }
}

void TfrmMain::acOpenBugExecute()
{
    const int row = grid()->currentRow();
    // Checks the row against qBugs so a stale current row does not read past the data.
    if (focusedFolderId() == 0 || !listOpen() || row < 0 || row >= qBugs.rowCount())
        return;
    try {
        // Passes the focused folder with the bug id; -1 is what acNewBugExecute passes for a new
        // bug.
        TfrmEditBug::OpenBugEditor(m_dm, focusedFolderId(), qBugs.value(row, QStringLiteral("bug_id")).toInt(),
                                   m_newBugTestStep);
    } catch (const std::exception &e) {
        reportError(e);
    }
}

// ---- dragging a bug row onto the folder tree

bool TfrmMain::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == grid()->view()->viewport()) {
        if (event->type() == QEvent::MouseButtonPress) {
            const auto *me = static_cast<QMouseEvent *>(event);
            // Only a left press arms a drag; any other press disarms it.
            m_dragArmed = me->button() == Qt::LeftButton;
            m_dragStart = me->position().toPoint();
        } else if (event->type() == QEvent::MouseButtonRelease) {
            m_dragArmed = false;
        } else if (event->type() == QEvent::MouseMove && m_dragArmed) {
            const auto *me = static_cast<QMouseEvent *>(event);
            if ((me->buttons() & Qt::LeftButton)
                && (me->position().toPoint() - m_dragStart).manhattanLength() >= QApplication::startDragDistance()) {
                m_dragArmed = false;
                startBugDrag();
                // The move is consumed and does not reach the view.
                return true;
            }
        }
    }
    return QMainWindow::eventFilter(watched, event);
}

void TfrmMain::startBugDrag()
{
    const int row = grid()->currentRow();
    // With no open list or no current row nothing is dragged.
    if (!listOpen() || row < 0)
        return;
    auto *mime = new QMimeData;
    // The payload is the bug id as decimal text under the tree's own MIME type; bug 1234 becomes
    // the bytes "1234".
    mime->setData(TBugFolderView::BugMimeType(), QByteArray::number(qBugs.value(row, QStringLiteral("bug_id")).toInt()));
    auto *drag = new QDrag(grid()->view());
    drag->setMimeData(mime);
    // Blocks until the drop ends; Move is the default action, with Copy also allowed.
    drag->exec(Qt::MoveAction | Qt::CopyAction, Qt::MoveAction);
}

// ---- remembered values

void TfrmMain::restoreSettings()
{
    AppSettings s;
    s.beginGroup(QStringLiteral("TfrmMain"));
    // Geometry and toolbar state are restored only when stored, so a first start keeps the
    // designed layout.
    if (s.contains(QStringLiteral("geometry")))
        restoreGeometry(s.value(QStringLiteral("geometry")).toByteArray());
    if (s.contains(QStringLiteral("toolbars")))
        restoreState(s.value(QStringLiteral("toolbars")).toByteArray());
    // Both panes default to shown when nothing is stored.
    ui->btnAutoView->setChecked(s.value(QStringLiteral("btnAutoView.Down"), true).toBool());
    ui->btnShowFilterPane->setChecked(s.value(QStringLiteral("btnShowFilterPane.Down"), true).toBool());
    ui->pnlAutoShow->setVisible(ui->btnAutoView->isChecked());
    // 0 means no stored height; the splitter then keeps the sizes from the constructor.
    const int height = s.value(QStringLiteral("pnlAutoShow.Height"), 0).toInt();
    if (height > 0) {
        const int total = ui->splList->height();
        // Example: a 600-pixel splitter with a stored 170 gives 430 and 170; a 180-pixel one gives
        // 50 and 170, as the list keeps at least 50.
        ui->splList->setSizes({qMax(50, total - height), height});
    }
    s.endGroup();
}

void TfrmMain::saveSettings() const
{
    AppSettings s;
    s.beginGroup(QStringLiteral("TfrmMain"));
    s.setValue(QStringLiteral("geometry"), saveGeometry());
    s.setValue(QStringLiteral("toolbars"), saveState());
    s.setValue(QStringLiteral("btnAutoView.Down"), ui->btnAutoView->isChecked());
    s.setValue(QStringLiteral("btnShowFilterPane.Down"), ui->btnShowFilterPane->isChecked());
    // The history pane's height is what restoreSettings gives back to the splitter's second part.
    s.setValue(QStringLiteral("pnlAutoShow.Height"), ui->pnlAutoShow->height());
    s.endGroup();
}

void TfrmMain::reportError(const std::exception &e) const
{
    // SilentAbort ends an action without a message.
    if (dynamic_cast<const SilentAbort *>(&e))
        return;
    const auto *v = dynamic_cast<const VelmoraError *>(&e);
    // Errors of the data module show their own message; any other exception shows what(), read in
    // the local 8-bit encoding.
    TDU::ShowMessageBox(v ? v->message() : QString::fromLocal8Bit(e.what()), nullptr, UserInteraction::Critical);
}
