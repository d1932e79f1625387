/*
 * Hand-built spreadsheet fixtures for the office tests. writeHandXlsx assembles a two-sheet .xlsx
 * as XML strings and zips them through writeZip; fods returns a flat OpenDocument sheet in memory;
 * csv returns quoted CSV bytes. In each writer, isWholeNumber decides whether a cell is written as
 * a number or as text, and cellRef gives A1-style references. libreOfficeConvert runs soffice
 * headless and judges success by whether the expected output files exist.
 */
#pragma once

// Workbooks made by hand for the office suites: a hand-written .xlsx package
// (zipped with libzip), flat OpenDocument sheets for LibreOffice to convert, and
// CSV bytes.

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QList>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <zip.h>

namespace OfficeTest {

using Rows = QList<QStringList>;

inline bool isWholeNumber(const QString &s)
{
    // Optional minus sign and one to nine digits, so every match fits in an int; "1234567890",
    // "1.5" and "+3" stay text. The static expression is compiled once.
    static const QRegularExpression re(QStringLiteral("^-?\\d{1,9}$"));
    return re.match(s).hasMatch();
}

inline QString xmlEscaped(const QString &s)
{
    // Escapes &, <, > and the double quote, which is enough for element text and for attribute
    // values in double quotes.
    return s.toHtmlEscaped();
}

// Creates or truncates the archive at path and adds each entry as a UTF-8 named buffer that libzip
// does not own. On any failure the archive is discarded without being written and false is
// returned.
inline bool writeZip(const QString &path, const QList<QPair<QString, QByteArray>> &entries)
{
    int err = 0;
    zip_t *z = zip_open(QFile::encodeName(path).constData(), ZIP_CREATE | ZIP_TRUNCATE, &err);
    if (!z)
        return false;
    QList<QByteArray> keep; // libzip reads the buffers when the archive is closed
    for (const auto &e : entries) {
        keep << e.second;
        zip_source_t *src = zip_source_buffer(z, keep.back().constData(), zip_uint64_t(keep.back().size()), 0);
        if (!src || zip_file_add(z, e.first.toUtf8().constData(), src, ZIP_FL_ENC_UTF_8) < 0) {
            zip_source_free(src);
            zip_discard(z);
            return false;
        }
    }
    // zip_close is where the buffers are read and the file written, so its result decides success.
    return zip_close(z) == 0;
}

// Bijective base 26 for the column: 0 gives A, 25 gives Z, 26 gives AA. For row 0 and column 27,
// n=28 gives B and then n=1 gives A, so the result is AB1.
inline QString cellRef(int row, int col)
{
    QString name;
    for (int n = col + 1; n > 0; n = (n - 1) / 26)
        name.prepend(QChar(u'A' + (n - 1) % 26));
    return name + QString::number(row + 1);
}

// A minimal package as a hand would write it: whole numbers as numbers, the rest
// in the shared string table as Excel keeps them; a second sheet follows that must
// not be read.
inline bool writeHandXlsx(const QString &path, const Rows &rows, const Rows &secondSheet = {})
{
    QStringList strings;
    // Both sheets share one strings list, so shared-string indices are unique across the package;
    // empty cells get no <c> element, but every row is still written with its 1-based number.
    auto sheetXml = [&strings](const Rows &data) {
        QString x = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
                                   "<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><sheetData>");
        for (int r = 0; r < data.size(); ++r) {
            x += QStringLiteral("<row r=\"%1\">").arg(r + 1);
            for (int c = 0; c < data[r].size(); ++c) {
                const QString &v = data[r][c];
                if (v.isEmpty())
                    continue;
                if (isWholeNumber(v))
                    x += QStringLiteral("<c r=\"%1\"><v>%2</v></c>").arg(cellRef(r, c), v);
                else {
                    qsizetype index = strings.indexOf(v);
                    if (index < 0) {
                        index = strings.size();
                        strings << v;
                    }
                    // The index is added with a second arg() call because it is a qsizetype, not a
                    // QString.
                    x += QStringLiteral("<c r=\"%1\" t=\"s\"><v>%2</v></c>").arg(cellRef(r, c)).arg(index);
                }
            }
            x += QStringLiteral("</row>");
        }
        return (x + QStringLiteral("</sheetData></worksheet>")).toUtf8();
    };
    // The content types declare both worksheets and the shared strings, matching the entries
    // passed to writeZip; the workbook names the sheets and links rId1 and rId2 to them.
    const QByteArray types =
        "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
        "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
        "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
        "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
        "<Override PartName=\"/xl/workbook.xml\" "
        "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml\"/>"
        "<Override PartName=\"/xl/worksheets/sheet1.xml\" "
        "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml\"/>"
        "<Override PartName=\"/xl/worksheets/sheet2.xml\" "
        "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml\"/>"
        "<Override PartName=\"/xl/sharedStrings.xml\" "
        "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.sharedStrings+xml\"/>"
        "</Types>";
    const QByteArray rels =
        "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
        "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
        "<Relationship Id=\"rId1\" "
        "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument\" "
        "Target=\"xl/workbook.xml\"/></Relationships>";
    const QByteArray workbook =
        "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
        "<workbook xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
        "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\"><sheets>"
        "<sheet name=\"Ошибки\" sheetId=\"1\" r:id=\"rId1\"/><sheet name=\"Другой\" sheetId=\"2\" r:id=\"rId2\"/>"
        "</sheets></workbook>";
    const QByteArray workbookRels =
        "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
        "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
        "<Relationship Id=\"rId1\" "
        "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet\" "
        "Target=\"worksheets/sheet1.xml\"/>"
        "<Relationship Id=\"rId2\" "
        "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet\" "
        "Target=\"worksheets/sheet2.xml\"/>"
        "<Relationship Id=\"rId3\" "
        "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/sharedStrings\" "
        "Target=\"sharedStrings.xml\"/></Relationships>";
    // The first sheet is built before the second, so its strings take the lowest indices; sst can
    // only be written after both, once the list is complete.
    const QByteArray first = sheetXml(rows);
    const QByteArray second = sheetXml(secondSheet);
    QString sst = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
                                 "<sst xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" count=\"%1\" "
                                 "uniqueCount=\"%1\">")
                      .arg(strings.size());
    for (const QString &v : strings)
        sst += QStringLiteral("<si><t xml:space=\"preserve\">%1</t></si>").arg(xmlEscaped(v));
    sst += QStringLiteral("</sst>");
    return writeZip(path, {{QStringLiteral("[Content_Types].xml"), types},
                           {QStringLiteral("_rels/.rels"), rels},
                           {QStringLiteral("xl/workbook.xml"), workbook},
                           {QStringLiteral("xl/_rels/workbook.xml.rels"), workbookRels},
                           {QStringLiteral("xl/sharedStrings.xml"), sst.toUtf8()},
                           {QStringLiteral("xl/worksheets/sheet1.xml"), first},
                           {QStringLiteral("xl/worksheets/sheet2.xml"), second}});
}

// A flat OpenDocument spreadsheet; line breaks in a text become paragraphs.
inline QByteArray fods(const Rows &rows, const Rows &secondSheet = {})
{
    // An empty row still gets one empty cell; a whole number is written as a float with the same
    // value and text; any other text is split at newlines, one escaped paragraph per line.
    auto table = [](const QString &name, const Rows &data) {
        QString x = QStringLiteral("<table:table table:name=\"%1\">").arg(name);
        for (const QStringList &row : data) {
            x += QStringLiteral("<table:table-row>");
            if (row.isEmpty())
                x += QStringLiteral("<table:table-cell/>");
            for (const QString &v : row) {
                if (v.isEmpty())
                    x += QStringLiteral("<table:table-cell/>");
                else if (isWholeNumber(v))
                    x += QStringLiteral("<table:table-cell office:value-type=\"float\" office:value=\"%1\"><text:p>%1</text:p>"
                                        "</table:table-cell>")
                             .arg(v);
                else {
                    x += QStringLiteral("<table:table-cell office:value-type=\"string\">");
                    for (const QString &p : v.split(QLatin1Char('\n')))
                        x += QStringLiteral("<text:p>%1</text:p>").arg(xmlEscaped(p));
                    x += QStringLiteral("</table:table-cell>");
                }
            }
            x += QStringLiteral("</table:table-row>");
        }
        return x + QStringLiteral("</table:table>");
    };
    QString x = QStringLiteral(
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<office:document xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
        "xmlns:table=\"urn:oasis:names:tc:opendocument:xmlns:table:1.0\" "
        "xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\" office:version=\"1.2\" "
        "office:mimetype=\"application/vnd.oasis.opendocument.spreadsheet\">"
        "<office:body><office:spreadsheet>");
    x += table(QStringLiteral("Ошибки"), rows);
    // Without a given second sheet, a small default one with a bug_id header and the value 1 is
    // written instead.
    x += table(QStringLiteral("Другой"), secondSheet.isEmpty() ? Rows{{QStringLiteral("bug_id")}, {QStringLiteral("1")}}
                                                               : secondSheet);
    x += QStringLiteral("</office:spreadsheet></office:body></office:document>\n");
    return x.toUtf8();
}

// A cell containing the separator, a double quote or a newline is put in quotes with its quotes
// doubled, so a"b becomes "a""b"; each row ends with CRLF.
inline QByteArray csv(const Rows &rows, QChar separator)
{
    QString x;
    for (const QStringList &row : rows) {
        QStringList cells;
        for (QString v : row) {
            if (v.contains(separator) || v.contains(QLatin1Char('"')) || v.contains(QLatin1Char('\n'))) {
                v.replace(QLatin1Char('"'), QStringLiteral("\"\""));
                v = QLatin1Char('"') + v + QLatin1Char('"');
            }
            cells << v;
        }
        x += cells.join(separator) + QStringLiteral("\r\n");
    }
    return x.toUtf8();
}

inline QString sofficePath()
{
    // Searches the PATH; returns an empty path when soffice is not installed.
    return QStandardPaths::findExecutable(QStringLiteral("soffice"));
}

// Converts the files with LibreOffice (a profile of its own: other LibreOffice
// processes may run beside the tests). Empty on success, else what it said.
inline QString libreOfficeConvert(const QStringList &files, const QString &format, const QString &outDir,
                                  const QString &profileDir)
{
    QProcess process;
    // Merging the channels lets readAll return everything the process printed as the error text.
    process.setProcessChannelMode(QProcess::MergedChannels);
    // The profile directory is passed as a file URL, which is the form the UserInstallation
    // setting takes.
    QStringList args{QStringLiteral("-env:UserInstallation=") + QUrl::fromLocalFile(profileDir).toString(),
                     QStringLiteral("--headless"), QStringLiteral("--convert-to"), format, QStringLiteral("--outdir"),
                     outDir};
    process.start(sofficePath(), args + files);
    // Waits at most 300000 ms, five minutes.
    if (!process.waitForFinished(300000))
        return QStringLiteral("soffice did not finish");
    for (const QString &f : files) {
        const QString base = QFileInfo(f).completeBaseName();
        // The output extension is the format up to its first colon: for "xlsx:filter", input
        // a.fods is expected to produce a.xlsx in outDir.
        const QString ext = format.section(QLatin1Char(':'), 0, 0);
        if (!QFile::exists(QDir(outDir).filePath(base + QLatin1Char('.') + ext)))
            return QString::fromUtf8(process.readAll());
    }
    return {};
}

inline bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    // True only when the file opened and every byte was written; WriteOnly replaces any earlier
    // content.
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

} // namespace OfficeTest
