// The text-document export of the test plan: the written WordprocessingML, the past version
// rebuilt from the change log, and the comparison written as tracked changes.

#include "test_database.h"
#include "testplan/plan_fixture.h"

#include "data/client_data_set.h"
#include "data/dm.h"
#include "office/docx_builder.h"
#include "office/docx_compare.h"
#include "office/docx_writer.h"
#include "office/plan_rollback.h"
#include "office/plan_word_export.h"
#include "office/export_frame_parameter.h"
#include "office/export_parameters.h"
#include "office/word_export_commands.h"

#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QXmlStreamReader>
#include <QtTest>

#include <zip.h>

namespace {

// The body of document.xml as the tests look at it: each paragraph "P text", each table
// "T w1,w2|row cell;cell|row ...". Also every run's colour with its text.
struct ReadBack
{
    // Paragraphs outside tables appear as "P text". Each table appears as "T widths|row|row…",
    // with cells joined by ';' and a cell's paragraphs by '/'.
    QStringList body;
    QStringList paragraphs; // every paragraph's text, cells included
    // Filled only for runs that have a colour, at the run's end.
    QList<QPair<QString, QString>> colored; // (colour, text)
    // Texts read inside a w:ins or w:del that carries w:author.
    QStringList inserted, deleted;
    // The author of every w:ins and w:del met, in document order.
    QStringList authors;
    // True when the XML parsed to the end without error.
    bool valid = false;
    QString error;
};

// Names are compared without their prefix, so "t" stands for w:t and "tbl" for w:tbl.
// readElementText consumes a text element up to its end, so the loop never sees that end token.
ReadBack readXml(const QByteArray &xml)
{
    ReadBack out;
    QXmlStreamReader x(xml);
    // Counts open tables. A paragraph goes to body only at depth 0; deeper, it is added to the
    // current cell.
    int tableDepth = 0;
    QString para, cellText, rowText, tableText, widths, runColor, runText;
    QStringList cells, rows;
    QString revision; // "ins" / "del" while inside one
    while (!x.atEnd()) {
        x.readNext();
        const QString n = x.name().toString();
        if (x.isStartElement()) {
            if (n == QLatin1String("tbl")) {
                ++tableDepth;
                rows.clear();
                widths.clear();
            } else if (n == QLatin1String("gridCol")) {
                // Column widths are joined by commas in grid order, giving for example
                // "1500,8200".
                widths += (widths.isEmpty() ? QString() : QStringLiteral(",")) + x.attributes().value(QStringLiteral("w:w")).toString();
            } else if (n == QLatin1String("tr")) {
                cells.clear();
            } else if (n == QLatin1String("tc")) {
                cellText.clear();
            } else if (n == QLatin1String("p")) {
                para.clear();
            } else if (n == QLatin1String("r")) {
                runColor.clear();
                runText.clear();
            } else if (n == QLatin1String("color")) {
                runColor = x.attributes().value(QStringLiteral("w:val")).toString();
            } else if (n == QLatin1String("t") || n == QLatin1String("delText")) {
                const QString t = x.readElementText();
                para += t;
                runText += t;
                if (revision == QLatin1String("ins"))
                    out.inserted << t;
                else if (revision == QLatin1String("del"))
                    out.deleted << t;
            } else if (n == QLatin1String("tab")) {
                para += u'\t';
            } else if ((n == QLatin1String("ins") || n == QLatin1String("del")) && x.attributes().hasAttribute(QStringLiteral("w:author"))) {
                out.authors << x.attributes().value(QStringLiteral("w:author")).toString();
                if (!x.isEndElement() && x.tokenType() == QXmlStreamReader::StartElement)
                    revision = n;
            }
        } else if (x.isEndElement()) {
            if (n == QLatin1String("ins") || n == QLatin1String("del")) {
                revision.clear();
            } else if (n == QLatin1String("r")) {
                if (!runColor.isEmpty())
                    out.colored.append({runColor, runText});
            } else if (n == QLatin1String("p")) {
                // Every paragraph is recorded here, cells included. Inside a table it is also
                // joined to its cell, so paragraphs "a", "" and "" give "a//".
                out.paragraphs << para;
                if (tableDepth == 0)
                    out.body << QStringLiteral("P ") + para;
                else
                    cellText += (cellText.isEmpty() ? QString() : QStringLiteral("/")) + para;
            } else if (n == QLatin1String("tc")) {
                cells << cellText;
            } else if (n == QLatin1String("tr")) {
                // An empty cell keeps its place, so a row beginning with an empty cell starts with
                // ';'.
                rows << cells.join(u';');
            } else if (n == QLatin1String("tbl")) {
                --tableDepth;
                // All rows of the table are written at its end, after its widths.
                out.body << QStringLiteral("T ") + widths + QStringLiteral("|") + rows.join(u'|');
            }
        }
    }
    // errorString is empty when there is no error, so it only matters when valid is false.
    out.valid = !x.hasError();
    out.error = x.errorString();
    return out;
}

// The revision marks of paragraph marks (w:pPr/w:rPr/w:ins) are empty elements; the reader
// above only tracks the ones that wrap runs. Empty ones end at once.
QByteArray zipEntry(const QString &path, const char *name)
{
    int err = 0;
    // Opened read-only. A file that cannot be opened gives an empty result.
    zip_t *z = zip_open(QFile::encodeName(path).constData(), ZIP_RDONLY, &err);
    if (!z)
        return {};
    zip_stat_t st;
    QByteArray data;
    // zip_stat supplies the uncompressed size. A missing entry leaves data empty.
    if (zip_stat(z, name, 0, &st) == 0) {
        zip_file_t *f = zip_fopen(z, name, 0);
        // The buffer is sized to the whole entry before one zip_fread fills it.
        data.resize(qsizetype(st.size));
        zip_fread(f, data.data(), st.size);
        zip_fclose(f);
    }
    zip_close(z);
    return data;
}

// Every document the tests write, with texts LibreOffice must find in it.
struct Written
{
    // A written document and the texts LibreOffice must find in it, checked by
    // officeReadsEveryDocument.
    QString path;
    QStringList expected;
};
QList<Written> &written()
{
    // Filled by every slot through saveAndRead and read by the last slot, so it lasts for the
    // whole run.
    static QList<Written> list;
    return list;
}
// VELMORA_KEEP_DOCX=1 keeps the written documents for a look in a word processor.
QTemporaryDir &outDir()
{
    // One folder for the whole process, so documents from every slot are still there when
    // LibreOffice reads them.
    static QTemporaryDir dir;
    // Runs once, at the first call. When the environment variable is set, the folder is kept after
    // the run and its path is printed.
    static const bool keep = [] {
        const bool k = qEnvironmentVariableIsSet("VELMORA_KEEP_DOCX");
        dir.setAutoRemove(!k);
        if (k)
            qInfo("documents kept in %s", qPrintable(dir.path()));
        return k;
    }();
    Q_UNUSED(keep);
    return dir;
}

ReadBack saveAndRead(const DocxDocument &doc, const QString &name, const QStringList &expected = {})
{
    // Names must differ between calls, or a later document replaces an earlier one on disk and in
    // the check.
    const QString path = outDir().filePath(name + QStringLiteral(".docx"));
    DocxWriter::save(doc, path);
    // Recorded before being read back, so LibreOffice also checks documents whose XML fails here.
    written().append({path, expected});
    const QByteArray xml = zipEntry(path, "word/document.xml");
    return readXml(xml);
}

// Font 0 is Arial, font 1 Courier New, and colour 1 red. \qc centres the first paragraph and \fs28
// sets 28 half-points, which is 14 pt. The second paragraph uses font 1.
const QString rtfBoldRed = QStringLiteral(
    "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0 Arial;}{\\f1 Courier New;}}{\\colortbl;\\red255\\green0\\blue0;}"
    "\\pard\\qc\\f0\\fs28 plain \\b bold\\b0  \\cf1 red\\cf0  \\i it\\i0  \\ul under\\ulnone  \\strike gone\\strike0"
    "\\par\\pard\\f1\\fs20 second\\par}");

} // namespace

class TestWordExport : public QObject
{
    Q_OBJECT

private slots:
    void builderLayout_data();
    void builderLayout();
    void richTextRuns();
    void unsafeTextsGiveValidXml();
    void groupExport_data();
    void groupExport();
    void approvalBlock();
    void filteredExportFollowsTheTree();
    void packageExportLeavesTemplatesOut();
    void groupCycleEnds();
    void cancelEndsTheLists();
    void rollback_data();
    void rollback();
    void rollbackSkipsUnknownColumnsAndNotesThem();
    void pastVersionExport();
    void comparisonMarksExactlyTheDifference();
    void comparisonOfTablesAndWholeParagraphs();
    void comparedPastAndCurrentVersions();
    void writtenFileIsOpenedOrNamed();
    void exportDialogDefaults();
    // Declared last, so Qt Test, which runs slots in declaration order, runs it after every slot
    // that records a document.
    void officeReadsEveryDocument();
};

// The primitives: consecutive labelled rows share one table, an empty field writes nothing.
void TestWordExport::builderLayout_data()
{
    // The first character picks the call and the argument starts at position 2. Label and value
    // split at the first '='.
    QTest::addColumn<QStringList>("ops"); // "P text", "R label=value", "S label=value", "E"
    QTest::addColumn<QStringList>("body");
    // A labelled row gives two columns, 1500 and 8200. A step row gives three, 800, 1500 and 7200,
    // with an empty first cell. Every expected body ends with an empty paragraph.
    QTest::newRow("two rows, one table")
        << QStringList{"P Тест", "R Описание:=a", "R Комментарий:=b", "E", "P next"}
        << QStringList{"P Тест", "T 1500,8200|Описание:;a|Комментарий:;b", "P next", "P "};
    // Values that are empty, or only spaces and line breaks, write no row. With no rows, no table
    // is written.
    QTest::newRow("empty fields: heading only")
        << QStringList{"P Тест", "R Описание:=", "R Комментарий:= \r\n ", "E", "P next"}
        << QStringList{"P Тест", "P next", "P "};
    QTest::newRow("step rows, three columns")
        << QStringList{"P \tШаг", "S Описание:=x", "S Ожидаемый результат:=y", "E"}
        << QStringList{"P \tШаг", "T 800,1500,7200|;Описание:;x|;Ожидаемый результат:;y", "P "};
    QTest::newRow("step without texts")
        << QStringList{"P \tШаг", "S Описание:=", "S Комментарий:=", "E", "P after"}
        << QStringList{"P \tШаг", "P after", "P "};
    // A table closed by "E" is not continued: "R B=2" after it starts a new table.
    QTest::newRow("a closed table is not continued")
        << QStringList{"R A=1", "E", "P mid", "R B=2", "E"}
        << QStringList{"T 1500,8200|A;1", "P mid", "T 1500,8200|B;2", "P "};
    // Each "\r" in the label starts a new paragraph, so the cell holds "Описание группы тестов:",
    // "" and "", which read back as "…://".
    QTest::newRow("label with paragraph marks")
        << QStringList{"R Описание группы тестов:\r\r=d", "E"}
        << QStringList{"T 1500,8200|Описание группы тестов://;d", "P "};
}

void TestWordExport::builderLayout()
{
    QFETCH(QStringList, ops);
    QFETCH(QStringList, body);
    DocxBuilder b;
    for (const QString &op : ops) {
        // section with one index runs to the end of the string, so a value may itself contain '='.
        const QString arg = op.mid(2);
        const QString label = arg.section(u'=', 0, 0), value = arg.section(u'=', 1);
        if (op.startsWith(u'P'))
            b.paragraph(arg, true, 10);
        else if (op.startsWith(u'R'))
            b.richTextRow(label, value.isEmpty() ? QVariant() : QVariant(value));
        else if (op.startsWith(u'S'))
            b.stepRow(label, value.isEmpty() ? QVariant() : QVariant(value));
        else
            b.endTable();
    }
    // The data tag becomes the file name, with spaces, commas and colons replaced so it is a
    // usable name.
    const ReadBack rb = saveAndRead(b.take(), QStringLiteral("layout_") + QString::fromLatin1(QTest::currentDataTag()).replace(u' ', u'_').replace(u',', u'_').replace(u':', u'_'));
    QVERIFY2(rb.valid, qPrintable(rb.error));
    QCOMPARE(rb.body, body);
}

void TestWordExport::richTextRuns()
{
    // The RTF value becomes runs in the second cell of the first row. The label is in cell 0.
    DocxBuilder b;
    b.richTextRow(QStringLiteral("Описание:"), rtfBoldRed);
    b.endTable();
    const DocxDocument doc = b.take();
    const DocxTable &t = std::get<DocxTable>(doc.blocks[0]);
    const QList<DocxParagraph> &ps = t.rows[0][1].paragraphs;
    QCOMPARE(ps.size(), 2);
    QCOMPARE(ps[0].align, DocxParagraph::Center);
    // The RTF's double spaces leave single spaces, because the space that ends a control word is
    // dropped.
    QCOMPARE(ps[0].text(), QStringLiteral("plain bold red it under gone"));
    // Runs carry their surrounding spaces, so the match trims them. An unmatched text gives a
    // default run, which fails the checks that follow.
    auto runWith = [&](const QString &text) -> DocxRun {
        for (const DocxRun &r : ps[0].runs)
            if (r.text.trimmed() == text)
                return r;
        return {};
    };
    QVERIFY(runWith("bold").bold);
    QVERIFY(!runWith("plain").bold);
    QCOMPARE(runWith("red").color, QColor(255, 0, 0));
    QVERIFY(runWith("it").italic);
    QVERIFY(runWith("under").underline);
    QVERIFY(runWith("gone").strike);
    QCOMPARE(runWith("plain").sizePt, 14.0);
    QCOMPARE(runWith("plain").font, QStringLiteral("Arial"));
    QCOMPARE(ps[1].runs.value(0).font, QStringLiteral("Courier New"));

    const QByteArray xml = DocxWriter::documentXml(doc);
    // sz is written in half-points: 28 for 14 pt. Colours are written as six hex digits.
    QVERIFY(xml.contains("<w:b/>"));
    QVERIFY(xml.contains("<w:color w:val=\"FF0000\"/>"));
    QVERIFY(xml.contains("<w:sz w:val=\"28\"/>"));
    QVERIFY(xml.contains("<w:jc w:val=\"center\"/>"));
    QVERIFY(xml.contains("w:ascii=\"Courier New\""));
    saveAndRead(doc, QStringLiteral("richtext"), {QStringLiteral("plain bold red"), QStringLiteral("second")});

    // A list keeps its kind.
    DocxBuilder lb;
    // Each paragraph of the list becomes its own block. It keeps the bullet kind set in the list
    // table and is written with numbering id 1.
    lb.insertRichText(QStringLiteral("{\\rtf1\\ansi{\\fonttbl{\\f0 Arial;}}"
                                     "{\\*\\listtable{\\list\\listtemplateid1{\\listlevel\\levelnfc23{\\leveltext\\'01\\u8226 ?;}}\\listid1}}"
                                     "{\\*\\listoverridetable{\\listoverride\\listid1\\ls1}}"
                                     "\\pard\\ls1\\ilvl0 one\\par\\pard\\ls1\\ilvl0 two\\par}"));
    const DocxDocument ld = lb.take();
    QCOMPARE(std::get<DocxParagraph>(ld.blocks[0]).text(), QStringLiteral("one"));
    QCOMPARE(std::get<DocxParagraph>(ld.blocks[0]).list, DocxParagraph::Bullet);
    QVERIFY(DocxWriter::documentXml(ld).contains("<w:numId w:val=\"1\"/>"));
}

void TestWordExport::unsafeTextsGiveValidXml()
{
    DocxBuilder b;
    // Markup characters, control characters 0x01 and 0x0B, a lone surrogate, U+FFFF and "]]>". The
    // last four characters are not allowed in XML 1.0.
    const QString nasty = QStringLiteral("a<b & c>\"d\" ") + QChar(0x01) + QChar(0x0B) + QStringLiteral("e") + QChar(0xD800)
        + QStringLiteral("f") + QChar(0xFFFF) + QStringLiteral("]]>");
    b.paragraph(nasty, true, 16);
    b.richTextRow(nasty, nasty);
    b.endTable();
    // The markup characters come back as they were, and "]]>" stays text. The four disallowed
    // characters are dropped.
    const ReadBack rb = saveAndRead(b.take(), QStringLiteral("unsafe"), {QStringLiteral("a<b & c>\"d\" ef]]>")});
    QVERIFY2(rb.valid, qPrintable(rb.error));
    QCOMPARE(rb.body.value(0), QStringLiteral("P a<b & c>\"d\" ef]]>"));
}

namespace {

struct Plan
{
    // Ids of the tree nodes and tests built by makePlan, used to build expected headings.
    int top, sub, archivedSub, subOfArchived, test1, test2, tmpl, archivedTest;
};

// Top group "1 Вход" holds a sub-group with a blank number, an archived sub-group with its own
// child and test, tests 1 and 4, and template 3. Test 4 is archived.
Plan makePlan(PlanFixture &f, TDM &dm)
{
    Plan p;
    p.top = f.addGroup(0, QStringLiteral("1"), QStringLiteral("Вход"));
    p.sub = f.addGroup(p.top, QStringLiteral("   "), QStringLiteral("Без номера"));
    p.archivedSub = f.addGroup(p.top, QStringLiteral("1.9"), QStringLiteral("Старое"));
    dm.RunSQLFmt(QStringLiteral("update test_case_tree set is_archive = 'Y' where test_case_tree_id = %d"), p.archivedSub);
    p.subOfArchived = f.addGroup(p.archivedSub, QStringLiteral("1.9.1"), QStringLiteral("Под старым"));
    p.test1 = f.addTest(p.top, QStringLiteral("1"), QStringLiteral("Пароль"));
    dm.RunSQLFmt(QStringLiteral("update test_cases set comment = 'Проверить', step_descr_macro = 'Открыть окно' "
                                "where test_case_id = %d"), p.test1);
    f.addStep(p.test1, QStringLiteral("1"));
    const int s2 = f.addStep(p.test1, QStringLiteral("2"));
    // The second step loses its texts and is marked 'G'. groupExport expects it as "Автотест GUI"
    // with no step table.
    dm.RunSQLFmt(QStringLiteral("update test_steps set description = null, result = null, auto_test = 'G' "
                                "where test_step_id = %d"), s2);
    f.addStep(p.test1, QStringLiteral("3"), 0, QStringLiteral("Y"));
    p.test2 = f.addTest(p.sub, QStringLiteral("2"), QStringLiteral("Пустой"));
    // test2 has no description, so its export is a heading with no table.
    dm.RunSQLFmt(QStringLiteral("update test_cases set description = null where test_case_id = %d"), p.test2);
    p.tmpl = f.addTest(p.top, QStringLiteral("3"), QStringLiteral("Шаблон"), true);
    p.archivedTest = f.addTest(p.top, QStringLiteral("4"), QStringLiteral("Архивный"));
    dm.RunSQLFmt(QStringLiteral("update test_cases set is_archive = 'Y' where test_case_id = %d"), p.archivedTest);
    f.addTest(p.subOfArchived, QStringLiteral("5"), QStringLiteral("Под архивом"));
    return p;
}

// The heading line for a test as readXml renders it: "P Тест № <id> <number> <name>".
QString heading(int id, const QString &no, const QString &name)
{
    return QStringLiteral("P Тест № %1 %2 %3").arg(id).arg(no, name);
}

} // namespace

void TestWordExport::groupExport_data()
{
    QTest::addColumn<bool>("tests");
    QTest::addColumn<bool>("templates");
    QTest::addColumn<bool>("steps");
    QTest::newRow("everything") << true << true << true;
    QTest::newRow("no templates") << true << false << true;
    QTest::newRow("templates only") << false << true << false;
    QTest::newRow("no steps") << true << false << false;
}

void TestWordExport::groupExport()
{
    QFETCH(bool, tests);
    QFETCH(bool, templates);
    QFETCH(bool, steps);
    TestDatabase db;
    PlanFixture f(db.dm());
    const Plan p = makePlan(f, db.dm());
    PlanWordExport e(db.dm());
    // Exports the top group as the current version, with no moment.
    const ReadBack rb = saveAndRead(e.ExportGroupToWord(p.top, true, {}, tests, templates, steps),
                                    QStringLiteral("group_") + QString::fromLatin1(QTest::currentDataTag()).replace(u' ', u'_'),
                                    {QStringLiteral("1 Вход")});
    QVERIFY2(rb.valid, qPrintable(rb.error));

    // A group's heading is preceded by an empty paragraph.
    QStringList expected{QStringLiteral("P "), QStringLiteral("P 1 Вход")};
    if (tests) {
        expected << heading(p.test1, QStringLiteral("1"), QStringLiteral("Пароль"));
        if (steps) {
            // Only steps 1 and 2 appear; the third step added in makePlan is not exported. The
            // step heading carries the step's database id, taken here as the smallest step id.
            expected << QStringLiteral("T 1500,8200|Описание:;Описание|Комментарий:;Проверить|"
                                       "Общая часть действий по шагам:;Открыть окно")
                     << QStringLiteral("P \tШаг теста 1 (%1)Шаг 1 ").arg(p.test1 * 0 + f.count(QStringLiteral("select min(test_step_id) from test_steps")))
                     << QStringLiteral("T 800,1500,7200|;Описание:;Действие|;Ожидаемый результат:;Результат")
                     << QStringLiteral("P \tШаг теста 2 (%1)Шаг 2 Автотест GUI")
                            .arg(f.count(QStringLiteral("select min(test_step_id) + 1 from test_steps")))
                     << QStringLiteral("P ");
        } else {
            expected << QStringLiteral("T 1500,8200|Описание:;Описание|Комментарий:;Проверить");
        }
    }
    if (templates)
        expected << heading(p.tmpl, QStringLiteral("3"), QStringLiteral("Шаблон"))
                 << QStringLiteral("T 1500,8200|Описание:;Описание");
    // The sub-group with a blank number: its heading starts with the name.
    expected << QStringLiteral("P ") << QStringLiteral("P Без номера");
    if (tests)
        expected << heading(p.test2, QStringLiteral("2"), QStringLiteral("Пустой"));
    expected << QStringLiteral("P ");
    QCOMPARE(rb.body, expected);
    // The counter adds tests and templates written. For example, "everything" gives 2 + 1 = 3, and
    // "templates only" gives 1.
    QCOMPARE(e.counter(), (tests ? 2 : 0) + (templates ? 1 : 0));
}

void TestWordExport::approvalBlock()
{
    TestDatabase db;
    PlanFixture f(db.dm());
    const int g = f.addGroup(0, QStringLiteral("2"), QStringLiteral("Согласуемая"));
    const int t = f.addTest(g, QStringLiteral("1"), QStringLiteral("Тест"));
    // A state change whose comment ends with a blank line and a line of spaces.
    db.dm().RunSQLFmt(QStringLiteral("insert into test_case_events (test_case_id, user_id, old_state_id, new_state_id, comment, lu_time) "
                                     "values (%d, 'ivanov', %d, %d, 'Первая строка\r\nВторая\r\n\r\n  \r\n', '2026-02-01 10:00:00')"),
                      t, f.draft, f.ready);
    // A comment without a change of state.
    db.dm().RunSQLFmt(QStringLiteral("insert into test_case_events (test_case_id, user_id, old_state_id, new_state_id, comment, lu_time) "
                                     "values (%d, 'petrov', 0, 0, 'Замечание', '2026-02-02 11:30:00')"),
                      t);
    // The tree's rows: the group with a null parent, and the test under it with the negated test
    // id as its tree id.
    ClientDataSet rows; // as the tree holds them
    rows.setColumns({DataColumn{QStringLiteral("test_case_tree_id"), {}, DataColumn::Integer},
                     DataColumn{QStringLiteral("parent_tree_id"), {}, DataColumn::Integer},
                     DataColumn{QStringLiteral("test_case_id"), {}, DataColumn::Integer}});
    rows.appendLoadedRow({g, QVariant(), 0});
    rows.appendLoadedRow({-t, g, t});
    PlanWordExport e(db.dm());
    const ReadBack rb = saveAndRead(e.ExportFilteredToWord(g, rows, true, false, false, true), QStringLiteral("approval"),
                                    {QStringLiteral("Первая строка"), QStringLiteral("petrov")});
    QVERIFY2(rb.valid, qPrintable(rb.error));
    const QString ready = db.dm().GetOneValueFmt(QStringLiteral("select name from test_case_states where test_case_state_id = %d"), f.ready).toString();
    const QString draft = db.dm().GetOneValueFmt(QStringLiteral("select name from test_case_states where test_case_state_id = %d"), f.draft).toString();
    // body[3] is the test's table, after the empty paragraph, the group heading and the test
    // heading. The "Согласование" row lists events newest first, as date, time and user, with "old
    // --> new" state names only for a state change. Each comment line becomes its own paragraph.
    QCOMPARE(rb.body.value(3),
             QStringLiteral("T 1500,8200|Описание:;Описание|Согласование;02.02.2026 11:30:00 petrov /Замечание//"
                            "01.02.2026 10:00:00 ivanov %1 --> %2/Первая строка/Вторая//")
                 .arg(draft, ready));
    const QList<QPair<QString, QString>> magenta{{QStringLiteral("FF00FF"), QStringLiteral("Замечание")},
                                                 {QStringLiteral("FF00FF"), QStringLiteral("Первая строка")},
                                                 {QStringLiteral("FF00FF"), QStringLiteral("Вторая")}};
    // Only the comment lines are coloured, each in FF00FF.
    QCOMPARE(rb.colored, magenta);
}

void TestWordExport::filteredExportFollowsTheTree()
{
    TestDatabase db;
    PlanFixture f(db.dm());
    const Plan p = makePlan(f, db.dm());
    // The tree shows the archived sub-group (its filter lets it through) and hides test1.
    ClientDataSet rows;
    rows.setColumns({DataColumn{QStringLiteral("test_case_tree_id"), {}, DataColumn::Integer},
                     DataColumn{QStringLiteral("parent_tree_id"), {}, DataColumn::Integer},
                     DataColumn{QStringLiteral("test_case_id"), {}, DataColumn::Integer}});
    rows.appendLoadedRow({p.top, QVariant(), 0});
    rows.appendLoadedRow({p.archivedSub, p.top, 0});
    rows.appendLoadedRow({-p.tmpl, p.top, p.tmpl});
    rows.appendLoadedRow({-p.test1, p.top, p.test1});
    rows.appendLoadedRow({p.sub, p.top, 0});
    // The filter hides test1's row by its test_case_id in column 2.
    rows.rowFilter = [&](const ClientDataSet &ds, int r) { return ds.value(r, 2).toInt() != p.test1; };
    PlanWordExport e(db.dm());
    const ReadBack rb = saveAndRead(e.ExportFilteredToWord(p.top, rows, true, true, false, false), QStringLiteral("filtered"),
                                    {QStringLiteral("Шаблон")});
    QStringList headings;
    for (const QString &s : rb.body)
        if (s.startsWith(QStringLiteral("P ")) && s.size() > 2)
            headings << s;
    // Tests of a group come before its sub-groups, whatever the row order, and sub-groups follow
    // the row order. The archived sub-group is written because its row is present. Its child is
    // not, because it has no row.
    QCOMPARE(headings, (QStringList{QStringLiteral("P 1 Вход"), heading(p.tmpl, QStringLiteral("3"), QStringLiteral("Шаблон")),
                                    QStringLiteral("P 1.9 Старое"), QStringLiteral("P Без номера")}));
}

void TestWordExport::packageExportLeavesTemplatesOut()
{
    TestDatabase db;
    PlanFixture f(db.dm());
    const Plan p = makePlan(f, db.dm());
    ClientDataSet list;
    list.setColumns({DataColumn{QStringLiteral("test_case_id"), {}, DataColumn::Integer}});
    // The template in the middle of the list is left out. The other tests keep the list's order:
    // test2, then test1.
    for (int id : {p.test2, p.tmpl, p.test1})
        list.appendLoadedRow({id});
    PlanWordExport e(db.dm());
    // An earlier export of the sub-group writes one test and leaves the counter at 1.
    e.ExportGroupToWord(p.sub, true, {}, true, false, false);
    QCOMPARE(e.counter(), 1);
    const ReadBack rb = saveAndRead(e.ExportPackageToWord(list), QStringLiteral("package"), {QStringLiteral("Пустой")});
    QStringList headings;
    for (const QString &s : rb.body)
        if (s.startsWith(QStringLiteral("P Тест")))
            headings << s;
    QCOMPARE(headings, (QStringList{heading(p.test2, QStringLiteral("2"), QStringLiteral("Пустой")),
                                    heading(p.test1, QStringLiteral("1"), QStringLiteral("Пароль"))}));
    // The count goes on from the export before.
    QCOMPARE(e.counter(), 3);
}

void TestWordExport::groupCycleEnds()
{
    TestDatabase db;
    PlanFixture f(db.dm());
    const int a = f.addGroup(0, QStringLiteral("1"), QStringLiteral("A"));
    const int b = f.addGroup(a, QStringLiteral("2"), QStringLiteral("B"));
    // Making a the child of b closes a loop. The export writes each group once and then stops.
    db.dm().RunSQLFmt(QStringLiteral("update test_case_tree set parent_tree_id = %d where test_case_tree_id = %d"), b, a);
    PlanWordExport e(db.dm());
    const ReadBack rb = saveAndRead(e.ExportGroupToWord(a, true, {}, true, true, true), QStringLiteral("cycle"));
    QCOMPARE(rb.body, (QStringList{QStringLiteral("P "), QStringLiteral("P 1 A"), QStringLiteral("P "), QStringLiteral("P 2 B"),
                                   QStringLiteral("P ")}));
}

// Cancel is looked at after each written test (ending that group's tests) and after each
// sub-group (ending that list of sub-groups); what was written stays.
void TestWordExport::cancelEndsTheLists()
{
    TestDatabase db;
    PlanFixture f(db.dm());
    const int top = f.addGroup(0, QStringLiteral("1"), QStringLiteral("Верх"));
    f.addTest(top, QStringLiteral("1"), QStringLiteral("Первый"));
    f.addTest(top, QStringLiteral("2"), QStringLiteral("Второй"));
    const int sub1 = f.addGroup(top, QStringLiteral("1.1"), QStringLiteral("Под1"));
    f.addGroup(top, QStringLiteral("1.2"), QStringLiteral("Под2"));
    f.addTest(sub1, QStringLiteral("3"), QStringLiteral("Третий"));
    PlanWordExport e(db.dm());
    QStringList progress;
    e.showInfo = [&](const QString &t) { progress << t; };
    // Becomes true once a test has been written, so every check after the first test asks to stop.
    e.cancelled = [&] { return e.counter() >= 1; };
    const ReadBack rb = saveAndRead(e.ExportGroupToWord(top, true, {}, true, true, false), QStringLiteral("cancelled"));
    QStringList headings;
    for (const QString &s : rb.body)
        if (s.startsWith(QStringLiteral("P ")) && s.size() > 2)
            headings << s.mid(2).left(11);
    // The second test and the second sub-group are not written.
    QCOMPARE(headings, (QStringList{QStringLiteral("1 Верх"), QStringLiteral("Тест № 1 1 "), QStringLiteral("1.1 Под1"),
                                    QStringLiteral("Тест № 3 3 ")}));
    // Progress starts with one line and adds one line per written test; the counter reaches 2 with
    // "Третий".
    QCOMPARE(progress, (QStringList{QStringLiteral("Начата выгрузка в WORD"), QStringLiteral("Обработано тестов 1"),
                                    QStringLiteral("Обработано тестов 2")}));
}

namespace {

// A table shaped like test_cases, built from rows in column order.
ClientDataSet rowsOf(const QList<QVariantList> &values)
{
    ClientDataSet ds;
    ds.setColumns({DataColumn{QStringLiteral("test_case_id"), {}, DataColumn::Integer},
                   DataColumn{QStringLiteral("name"), {}, DataColumn::Text},
                   DataColumn{QStringLiteral("test_no"), {}, DataColumn::Integer},
                   DataColumn{QStringLiteral("is_archive"), {}, DataColumn::Text},
                   DataColumn{QStringLiteral("finished"), {}, DataColumn::DateTime},
                   DataColumn{QStringLiteral("lu_time"), {}, DataColumn::DateTime}});
    for (const QVariantList &v : values)
        ds.appendLoadedRow(v);
    return ds;
}

// Each input row is table, key, event id, field and old value. Detail ids are given as 1, 2, … in
// input order.
ClientDataSet detailsOf(const QList<QVariantList> &values)
{
    ClientDataSet ds;
    ds.setColumns({DataColumn{QStringLiteral("table_name"), {}, DataColumn::Text},
                   DataColumn{QStringLiteral("table_key"), {}, DataColumn::Integer},
                   DataColumn{QStringLiteral("log_event_dtl_id"), {}, DataColumn::Integer},
                   DataColumn{QStringLiteral("log_event_id"), {}, DataColumn::Integer},
                   DataColumn{QStringLiteral("field_name"), {}, DataColumn::Text},
                   DataColumn{QStringLiteral("old_value"), {}, DataColumn::Memo}});
    int id = 0;
    for (const QVariantList &v : values)
        ds.appendLoadedRow({v[0], v[1], ++id, v[2], v[3], v[4]});
    return ds;
}

// Reads the text as local time. Text in another shape gives an invalid QDateTime.
QDateTime at(const char *text)
{
    return QDateTime::fromString(QString::fromLatin1(text), QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

// Rows are joined by '|' and cells by ','. Nulls are written as null, date-times as "MM-dd HH:mm",
// and other values quoted.
QString describe(const ClientDataSet &ds)
{
    QStringList out;
    for (int r = 0; r < ds.rowCount(); ++r) {
        QStringList cells;
        for (int c = 0; c < ds.columnCount(); ++c) {
            const QVariant v = ds.value(r, c);
            cells << (v.isNull() ? QStringLiteral("null")
                                 : v.typeId() == QMetaType::QDateTime ? v.toDateTime().toString(QStringLiteral("MM-dd HH:mm"))
                                                                      : QStringLiteral("'%1'").arg(v.toString()));
        }
        out << cells.join(u',');
    }
    return out.join(u'|');
}

} // namespace

void TestWordExport::rollback_data()
{
    QTest::addColumn<QList<QVariantList>>("rows");
    QTest::addColumn<QList<QVariantList>>("details"); // table, key, event id, field, old value
    QTest::addColumn<QString>("expected");
    // The moment used by rollback() is 2026-03-02 00:00, between before and after1.
    const QVariant before = at("2026-03-01 08:00:00"), after1 = at("2026-03-05 09:00:00"), after2 = at("2026-03-06 10:00:00");
    const QVariant n;
    // A row with lu_time after the moment and no details is removed; the older row stays.
    QTest::newRow("created after the moment, never changed")
        << QList<QVariantList>{{1, "a", 1, "N", n, before}, {2, "new", 2, "N", n, after1}} << QList<QVariantList>{}
        << QStringLiteral("'1','a','1','N',null,03-01 08:00");
    // Event 11's old lu_time, 03-05, is still after the moment, so event 10 is undone as well.
    // That brings back "first", 5 and 03-01.
    QTest::newRow("changed twice after the moment")
        << QList<QVariantList>{{1, "third", 7, "N", n, after2}}
        << QList<QVariantList>{{"test_cases", 1, 10, "name", "first"}, {"test_cases", 1, 10, "lu_time", "2026-03-01 08:00:00"},
                               {"test_cases", 1, 10, "test_no", "5"},
                               {"test_cases", 1, 11, "name", "second"}, {"test_cases", 1, 11, "lu_time", "2026-03-05 09:00:00"},
                               {"test_cases", 1, 11, "test_no", "6"}}
        << QStringLiteral("'1','first','5','N',null,03-01 08:00");
    // Table and field names with trailing spaces still match.
    QTest::newRow("archived after the moment")
        << QList<QVariantList>{{1, "a", 1, "Y", n, after1}}
        << QList<QVariantList>{{"test_cases  ", 1, 3, "is_archive  ", "N"}, {"test_cases", 1, 3, "lu_time", "2026-03-01 08:00:00"}}
        << QStringLiteral("'1','a','1','N',null,03-01 08:00");
    // An empty old value gives an empty string in a text column and null in the date-time and
    // integer columns.
    QTest::newRow("empty old texts: text empty, others null")
        << QList<QVariantList>{{1, "a", 1, "N", after1, after1}}
        << QList<QVariantList>{{"test_cases", 1, 3, "name", ""}, {"test_cases", 1, 3, "finished", ""},
                               {"test_cases", 1, 3, "test_no", ""}, {"test_cases", 1, 3, "lu_time", "2026-03-01 08:00:00"}}
        << QStringLiteral("'1','',null,'N',null,03-01 08:00");
    QTest::newRow("null old value")
        << QList<QVariantList>{{1, "a", 1, "N", n, after1}}
        << QList<QVariantList>{{"test_cases", 1, 3, "name", n}, {"test_cases", 1, 3, "lu_time", "2026-03-01 08:00:00"}}
        << QStringLiteral("'1',null,'1','N',null,03-01 08:00");
    QTest::newRow("moment after every change")
        << QList<QVariantList>{{1, "a", 1, "N", n, before}} << QList<QVariantList>{}
        << QStringLiteral("'1','a','1','N',null,03-01 08:00");
    // Details for another table, or for a key with no row, are ignored without being counted as
    // skipped.
    QTest::newRow("details of other tables and deleted rows skipped")
        << QList<QVariantList>{{1, "a", 1, "N", n, before}}
        << QList<QVariantList>{{"test_steps", 1, 3, "name", "step"}, {"test_cases", 99, 4, "name", "gone"}}
        << QStringLiteral("'1','a','1','N',null,03-01 08:00");
    // Event 12 is undone before event 11 although it is listed first. Event 11's old lu_time,
    // 02-01, ends the row.
    QTest::newRow("newest detail first, whatever the load order")
        << QList<QVariantList>{{1, "c", 1, "N", n, after2}}
        << QList<QVariantList>{{"test_cases", 1, 12, "name", "b"}, {"test_cases", 1, 11, "name", "a"},
                               {"test_cases", 1, 11, "lu_time", "2026-02-01 00:00:00"}, {"test_cases", 1, 12, "lu_time", "2026-03-05 09:00:00"}}
        << QStringLiteral("'1','a','1','N',null,02-01 00:00");
}

void TestWordExport::rollback()
{
    QFETCH(QList<QVariantList>, rows);
    QFETCH(QList<QVariantList>, details);
    QFETCH(QString, expected);
    ClientDataSet ds = rowsOf(rows);
    const ClientDataSet d = detailsOf(details);
    PlanRollback rb;
    // Details are applied to the rows keyed by test_case_id. Only details whose table is
    // test_cases are used.
    rb.RollBackTable(ds, QStringLiteral("test_cases"), QStringLiteral("test_case_id"), PlanRollback::Details(d),
                     at("2026-03-02 00:00:00"));
    QCOMPARE(describe(ds), expected);
    // No case above names an unknown column, so nothing is counted.
    QCOMPARE(rb.skippedDetails(), 0);
}

void TestWordExport::rollbackSkipsUnknownColumnsAndNotesThem()
{
    ClientDataSet ds = rowsOf({{1, "b", 1, "N", QVariant(), at("2026-03-05 09:00:00")}});
    const ClientDataSet d = detailsOf({{"test_cases", 1, 3, "name", "a"},
                                       {"test_cases", 1, 3, "column_of_later_version", "x"},
                                       {"test_cases", 1, 3, "lu_time", "2026-03-01 08:00:00"}});
    PlanRollback rb;
    rb.RollBackTable(ds, QStringLiteral("test_cases"), QStringLiteral("test_case_id"), PlanRollback::Details(d),
                     at("2026-03-02 00:00:00"));
    QCOMPARE(describe(ds), QStringLiteral("'1','a','1','N',null,03-01 08:00"));
    // The column missing from the table is skipped and counted. The other details of the same
    // event still apply.
    QCOMPARE(rb.skippedDetails(), 1);
}

// The past version through the database: the change log the audited save writes is undone.
void TestWordExport::pastVersionExport()
{
    TestDatabase db;
    PlanFixture f(db.dm());
    TDM &dm = db.dm();
    const int g = f.addGroup(0, QStringLiteral("1"), QStringLiteral("Группа"));
    const int t = f.addTest(g, QStringLiteral("1"), QStringLiteral("Старое имя"));
    // Renamed and archived after the moment, a new test added after it.
    dm.RunSQLFmt(QStringLiteral("update test_cases set name = 'Новое имя', is_archive = 'Y', lu_time = '2026-04-01 00:00:00' "
                                "where test_case_id = %d"), t);
    dm.RunSQL(QStringLiteral("insert into log_events (table_name, operation, table_key, lu_time, user_id) "
                             "values ('test_cases', 'U', ") + QString::number(t) + QStringLiteral(", '2026-04-01 00:00:00', 'planner')"));
    // The id of the event just inserted, used by the details below.
    const int ev = dm.LastIdentity();
    for (const auto &[field, old] : {std::pair{"name", "Старое имя"}, {"is_archive", "N"}, {"lu_time", "2026-01-11 10:00:00"},
                                     {"no_such_col", "x"}})
        dm.RunSQLFmt(QStringLiteral("insert into log_event_dtl (log_event_id, field_name, old_value) values (%d, '%s', '%s')"),
                     ev, QString::fromLatin1(field), QString::fromUtf8(old));
    const int later = f.addTest(g, QStringLiteral("2"), QStringLiteral("Позже"));
    dm.RunSQLFmt(QStringLiteral("update test_cases set lu_time = '2026-04-02 00:00:00' where test_case_id = %d"), later);

    PlanWordExport e(dm);
    // false with a moment asks for the plan as it was at that moment, rebuilt from the change log.
    const ReadBack past = saveAndRead(e.ExportGroupToWord(g, false, at("2026-02-01 00:00:00"), true, false, false),
                                      QStringLiteral("past"), {QStringLiteral("Старое имя")});
    // The rename and the archiving are undone, so the test is exported under its old name.
    QCOMPARE(past.body.value(2), heading(t, QStringLiteral("1"), QStringLiteral("Старое имя")));
    // "Позже" is checked over every paragraph, cells included: it was created after the moment and
    // must not appear.
    QVERIFY(!past.paragraphs.join(u'\n').contains(QStringLiteral("Позже")));
    // The one detail for no_such_col is counted and reported in the document.
    QCOMPARE(e.skippedDetails(), 1);
    QVERIFY(past.body.join(u'\n').contains(QStringLiteral("журнала изменений о неизвестных полях: 1")));
    // Nothing went back to the database.
    QCOMPARE(dm.GetOneValueFmt(QStringLiteral("select name from test_cases where test_case_id = %d"), t).toString(),
             QStringLiteral("Новое имя"));
    // In the current version the renamed test is archived and left out, so the later test takes
    // its place.
    const ReadBack now = saveAndRead(e.ExportGroupToWord(g, true, {}, true, false, false), QStringLiteral("now"));
    QCOMPARE(now.body.value(2), heading(later, QStringLiteral("2"), QStringLiteral("Позже")));
}

namespace {

// A paragraph with a single run holding the whole text.
DocxParagraph para(const QString &text)
{
    DocxParagraph p;
    DocxRun r;
    r.text = text;
    p.append(r);
    return p;
}

} // namespace

void TestWordExport::comparisonMarksExactlyTheDifference()
{
    DocxDocument older, newer;
    older.blocks = {para(QStringLiteral("Заголовок")), para(QStringLiteral("the quick brown fox jumps")),
                    para(QStringLiteral("removed paragraph")), para(QStringLiteral("same end"))};
    newer.blocks = {para(QStringLiteral("Заголовок")), para(QStringLiteral("the slow brown fox jumps high")),
                    para(QStringLiteral("same end")), para(QStringLiteral("added at the end"))};
    // The comparison works word by word within matched paragraphs. Paragraphs found on only one
    // side are marked whole.
    const DocxDocument diff = DocxCompare::compare(older, newer, QStringLiteral("Velmora"), at("2026-05-01 12:00:00"));
    const ReadBack rb = saveAndRead(diff, QStringLiteral("compare"), {QStringLiteral("slow"), QStringLiteral("added at the end")});
    QVERIFY2(rb.valid, qPrintable(rb.error));
    QCOMPARE(rb.deleted, (QStringList{QStringLiteral("quick"), QStringLiteral("removed paragraph")}));
    QCOMPARE(rb.inserted, (QStringList{QStringLiteral("slow"), QStringLiteral(" high"), QStringLiteral("added at the end")}));
    for (const QString &a : rb.authors)
        QCOMPARE(a, QStringLiteral("Velmora"));
    const QByteArray xml = DocxWriter::documentXml(diff);
    // The moment is written as given, with a Z suffix.
    QVERIFY(xml.contains("w:date=\"2026-05-01T12:00:00Z\""));
    // Accepting every change gives the newer text, rejecting gives the older one.
    QStringList accepted, rejected;
    // Runs and paragraphs marked Deleted drop out when changes are accepted; those marked Inserted
    // drop out when they are rejected.
    for (const DocxParagraph *p : diff.allParagraphs()) {
        QString acc, rej;
        for (const DocxRun &r : p->runs) {
            if (r.revision != DocxRun::Deleted)
                acc += r.text;
            if (r.revision != DocxRun::Inserted)
                rej += r.text;
        }
        if (p->revision != DocxRun::Deleted)
            accepted << acc;
        if (p->revision != DocxRun::Inserted)
            rejected << rej;
    }
    QCOMPARE(accepted, (QStringList{"Заголовок", "the slow brown fox jumps high", "same end", "added at the end"}));
    QCOMPARE(rejected, (QStringList{"Заголовок", "the quick brown fox jumps", "removed paragraph", "same end"}));
}

// The same test written twice: the description differs by one word, and the newer version has an
// extra row.
void TestWordExport::comparisonOfTablesAndWholeParagraphs()
{
    auto doc = [](const QString &descr, bool extraRow) {
        DocxBuilder b;
        b.paragraph(QStringLiteral("Тест № 1"), true, 10);
        b.richTextRow(QStringLiteral("Описание:"), descr);
        if (extraRow)
            b.richTextRow(QStringLiteral("Комментарий:"), QStringLiteral("новый комментарий"));
        b.endTable();
        b.paragraph(QStringLiteral("Тест № 2"), true, 10);
        return b.take();
    };
    const DocxDocument diff = DocxCompare::compare(doc(QStringLiteral("открыть окно входа"), false),
                                                   doc(QStringLiteral("открыть окно регистрации"), true));
    const ReadBack rb = saveAndRead(diff, QStringLiteral("compare_tables"), {QStringLiteral("регистрации")});
    QCOMPARE(rb.deleted, QStringList{QStringLiteral("входа")});
    // The added row is marked as inserted, label and value alike.
    QCOMPARE(rb.inserted, (QStringList{QStringLiteral("регистрации"), QStringLiteral("Комментарий:"),
                                       QStringLiteral("новый комментарий")}));
    // Matching tables are merged into one table with marks, not written as an old and a new copy.
    QCOMPARE(diff.tableCount(), 1);
}

// The comparison of the plan at a past moment with the current plan, through the change log.
void TestWordExport::comparedPastAndCurrentVersions()
{
    TestDatabase db;
    PlanFixture f(db.dm());
    TDM &dm = db.dm();
    const int g = f.addGroup(0, QStringLiteral("1"), QStringLiteral("Группа"));
    const int t = f.addTest(g, QStringLiteral("1"), QStringLiteral("Вход по паролю"));
    dm.RunSQLFmt(QStringLiteral("update test_cases set name = 'Вход по ключу', lu_time = '2026-04-01 00:00:00' "
                                "where test_case_id = %d"), t);
    dm.RunSQL(QStringLiteral("insert into log_events (table_name, operation, table_key, lu_time, user_id) "
                             "values ('test_cases', 'U', ") + QString::number(t) + QStringLiteral(", '2026-04-01 00:00:00', 'planner')"));
    const int ev = dm.LastIdentity();
    dm.RunSQLFmt(QStringLiteral("insert into log_event_dtl (log_event_id, field_name, old_value) values (%d, 'name', 'Вход по паролю')"), ev);
    dm.RunSQLFmt(QStringLiteral("insert into log_event_dtl (log_event_id, field_name, old_value) values (%d, 'lu_time', '2026-01-11 10:00:00')"), ev);
    PlanWordExport e(dm);
    // The plan at the moment is compared with the current plan, so only the renamed word differs.
    const DocxDocument diff = WordExportCommands::CompareVersions(e, g, false, at("2026-02-01 00:00:00"), true, {});
    const ReadBack rb = saveAndRead(diff, QStringLiteral("compare_versions"), {QStringLiteral("ключу")});
    QCOMPARE(rb.deleted, QStringList{QStringLiteral("паролю")});
    QCOMPARE(rb.inserted, QStringList{QStringLiteral("ключу")});
}

void TestWordExport::writtenFileIsOpenedOrNamed()
{
    TestDatabase db;
    DocxBuilder b;
    b.paragraph(QStringLiteral("Текст"), false, 10);
    const DocxDocument doc = b.take();
    QStringList opened;
    // The opener is static and is put back before the checks that follow.
    const auto saved = WordExportCommands::fileOpener;
    WordExportCommands::fileOpener = [&](const QString &path) {
        opened << path;
        return true;
    };
    // The name asked for is "plan.docx". The returned path is what was written and opened.
    const QString first = WordExportCommands::SaveAndOpen(doc, QStringLiteral("plan.docx"));
    QCOMPARE(opened, QStringList{first});
    QCOMPARE(db.ui.messages.size(), 0);
    // No program for .docx: the file is still written and its path shown.
    WordExportCommands::fileOpener = [](const QString &) { return false; };
    const QString second = WordExportCommands::SaveAndOpen(doc, QStringLiteral("plan.docx"));
    WordExportCommands::fileOpener = saved;
    // The same name asked for again gives a different path, so the first file is not overwritten.
    QVERIFY(second != first);
    QVERIFY(QFileInfo(second).size() > 0);
    QCOMPARE(db.ui.messages.size(), 1);
    // The message shows the path with the platform's separators.
    QVERIFY(db.ui.messages[0].text.contains(QDir::toNativeSeparators(second)));
    QFile::remove(first);
    QFile::remove(second);
}

void TestWordExport::exportDialogDefaults()
{
    TexportParametersF dlg;
    // Export and the newer side of the comparison start on the current version. The older side
    // starts on a past version.
    QVERIFY(dlg.expParam()->isCurrent());
    QVERIFY(!dlg.compVers1()->isCurrent());
    QVERIFY(dlg.compVers2()->isCurrent());
    QVERIFY(dlg.includeTests() && dlg.includeTemplates() && dlg.includeSteps());
    QVERIFY(!dlg.comparePage());
    // A current version has no date to enter.
    QVERIFY(!dlg.expParam()->findChild<QWidget *>(QStringLiteral("edDate"))->isEnabled());
    QVERIFY(dlg.compVers1()->findChild<QWidget *>(QStringLiteral("edTime"))->isEnabled());
    dlg.compVers1()->setCurrent(true);
    QVERIFY(!dlg.compVers1()->findChild<QWidget *>(QStringLiteral("edTime"))->isEnabled());
}

// LibreOffice opens every document written above and finds its text.
void TestWordExport::officeReadsEveryDocument()
{
    const QString soffice = QStandardPaths::findExecutable(QStringLiteral("soffice"));
    if (soffice.isEmpty())
        QSKIP("LibreOffice (soffice) is not installed");
    QTemporaryDir profile, out;
    // A separate, temporary user profile keeps the conversion apart from any installed profile or
    // running instance.
    QStringList args{QStringLiteral("-env:UserInstallation=") + QUrl::fromLocalFile(profile.path()).toString(),
                     QStringLiteral("--headless"), QStringLiteral("--convert-to"), QStringLiteral("txt:Text (encoded):UTF8"),
                     QStringLiteral("--outdir"), out.path()};
    // Every recorded document is converted in one run, so the list only covers the slots that ran
    // before this one.
    for (const Written &w : written())
        args << w.path;
    QProcess p;
    p.start(soffice, args);
    // Allows up to five minutes for every conversion together.
    QVERIFY(p.waitForFinished(300000));
    for (const Written &w : written()) {
        QFile f(out.filePath(QFileInfo(w.path).completeBaseName() + QStringLiteral(".txt")));
        // A missing text file means LibreOffice could not read that document.
        QVERIFY2(f.open(QIODevice::ReadOnly), qPrintable(QStringLiteral("LibreOffice did not read ") + w.path));
        const QString text = QString::fromUtf8(f.readAll());
        for (const QString &e : w.expected)
            QVERIFY2(text.contains(e), qPrintable(w.path + QStringLiteral(": no ") + e + QStringLiteral(" in\n") + text));
    }
}

QTEST_MAIN(TestWordExport)
#include "tst_word_export.moc"
