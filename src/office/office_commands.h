#pragma once

#include "office/bug_report.h"
#include "office/report_column_choice.h"
#include "office/report_options_form.h"

#include <QStringList>
#include <functional>

class TfrmMain;
class TDM;

// The bug list window's "Печать" and "Загрузить Файл": the window offers its grid,
// rows and focused folder, these commands do the rest.
class OfficeCommands
{
public:
    // Installs both commands into the bug list window (before it is created).
    static void Install();

    static void PrintReport(TfrmMain &window);
    static void ImportFile(TfrmMain &window);

    // The report's columns for a confirmed column list ("caption=field"; blank
    // entries dropped), with the grid's width and visibility of each.
    static QList<BugReport::Column> ReportColumns(const QStringList &columnList,
                                                  const QList<ReportColumnChoice::GridColumn> &grid);
    // The project and category captions of a folder: a project alone, or for a
    // category its parent as the project.
    static void FolderCaptions(TDM &dm, int folderId, QString *project, QString *category);

    // The two dialogs; tests answer them instead.
    static std::function<ReportOptions(const QList<ReportColumnChoice::GridColumn> &, QWidget *)> optionsDialog;
    static std::function<bool(QWidget *)> senderDialog;

    // How a written report is opened (the desktop's associated program by default).
    using FileOpener = std::function<bool(const QString &path)>;
    static void setFileOpener(FileOpener opener);
};
