/*
 * Runs the plan's document exports. Each command builds a PlanWordExport on the given data module
 * and hands it the static progress and cancel callbacks. It then asks the exporter for a
 * DocxDocument and passes that to SaveAndOpen, which writes the file and opens it through
 * fileOpener. An InfoGuard on the stack hides the information window when the command returns or
 * throws. The dialog commands do nothing when their dialog is not accepted, and ExportGroup picks
 * the filtered dialog only when it is given rows.
 */
#include "office/word_export_commands.h"

#include "data/du.h"
#include "data/general_routines.h"
#include "office/docx_compare.h"
#include "office/docx_writer.h"
#include "office/export_frame_parameter.h"
#include "office/export_param_from_filter.h"
#include "office/export_parameters.h"
#include "office/plan_word_export.h"

#include <QDesktopServices>
#include <QDir>
#include <QUrl>

std::function<void(const QString &)> WordExportCommands::showInfo;
std::function<void()> WordExportCommands::hideInfo;
std::function<bool()> WordExportCommands::infoCancelled;
// The default opener hands the file to the desktop's handler for its type; the result tells
// whether one accepted it.
WordExportCommands::FileOpener WordExportCommands::fileOpener = [](const QString &path) {
    return QDesktopServices::openUrl(QUrl::fromLocalFile(path));
};

namespace {

// The information window goes away whatever way the export ends.
struct InfoGuard
{
    ~InfoGuard()
    {
        if (WordExportCommands::hideInfo)
            WordExportCommands::hideInfo();
    }
};

} // namespace

void WordExportCommands::attach(PlanWordExport &exporter)
{
    exporter.showInfo = showInfo;
    exporter.cancelled = infoCancelled;
}

QString WordExportCommands::SaveAndOpen(const DocxDocument &document, const QString &name)
{
    const QString path = TmpFileName(name);
    DocxWriter::save(document, path);
    // An unset opener counts as a failure too; the user is then told where the file was saved, and
    // the path is returned either way.
    if (!fileOpener || !fileOpener(path))
        TDU::Warn(QStringLiteral("Не найдена программа для открытия документов .docx.\n"
                                 "Документ сохранен в файле %1")
                      .arg(QDir::toNativeSeparators(path)));
    return path;
}

DocxDocument WordExportCommands::CompareVersions(PlanWordExport &exporter, int groupId, bool currentOld,
                                                 const QDateTime &old, bool currentNew, const QDateTime &newer)
{
    // The newer version is exported first, then the older, each with tests, templates and steps
    // included; the comparison receives the older one as its first argument.
    const DocxDocument b = exporter.ExportGroupToWord(groupId, currentNew, newer, true, true, true);
    const DocxDocument a = exporter.ExportGroupToWord(groupId, currentOld, old, true, true, true);
    return DocxCompare::compare(a, b);
}

void WordExportCommands::ShowExportDialog(TDM &dm, int groupId, QWidget *caller)
{
    TexportParametersF dlg(caller);
    if (dlg.exec() != QDialog::Accepted)
        return;
    PlanWordExport exporter(dm);
    attach(exporter);
    // Created only after the dialog is accepted, so cancelling the dialog never calls hideInfo.
    InfoGuard guard;
    if (dlg.comparePage()) {
        SaveAndOpen(CompareVersions(exporter, groupId, dlg.compVers1()->isCurrent(), dlg.compVers1()->moment(),
                                    dlg.compVers2()->isCurrent(), dlg.compVers2()->moment()),
                    QStringLiteral("compare.docx"));
    } else {
        SaveAndOpen(exporter.ExportGroupToWord(groupId, dlg.expParam()->isCurrent(), dlg.expParam()->moment(),
                                               dlg.includeTests(), dlg.includeTemplates(), dlg.includeSteps()),
                    QStringLiteral("plan.docx"));
    }
}

void WordExportCommands::ShowFilterExportDialog(TDM &dm, int groupId, const ClientDataSet &rows, QWidget *caller)
{
    TexportParamFromFilterF dlg(caller);
    if (dlg.exec() != QDialog::Accepted)
        return;
    PlanWordExport exporter(dm);
    attach(exporter);
    InfoGuard guard;
    SaveAndOpen(exporter.ExportFilteredToWord(groupId, rows, dlg.includeTests(), dlg.includeTemplates(),
                                              dlg.includeSteps(), dlg.includeApproval()),
                QStringLiteral("plan.docx"));
}

void WordExportCommands::ExportGroup(TDM &dm, int groupId, const ClientDataSet *rows, QWidget *caller)
{
    if (rows)
        ShowFilterExportDialog(dm, groupId, *rows, caller);
    else
        ShowExportDialog(dm, groupId, caller);
}

void WordExportCommands::ExportPackage(TDM &dm, const ClientDataSet &packageTests)
{
    // The package export goes on counting from the previous export of the run.
    static int counter = 0;
    PlanWordExport exporter(dm);
    attach(exporter);
    InfoGuard guard;
    // The counter is passed in, and the exporter's value after the export is kept for the next
    // call in this process; the first call starts from 0.
    const DocxDocument doc = exporter.ExportPackageToWord(packageTests, counter);
    counter = exporter.counter();
    SaveAndOpen(doc, QStringLiteral("package.docx"));
}
