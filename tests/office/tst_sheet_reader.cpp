// Reading the first sheet of a workbook: CSV in the encodings and separators Russian
// offices send, cell values of a hand-written package, and damaged files (never a
// crash, never a hang).

#include "office_test_support.h"

#include "office/sheet_reader.h"

#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtTest>

using namespace OfficeTest;

class TstSheetReader : public QObject
{
    Q_OBJECT

private slots:
    void csvFile_data();
    void csvFile();
    void xlsxCellValues();
    void tooLargeFileIsRefusedUnread();
    void damagedFilesNeverCrash_data();
    void damagedFilesNeverCrash();
};

void TstSheetReader::csvFile_data()
{
    // row1 and row2 are the first two cells of rows 0 and 1 as the reader returns them.
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QStringList>("row1");
    QTest::addColumn<QStringList>("row2");
    const QStringList header{QStringLiteral("Bug_ID"), QStringLiteral("Статус")};
    // The byte-order mark is dropped, so the first cell is "Bug_ID" with nothing before it.
    QTest::newRow("UTF-8 with BOM, semicolons")
        << QByteArray("\xEF\xBB\xBF" "Bug_ID;Статус\r\n7;Закрыт\r\n") << header
        << QStringList{QStringLiteral("7"), QStringLiteral("Закрыт")};
    // "Статус" and "Закрыт" in Windows-1251.
    QTest::newRow("Windows-1251, commas")
        << QByteArray("Bug_ID,\xD1\xF2\xE0\xF2\xF3\xF1\n7,\xC7\xE0\xEA\xF0\xFB\xF2\n") << header
        << QStringList{QStringLiteral("7"), QStringLiteral("Закрыт")};
    // The last line has no line ending and is still read as a row.
    QTest::newRow("tabs") << QByteArray("Bug_ID\tСтатус\n7\tЗакрыт") << header
                          << QStringList{QStringLiteral("7"), QStringLiteral("Закрыт")};
    // Inside quotes, the separator and the line break stay text and a doubled quote becomes one.
    // The CR LF inside the field comes back as "\n".
    QTest::newRow("quoted separators, quotes and a line break")
        << QByteArray("Bug_ID;Статус\r\n7;\"a;b \"\"c\"\"\r\nd\"\r\n") << header
        << QStringList{QStringLiteral("7"), QStringLiteral("a;b \"c\"\nd")};
    // The title line is read as one cell with an empty second cell: the comma in it is not taken
    // as the separator. The table's own semicolons decide, so the comma in "Закрыт, окончательно"
    // stays in the text. The header moves to row 1.
    QTest::newRow("title line without separators above the table")
        << QByteArray("Отчёт, март\r\nBug_ID;Статус\r\n7;Закрыт, окончательно\r\n")
        << QStringList{QStringLiteral("Отчёт, март"), QString()} << header;
}

void TstSheetReader::csvFile()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QStringList, row1);
    QFETCH(QStringList, row2);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("list.csv"));
    // The bytes are written unchanged, so the reader alone must detect the encoding and the
    // separator.
    QVERIFY(writeFile(path, bytes));
    SheetReader sheet;
    QString error;
    // On failure the reader's error text becomes the failure message.
    QVERIFY2(sheet.read(path, &error), qPrintable(error));
    QCOMPARE(QStringList({sheet.text(0, 0), sheet.text(0, 1)}), row1);
    QCOMPARE(QStringList({sheet.text(1, 0), sheet.text(1, 1)}), row2);
}

// Expected values: "1E+3" reads as "1000"; the formula gives its stored result "2"; the cell with
// t="b" and value 1 gives "TRUE". Row 2 is absent, so it reads empty, and row 3 makes rowCount 3.
// 4000000000, beyond a 32-bit int, comes back whole.
void TstSheetReader::xlsxCellValues()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("values.xlsx"));
    QVERIFY(writeHandXlsx(path, {{QStringLiteral("12"), QStringLiteral("текст")}}));
    // Numbers as a hand or another program writes them, and a formula with its result.
    const QByteArray sheet = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                             "<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><sheetData>"
                             "<row r=\"1\"><c r=\"A1\"><v>12</v></c><c r=\"B1\"><v>12.5</v></c><c r=\"C1\"><v>1E+3</v></c>"
                             "<c r=\"D1\"><f>1+1</f><v>2</v></c><c r=\"E1\" t=\"b\"><v>1</v></c></row>"
                             "<row r=\"3\"><c r=\"A3\"><v>4000000000</v></c></row>"
                             "</sheetData></worksheet>";
    // Rewrite the package with the first sheet replaced.
    QVERIFY(writeHandXlsx(path, {}));
    {
        int err = 0;
        // Flags 0 opens the existing package for changing. Nothing is written until zip_close.
        zip_t *z = zip_open(QFile::encodeName(path).constData(), 0, &err);
        QVERIFY(z);
        // With freep 0, libzip does not take the buffer. It is read at zip_close, while sheet is
        // still alive.
        zip_source_t *src = zip_source_buffer(z, sheet.constData(), zip_uint64_t(sheet.size()), 0);
        // ZIP_FL_OVERWRITE replaces the existing entry of that name instead of failing on the
        // duplicate.
        QVERIFY(zip_file_add(z, "xl/worksheets/sheet1.xml", src, ZIP_FL_OVERWRITE) >= 0);
        // zip_close writes the changed archive and returns 0 on success.
        QCOMPARE(zip_close(z), 0);
    }
    SheetReader reader;
    QString error;
    QVERIFY2(reader.read(path, &error), qPrintable(error));
    QCOMPARE(QStringList({reader.text(0, 0), reader.text(0, 1), reader.text(0, 2), reader.text(0, 3), reader.text(0, 4)}),
             QStringList({"12", "12.5", "1000", "2", "TRUE"}));
    QCOMPARE(reader.text(1, 0), QString());
    QCOMPARE(reader.text(2, 0), QStringLiteral("4000000000"));
    QCOMPARE(reader.rowCount(), 3);
}

// A file one byte over the limit must be refused with the size in the error, and no rows may be
// left behind.
void TstSheetReader::tooLargeFileIsRefusedUnread()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("big.csv"));
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("Bug_ID;x\r\n1;2\r\n");
    // Resizing past the end makes the file long without writing those bytes.
    QVERIFY(f.resize(SheetReader::MaxFileSize + 1)); // sparse: nothing large is written
    f.close();
    SheetReader reader;
    QString error;
    QVERIFY(!reader.read(path, &error));
    QVERIFY2(error.contains(QStringLiteral("больше 100 МБ")), qPrintable(error));
    // A refused file leaves the reader with no rows.
    QCOMPARE(reader.rowCount(), 0);
}

void TstSheetReader::damagedFilesNeverCrash_data()
{
    // An empty source means a package built by the test itself. Other rows name files found with
    // QFINDTESTDATA.
    QTest::addColumn<QString>("source");
    QTest::newRow("xlsx written by hand") << QString();
    QTest::newRow("xlsx saved by LibreOffice") << QStringLiteral("data/status_qnt.xlsx");
    QTest::newRow("xls saved by LibreOffice") << QStringLiteral("data/status_qnt.xls");
}

// Flipped bytes, cut files and zeroed blocks; any answer will do but a crash or a hang.
void TstSheetReader::damagedFilesNeverCrash()
{
    QFETCH(QString, source);
    QTemporaryDir dir;
    QByteArray original;
    if (source.isEmpty()) {
        const QString hand = dir.filePath(QStringLiteral("hand.xlsx"));
        QVERIFY(writeHandXlsx(hand, {{QStringLiteral("Bug_ID"), QStringLiteral("Статус")}, {QStringLiteral("1"), QStringLiteral("x")}}));
        QFile f(hand);
        QVERIFY(f.open(QIODevice::ReadOnly));
        original = f.readAll();
    } else {
        QFile f(QFINDTESTDATA(source));
        QVERIFY(f.open(QIODevice::ReadOnly));
        original = f.readAll();
    }
    // Leaves room for the random positions and the blocks of up to 64 bytes.
    QVERIFY(original.size() > 100);
    // A fixed seed gives the same 300 damaged files on every run, so a failing case repeats.
    QRandomGenerator random(20261213);
    // The damaged copy keeps the source's extension, .xls for the old format and .xlsx otherwise.
    const QString path = dir.filePath(source.endsWith(QLatin1String(".xls")) ? QStringLiteral("damaged.xls")
                                                                             : QStringLiteral("damaged.xlsx"));
    QElapsedTimer slowest;
    qint64 worst = 0;
    int readable = 0;
    // i % 3 takes turns between the three kinds of damage, about 100 files of each.
    for (int i = 0; i < 300; ++i) {
        QByteArray bytes = original;
        switch (i % 3) {
        case 0: // a few flipped bytes
            // Between 1 and 8 random positions get random byte values.
            for (int k = 0, n = 1 + random.bounded(8); k < n; ++k)
                bytes[random.bounded(int(bytes.size()))] = char(random.bounded(256));
            break;
        case 1: // cut short
            // The new length lies in 0 … size−1, so at least one byte is always cut.
            bytes.truncate(random.bounded(int(bytes.size())));
            break;
        default: { // a block overwritten with zeros or 0xFF
            const int at = random.bounded(int(bytes.size()));
            // The block is clipped at the end. For example, size 1000, at 990 and a drawn length
            // of 41 give len 10.
            const int len = qMin(int(bytes.size()) - at, 1 + random.bounded(64));
            bytes.replace(at, len, QByteArray(len, random.bounded(2) ? '\0' : '\xff'));
        }
        }
        QVERIFY(writeFile(path, bytes));
        SheetReader reader;
        QString error;
        slowest.start();
        // A damaged file may still be read. When it is not, the error must say something.
        if (reader.read(path, &error))
            ++readable;
        else
            QVERIFY(!error.isEmpty());
        // Only the slowest single read counts toward the 10-second limit.
        worst = qMax(worst, slowest.elapsed());
    }
    qInfo("%d of 300 damaged files still read; slowest read %lld ms", readable, worst);
    QVERIFY2(worst < 10000, "a damaged file kept the reader busy for seconds");
}

QTEST_GUILESS_MAIN(TstSheetReader)
#include "tst_sheet_reader.moc"
