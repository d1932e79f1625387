#pragma once

#include <QHash>
#include <QString>

// The first worksheet of a workbook as the texts its cells show, read without any
// office program: .xlsx and .ods through liborcus, the older binary .xls through
// FreeXL, and .csv (UTF-8 or Windows-1251, separated by ";", "," or tabs). The kind
// of file is told by its bytes, not by its name.
class SheetReader
{
public:
    // Files beyond this are refused before they are parsed.
    static constexpr qint64 MaxFileSize = 100LL * 1024 * 1024;
    // Only the first columns are kept: the import reads A to E.
    static constexpr int KeptColumns = 8;

    // False with a message for the user when the file is missing, too large, empty,
    // protected by a password or not a workbook; the sheet is then empty.
    bool read(const QString &path, QString *error);

    // Row and column from 0; empty outside the sheet.
    QString text(int row, int column) const;
    int rowCount() const { return m_rows; }

    // What the readers fill in.
    void setText(int row, int column, const QString &text);

private:
    bool readCsv(const QByteArray &bytes, QString *error);
    bool readXls(const QString &path, QString *error);
    bool readOrcus(const QByteArray &bytes, bool ods, QString *error);

    QHash<quint64, QString> m_cells;
    int m_rows = 0;
};
