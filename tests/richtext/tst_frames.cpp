/*
 * Tests the text-editor frame, the formatting bar and the recent-fonts list through their public
 * calls and child widgets. Frame tests load a value with SetData, edit the editor returned by
 * RichEdit, then check SaveData, IsModified and the DataChanged and EditorExit signals, reading
 * any saved RTF back with RtfReader to see what was stored. Bar tests attach the bar to frames
 * with SetControlBar, find its buttons and combo boxes by object name, click them, and inspect
 * character and block formats at cursor positions. Each test starts with an empty recent-fonts
 * list because init clears the shared instance.
 */
#include "richtext/edit_control_bar.h"
#include "richtext/recent_fonts.h"
#include "richtext/rich_text.h"
#include "richtext/rtf_reader.h"
#include "richtext/text_edit_frame.h"

#include "data/velmora_exception.h"

#include <QComboBox>
#include <QSignalSpy>
#include <QTextBlock>
#include <QTextEdit>
#include <QTextList>
#include <QToolButton>
#include <QtTest>

namespace {

// Cyrillic RTF that the frame tests load; the "rtf" row of setDataLoadsAndClearsModified expects
// it to read as "Шаг один", and saveWritesOnlyChanges relies on that text when it appends to it.
const QString sampleRtf = QStringLiteral(
    "{\\rtf1\\ansi\\ansicpg1251\\deff0{\\fonttbl{\\f0\\fnil\\fcharset204 Arial;}}\\pard\\f0\\fs20 "
    "\\'d8\\'e0\\'e3 \\b\\'ee\\'e4\\'e8\\'ed\\b0\\par}");

// Sends the focus-out event directly to the widget, so no window has to be shown or really lose
// focus; focusOutSavesWhenModified expects the frame to save and emit EditorExit on this event.
void focusOut(QWidget *w)
{
    QFocusEvent event(QEvent::FocusOut, Qt::OtherFocusReason);
    QApplication::sendEvent(w, &event);
}

// Focus-in counterpart; barFollowsFocusedEditor uses it to make the bar switch to the editor that
// received the event.
void focusIn(QWidget *w)
{
    QFocusEvent event(QEvent::FocusIn, Qt::OtherFocusReason);
    QApplication::sendEvent(w, &event);
}

// Selects the first occurrence of text in the editor. QVERIFY inside a void helper only returns
// from the helper, so a missing text records a failure while the calling test goes on.
void selectText(QTextEdit *editor, const QString &text)
{
    const QTextCursor found = editor->document()->find(text);
    QVERIFY(!found.isNull());
    editor->setTextCursor(found);
}

} // namespace

// QTest runs these slots in declaration order; each *_data slot supplies the rows for the slot of
// the same name without the suffix.
class TestRichTextFrames : public QObject
{
    Q_OBJECT
private slots:
    // RecentFonts is one shared instance, so names added by one test, such as
    // fontNameGoesToRecentFonts, would otherwise appear in the font box of the next test's bar.
    void init() { RecentFonts::instance().clear(); }

    void saveBeforeSetDataFails();
    void setDataLoadsAndClearsModified_data();
    void setDataLoadsAndClearsModified();
    void saveWritesOnlyChanges();
    void blankTextStoresNull_data();
    void blankTextStoresNull();
    void disabledEditorWritesNothing();
    void focusOutSavesWhenModified();
    void typedTextKeepsTheEditorsFont();

    void barWithoutEditorFails();
    void barResetsEmptyEditorToTenPoints();
    void barFollowsFocusedEditor();
    void barFormatsSelection_data();
    void barFormatsSelection();
    void barBulletsToggle();
    void barShowsSelectionFormat();
    void fontNameGoesToRecentFonts();

    void recentFonts_data();
    void recentFonts();
};

// A frame that never received SetData must throw mErrorException from SaveData instead of
// returning a value; the message is compared exactly, so changing its wording breaks this test.
void TestRichTextFrames::saveBeforeSetDataFails()
{
    TframeTextEditF frame;
    try {
        frame.SaveData();
        QFAIL("SaveData before SetData must fail");
    } catch (const mErrorException &e) {
        QCOMPARE(e.message(), QStringLiteral("Необходимо сначала вызывать метод SetData, а потом SaveData"));
    }
}

// Rows cover a null value, which must give an empty editor, RTF, and plain text that is not RTF,
// which must show unchanged with its line break.
void TestRichTextFrames::setDataLoadsAndClearsModified_data()
{
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<QString>("text");
    QTest::newRow("null") << QVariant() << QString();
    QTest::newRow("rtf") << QVariant(sampleRtf) << QStringLiteral("Шаг один");
    QTest::newRow("plain text of older rows") << QVariant(QStringLiteral("строка 1\nстрока 2")) << QStringLiteral("строка 1\nстрока 2");
}

// Typing first makes the editor modified, so the test shows that SetData both replaces the old
// text and clears the modified flag; SaveIfModified right after must then emit no DataChanged.
void TestRichTextFrames::setDataLoadsAndClearsModified()
{
    QFETCH(QVariant, value);
    QFETCH(QString, text);
    TframeTextEditF frame;
    frame.RichEdit()->insertPlainText(QStringLiteral("прежний текст"));
    QVERIFY(frame.IsModified());
    frame.SetData(value);
    QCOMPARE(frame.RichEdit()->toPlainText(), text);
    QVERIFY(!frame.IsModified());
    QSignalSpy changed(&frame, &TframeTextEditF::DataChanged);
    frame.SaveIfModified();
    QCOMPARE(changed.count(), 0);
}

// An untouched editor returns exactly the stored value and emits nothing. After an edit SaveData
// returns new RTF, clears IsModified, emits DataChanged once with that value and updates Value; a
// second SaveData with no edit emits nothing more.
void TestRichTextFrames::saveWritesOnlyChanges()
{
    TframeTextEditF frame;
    frame.SetData(sampleRtf);
    QSignalSpy changed(&frame, &TframeTextEditF::DataChanged);

    // Saving an untouched editor keeps the stored text as it was, even if our writer would
    // spell the same document differently.
    QCOMPARE(frame.SaveData().toString(), sampleRtf);
    QCOMPARE(changed.count(), 0);

    // The text is inserted through a cursor on the document, not through the editor widget, and
    // must still mark the frame modified.
    QTextCursor c(frame.RichEdit()->document());
    c.movePosition(QTextCursor::End);
    c.insertText(QStringLiteral(" два"));
    QVERIFY(frame.IsModified());
    const QVariant saved = frame.SaveData();
    QVERIFY(!frame.IsModified());
    QCOMPARE(changed.count(), 1);
    QCOMPARE(changed.at(0).at(0), saved);
    // The saved RTF is read back and only its plain text compared, so the test does not depend on
    // the writer's exact output.
    QTextDocument back;
    RtfReader::read(saved.toString(), &back);
    QCOMPARE(back.toPlainText(), QStringLiteral("Шаг один два"));
    QCOMPARE(frame.Value(), saved);

    frame.SaveData();
    QCOMPARE(changed.count(), 1);
}

// Both rows end with only whitespace and line breaks, which must save as null; writes is 1 when
// the stored value goes from RTF to null and 0 when it was null already.
void TestRichTextFrames::blankTextStoresNull_data()
{
    QTest::addColumn<QVariant>("initial");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<int>("writes");
    QTest::newRow("text cleared to line breaks") << QVariant(sampleRtf) << QStringLiteral("\n\n") << 1;
    QTest::newRow("null stays null") << QVariant() << QStringLiteral("  \n ") << 0;
}

void TestRichTextFrames::blankTextStoresNull()
{
    QFETCH(QVariant, initial);
    QFETCH(QString, typed);
    QFETCH(int, writes);
    TframeTextEditF frame;
    frame.SetData(initial);
    QSignalSpy changed(&frame, &TframeTextEditF::DataChanged);
    // Replacing the whole selection leaves only the typed blank text in the editor.
    frame.RichEdit()->selectAll();
    frame.RichEdit()->insertPlainText(typed);
    const QVariant saved = frame.SaveData();
    QVERIFY(saved.isNull());
    QCOMPARE(changed.count(), writes);
}

// After an edit, disabling the editor makes SaveData return the value given to SetData and emit
// nothing, so the typed text is not stored.
void TestRichTextFrames::disabledEditorWritesNothing()
{
    TframeTextEditF frame;
    frame.SetData(sampleRtf);
    QSignalSpy changed(&frame, &TframeTextEditF::DataChanged);
    frame.RichEdit()->insertPlainText(QStringLiteral("другое"));
    frame.RichEdit()->setEnabled(false);
    QCOMPARE(frame.SaveData().toString(), sampleRtf);
    QCOMPARE(changed.count(), 0);
}

// Each focus-out emits EditorExit, but DataChanged only when the editor was modified: the first
// focus-out after SetData(null) writes nothing, the one after typing writes once and clears
// IsModified.
void TestRichTextFrames::focusOutSavesWhenModified()
{
    TframeTextEditF frame;
    frame.SetData(QVariant());
    QSignalSpy changed(&frame, &TframeTextEditF::DataChanged);
    QSignalSpy exited(&frame, &TframeTextEditF::EditorExit);
    focusOut(frame.RichEdit());
    QCOMPARE(changed.count(), 0);
    QCOMPARE(exited.count(), 1);
    frame.RichEdit()->insertPlainText(QStringLiteral("новое"));
    focusOut(frame.RichEdit());
    QCOMPARE(changed.count(), 1);
    QCOMPARE(exited.count(), 2);
    QVERIFY(!frame.IsModified());
}

// Typed text has no font of its own: it is stored in the font the editor showed it in, not in
// the desktop's default font.
void TestRichTextFrames::typedTextKeepsTheEditorsFont()
{
    // After SetData(null) the document's default font must be RichText::defaultFont at 10 points.
    // Reading the saved RTF at position 1 gives the format of the first typed character, since a
    // cursor reports the format of the character before it, and that format must name the same
    // family and size.
    TframeTextEditF frame;
    frame.SetData(QVariant());
    frame.RichEdit()->insertPlainText(QStringLiteral("текст"));
    const QFont shown = frame.RichEdit()->document()->defaultFont();
    QCOMPARE(shown.family(), RichText::defaultFont().family());
    QCOMPARE(shown.pointSizeF(), 10.0);

    QTextDocument back;
    RtfReader::read(frame.SaveData().toString(), &back);
    QTextCursor c(&back);
    c.setPosition(1);
    QCOMPARE(c.charFormat().property(QTextFormat::FontFamilies).toStringList(), QStringList{shown.family()});
    QCOMPARE(c.charFormat().fontPointSize(), 10.0);
}

// Without an attached editor the bar disables its buttons, HasEditor is false, and RichEdit throws
// mErrorException with the exact message compared here.
void TestRichTextFrames::barWithoutEditorFails()
{
    TframeEditControlBarF bar;
    QVERIFY(!bar.HasEditor());
    QVERIFY(!bar.findChild<QToolButton *>(QStringLiteral("btnBold"))->isEnabled());
    try {
        bar.RichEdit();
        QFAIL("asking for the editor before one is attached must fail");
    } catch (const mErrorException &e) {
        QCOMPARE(e.message(), QStringLiteral("Установите у фрайма свойста RichEdit"));
    }
}

// Attaching an empty editor resets its size from 17 to 10, shows 10 in the size box and leaves the
// document unmodified, so attaching alone gives the frame nothing to save; the next typed
// character carries 10 points.
void TestRichTextFrames::barResetsEmptyEditorToTenPoints()
{
    TframeEditControlBarF bar;
    auto *size = bar.findChild<QComboBox *>(QStringLiteral("cbFontSize"));
    QTextEdit editor;
    editor.setFontPointSize(17);
    bar.Attach(&editor);
    QCOMPARE(size->currentText(), QStringLiteral("10"));
    QCOMPARE(editor.fontPointSize(), 10.0);
    QVERIFY(!editor.document()->isModified());
    editor.insertPlainText(QStringLiteral("x"));
    QTextCursor c(editor.document());
    c.setPosition(1);
    QCOMPARE(c.charFormat().fontPointSize(), 10.0);

    // A non-empty editor keeps its own sizes.
    QTextEdit filled;
    // RTF sizes are half-points, so fs36 reads as 18 points, and the size box must show 18 for
    // this non-empty editor instead of resetting it.
    RtfReader::read(QStringLiteral("{\\rtf1\\fs36 big}"), filled.document());
    bar.Attach(&filled);
    QCOMPARE(size->currentText(), QStringLiteral("18"));
}

// Two frames share one bar, which must work on whichever editor last received focus-in. Clicking
// bold then changes only the focused editor's text, and deleting a frame must leave the bar
// without an editor.
void TestRichTextFrames::barFollowsFocusedEditor()
{
    QWidget window;
    auto *bar = new TframeEditControlBarF(&window);
    auto *first = new TframeTextEditF(&window);
    auto *second = new TframeTextEditF(&window);
    first->SetControlBar(bar);
    second->SetControlBar(bar);
    first->SetData(QStringLiteral("первый"));
    second->SetData(QStringLiteral("второй"));
    // Setting the bar on the second frame does not take it from the first: with no focus event
    // yet, the bar still works on the first editor.
    QCOMPARE(bar->RichEdit(), first->RichEdit());

    focusIn(second->RichEdit());
    QCOMPARE(bar->RichEdit(), second->RichEdit());
    second->RichEdit()->selectAll();
    bar->findChild<QToolButton *>(QStringLiteral("btnBold"))->click();
    QTextCursor c(second->RichEdit()->document());
    // Position 2 reads the second character, selected and bolded in the second editor and
    // untouched in the first.
    c.setPosition(2);
    QVERIFY(c.charFormat().fontWeight() >= QFont::Bold);
    QTextCursor other(first->RichEdit()->document());
    other.setPosition(2);
    QVERIFY(other.charFormat().fontWeight() < QFont::DemiBold);

    // An editor that goes away leaves the bar without one, not with a dangling pointer.
    delete second;
    QVERIFY(!bar->HasEditor());
    // Focus-in on the remaining editor attaches the bar to it again after the deletion.
    focusIn(first->RichEdit());
    QCOMPARE(bar->RichEdit(), first->RichEdit());
}

// Each row names a bar button by object name and the mark expected on the selection; the colour
// buttons must apply exactly red text or a yellow highlight, and the two alignment rows are
// checked on paragraphs instead of characters.
void TestRichTextFrames::barFormatsSelection_data()
{
    QTest::addColumn<QString>("control");
    QTest::addColumn<QString>("expected");
    QTest::newRow("bold") << "btnBold" << "b";
    QTest::newRow("italic") << "btnItalic" << "i";
    QTest::newRow("underline") << "btnUnderline" << "u";
    QTest::newRow("strike") << "btnStrikeOut" << "s";
    QTest::newRow("text colour") << "btnTextColor" << "fg#ff0000";
    QTest::newRow("highlight") << "btnHighlightColor" << "bg#ffff00";
    QTest::newRow("centre") << "btnAlignCenter" << "center";
    QTest::newRow("right") << "btnAlignRight" << "right";
}

// In "раз два\nтри" the selected word occupies positions 4 to 6 and the second paragraph starts at
// 8; formatAt(p) reads character p by placing the cursor just after it.
void TestRichTextFrames::barFormatsSelection()
{
    QFETCH(QString, control);
    QFETCH(QString, expected);
    TframeEditControlBarF bar;
    TframeTextEditF frame;
    frame.SetControlBar(&bar);
    frame.SetData(QStringLiteral("раз два\nтри"));
    selectText(frame.RichEdit(), QStringLiteral("два"));
    bar.findChild<QToolButton *>(control)->click();

    QTextDocument *doc = frame.RichEdit()->document();
    const auto formatAt = [doc](int pos) {
        QTextCursor c(doc);
        c.setPosition(pos + 1);
        return c.charFormat();
    };
    // Maps the expected mark to the property it stands for; a mark matching none of the earlier
    // cases is taken as a background colour, and the alignment rows never reach this lambda
    // because they return first.
    const auto has = [&](const QTextCharFormat &f) {
        if (expected == QLatin1String("b"))
            return f.fontWeight() >= QFont::DemiBold;
        if (expected == QLatin1String("i"))
            return f.fontItalic();
        if (expected == QLatin1String("u"))
            return f.fontUnderline();
        if (expected == QLatin1String("s"))
            return f.fontStrikeOut();
        if (expected.startsWith(QLatin1String("fg")))
            return f.hasProperty(QTextFormat::ForegroundBrush) && f.foreground().color().name() == expected.mid(2);
        return f.hasProperty(QTextFormat::BackgroundBrush) && f.background().color().name() == expected.mid(2);
    };
    // Alignment applies to whole paragraphs: the first block, which holds the selection, must have
    // it and the last block must not.
    if (expected == QLatin1String("center") || expected == QLatin1String("right")) {
        const Qt::Alignment want = expected == QLatin1String("center") ? Qt::AlignHCenter : Qt::AlignRight;
        QVERIFY(doc->firstBlock().blockFormat().alignment() & want);
        QVERIFY(!(doc->lastBlock().blockFormat().alignment() & want));
        return;
    }
    // Characters 4 and 6 are the ends of the selected word and must change; character 2 before it
    // and 9 in the next paragraph must not.
    QVERIFY(has(formatAt(4)));
    QVERIFY(has(formatAt(6)));
    QVERIFY(!has(formatAt(2)));
    QVERIFY(!has(formatAt(9)));
    // The change survives the trip through the stored RTF.
    QTextDocument back;
    RtfReader::read(frame.SaveData().toString(), &back);
    QTextCursor c(&back);
    // Position 5 reads character 4, the first letter of the selected word, in the document read
    // back from the saved RTF.
    c.setPosition(5);
    QVERIFY(has(c.charFormat()));
}

// A selection inside the first paragraph turns only that paragraph into a disc list and checks the
// button; the list survives saving, and a second click removes it and leaves block indent 0, so
// the paragraph does not stay shifted.
void TestRichTextFrames::barBulletsToggle()
{
    TframeEditControlBarF bar;
    TframeTextEditF frame;
    frame.SetControlBar(&bar);
    frame.SetData(QStringLiteral("пункт\nещё"));
    auto *bullets = bar.findChild<QToolButton *>(QStringLiteral("btnBullets"));
    selectText(frame.RichEdit(), QStringLiteral("пун"));
    bullets->click();
    QTextDocument *doc = frame.RichEdit()->document();
    QVERIFY(doc->firstBlock().textList());
    QCOMPARE(doc->firstBlock().textList()->format().style(), QTextListFormat::ListDisc);
    QVERIFY(!doc->lastBlock().textList());
    QVERIFY(bullets->isChecked());

    QTextDocument back;
    RtfReader::read(frame.SaveData().toString(), &back);
    QVERIFY(back.firstBlock().textList());
    QVERIFY(!back.lastBlock().textList());

    bullets->click();
    QVERIFY(!doc->firstBlock().textList());
    QCOMPARE(doc->firstBlock().blockFormat().indent(), 0);
    QVERIFY(!bullets->isChecked());
}

void TestRichTextFrames::barShowsSelectionFormat()
{
    TframeEditControlBarF bar;
    TframeTextEditF frame;
    frame.SetControlBar(&bar);
    // fs20 and fs28 are half-points, so a is Arial 10 and b is Tahoma 14 bold italic in the first
    // paragraph, and c is in a centred second paragraph; positions 1, 2 and 4 put the cursor right
    // after a, b and c.
    frame.SetData(QStringLiteral("{\\rtf1{\\fonttbl{\\f0 Arial;}{\\f1 Tahoma;}}\\f0\\fs20 a\\f1\\fs28\\b\\i b\\par\\qc c\\par}"));
    auto *name = bar.findChild<QComboBox *>(QStringLiteral("cbFontName"));
    auto *size = bar.findChild<QComboBox *>(QStringLiteral("cbFontSize"));
    auto *bold = bar.findChild<QToolButton *>(QStringLiteral("btnBold"));
    auto *italic = bar.findChild<QToolButton *>(QStringLiteral("btnItalic"));
    auto *centre = bar.findChild<QToolButton *>(QStringLiteral("btnAlignCenter"));
    QTextCursor c(frame.RichEdit()->document());
    c.setPosition(1);
    frame.RichEdit()->setTextCursor(c);
    QCOMPARE(name->currentText(), QStringLiteral("Arial"));
    QCOMPARE(size->currentText(), QStringLiteral("10"));
    QVERIFY(!bold->isChecked());
    c.setPosition(2);
    frame.RichEdit()->setTextCursor(c);
    QCOMPARE(name->currentText(), QStringLiteral("Tahoma"));
    QCOMPARE(size->currentText(), QStringLiteral("14"));
    QVERIFY(bold->isChecked());
    QVERIFY(italic->isChecked());
    QVERIFY(!centre->isChecked());
    c.setPosition(4);
    frame.RichEdit()->setTextCursor(c);
    QVERIFY(centre->isChecked());
}

// A name loaded into RecentFonts appears first in the bar's font box. Activating a new name
// applies it to the selection and moves it to the front of both the list and the box;
// textActivated is emitted by hand to act as the user confirming the typed text.
void TestRichTextFrames::fontNameGoesToRecentFonts()
{
    RecentFonts::instance().load(QStringLiteral("Courier New"));
    TframeEditControlBarF bar;
    TframeTextEditF frame;
    frame.SetControlBar(&bar);
    frame.SetData(QStringLiteral("текст"));
    auto *name = bar.findChild<QComboBox *>(QStringLiteral("cbFontName"));
    QCOMPARE(name->itemText(0), QStringLiteral("Courier New"));

    frame.RichEdit()->selectAll();
    name->setEditText(QStringLiteral("DejaVu Serif"));
    emit name->textActivated(name->currentText());
    QCOMPARE(RecentFonts::instance().names(), (QStringList{"DejaVu Serif", "Courier New"}));
    QCOMPARE(name->itemText(0), QStringLiteral("DejaVu Serif"));
    QCOMPARE(name->itemText(1), QStringLiteral("Courier New"));
    QTextCursor c(frame.RichEdit()->document());
    c.setPosition(3);
    QCOMPARE(c.charFormat().property(QTextFormat::FontFamilies).toStringList().value(0), QStringLiteral("DejaVu Serif"));

    // Size typed into the box applies; nonsense is ignored.
    auto *size = bar.findChild<QComboBox *>(QStringLiteral("cbFontSize"));
    frame.RichEdit()->selectAll();
    // A size typed with a decimal comma, 15,5, must apply as 15.5 points, and text that is no
    // number must leave the size as it was.
    size->setEditText(QStringLiteral("15,5"));
    emit size->textActivated(size->currentText());
    QCOMPARE(c.charFormat().fontPointSize(), 15.5);
    size->setEditText(QStringLiteral("abc"));
    emit size->textActivated(size->currentText());
    QCOMPARE(c.charFormat().fontPointSize(), 15.5);
}

// Each row loads a comma-separated setting, uses names in order and compares save(): blanks and
// case-insensitive repeats are dropped, keeping the first spelling; a used name moves or is added
// to the front; a name with a comma is refused; and at most ten names are kept, losing the oldest.
void TestRichTextFrames::recentFonts_data()
{
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QStringList>("used");
    QTest::addColumn<QString>("saved");

    QTest::newRow("empty setting") << QString() << QStringList{} << QString();
    QTest::newRow("loaded as stored") << "Arial,Tahoma" << QStringList{} << "Arial,Tahoma";
    QTest::newRow("blanks and duplicates dropped") << " Arial, ,tahoma,ARIAL, Tahoma " << QStringList{} << "Arial,tahoma";
    QTest::newRow("used goes first") << "Arial,Tahoma,Verdana" << QStringList{"Verdana"} << "Verdana,Arial,Tahoma";
    QTest::newRow("new name goes first") << "Arial" << QStringList{"Times New Roman"} << "Times New Roman,Arial";
    QTest::newRow("name with a comma refused") << "Arial" << QStringList{"A,B"} << "Arial";
    QTest::newRow("oldest dropped past ten")
        << "f1,f2,f3,f4,f5,f6,f7,f8,f9,f10" << QStringList{"g"} << "g,f1,f2,f3,f4,f5,f6,f7,f8,f9";
    QTest::newRow("long setting cut to ten")
        << "a,b,c,d,e,f,g,h,i,j,k,l" << QStringList{} << "a,b,c,d,e,f,g,h,i,j";
}

// Works on the shared instance that init cleared before this row.
void TestRichTextFrames::recentFonts()
{
    QFETCH(QString, stored);
    QFETCH(QStringList, used);
    QFETCH(QString, saved);
    RecentFonts &fonts = RecentFonts::instance();
    fonts.load(stored);
    for (const QString &name : used)
        fonts.use(name);
    QCOMPARE(fonts.save(), saved);
}

#include "tst_frames.moc"
// Factory called from main, which runs the returned suite with QTest::qExec and then deletes it.
QObject *makeTestRichTextFrames() { return new TestRichTextFrames; }
