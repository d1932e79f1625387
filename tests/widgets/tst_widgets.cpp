/*
 * Qt Test suite that drives the application's widgets with fixed inputs and checks what they
 * report back: message-line directive parsing, the message list and progress windows, lenient date
 * parsing and the date editor built on it, a text filter over a client data set, and a lookup
 * combo backed by a throwaway SQLite file. Each data-driven pair has a _data slot that builds
 * named, typed columns and a slot that QFETCHes them, so names and types must match in both. Tests
 * that expect user messages install a ScriptedInteraction through ScopedInteraction first, then
 * read back the texts and focus requests it captured.
 */
#include "data/client_data_set.h"
#include "data/db_connection.h"
#include "data/user_interaction.h"
#include "widgets/date_edit.h"
#include "widgets/filter_edit.h"
#include "widgets/lenient_date.h"
#include "widgets/lookup_combo.h"
#include "widgets/message_line_format.h"
#include "widgets/message_list_window.h"
#include "widgets/progress_window.h"

#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <QTemporaryDir>
#include <QtTest>

class TestWidgets : public QObject
{
    Q_OBJECT

    static ClientDataSet namesSet()
    {
        // Four rows shared by the filter and lookup tests: rows 0 and 1 spell the same word in
        // different letter case, row 2 does not contain it, and row 3 has a null name.
        ClientDataSet ds;
        QList<DataColumn> cols(2);
        cols[0].name = QStringLiteral("id");
        cols[0].kind = DataColumn::Integer;
        cols[1].name = QStringLiteral("name");
        cols[1].kind = DataColumn::Text;
        ds.setColumns(cols);
        ds.appendLoadedRow({1, QStringLiteral("Ошибка входа")});
        ds.appendLoadedRow({2, QStringLiteral("ОШИБКА печати")});
        ds.appendLoadedRow({3, QStringLiteral("Отчёт")});
        ds.appendLoadedRow({4, QVariant()});
        return ds;
    }

private slots:
    // Expected parses: leading /p gives fixed pitch, and /R or /c set alignment in either letter
    // case. Spaces after the directives are dropped, while a leading bracketed tag is kept in the
    // text and only picks the style. Enums are stored as int so the columns use a plain registered
    // type.
    void messageLineFormat_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("fixed");
        QTest::addColumn<int>("alignment");
        QTest::addColumn<int>("style");
        QTest::newRow("plain") << "Строка 5 пропущена" << "Строка 5 пропущена" << false << int(MessageLineFormat::Left)
                               << int(MessageLineFormat::Normal);
        QTest::newRow("directives") << "/p /R   table" << "table" << true << int(MessageLineFormat::Right)
                                    << int(MessageLineFormat::Normal);
        QTest::newRow("centre then error") << "/c [Ошибка] нет файла" << "[Ошибка] нет файла" << false
                                           << int(MessageLineFormat::Center) << int(MessageLineFormat::Error);
        QTest::newRow("english error") << "[error] x" << "[error] x" << false << int(MessageLineFormat::Left)
                                       << int(MessageLineFormat::Error);
        QTest::newRow("attention") << "[ВНИМАНИЕ] y" << "[ВНИМАНИЕ] y" << false << int(MessageLineFormat::Left)
                                   << int(MessageLineFormat::Warning);
        // A directive later in the line is ordinary text, so "see /p" stays left-aligned and
        // proportional.
        QTest::newRow("directive word only at the start") << "see /p" << "see /p" << false
                                                          << int(MessageLineFormat::Left) << int(MessageLineFormat::Normal);
    }
    void messageLineFormat()
    {
        QFETCH(QString, line);
        QFETCH(QString, text);
        QFETCH(bool, fixed);
        QFETCH(int, alignment);
        QFETCH(int, style);
        const MessageLineFormat f = MessageLineFormat::parse(line);
        QCOMPARE(f.text, text);
        QCOMPARE(f.fixedPitch, fixed);
        QCOMPARE(int(f.alignment), alignment);
        QCOMPARE(int(f.style), style);
    }

    // AddLine with no position appends, a negative position counts back from the end, and 0
    // inserts at the top. Trace: first, last; then -2 gives first, before last, last; then 0 puts
    // top in front, giving four lines.
    void messageListPositions()
    {
        TPutMess_f list;
        list.AddLine(QStringLiteral("first"));
        list.AddLine(QStringLiteral("last"));
        list.AddLine(QStringLiteral("before last"), -2);
        list.AddLine(QStringLiteral("top"), 0);
        QCOMPARE(list.lineCount(), 4);
        QCOMPARE(list.lineText(0), QStringLiteral("top"));
        QCOMPARE(list.lineText(1), QStringLiteral("first"));
        QCOMPARE(list.lineText(2), QStringLiteral("before last"));
        QCOMPARE(list.lineText(3), QStringLiteral("last"));
        QVERIFY(list.isVisible());
        // The close button is looked up by object name and must still be disabled after lines are
        // added.
        auto *close = list.findChild<QPushButton *>(QStringLiteral("BitBtn1"));
        QVERIFY(close && !close->isEnabled());
        // The click is queued with a zero timer because WaitForClose does not return until the
        // window closes. The test expects WaitForClose to enable the button and process events,
        // which delivers the click.
        QTimer::singleShot(0, close, &QPushButton::click);
        list.WaitForClose();
        QVERIFY(!list.isVisible());
        // Closing the window also empties the list.
        QCOMPARE(list.lineCount(), 0);
    }

    void progress()
    {
        // 150 is clamped to 100, an empty text falls back to the default caption, and a negative
        // value switches the gauge to animated mode.
        TfrmGauge g;
        g.ShowProgress(150, QString());
        QCOMPARE(g.percent(), 100);
        QCOMPARE(g.text(), QStringLiteral("Идет обработка данных..."));
        QVERIFY(g.isVisible());
        g.ShowProgress(-2, QStringLiteral("Загрузка"));
        QVERIFY(g.animating());
        g.HideProgress();
        QVERIFY(!g.isVisible());
    }

    // Today is fixed per row so results don't depend on the clock. With today 3 March, a bare day
    // 5 lies ahead and goes to February, while day 2 stays in March. A day and month ahead of
    // today fall in the previous year. Two-digit years pivot: 31 becomes 1931 and 30 becomes 2030.
    // Mask underscores are ignored, and an impossible month or day, or a missing day, gives a null
    // QDate.
    void lenientDate_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QDate>("today");
        QTest::addColumn<QDate>("expected");
        const QDate march3(2026, 3, 3);
        QTest::newRow("day after today: previous month") << "5" << march3 << QDate(2026, 2, 5);
        QTest::newRow("day before today: this month") << "2" << march3 << QDate(2026, 3, 2);
        QTest::newRow("january rolls to december") << "5" << QDate(2026, 1, 3) << QDate(2025, 12, 5);
        QTest::newRow("day and month ahead: last year") << "5.7" << march3 << QDate(2025, 7, 5);
        QTest::newRow("two-digit year 31") << "1.2.31" << march3 << QDate(1931, 2, 1);
        QTest::newRow("two-digit year 30") << "1/2/30" << march3 << QDate(2030, 2, 1);
        QTest::newRow("full date, dashes") << "24-12-2026" << march3 << QDate(2026, 12, 24);
        QTest::newRow("mask underscores") << "5_.03.____" << march3 << QDate(2026, 3, 5);
        QTest::newRow("month 13") << "5.13" << march3 << QDate();
        QTest::newRow("30 February") << "30.2.2026" << march3 << QDate();
        QTest::newRow("no day") << "" << march3 << QDate();
    }
    void lenientDate()
    {
        QFETCH(QString, text);
        QFETCH(QDate, today);
        QFETCH(QDate, expected);
        QCOMPARE(LenientDate::parse(text, today, QStringLiteral("DMY")), expected);
    }

    // validate() refuses bad text, reports it quoted in the message and asks for focus on the
    // inner line edit. Accepted text is rewritten in full dd.MM.yyyy form, and a bare mask counts
    // as an empty date that passes.
    void dateEditChecksOnLeaving()
    {
        ScriptedInteraction ui;
        ScopedInteraction scope(&ui);
        TvxtDateEdit edit;
        edit.setOrder(QStringLiteral("DMY"));
        edit.setToday(QDate(2026, 3, 3));
        edit.setText(QStringLiteral("5.13"));
        QVERIFY(!edit.validate());
        QCOMPARE(ui.texts().value(0), QStringLiteral("Дата \"5.13\" указана неверно"));
        QCOMPARE(ui.focused.value(0), edit.lineEdit());
        edit.setText(QStringLiteral("5.3"));
        QVERIFY(edit.validate());
        QCOMPARE(edit.text(), QStringLiteral("05.03.2026"));
        QCOMPARE(edit.date(), QDate(2026, 3, 5));
        edit.setText(QStringLiteral(".  ."));
        QVERIFY(edit.isEmptyDate());
        QVERIFY(edit.validate());
    }

    void refusedDateStopsTheClickThatLeftIt_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("runs");
        QTest::addColumn<QString>("shown"); // the field's text afterwards
        QTest::newRow("refused text") << "31.2" << false << "31.2";
        QTest::newRow("lenient text") << "5.3" << true << "05.03.2026";
        QTest::newRow("empty date") << "" << true << "";
    }
    // The OK click takes focus from the date field, and the field checks its text as it loses
    // focus. A refused text must swallow that click, leave the text as typed and keep focus in the
    // field. Lenient or empty text lets the click run with no message.
    void refusedDateStopsTheClickThatLeftIt()
    {
        QFETCH(QString, text);
        QFETCH(bool, runs);
        QFETCH(QString, shown);
        ScriptedInteraction ui;
        ScopedInteraction scope(&ui);
        QWidget form;
        auto *edit = new TvxtDateEdit(&form);
        edit->setOrder(QStringLiteral("DMY"));
        edit->setToday(QDate(2026, 3, 3));
        auto *ok = new QPushButton(QStringLiteral("OK"), &form);
        auto *layout = new QVBoxLayout(&form);
        layout->addWidget(edit);
        layout->addWidget(ok);
        int commands = 0;
        connect(ok, &QPushButton::clicked, &form, [&] { ++commands; });
        form.show();
        form.activateWindow();
        // The window must be active, or setting focus and the focus change caused by the click
        // would not happen.
        QVERIFY(QTest::qWaitForWindowActive(&form));
        edit->setFocus();
        QVERIFY(edit->lineEdit()->hasFocus());
        edit->setText(text);

        QTest::mouseClick(ok, Qt::LeftButton);
        QCOMPARE(commands, runs ? 1 : 0);
        QCOMPARE(edit->text(), shown);
        QCOMPARE(ui.messages.isEmpty(), runs);
        QCOMPARE(edit->lineEdit()->hasFocus(), !runs);

        // Once the event loop has run, the next click is the user's own again.
        QTest::qWait(1);
        edit->setText(QStringLiteral("1.3"));
        QTest::mouseClick(ok, Qt::LeftButton);
        QCOMPARE(commands, runs ? 2 : 1);
        // Nothing else lost its clicks.
        QTest::mouseClick(edit->lineEdit(), Qt::LeftButton);
        QVERIFY(edit->lineEdit()->hasFocus());
    }

    // The filter matches names regardless of case, so "ошибка" keeps rows 0 and 1 and hides row 2
    // and the null row 3. Filtering leaves the current record where it was.
    void filterEdit()
    {
        ClientDataSet ds = namesSet();
        ds.setRecNo(2);
        TFltEdit edit;
        edit.setFilter(&ds, QStringLiteral("name"));
        edit.setText(QStringLiteral("ошибка"));
        QList<int> shown;
        for (int r = 0; r < ds.rowCount(); ++r)
            if (ds.isRowShown(r))
                shown << r;
        QCOMPARE(shown, QList<int>({0, 1}));
        QCOMPARE(ds.recNo(), 2); // the current row stays current
        // A second filter on the same set adds to the first: row 0 fails the id filter, and row 1
        // passes both.
        TFltEdit second;
        second.setFilter(&ds, QStringLiteral("id"));
        second.setText(QStringLiteral("2"));
        QVERIFY(!ds.isRowShown(0));
        QVERIFY(ds.isRowShown(1));
        // Only after both filters are cleared does null row 3 show again.
        edit.clear();
        second.clear();
        QVERIFY(ds.isRowShown(3)); // no text: Null rows are shown again
    }

    void lookupCombo()
    {
        // The database file lives in a temporary directory, which is removed when the test ends.
        QTemporaryDir dir;
        DbConnection c(QStringLiteral("lookup"));
        c.setSettings(ConnectionSettings{QStringLiteral("sqlite"), dir.filePath(QStringLiteral("l.sqlite")), {}});
        c.open();
        c.execute(QStringLiteral("create table pr (pr_id integer primary key, code varchar(10), name varchar(50))"));
        c.execute(QStringLiteral("insert into pr values (1, 'A', 'Высокий'), (2, 'B', 'Низкий')"));
        ClientDataSet bug = namesSet();
        bug.setRecNo(0);
        TVXTADOLookupCombo combo;
        combo.setObjectName(QStringLiteral("cbPriority"));
        combo.setConnection(&c);
        combo.LookupSQL = QStringLiteral("select pr_id, code, name from pr order by pr_id");
        combo.LookupField = QStringLiteral("pr_id");
        combo.LookupDisplay = QStringLiteral("code;name");
        combo.setDataSource(&bug, QStringLiteral("id"));
        bool asked = false;
        // A BeforeDropDown that returns false vetoes the popup before any query runs, so the combo
        // stays empty.
        combo.BeforeDropDown = [&] {
            asked = true;
            return false;
        };
        combo.showPopup();
        QVERIFY(asked);
        QCOMPARE(combo.count(), 0); // refused: not even loaded
        combo.loadList();
        // The lookup query is named from the combo's object name, and the display fields are
        // joined with a space.
        QCOMPARE(combo.lookupQuery().objectName(), QStringLiteral("LookupSQL_of_cbPriority"));
        QCOMPARE(combo.itemText(1), QStringLiteral("B Низкий"));
        // Choosing item 1 writes its pr_id, 2, into the bound id field of current row 0 and marks
        // that row Modified.
        emit combo.activated(1);
        QCOMPARE(bug.value(0, QStringLiteral("id")).toInt(), 2);
        QCOMPARE(bug.rowState(0), ClientDataSet::Modified);
        // At 10 pixels the combo is narrower than its items, so the popup width is taken from the
        // widest item text plus the fixed 30 and 7 pixels.
        combo.resize(10, combo.height());
        combo.loadList();
        const QFontMetrics fm(combo.font());
        QCOMPARE(combo.computedPopupWidth(), fm.horizontalAdvance(QStringLiteral("A Высокий")) + 30 + 7);
    }
};

// The .moc include is needed because the Q_OBJECT class is declared in this .cpp file.
QTEST_MAIN(TestWidgets)
#include "tst_widgets.moc"
