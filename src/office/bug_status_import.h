#pragma once

#include <QString>

class TDM;
class TDU;
class SheetReader;

// Reads back the bug lists outside parties return as spreadsheets. A file from
// QNT moves each listed bug to the status QNT reports (the row's text becomes the
// new event's description); a file from the translators stores the row's text as
// the English description of each bug's current event. Problem rows go to the
// message list and are skipped; the list is shown at the end.
class BugStatusImport
{
public:
    BugStatusImport(TDM &dm, TDU &du);

    // The first row (from 0) of rows 1 to 20 whose column A holds "bug_id" in any
    // letter case, or -1.
    static int FindHeaderRow(const SheetReader &sheet);
    static constexpr int HeaderSearchRows = 20;

    // Walks the file. A file that cannot be read is reported in a warning and changes
    // nothing. A database error undoes the row it happened on, ends the walk (rows
    // done before stay done) and is thrown on after the message list is shown.
    void ImportBugStatuses(const QString &path, bool fromQnt);

    // The rows of the last walk that changed the database.
    int importedRows() const { return m_imported; }

private:
    void importRow(const SheetReader &sheet, int row, bool fromQnt);

    TDM &m_dm;
    TDU &m_du;
    int m_imported = 0;
};
