#pragma once

#include "office/docx_document.h"

#include <QDateTime>
#include <functional>

class ClientDataSet;
class PlanWordExport;
class QWidget;
class TDM;

// The plan's text-document commands: the two dialogs, the comparison, and the written file
// opened with the desktop's program for .docx.
class WordExportCommands
{
public:
    // Progress and cancel through the program's information window (filled at start-up).
    static std::function<void(const QString &)> showInfo;
    static std::function<void()> hideInfo;
    static std::function<bool()> infoCancelled;
    // How a written document is opened; false when no program takes it.
    using FileOpener = std::function<bool(const QString &path)>;
    static FileOpener fileOpener;

    // "Экспорт / сравнение" (rows == nullptr) and "Экспорт согласно фильтру" of the plan tree.
    static void ExportGroup(TDM &dm, int groupId, const ClientDataSet *rows, QWidget *caller);
    static void ShowExportDialog(TDM &dm, int groupId, QWidget *caller);
    static void ShowFilterExportDialog(TDM &dm, int groupId, const ClientDataSet &rows, QWidget *caller);
    // "Экспорт" of the package editor.
    static void ExportPackage(TDM &dm, const ClientDataSet &packageTests);

    // Both versions with everything included; the older one is the historical version.
    static DocxDocument CompareVersions(PlanWordExport &exporter, int groupId, bool currentOld, const QDateTime &old,
                                        bool currentNew, const QDateTime &newer);
    // Writes the document to a unique name in the tmp folder and opens it; returns the path.
    static QString SaveAndOpen(const DocxDocument &document, const QString &name);

private:
    static void attach(PlanWordExport &exporter);
};
