/*
 * Implements the bug list window's print and import commands as static functions hooked into
 * TfrmMain. PrintReport gathers the grid's column layout and asks optionsDialog for columns and
 * flags. It then turns the focused folder into project and category captions, builds an xlsx
 * report into a temporary file under a cancellable progress dialog, and opens it. ImportFile asks
 * for a file and its sender, runs the bug status import and requeries the list. The dialogs and
 * the file opener are replaceable static function objects, so tests can run both commands without
 * user input.
 */
#include "office/office_commands.h"

#include "bugs/bug_folder_view.h"
#include "bugs/bug_list_window.h"
#include "data/dm.h"
#include "data/du.h"
#include "data/general_routines.h"
#include "office/bug_status_import.h"
#include "office/from_who_form.h"
#include "widgets/data_grid.h"

#include <QApplication>
#include <QDesktopServices>
#include <QProgressDialog>
#include <QScreen>
#include <QUrl>

namespace {
// Function-local static, built on first use and shared by setFileOpener and PrintReport; it stays
// empty until set, and an empty opener selects the desktop default.
OfficeCommands::FileOpener &fileOpener()
{
    static OfficeCommands::FileOpener opener;
    return opener;
}
} // namespace

std::function<ReportOptions(const QList<ReportColumnChoice::GridColumn> &, QWidget *)> OfficeCommands::optionsDialog =
    &ShowReportOptions;
std::function<bool(QWidget *)> OfficeCommands::senderDialog = &AskFileSender;

void OfficeCommands::Install()
{
    TfrmMain::printReport = &OfficeCommands::PrintReport;
    TfrmMain::importFile = &OfficeCommands::ImportFile;
}

void OfficeCommands::setFileOpener(FileOpener opener)
{
    fileOpener() = std::move(opener);
}

QList<BugReport::Column> OfficeCommands::ReportColumns(const QStringList &columnList,
                                                       const QList<ReportColumnChoice::GridColumn> &grid)
{
    QList<BugReport::Column> columns;
    for (const QString &entry : columnList) {
        if (entry.trimmed().isEmpty())
            continue;
        // The last '=' splits the entry, so a caption may itself hold '=': "a=b=c" gives caption
        // "a=b" and field "c". An entry without '=' uses its whole text for both.
        const qsizetype eq = entry.lastIndexOf(QLatin1Char('='));
        BugReport::Column c;
        c.caption = eq >= 0 ? entry.left(eq) : entry;
        c.field = eq >= 0 ? entry.mid(eq + 1) : entry;
        // The first case-insensitive field match wins; an unmatched field keeps the Column
        // defaults for width and visibility.
        for (const ReportColumnChoice::GridColumn &g : grid) {
            if (g.field.compare(c.field, Qt::CaseInsensitive) == 0) {
                c.widthPixels = g.widthPixels;
                c.gridVisible = g.visible;
                break;
            }
        }
        columns << c;
    }
    return columns;
}

void OfficeCommands::FolderCaptions(TDM &dm, int folderId, QString *project, QString *category)
{
    project->clear();
    category->clear();
    QVariantList folder;
    // A non-positive id or a missing folder returns with both captions empty.
    if (folderId <= 0
        || !dm.TryGetOneRecordFmt(folder,
                                  QStringLiteral("select caption, parent_folder_id from bug_folders where folder_id = %d"),
                                  folderId))
        return;
    const int parent = folder.value(1).toInt();
    if (parent <= 0) {
        *project = folder.value(0).toString();
        return;
    }
    *category = folder.value(0).toString();
    QVariant parentCaption;
    // If the parent lookup fails, the category is kept and the project stays empty.
    if (dm.TryGetOneValueFmt(parentCaption, QStringLiteral("select caption from bug_folders where folder_id = %d"), parent))
        *project = parentCaption.toString();
}

void OfficeCommands::PrintReport(TfrmMain &window)
{
    // Without a focused folder no list is open: nothing to print, and the grid would
    // offer its field names instead of the captions the choice is remembered by.
    if (!window.bugs().isActive()) {
        TDU::Warn(QStringLiteral("Выберите категорию ошибки в дереве!"));
        return;
    }
    TDataGrid *grid = window.grid();
    QList<ReportColumnChoice::GridColumn> gridColumns;
    // A saved width of zero or less falls back to the grid's current width for that column.
    for (const GridColumnState &state : grid->columnLayout())
        gridColumns.append({grid->columnCaption(state.name), state.name, state.visible,
                            state.width > 0 ? state.width : grid->columnWidth(state.name)});
    const ReportOptions chosen = optionsDialog(gridColumns, &window);
    if (!chosen.confirmed)
        return;

    BugReport::Options options;
    options.columns = ReportColumns(chosen.columns, gridColumns);
    options.printHistory = chosen.printHistory;
    options.newestFirst = chosen.newestFirst;
    FolderCaptions(*DM, window.folderView() ? window.folderView()->focusedFolderId() : 0, &options.project,
                   &options.category);
    options.filterLines = window.appliedFilterLines();
    if (const QScreen *screen = window.screen())
        options.screenDpi = screen->logicalDotsPerInchX();

    QProgressDialog progress(QStringLiteral("Сформировано"), QStringLiteral("Отмена"), 0, 100, &window);
    progress.setWindowTitle(TDM::AppTitle());
    progress.setWindowModality(Qt::WindowModal);
    progress.setMinimumDuration(300);
    BugReport report(*DM);
    // Called with a percentage during the build; events are pumped so the Cancel button can be
    // pressed, and the lambda returns false once it has been.
    report.progress = [&progress](int percent) {
        progress.setValue(percent);
        QCoreApplication::processEvents();
        return !progress.wasCanceled();
    };
    const QString path = TmpFileName(QStringLiteral("Перечень ошибок.xlsx"));
    QString error;
    // The grid's own order and filter row decide which bugs are listed.
    const bool written = report.Build(window.bugs(), grid->shownRows(), options, path, &error);
    progress.reset();
    // A cancelled build also returns false; only a failure the user did not cause is reported.
    if (!written) {
        if (!progress.wasCanceled())
            TDU::Warn(error);
        return;
    }
    const FileOpener &opener = fileOpener();
    const bool opened = opener ? opener(path) : QDesktopServices::openUrl(QUrl::fromLocalFile(path));
    if (!opened)
        TDU::Warn(QStringLiteral("Отчёт записан в файл %1, но открыть его не удалось").arg(path));
}

void OfficeCommands::ImportFile(TfrmMain &window)
{
    const QString path = UserInteraction::instance()->openFileName(
        QStringLiteral("Загрузить файл"), QString(),
        QStringLiteral("Файлы Excel, OpenDocument, CSV (*.xls *.xlsx *.ods *.csv);;Файлы Excel (*.xls *.xlsx);;Все файлы (*)"));
    if (path.isEmpty())
        return;
    const bool fromQnt = senderDialog(&window);
    BugStatusImport import(*DM, *DU);
    // The list is requeried whether the import finishes or throws, and any exception still
    // propagates to the caller.
    try {
        import.ImportBugStatuses(path, fromQnt);
    } catch (...) {
        window.RequeryBugList();
        throw;
    }
    window.RequeryBugList();
}
