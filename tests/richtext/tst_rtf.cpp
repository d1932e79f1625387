/*
 * Tests the RTF reader and writer and the RichText value helpers against corpus files, HTML-built
 * documents and hand-written snippets. Reading is checked by exact plain text plus character and
 * paragraph checks parsed by failedCheck; writing is checked by round trips compared through
 * describe, by expected RTF pieces and, when soffice is installed, by converting the written RTF
 * to text with LibreOffice. Malformed input must read within a time limit and survive a further
 * write and read. The last slots fix how RichText stores a document as a string or null and turns
 * a stored value back into plain text.
 */
#include "rtf_test_support.h"

#include "richtext/rich_text.h"
#include "richtext/rtf_reader.h"
#include "richtext/rtf_writer.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTextCursor>
#include <QtTest>

using namespace RtfTestSupport;

namespace {

// Maps the list style names used in check strings to Qt list styles; an unknown name gives
// ListStyleUndefined, which no list has, so a misspelt list check fails instead of passing.
QTextListFormat::Style styleNamed(const QString &name)
{
    static const QHash<QString, QTextListFormat::Style> styles{
        {QStringLiteral("disc"), QTextListFormat::ListDisc},
        {QStringLiteral("circle"), QTextListFormat::ListCircle},
        {QStringLiteral("square"), QTextListFormat::ListSquare},
        {QStringLiteral("decimal"), QTextListFormat::ListDecimal},
        {QStringLiteral("loweralpha"), QTextListFormat::ListLowerAlpha},
        {QStringLiteral("upperalpha"), QTextListFormat::ListUpperAlpha},
        {QStringLiteral("lowerroman"), QTextListFormat::ListLowerRoman},
        {QStringLiteral("upperroman"), QTextListFormat::ListUpperRoman},
    };
    return styles.value(name, QTextListFormat::ListStyleUndefined);
}

// A check is "kind:argument:text" (or "kind:text"); it holds for every character of the text.
QString failedCheck(const QTextDocument &doc, const QString &check)
{
    // Kinds differ in how many arguments precede the text: list takes style and indent, the kinds
    // in oneArg take one, the rest none. The text is every section from textAt on, so colons
    // inside it survive, and "plain: и " checks the text " и " with its spaces.
    const QString kind = check.section(QLatin1Char(':'), 0, 0);
    const bool twoArgs = kind == QLatin1String("list");
    const bool oneArg = twoArgs || kind == QLatin1String("color") || kind == QLatin1String("background")
                        || kind == QLatin1String("number")
                        || kind == QLatin1String("font") || kind == QLatin1String("size")
                        || kind == QLatin1String("align") || kind == QLatin1String("indent");
    const int textAt = twoArgs ? 3 : oneArg ? 2 : 1;
    const QString arg = check.section(QLatin1Char(':'), 1, 1);
    const QString arg2 = check.section(QLatin1Char(':'), 2, 2);
    const QString text = check.section(QLatin1Char(':'), textAt);
    // Only the first case-sensitive occurrence is checked, so each check's text should be unique
    // in the document.
    const QTextCursor found = doc.find(text, 0, QTextDocument::FindCaseSensitively);
    if (found.isNull())
        return QStringLiteral("text not found: ") + text;
    const QTextBlock block = found.block();
    const QTextBlockFormat bf = block.blockFormat();
    if (kind == QLatin1String("align")) {
        Qt::Alignment a = bf.alignment() & Qt::AlignHorizontal_Mask;
        const Qt::Alignment want = arg == QLatin1String("center") ? Qt::AlignHCenter
                                   : arg == QLatin1String("right") ? Qt::AlignRight
                                   : arg == QLatin1String("justify") ? Qt::AlignJustify
                                                                     : Qt::AlignLeft;
        // A paragraph with no horizontal alignment counts as left, and any align argument other
        // than center, right or justify is compared as left too.
        if (!a)
            a = Qt::AlignLeft;
        return (a & want) ? QString() : QStringLiteral("alignment %1").arg(int(a));
    }
    if (kind == QLatin1String("list")) {
        QTextList *list = block.textList();
        if (!list)
            return QStringLiteral("not in a list");
        // The indent argument is the list's Qt indent level: the corpus rows use 1 for a top-level
        // list and 2 for one nested inside it.
        if (list->format().style() != styleNamed(arg) || list->format().indent() != arg2.toInt())
            return QStringLiteral("list style %1 indent %2").arg(int(list->format().style())).arg(list->format().indent());
        return {};
    }
    if (kind == QLatin1String("number")) {
        QTextList *list = block.textList();
        if (!list)
            return QStringLiteral("not in a list");
        // itemNumber is zero-based, so number:2 means the second item of its list.
        return list->itemNumber(block) + 1 == arg.toInt() ? QString()
                                                          : QStringLiteral("item number %1").arg(list->itemNumber(block) + 1);
    }
    if (kind == QLatin1String("nolist"))
        return block.textList() ? QStringLiteral("in a list") : QString();
    if (kind == QLatin1String("indent")) {
        // The margin is multiplied by 15 and compared with the argument within 15: indent:1440
        // accepts margins from 95 to 97, since 95 × 15 = 1425 and 97 × 15 = 1455.
        const int twips = qRound(bf.leftMargin() * 15);
        return qAbs(twips - arg.toInt()) <= 15 ? QString() : QStringLiteral("left margin %1 twips").arg(twips);
    }
    // Character checks cover every character of the found text: the cursor placed after pos reads
    // that character's format, and the first failing character is reported with its offset and
    // full format description. An unknown kind fails at the first character instead of being
    // ignored.
    for (int pos = found.selectionStart(); pos < found.selectionEnd(); ++pos) {
        QTextCursor c(const_cast<QTextDocument *>(&doc));
        c.setPosition(pos + 1);
        const QTextCharFormat f = c.charFormat();
        const QString where = QStringLiteral(" at %1 in \"%2\"").arg(pos - found.selectionStart()).arg(text);
        bool ok = true;
        if (kind == QLatin1String("bold"))
            ok = f.fontWeight() >= QFont::DemiBold;
        else if (kind == QLatin1String("italic"))
            ok = f.fontItalic();
        else if (kind == QLatin1String("underline"))
            ok = f.fontUnderline();
        else if (kind == QLatin1String("strike"))
            ok = f.fontStrikeOut();
        else if (kind == QLatin1String("plain"))
            ok = f.fontWeight() < QFont::DemiBold && !f.fontItalic() && !f.fontUnderline() && !f.fontStrikeOut();
        else if (kind == QLatin1String("color"))
            ok = f.hasProperty(QTextFormat::ForegroundBrush) && f.foreground().color().name() == arg;
        else if (kind == QLatin1String("background"))
            ok = f.hasProperty(QTextFormat::BackgroundBrush) && f.background().color().name() == arg;
        else if (kind == QLatin1String("font"))
            ok = f.property(QTextFormat::FontFamilies).toStringList().value(0) == arg;
        else if (kind == QLatin1String("size"))
            ok = qFuzzyCompare(f.fontPointSize(), arg.toDouble());
        else
            return QStringLiteral("unknown check ") + kind;
        if (!ok)
            return kind + QStringLiteral(" fails") + where + QStringLiteral(" (format: ") + charDescription(f) + QLatin1Char(')');
    }
    return {};
}

// Writes doc to RTF, reads that RTF into into and returns it, so callers can compare successive
// writes or print the RTF on failure.
QString writeAndRead(const QTextDocument &doc, QTextDocument *into)
{
    const QString rtf = RtfWriter::write(&doc);
    RtfReader::read(rtf, into);
    return rtf;
}

// Every corpus file is also round-tripped; plain_text.txt covers input that is not RTF.
const QStringList corpusFiles{
    QStringLiteral("richedit_cp1251.rtf"), QStringLiteral("mixed_charsets.rtf"), QStringLiteral("word_lists.rtf"),
    QStringLiteral("lo_formatting.rtf"), QStringLiteral("lo_lists_table.rtf"), QStringLiteral("lo_resaved_ours.rtf"),
    QStringLiteral("lo_lists_styles.rtf"), QStringLiteral("plain_text.txt"),
};

} // namespace

// QTest runs the slots in declaration order; each *_data slot feeds the slot of the same name.
class TestRtf : public QObject
{
    Q_OBJECT
private slots:
    void readCorpus_data();
    void readCorpus();
    void roundTrip_data();
    void roundTrip();
    void writerDialect_data();
    void writerDialect();
    void libreOfficeReadsOurLists();
    void readSnippets_data();
    void readSnippets();
    void malformed_data();
    void malformed();
    void storedValue_data();
    void storedValue();
    void plainText_data();
    void plainText();
};

// Each row gives a corpus file, the exact plain text it must read to, with paragraphs joined by
// newlines and tabs kept, and checks in the form failedCheck parses.
void TestRtf::readCorpus_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("checks");

    QTest::newRow("rich-edit cp1251")
        << "richedit_cp1251.rtf"
        << QStringLiteral("Шаг проверки: жирный, курсив, подчёркнутый и зачёркнутый.\nКрасный заголовок\n"
                          "Выделено справа\nШрифт Tahoma 12\nПервый пункт\nВторой пункт\nОткрыть окно\n"
                          "Нажать “OK”\nОтступы\tтабуляция\nновая строка\nСиний № ！x")
        << QStringList{"font:Arial:Шаг проверки", "size:10:Шаг проверки", "plain:Шаг проверки",
                       "bold:жирный", "italic:курсив", "underline:подчёркнутый", "strike:зачёркнутый",
                       "plain: и ", "align:center:Красный заголовок", "color:#ff0000:Красный заголовок",
                       "size:14:Красный заголовок", "align:right:Выделено", "background:#ffff00:Выделено",
                       "plain:справа", "align:justify:Шрифт Tahoma", "font:Tahoma:Шрифт Tahoma 12",
                       "size:12:Шрифт Tahoma 12", "list:disc:1:Первый пункт", "list:disc:1:Второй пункт",
                       "list:decimal:1:Открыть окно", "list:decimal:1:Нажать", "nolist:Отступы",
                       "indent:1440:Отступы", "color:#0000ff:Синий"};

    // Our own output of the file above, opened and saved again by LibreOffice: what we write
    // survives another program.
    QTest::newRow("our RTF resaved by LibreOffice")
        << "lo_resaved_ours.rtf"
        << QStringLiteral("Шаг проверки: жирный, курсив, подчёркнутый и зачёркнутый.\nКрасный заголовок\n"
                          "Выделено справа\nШрифт Tahoma 12\nПервый пункт\nВторой пункт\nОткрыть окно\n"
                          "Нажать “OK”\nОтступы\tтабуляция\nновая строка\nСиний № ！x")
        << QStringList{"font:Arial:Шаг проверки", "size:10:Шаг проверки", "bold:жирный", "italic:курсив",
                       "underline:подчёркнутый", "strike:зачёркнутый", "align:center:Красный заголовок",
                       "color:#ff0000:Красный заголовок", "size:14:Красный заголовок", "align:right:Выделено",
                       "background:#ffff00:Выделено", "align:justify:Шрифт Tahoma", "font:Tahoma:Шрифт Tahoma 12",
                       "list:disc:1:Первый пункт", "list:disc:1:Второй пункт", "list:decimal:1:Открыть окно",
                       "list:decimal:1:Нажать", "indent:1440:Отступы", "color:#0000ff:Синий"};

    // A file that is not RTF must be read as plain text, each line becoming a paragraph.
    QTest::newRow("plain text written by older code")
        << "plain_text.txt" << QStringLiteral("Обычный текст без RTF\nвторая строка") << QStringList{"nolist:Обычный"};

    // Several character sets in one file; the checks confirm the font of the accented Latin and
    // Central European words and the size of the Cyrillic one.
    QTest::newRow("mixed charsets")
        << "mixed_charsets.rtf" << QStringLiteral("Café кафе ąč\nЖЖЖ\nновый\nссылка")
        << QStringList{"font:Arial:Café", "size:11:кафе", "font:Arial CE:ąč"};

    // Nested items must read with list indent 2 under items of indent 1, and bold inside a list
    // item must stay on its own word.
    QTest::newRow("word lists")
        << "word_lists.rtf"
        << QStringLiteral("Предусловия:\nБаза данных создана\nвложенный пункт\nЗапустить программу\nподшаг\n"
                          "Итог зелёный фон")
        << QStringList{"font:Times New Roman:Предусловия", "size:12:Предусловия", "nolist:Предусловия",
                       "list:disc:1:База данных", "list:circle:2:вложенный пункт", "list:decimal:1:Запустить",
                       "bold:программу", "plain:Запустить", "list:loweralpha:2:подшаг",
                       "color:#ffff00:зелёный фон", "background:#008000:зелёный фон", "plain:Итог"};

    QTest::newRow("LibreOffice formatting")
        << "lo_formatting.rtf"
        << QStringLiteral("Тест полужирный и курсив, подчёркнутый и зачёркнутый текст.\nКрасный по центру\n"
                          "Выделение справа\nПервый пункт\nВторой пункт\nШаг один\nШаг два\nШаг три\n"
                          "Отступ слева: ёЁ № «кавычки» — тире")
        << QStringList{"font:DejaVu Sans:Тест", "size:12:Тест", "bold:полужирный", "italic:курсив",
                       "underline:подчёркнутый", "strike:зачёркнутый", "align:center:Красный по центру",
                       "color:#ff0000:Красный по центру", "align:right:Выделение справа",
                       "background:#ffff00:Выделение справа", "list:disc:1:Первый пункт",
                       "list:disc:1:Второй пункт", "list:decimal:1:Шаг три", "indent:1440:Отступ слева"};

    QTest::newRow("LibreOffice nested list and table")
        << "lo_lists_table.rtf"
        << QStringLiteral("Крупный шрифт и мелкий\nпосле переноса строки\nУровень один\nУровень два\nСнова один\n"
                          "Ячейка А\tЯчейка Б\nЖирный курсив зелёный")
        << QStringList{"size:14:Крупный шрифт", "font:DejaVu Serif:Крупный шрифт", "size:8:мелкий",
                       "list:disc:1:Уровень один", "list:circle:2:Уровень два", "list:disc:1:Снова один",
                       "bold:Жирный курсив", "italic:Жирный курсив", "color:#008000:зелёный", "nolist:Ячейка"};

    // Each list of its own numbering, a nested level starting again under each item.
    QTest::newRow("LibreOffice list styles, restarts and nesting")
        << "lo_lists_styles.rtf"
        << QStringLiteral("Перед списками\nБуква один\nБуква два\nМежду\nРимская один\nРимская два\nМежду\n"
                          "Первый список\nЕщё пункт\nМежду\nВторой список\nШаг\nПодшаг один\nПодшаг два\n"
                          "Следующий шаг\nСнова подшаг\nВнешний\nВложенный\nСнова внешний")
        << QStringList{"list:loweralpha:1:Буква два", "number:2:Буква два", "list:upperroman:1:Римская два",
                       "number:2:Римская два", "list:decimal:1:Ещё пункт", "number:2:Ещё пункт",
                       "list:decimal:1:Второй список", "number:1:Второй список", "number:1:Шаг",
                       "list:lowerroman:2:Подшаг два", "number:2:Подшаг два", "number:2:Следующий шаг",
                       "list:lowerroman:2:Снова подшаг", "number:1:Снова подшаг", "list:disc:1:Внешний",
                       "list:circle:2:Вложенный", "list:disc:1:Снова внешний", "number:2:Снова внешний",
                       "nolist:Между"};
}

void TestRtf::readCorpus()
{
    QFETCH(QString, file);
    QFETCH(QString, text);
    QFETCH(QStringList, checks);
    const QByteArray bytes = corpusBytes(file);
    // An empty result means the file could not be opened; the message shows the path corpusPath
    // chose, under the environment variable's folder or beside the test.
    QVERIFY2(!bytes.isEmpty(), qPrintable(corpusPath(file)));
    QTextDocument doc;
    RtfReader::read(bytes, &doc);
    // QVERIFY2 instead of QCOMPARE so that a mismatch prints the whole text that was read.
    QVERIFY2(doc.toPlainText() == text, qPrintable(doc.toPlainText()));
    for (const QString &check : checks) {
        const QString failure = failedCheck(doc, check);
        QVERIFY2(failure.isEmpty(), qPrintable(check + QStringLiteral(": ") + failure));
    }
    // The same RTF stored in a text column (its 7-bit text widened to characters) reads alike.
    if (!RtfReader::isRtf(QString::fromLatin1(bytes)))
        return;
    QTextDocument fromColumn;
    RtfReader::read(QString::fromLatin1(bytes), &fromColumn);
    QCOMPARE(fromColumn.toPlainText(), text);
}

// Corpus files read as RTF and documents built from HTML go through the same round trip; each row
// sets either file or html, and roundTrip uses html whenever it is not empty.
void TestRtf::roundTrip_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("html"); // a document as the editor builds it, when no file is named
    for (const QString &file : corpusFiles)
        QTest::newRow(qPrintable(file)) << file << QString();

    // HTML rows build documents the way Qt's editor does: empty paragraphs, list shapes and
    // nesting, restarts, numbering styles, margins, character formats and characters the writer
    // must escape.
    QTest::newRow("typed text without formats") << QString() << QStringLiteral("<p>Просто текст</p><p>и ещё</p>");
    QTest::newRow("empty paragraphs") << QString() << QStringLiteral("<p>a</p><p></p><p></p><p>b</p><p></p>");
    QTest::newRow("bullet shapes and nesting")
        << QString()
        << QStringLiteral("<ul type=\"square\"><li>квадрат</li></ul><ul><li>диск<ul><li>круг<ul><li>глубже</li></ul></li></ul></li></ul>"
                          "<ul type=\"circle\"><li>круг сверху</li></ul>");
    // -qt-list-indent: 3 gives a list at indent level 3 with no list around it, which must still
    // come back at that level.
    QTest::newRow("restarts and nesting")
        << QString()
        << QStringLiteral("<ol><li>1</li><li>2</li></ol><ol><li>снова 1</li></ol>"
                          "<ol type=\"a\"><li>a<ol type=\"i\"><li>i</li><li>ii</li></ol></li>"
                          "<li>b<ol type=\"i\"><li>снова i</li></ol><ul type=\"square\"><li>квадрат</li></ul></li></ol>"
                          "<ol type=\"A\" style=\"-qt-list-indent: 3;\"><li>глубоко</li></ol>");
    QTest::newRow("numbering styles")
        << QString()
        << QStringLiteral("<ol><li>1</li><li>2</li></ol><p>между</p><ol type=\"A\"><li>A</li></ol>"
                          "<ol type=\"i\"><li>i</li><li>ii</li></ol><ol type=\"I\"><li>I</li></ol>");
    // -qt-block-indent:2 uses Qt's indent steps, which describe counts together with the left
    // margin, so the round trip may bring them back as either.
    QTest::newRow("margins and alignment")
        << QString()
        << QStringLiteral("<p style=\"margin-left:30px; margin-right:12px; margin-top:6px; margin-bottom:9px;"
                          " text-indent:20px\" align=\"justify\">отступы</p><p align=\"center\">ц</p>"
                          "<p style=\"-qt-block-indent:2\">ступени</p>");
    QTest::newRow("character formats")
        << QString()
        << QStringLiteral("<p><b>ж</b><i>к</i><u>ч</u><s>з</s><span style=\"font-family:'Courier New'; font-size:15pt;"
                          " color:#123456; background-color:#fedcba\">моно</span> <b><i><u>все</u></i></b></p>");
    // white-space:pre keeps the tab and spaces; braces, backslash, a no-break space, a character
    // outside the basic plane, the euro sign and é exercise escaping.
    QTest::newRow("specials") << QString()
                              << QStringLiteral("<p style=\"white-space:pre\">{}\\ a\tb<br>c&nbsp;d &#x1F600; € é</p>");
}

void TestRtf::roundTrip()
{
    QFETCH(QString, file);
    QFETCH(QString, html);
    QTextDocument first;
    // Both documents are described against their default font, so text without a font of its own
    // compares alike only if the first document shows the same font the written RTF names.
    first.setDefaultFont(RichText::defaultFont()); // as the editor shows it
    if (html.isEmpty())
        RtfReader::read(corpusBytes(file), &first);
    else
        first.setHtml(html);
    QVERIFY(!first.isEmpty());

    QTextDocument second;
    const QString rtf1 = writeAndRead(first, &second);
    QString why;
    // describe compares formatting as well as text, line by line; on failure the message also
    // shows the RTF that was written.
    QVERIFY2(sameDescription(describe(first), describe(second), &why), qPrintable(why + QStringLiteral("\n") + rtf1));
    QCOMPARE(second.toPlainText(), first.toPlainText());

    // Writing what was read back gives the same RTF: nothing drifts on repeated saves.
    QTextDocument third;
    const QString rtf2 = writeAndRead(second, &third);
    QCOMPARE(rtf2, rtf1);
}

// Each row lists substrings that must appear in the RTF written for a small HTML document, so the
// exact control words the writer uses are fixed by these rows.
void TestRtf::writerDialect_data()
{
    QTest::addColumn<QString>("html");
    QTest::addColumn<QStringList>("contains");

    QTest::newRow("cyrillic as \\u with cp1251 fallback")
        << QStringLiteral("<p>Привет ё</p>")
        << QStringList{"\\ansicpg1251", "\\fcharset204", "\\u1055\\'cf\\u1088\\'f0", "\\u1105\\'b8"};
    // Characters cp1251 lacks get ? as fallback; those it has outside Cyrillic, like the euro
    // sign, still get their cp1251 byte.
    QTest::newRow("outside cp1251 falls back to ?")
        << QStringLiteral("<p>é €</p>") << QStringList{"\\u233?", "\\u8364\\'88"};
    // A character outside the basic plane is written as its two UTF-16 halves, each as a signed
    // 16-bit number: 0xD83D − 65536 = −10179 and 0xDE00 − 65536 = −8704.
    QTest::newRow("surrogate pair as two negative \\u")
        << QStringLiteral("<p>a&#x1F600;b</p>") << QStringList{"a\\u-10179?\\u-8704?b"};
    // Braces and the backslash get a backslash in front, and a no-break space becomes \~.
    QTest::newRow("specials escaped")
        << QStringLiteral("<p>{a}\\b&nbsp;c</p>") << QStringList{"\\{a\\}\\\\b\\~c"};
    // A bullet item carries both a \pntext label and a \pn group with the bullet in the Symbol
    // font, plus a hanging first line of −360 twips at a left indent of 600.
    QTest::newRow("bullets as pntext and pn")
        << QStringLiteral("<ul><li>один</li></ul>")
        << QStringList{"{\\pntext\\f1 \\'B7\\tab}", "{\\*\\pn\\pnlvlblt\\pnf1\\pnindent0{\\pntxtb \\'B7}}",
                       "\\fcharset2 Symbol;", "\\fi-360\\li600"};
    // Each numbered item gets its own label, a. then b., and \pnlcltr marks lower-case letter
    // numbering.
    QTest::newRow("numbering as pntext and pn")
        << QStringLiteral("<ol type=\"a\"><li>x</li><li>y</li></ol>")
        << QStringList{" a.\\tab}", " b.\\tab}", "\\pnlvlbody", "\\pnlcltr"};
    // A margin of 48 and a first-line indent of −16 are written as 720 and −240 twips, 15 twips
    // for each unit.
    QTest::newRow("paragraph formats")
        << QStringLiteral("<p align=\"center\">c</p><p align=\"right\">r</p><p align=\"justify\">j</p>"
                          "<p style=\"margin-left:48px; text-indent:-16px\">i</p>")
        << QStringList{"\\qc", "\\qr", "\\qj", "\\fi-240\\li720"};
    // The colour table starts with an empty entry, so the text colour is index 1 and the highlight
    // index 2, written both as \highlight and \chcbpat.
    QTest::newRow("colours in a table")
        << QStringLiteral("<p><span style=\"color:#ff0000; background-color:#00ff00\">x</span></p>")
        << QStringList{"{\\colortbl ;\\red255\\green0\\blue0;\\red0\\green255\\blue0;}", "\\cf1\\highlight2\\chcbpat2 x"};
    // Text without its own font or size is written in font 0 at fs20, which is 10 points in
    // half-points.
    QTest::newRow("text without a font of its own in the editors' font")
        << QStringLiteral("<p>x</p>") << QStringList{"{\\f0\\fnil\\fcharset204 Arial;}", "\\fs20 x"};
    // Rich-edit reads \pn; Word and LibreOffice read the list table, where a nested list is a
    // deeper level of the list around it and a list of its own starts again.
    QTest::newRow("lists also in the list table")
        << QStringLiteral("<ol type=\"a\"><li>a<ul><li>b</li></ul></li></ol><ol><li>c</li></ol>")
        << QStringList{"{\\*\\pn\\pnlvlbody", "\\ls1\\ilvl0", "\\ls1\\ilvl1", "\\ls2\\ilvl0",
                       "{\\*\\listtable", "\\levelnfc4", "\\levelnfc23", "{\\listoverride\\listid2\\listoverridecount0\\ls2}"};
    // A line break inside a paragraph is written as \line and a tab as \tab; only the paragraph
    // end is \par.
    QTest::newRow("line break and tab")
        << QStringLiteral("<p style=\"white-space:pre\">a<br>b\tc</p>") << QStringList{"a\\line b\\tab c\\par"};
}

void TestRtf::writerDialect()
{
    QFETCH(QString, html);
    QFETCH(QStringList, contains);
    QTextDocument doc;
    doc.setHtml(html);
    const QString rtf = RtfWriter::write(&doc);
    for (const QString &piece : contains)
        QVERIFY2(rtf.contains(piece), qPrintable(piece + QStringLiteral("\n---\n") + rtf));
    // Every character must be below 0x80, so toLatin1 in libreOfficeReadsOurLists writes the RTF
    // without loss.
    for (QChar c : rtf)
        QVERIFY2(c.unicode() < 0x80, "RTF text must be 7-bit");

    QTextDocument back;
    RtfReader::read(rtf, &back);
    QCOMPARE(back.toPlainText(), doc.toPlainText());
}

// LibreOffice reads the list table and ignores \pn; its text export shows each label and four
// spaces per level, so numbering style, restarts and nesting can be read off its lines.
void TestRtf::libreOfficeReadsOurLists()
{
    // Without soffice on the path the test is skipped, not failed.
    const QString soffice = QStandardPaths::findExecutable(QStringLiteral("soffice"));
    if (soffice.isEmpty())
        QSKIP("LibreOffice (soffice) is not installed; scripts/setup.sh installs it");
    QTemporaryDir dir;
    QVERIFY(dir.isValid());

    QTextDocument doc;
    doc.setDefaultFont(RichText::defaultFont());
    // Covers letter and Roman numbering, two decimal lists that must each start at 1, and bullets
    // with nested bullet and Roman levels.
    doc.setHtml(QStringLiteral("<p>Перед</p><ol type=\"a\"><li>альфа</li><li>бета</li></ol><p>Между</p>"
                               "<ol type=\"I\"><li>первый</li><li>второй</li></ol>"
                               "<ol><li>один</li><li>два</li></ol><ol><li>снова один</li></ol>"
                               "<ul><li>внешний<ul><li>вложенный</li></ul></li>"
                               "<li>ещё внешний<ol type=\"i\"><li>римский</li></ol></li></ul><p>После</p>"));
    QFile rtf(dir.filePath(QStringLiteral("lists.rtf")));
    QVERIFY(rtf.open(QIODevice::WriteOnly));
    rtf.write(RtfWriter::write(&doc).toLatin1());
    rtf.close();

    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    // A profile of its own: the user's LibreOffice may be running, and tests run side by side.
    process.start(soffice, {QStringLiteral("-env:UserInstallation=") + QUrl::fromLocalFile(dir.filePath(QStringLiteral("profile"))).toString(),
                            QStringLiteral("--headless"), QStringLiteral("--convert-to"), QStringLiteral("txt:Text (encoded):UTF8"),
                            QStringLiteral("--outdir"), dir.path(), rtf.fileName()});
    QVERIFY2(process.waitForFinished(240000), "soffice did not finish");
    QFile txt(dir.filePath(QStringLiteral("lists.txt")));
    // When no text file appears, the merged output of soffice becomes the failure message.
    QVERIFY2(txt.open(QIODevice::ReadOnly), process.readAll().constData());
    QString text = QString::fromUtf8(txt.readAll());
    // The export may begin with a byte-order mark and use CRLF line ends; both are removed and
    // empty lines dropped before comparing.
    text.remove(QChar(0xFEFF));
    text.remove(QLatin1Char('\r'));
    const QStringList lines = text.split(QLatin1Char('\n'), Qt::SkipEmptyParts);

    // Each entry is a regular expression that must match the whole line, so the dots after labels
    // are escaped and \S stands for the single bullet character LibreOffice prints.
    const QStringList expected{
        QStringLiteral("Перед"),
        QStringLiteral("    a\\. альфа"),
        QStringLiteral("    b\\. бета"),
        QStringLiteral("Между"),
        QStringLiteral("    I\\. первый"),
        QStringLiteral("    II\\. второй"),
        QStringLiteral("    1\\. один"),
        QStringLiteral("    2\\. два"),
        QStringLiteral("    1\\. снова один"),
        QStringLiteral("    \\S внешний"),
        QStringLiteral("        \\S вложенный"),
        QStringLiteral("    \\S ещё внешний"),
        QStringLiteral("        i\\. римский"),
        QStringLiteral("После"),
    };
    // Runs to the longer of the two lists, so an extra or missing line fails with its index and
    // the whole exported text.
    for (qsizetype i = 0; i < qMax(lines.size(), expected.size()); ++i) {
        const QRegularExpression line(QRegularExpression::anchoredPattern(expected.value(i)));
        QVERIFY2(i < expected.size() && line.match(lines.value(i)).hasMatch(),
                 qPrintable(QStringLiteral("line %1: \"%2\", expected %3\n%4").arg(i).arg(lines.value(i), expected.value(i), text)));
    }
}

void TestRtf::readSnippets_data()
{
    QTest::addColumn<QString>("rtf");
    QTest::addColumn<QString>("text");

    QTest::newRow("\\uc0 has no fallback") << "{\\rtf1\\uc0\\u1046\\u1047 a}" << QStringLiteral("ЖЗa");
    QTest::newRow("fallback \\'xx skipped once") << "{\\rtf1\\ansi\\ansicpg1251\\u1046\\'c6\\'c6}" << QStringLiteral("ЖЖ");
    QTest::newRow("\\uc scoped to group") << "{\\rtf1{\\uc3\\u1046 abcd}\\u1046 ef}" << QStringLiteral("ЖdЖf");
    // Skipping ends at the closing brace even though uc4 asks for four characters and the group
    // holds only one, so b is kept.
    QTest::newRow("skip stops at group end") << "{\\rtf1{\\uc4\\u1046 a}b}" << QStringLiteral("Жb");
    QTest::newRow("\\ansicpg without font") << "{\\rtf1\\ansi\\ansicpg1251 \\'cf\\'f0}" << QStringLiteral("Пр");
    // The font's charset decides what a byte means over the document code page: the same byte
    // reads as a Cyrillic letter in font 0 and a Latin one in font 1.
    QTest::newRow("\\fcharset beats \\ansicpg")
        << "{\\rtf1\\ansi\\ansicpg1252{\\fonttbl{\\f0\\fcharset204 A;}{\\f1\\fcharset0 B;}}\\f0\\'e0\\f1\\'e0}"
        << QStringLiteral("аà");
    QTest::newRow("\\cpg on a font") << "{\\rtf1{\\fonttbl{\\f0\\cpg866 D;}}\\f0\\'a0}" << QStringLiteral("а");
    QTest::newRow("shift-jis pair") << "{\\rtf1{\\fonttbl{\\f0\\fcharset128 M;}}\\f0\\'82\\'a0}" << QStringLiteral("あ");
    // A Shift-JIS lead byte may take a plain ASCII letter as its second byte.
    QTest::newRow("shift-jis ascii trail byte") << "{\\rtf1{\\fonttbl{\\f0\\fcharset128 M;}}\\f0\\'83A}" << QStringLiteral("ア");
    QTest::newRow("utf-8 code page") << "{\\rtf1\\ansi\\ansicpg65001 \\'d0\\'b6\\'d0\\'b7}" << QStringLiteral("жз");
    QTest::newRow("platform code page") << "{\\rtf1\\ansi\\ansicpg28595 \\'d6}" << QStringLiteral("ж");
    QTest::newRow("mac header") << "{\\rtf1\\mac \\'8e}" << QStringLiteral("é");
    // \~, \_ and \- read as a no-break space, a non-breaking hyphen and a soft hyphen; escaped
    // backslash and braces read as themselves.
    QTest::newRow("control symbols") << "{\\rtf1 a\\~b\\_c\\-d\\\\\\{\\}}" << QStringLiteral("a b‑c\u00ADd\\{}");
    QTest::newRow("\\<newline> is \\par") << "{\\rtf1 a\\\nb}" << QStringLiteral("a\nb");
    // Raw CR and LF in RTF are ignored, while a backslash directly before a newline ends a
    // paragraph.
    QTest::newRow("raw line breaks are layout") << "{\\rtf1 a\r\nb\nc}" << QStringLiteral("abc");
    QTest::newRow("unknown words ignored") << "{\\rtf1\\foo12\\bar a\\baz-3 b}" << QStringLiteral("ab");
    QTest::newRow("\\* unknown destination") << "{\\rtf1 a{\\*\\whatever b{c}}d}" << QStringLiteral("ad");
    QTest::newRow("\\bin skips its bytes") << "{\\rtf1 a{\\*\\blob\\bin3 }{\\}b}" << QStringLiteral("ab");
    // Reading stops at the brace that closes the outer group; anything after it is ignored.
    QTest::newRow("text after the document") << "{\\rtf1 a}b{c}" << QStringLiteral("a");
    QTest::newRow("leading whitespace") << "  \r\n{\\rtf1 a}" << QStringLiteral("a");
    // A final \par ends the last paragraph without starting an empty one, while two in a row leave
    // one empty paragraph.
    QTest::newRow("trailing \\par adds no paragraph") << "{\\rtf1 a\\par}" << QStringLiteral("a");
    QTest::newRow("empty paragraph kept") << "{\\rtf1 a\\par\\par}" << QStringLiteral("a\n");
    QTest::newRow("pntext without pn stays text") << "{\\rtf1{\\pntext 1)\\tab}x\\par}" << QStringLiteral("1)\tx");
    QTest::newRow("\\'00 and control bytes dropped") << "{\\rtf1 a\\'00b\\'01\\'1fc\\'09d\\u0\\u1 e}" << QStringLiteral("abc\td");
    // \page and \sect each start a new paragraph.
    QTest::newRow("\\page and \\sect") << "{\\rtf1 a\\page b\\sect c}" << QStringLiteral("a\nb\nc");
}

void TestRtf::readSnippets()
{
    QFETCH(QString, rtf);
    QFETCH(QString, text);
    QTextDocument doc;
    RtfReader::read(rtf, &doc);
    QCOMPARE(doc.toPlainText(), text);
}

// Each row is damaged input and the text expected from it; reading must finish quickly and keep
// whatever text precedes the damage.
void TestRtf::malformed_data()
{
    QTest::addColumn<QByteArray>("rtf");
    QTest::addColumn<QString>("text");

    QTest::newRow("unclosed groups") << QByteArray("{\\rtf1 abc {\\b def") << QStringLiteral("abc def");
    QTest::newRow("extra closing braces") << QByteArray("{\\rtf1 abc}}}}") << QStringLiteral("abc");
    QTest::newRow("stray brace inside") << QByteArray("{\\rtf1 a}") + "}" << QStringLiteral("a");
    // A \bin length past the end consumes the rest of the input, and a negative length consumes
    // nothing.
    QTest::newRow("\\bin beyond the end") << QByteArray("{\\rtf1 ab\\bin999999999 cd}") << QStringLiteral("ab");
    QTest::newRow("\\bin negative") << QByteArray("{\\rtf1 ab\\bin-5 cd}") << QStringLiteral("abcd");
    QTest::newRow("huge \\u") << QByteArray("{\\rtf1 a\\u99999999999999999999 b}") << QStringLiteral("a");
    QTest::newRow("\\u below range") << QByteArray("{\\rtf1 a\\u-99999 bc}") << QStringLiteral("ac");
    QTest::newRow("huge \\uc") << QByteArray("{\\rtf1\\uc2147483647\\u1046 abcdefghijklmnopqrstuvwxyz}")
                                 << QStringLiteral("Жqrstuvwxyz");
    QTest::newRow("truncated \\'") << QByteArray("{\\rtf1 ab\\'") << QStringLiteral("ab");
    QTest::newRow("truncated \\'x") << QByteArray("{\\rtf1 ab\\'e") << QStringLiteral("ab");
    // Bad hex digits after \' give no character; the letters are read as text.
    QTest::newRow("bad hex") << QByteArray("{\\rtf1 a\\'zzb}") << QStringLiteral("azzb");
    QTest::newRow("truncated word") << QByteArray("{\\rtf1 ab\\") << QStringLiteral("ab");
    QTest::newRow("truncated font table") << QByteArray("{\\rtf1{\\fonttbl{\\f0\\fcharset204 Ari") << QString();
    // Control words and numbers 100 000 characters long must end at their delimiter without
    // swallowing the following text.
    QTest::newRow("overlong word") << QByteArray("{\\rtf1 a\\") + QByteArray(100000, 'x') + " b}" << QStringLiteral("ab");
    QTest::newRow("overlong number") << QByteArray("{\\rtf1 a\\fs") + QByteArray(100000, '9') + " b}" << QStringLiteral("ab");
    QTest::newRow("only the header") << QByteArray("{\\rtf") << QString();
    // The length 11 is given so the NUL byte in the middle stays in the array.
    QTest::newRow("nul bytes") << QByteArray("{\\rtf1 a\0b}", 11) << QStringLiteral("ab");
    // Hundreds of thousands of nested braces must read within the time limit; the x inside the
    // deep groups is not kept.
    QTest::newRow("deep nesting") << QByteArray("{\\rtf1 a") + QByteArray(200000, '{') + "x" + QByteArray(200000, '}') + "b}"
                                  << QStringLiteral("ab");
    QTest::newRow("deep nesting unclosed") << QByteArray("{\\rtf1 a") + QByteArray(500000, '{') << QStringLiteral("a");
    // Zero, negative and huge sizes and colour indices outside the table must leave the text
    // readable.
    QTest::newRow("zero font size") << QByteArray("{\\rtf1\\fs0 a\\fs-4 b\\fs999999 c}") << QStringLiteral("abc");
    QTest::newRow("colour index out of range") << QByteArray("{\\rtf1{\\colortbl;\\red1;}\\cf99\\highlight-1 a}") << QStringLiteral("a");
    QTest::newRow("many colours") << QByteArray("{\\rtf1{\\colortbl") + QByteArray(300000, ';') + "}\\cf5000 a}" << QStringLiteral("a");
    QTest::newRow("list override to nothing") << QByteArray("{\\rtf1\\ls99\\ilvl77 a\\par}") << QStringLiteral("a");
    // A leveltext outside a list level and \ilvl3 of a list lacking that level must not disturb
    // reading; the leveltext group in the body is dropped, so b disappears.
    QTest::newRow("level text outside a list level")
        << QByteArray("{\\rtf1{\\*\\listtable{\\leveltext\\'01x;}{\\list{\\leveltext\\'01\\u8226 ?;}\\listid1}}"
                      "{\\*\\listoverridetable{\\listoverride\\listid1\\ls1}}\\ls1\\ilvl3 a\\par{\\leveltext b}c\\par}")
        << QStringLiteral("a\nc");
    // A \pn that is not in a group of its own swallows the rest of the text, so nothing is read.
    QTest::newRow("pn outside a group") << QByteArray("{\\rtf1\\pn\\pnlvlblt a\\par}") << QString();
    // Found by fuzzing: plain text with control characters, which RTF cannot carry, once made
    // the written text differ from what was read.
    QTest::newRow("plain text with control characters")
        << QByteArray("\xd0\x9e\xd0\xb1\0\0 b\x01\r\n\xd0\xb2", 13) << QStringLiteral("Об\u0000\u0000 b\u0001\nв");
    QTest::newRow("lone surrogate") << QByteArray("{\\rtf1 a\\u-10179?b}") << QStringLiteral("a\xD83D" "b");
}

void TestRtf::malformed()
{
    QFETCH(QByteArray, rtf);
    QFETCH(QString, text);
    QTextDocument doc;
    QElapsedTimer timer;
    timer.start();
    // The timing covers only this first read; the second half checks that the writer can store
    // whatever the reader produced.
    RtfReader::read(rtf, &doc);
    QVERIFY2(timer.elapsed() < 5000, "reading must not stall on bad input");
    QCOMPARE(doc.toPlainText(), text);
    // Whatever was read can be written and read again; only characters RTF cannot carry go.
    QTextDocument again;
    RtfReader::read(RtfWriter::write(&doc), &again);
    QString writable = doc.toPlainText();
    // For the plain-text row this removes the two NULs and the 0x01 while keeping the newline.
    writable.removeIf([](QChar c) { return c.unicode() < 0x20 && c != u'\t' && c != u'\n'; });
    QCOMPARE(again.toPlainText(), writable);
}

// A document of only whitespace and line breaks stores as null; any visible character, even one
// dot, stores RTF.
void TestRtf::storedValue_data()
{
    QTest::addColumn<QString>("plain");
    QTest::addColumn<bool>("isNull");

    QTest::newRow("empty") << QString() << true;
    QTest::newRow("line breaks only") << QStringLiteral("\n\n\n") << true;
    QTest::newRow("spaces and breaks") << QStringLiteral("  \n \t\n ") << true;
    QTest::newRow("one letter") << QStringLiteral("\n я \n") << false;
    QTest::newRow("a dot") << QStringLiteral(".") << false;
}

void TestRtf::storedValue()
{
    QFETCH(QString, plain);
    QFETCH(bool, isNull);
    QTextDocument doc;
    doc.setPlainText(plain);
    const QVariant value = RichText::store(&doc);
    QCOMPARE(value.isNull(), isNull);
    // Even a null value must have the QString type.
    QCOMPARE(value.metaType(), QMetaType::fromType<QString>());
    if (!isNull) {
        QVERIFY(RtfReader::isRtf(value.toString()));
        QCOMPARE(RichText::plainText(value), plain);
    }
    QTextDocument loaded;
    loaded.setPlainText(QStringLiteral("old"));
    // Loading a null value must clear the previous text instead of leaving "old" in place.
    RichText::load(&loaded, value);
    QCOMPARE(loaded.toPlainText(), isNull ? QString() : plain);
}

// plainText accepts a null value, text that is not RTF with its braces and backslashes kept, RTF
// as a string, RTF as bytes whose high bytes decode by the code page, and RTF holding Unicode
// characters directly.
void TestRtf::plainText_data()
{
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<QString>("text");

    QTest::newRow("null") << QVariant() << QString();
    QTest::newRow("plain text column") << QVariant(QStringLiteral("просто {текст} \\ без RTF")) << QStringLiteral("просто {текст} \\ без RTF");
    QTest::newRow("rtf") << QVariant(QStringLiteral("{\\rtf1\\ansi\\ansicpg1251 \\'ef\\'f0\\par \\b x\\b0\\par}")) << QStringLiteral("пр\nx");
    QTest::newRow("rtf read as bytes") << QVariant(QByteArray("{\\rtf1\\ansi\\ansicpg1251 \xef\xf0}")) << QStringLiteral("пр");
    QTest::newRow("rtf stored with raw Unicode") << QVariant(QStringLiteral("{\\rtf1 пр\\par}")) << QStringLiteral("пр");
}

void TestRtf::plainText()
{
    QFETCH(QVariant, value);
    QFETCH(QString, text);
    QCOMPARE(RichText::plainText(value), text);
}

#include "tst_rtf.moc"
// Factory called from main, which runs the returned suite with QTest::qExec and then deletes it.
QObject *makeTestRtf() { return new TestRtf; }
