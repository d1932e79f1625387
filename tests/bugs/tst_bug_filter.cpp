// The bug filter without its window: the condition it makes, run in the bug list
// batch on a small database, and clearing.

#include "bug_fixture.h"
#include "test_database.h"

#include "bugs/bug_filter.h"
#include "bugs/bug_list_statement.h"
#include "data/clock.h"
#include "data/velmora_exception.h"

#include <QtTest>
#include <functional>

namespace {

// Five bugs in one folder (dates in March 2026, "today" is the 4th):
//   Окна: кнопка       Создан by the tester on the 1st, step 42
//   Отчёты: поля       Передан by the developer on the 2nd ("Поле пустое"), step 43, second tester, priority Высокий
//   Меню: 100% готово  Закрыт by the developer on the 2nd ("Готово на 100%")
//   Печать O'Brien     Отложен d'Arc by the developer on the 4th ("ошибка O'Brien")
//   Сбой ввода         Создан by the developer on the 4th
struct FilterData
{
    // Members are built in declaration order, so the database exists before the fixture takes its
    // data manager.
    TestDatabase db;
    BugFixture f{db.dm()};
    int tester2 = 0;

    FilterData()
    {
        // User type 'T' puts her into the testers list, and the id kept here is what the rows
        // check and substitute for "@tester2".
        tester2 = f.insert(QStringLiteral("insert into users (login, name, user_type) values ('sidorova', 'Сидорова', 'T')"));
        // The doubled quote stores the single apostrophe, so filter lists read from the database
        // hold "Отложен d'Arc" and the conditions must re-double it.
        db.dm().RunSQL(QStringLiteral("insert into bug_statuses (status) values ('Отложен d''Arc')"));
        // Test step 42 makes this the one bug found by the "only the test step" row.
        addNewBug(QStringLiteral("Окна: кнопка"), f.tester, QStringLiteral("2026-03-01 10:00:00"), 42);
        const int b2 = f.addBug(f.windows, QStringLiteral("Отчёты: поля"), QStringLiteral("Передан"), 43, {},
                                QStringLiteral("Поле пустое"));
        // Only this bug moves to the second tester and priority 'Высокий', so the tester and
        // priority rows each list it alone.
        db.dm().RunSQLFmt(QStringLiteral("update bugs set tester_id = %d, priority_test = 'Высокий' where bug_id = %d"),
                          tester2, b2);
        // The "%" in caption and description feeds the row showing that percent acts as a pattern
        // character.
        f.addBug(f.windows, QStringLiteral("Меню: 100% готово"), QStringLiteral("Закрыт"), 0, {},
                 QStringLiteral("Готово на 100%"));
        // Apostrophes in caption, status and description check quoting in status and keyword
        // conditions.
        const int b4 = f.addBug(f.windows, QStringLiteral("Печать O'Brien"), QStringLiteral("Отложен d'Arc"), 0, {},
                                QStringLiteral("ошибка O'Brien"));
        // Only the current event is moved to the 4th, 09:00, so a page 0 period from the 4th picks
        // this bug while its creation date is untouched.
        db.dm().RunSQLFmt(QStringLiteral("update bug_events set date_event = '2026-03-04 09:00:00' where bug_id = %d "
                                         "and is_current = 'Y'"),
                          b4);
        // The only creation event dated the 4th, so "appeared today" and the developer as creator
        // each yield just this bug.
        addNewBug(QStringLiteral("Сбой ввода"), f.developer, QStringLiteral("2026-03-04 15:00:00"), 0);
    }

    // A bug with its one event "Создан".
    void addNewBug(const QString &caption, int author, const QString &when, int step)
    {
        // The caption goes through QuoteSQL; a step of 0 is written as SQL null, so those bugs
        // match no test step condition.
        const int bug = f.insert(Fmt(QStringLiteral("insert into bugs (caption, version, folder_id, severity_id, tester_id, "
                                                    "developer_id, priority_dev, priority_test, test_step_id) values "
                                                    "('%s', '1.0', %d, %d, %d, %d, 'Высокий', 'Средний', %s)"),
                                     QuoteSQL(caption), f.windows, f.severity, f.tester, f.developer,
                                     step ? QString::number(step) : QStringLiteral("null")));
        // The creation event carries "Найдено при проверке", which the "all, in different events"
        // row combines with a word from another event.
        f.addEvent(bug, author, QStringLiteral("Создан"), when, true, QStringLiteral("Найдено при проверке"));
    }

    // Runs the bug list statement for the current user with the given condition and returns the
    // captions sorted, so comparisons ignore row order.
    QStringList listed(const QString &condition)
    {
        BugListStatement::Options o;
        o.userId = db.dm().CurrentUserId();
        o.folderPaneShown = false;
        o.filterCondition = condition;
        TVXTADOQuery rows;
        db.dm().OpenQuerySQL(rows, BugListStatement::Compose(o));
        QStringList c;
        for (int r = 0; r < rows.rowCount(); ++r)
            c << rows.value(r, QStringLiteral("caption")).toString();
        c.sort();
        return c;
    }
};

using Setup = std::function<void(BugFilter &, FilterData &)>;

// Builds a filter list from fixed texts in the given order, letting a row replace the list read
// from the database.
BugFilterList listOf(const QStringList &texts)
{
    BugFilterList l;
    for (const QString &t : texts)
        l.add(t);
    return l;
}

} // namespace

// Declaring the std::function as a metatype lets QTest use it as a data column and QFETCH read it
// back.
Q_DECLARE_METATYPE(Setup)

class TstBugFilter : public QObject
{
    Q_OBJECT

private slots:
    // Fixing "now" at noon on 4 March 2026 makes Today, Week and Month give the same dates on
    // every run; cleanup restores the real clock with an invalid QDateTime.
    void init() { Clock::setFixed(QDateTime(QDate(2026, 3, 4), QTime(12, 0))); }
    void cleanup() { Clock::setFixed(QDateTime()); }
    void describeNamesEveryCriterion();
    void condition_data();
    void condition();
    void testStepMustBeWholeNumber_data();
    void testStepMustBeWholeNumber();
    void periodRadiosSetTheDates_data();
    void periodRadiosSetTheDates();
    void clearingKeepsKeywordsSeveritiesAndStep();
    void fillsTheLists();
};

// An empty filter describes nothing; otherwise checked statuses come in list order, step " 17 " is
// trimmed to 17, and blank keyword lines are dropped while the apostrophe is kept undoubled.
void TstBugFilter::describeNamesEveryCriterion()
{
    BugFilter f;
    QCOMPARE(f.Describe(), QStringList());
    f.statuses.add(QStringLiteral("Передан"));
    f.statuses.add(QStringLiteral("Закрыт"));
    f.statuses.add(QStringLiteral("Установлен"));
    f.statuses.checkText(QStringLiteral("Передан"));
    f.statuses.checkText(QStringLiteral("Установлен"));
    f.SetPeriod(1, BugFilter::Range);
    f.periods[1].from = QDate(2026, 3, 1);
    f.periods[1].to = QDate(2026, 3, 4);
    f.testStepId = QStringLiteral(" 17 ");
    f.keywordChoice = 1;
    f.keywords = QStringLiteral("оплата\r\n\r\nчек'и\r\n");
    QCOMPARE(f.Describe(), (QStringList{QStringLiteral("Состояние: Передан, Установлен"),
                                        QStringLiteral("Появившиеся: с 01.03.2026 по 04.03.2026"),
                                        QStringLiteral("Шаг теста: 17"),
                                        QStringLiteral("Любое из ключевых слов: оплата, чек'и")}));
}

void TstBugFilter::condition_data()
{
    QTest::addColumn<Setup>("setup");
    // The exact condition; "@tester", "@tester2" and "@developer" stand for the ids.
    // Rows with "*" only check the bugs listed.
    QTest::addColumn<QString>("expected");
    QTest::addColumn<QStringList>("bugs");

    const QString b1 = QStringLiteral("Окна: кнопка"), b2 = QStringLiteral("Отчёты: поля"),
                  b3 = QStringLiteral("Меню: 100% готово"), b4 = QStringLiteral("Печать O'Brien"),
                  b5 = QStringLiteral("Сбой ввода");
    // Every criterion is prefixed by this joiner, so expected conditions are built by
    // concatenation.
    const QString head = QStringLiteral("\r\n and \r\n");
    // The last five characters are " and "; rows whose exists clause has no person condition chop
    // them and append their own " and ".
    const QString exists =
        QStringLiteral("exists (select blf.bug_events_id from q_bugs_list_all blF  where blf.bug_id = bl.bug_id   and ");

    // With nothing set the condition is empty and all five bugs are listed.
    QTest::newRow("nothing set") << Setup([](BugFilter &, FilterData &) {}) << QString()
                                 << QStringList{b1, b2, b3, b4, b5};
    // Lowercase "передан" still checks "Передан", and the condition uses the stored spelling.
    QTest::newRow("one status") << Setup([](BugFilter &bf, FilterData &) { bf.statuses.checkText("передан"); })
                                << head + "bl.status = 'Передан'" << QStringList{b2};
    // With one of three left unchecked the condition becomes "!=" that status, which also admits
    // b4, whose status is not in this list.
    QTest::newRow("two of three statuses") << Setup([](BugFilter &bf, FilterData &) {
        bf.statuses = listOf({"Закрыт", "Передан", "Создан"});
        bf.statuses.checkText("Закрыт");
        bf.statuses.checkText("Передан");
    }) << head + "bl.status != 'Создан'" << QStringList{b2, b3, b4};
    // All three checked gives an "in" list rather than no condition, so b4 is still excluded.
    QTest::newRow("all three statuses") << Setup([](BugFilter &bf, FilterData &) {
        bf.statuses = listOf({"Закрыт", "Передан", "Создан"});
        for (auto &i : bf.statuses.items)
            i.checked = true;
    }) << head + "bl.status in ('Закрыт',  'Передан',  'Создан')" << QStringList{b1, b2, b3, b5};
    QTest::newRow("a status with an apostrophe")
        << Setup([](BugFilter &bf, FilterData &) { bf.statuses.checkText("Отложен d'Arc"); })
        << head + "bl.status = 'Отложен d''Arc'" << QStringList{b4};
    // With two of four checked, "in" is used and the apostrophe is doubled inside it.
    QTest::newRow("two of four statuses, one with an apostrophe") << Setup([](BugFilter &bf, FilterData &) {
        bf.statuses = listOf({"Закрыт", "Отложен d'Arc", "Передан", "Создан"});
        bf.statuses.checkText("Отложен d'Arc");
        bf.statuses.checkText("Создан");
    }) << head + "bl.status in ('Отложен d''Arc',  'Создан')" << QStringList{b1, b4, b5};
    QTest::newRow("one of two testers") << Setup([](BugFilter &bf, FilterData &d) { bf.testers.checkId(d.f.tester); })
                                        << head + "tester_id = @tester" << QStringList{b1, b3, b4, b5};
    QTest::newRow("the other tester") << Setup([](BugFilter &bf, FilterData &d) { bf.testers.checkId(d.tester2); })
                                      << head + "tester_id = @tester2" << QStringList{b2};
    QTest::newRow("priority") << Setup([](BugFilter &bf, FilterData &) { bf.priorities.checkText("Высокий"); })
                              << head + "priority_test = 'Высокий'" << QStringList{b2};
    // All bugs share the fixture severity, so only the listed bugs are checked.
    QTest::newRow("severity") << Setup([](BugFilter &bf, FilterData &d) { bf.severities.checkId(d.f.severity); })
                              << "*" << QStringList{b1, b2, b3, b4, b5};
    // A to date of the 2nd becomes "< 3rd 00:00", covering that whole day: b1 (1st) plus b2 and b3
    // (2nd).
    QTest::newRow("only a to date takes the whole day") << Setup([](BugFilter &bf, FilterData &) {
        bf.SetPeriod(0, BugFilter::Range);
        bf.periods[0].to = QDate(2026, 3, 2);
    }) << head + "date_event < '2026-03-03 00:00:00'" << QStringList{b1, b2, b3};
    // From and to both on the 2nd become "between" the 2nd and the 3rd at midnight.
    QTest::newRow("both dates") << Setup([](BugFilter &bf, FilterData &) {
        bf.SetPeriod(0, BugFilter::Range);
        bf.periods[0].from = QDate(2026, 3, 2);
        bf.periods[0].to = QDate(2026, 3, 2);
    }) << head + "date_event between '2026-03-02 00:00:00' and '2026-03-03 00:00:00'" << QStringList{b2, b3};
    QTest::newRow("only a from date") << Setup([](BugFilter &bf, FilterData &) {
        bf.SetPeriod(0, BugFilter::Range);
        bf.periods[0].from = QDate(2026, 3, 4);
    }) << head + "date_event >= '2026-03-04 00:00:00'" << QStringList{b4, b5};
    // With user type "T" and current user tester2, this flag becomes her tester_id condition.
    QTest::newRow("where I am the tester") << Setup([](BugFilter &bf, FilterData &) { bf.whereImResponsible = true; })
                                           << head + "tester_id = @tester2" << QStringList{b2};
    // Persons on page 1 are matched as authors of a 'Создан' event; the developer created only b5.
    QTest::newRow("persons on page 1 without a period")
        << Setup([](BugFilter &bf, FilterData &d) { bf.enterPersons.checkId(d.f.developer); })
        << head + exists + "blf.user_id = @developer and blf.status = 'Создан')" << QStringList{b5};
    // Page 1 period to the 1st adds "< 2nd 00:00" inside the same exists clause.
    QTest::newRow("persons on page 1 with a period") << Setup([](BugFilter &bf, FilterData &d) {
        bf.enterPersons.checkId(d.f.tester);
        bf.SetPeriod(1, BugFilter::Range);
        bf.periods[1].to = QDate(2026, 3, 1);
    }) << head + exists + "blf.user_id = @tester and blf.status = 'Создан' and  date_event < '2026-03-02 00:00:00')"
       << QStringList{b1, b2, b3, b4};
    // Today on the fixed clock gives the 4th to the 5th at midnight; with no person, only the
    // status and the date remain after "and".
    QTest::newRow("appeared today") << Setup([](BugFilter &bf, FilterData &) { bf.SetPeriod(1, BugFilter::Today); })
                                    << head + exists.chopped(5) + " and blf.status = 'Создан' and  date_event between "
                                           "'2026-03-04 00:00:00' and '2026-03-05 00:00:00')"
                                    << QStringList{b5};
    // Changed persons and passed statuses combine in one exists clause: the developer closing a
    // bug matches only b3.
    QTest::newRow("changed by a person to a status") << Setup([](BugFilter &bf, FilterData &d) {
        bf.changedPersons.checkId(d.f.developer);
        bf.passedStatuses.checkText("Закрыт");
    }) << head + exists + "blf.user_id = @developer and blf.status = 'Закрыт')" << QStringList{b3};
    // Every bug has a 'Создан' event, so all five are listed.
    QTest::newRow("passed a status") << Setup([](BugFilter &bf, FilterData &) { bf.passedStatuses.checkText("Создан"); })
                                     << head + exists + "blf.status = 'Создан')" << QStringList{b1, b2, b3, b4, b5};
    // A page 2 period applies to the passed status event: only b5 was created on or after the 2nd.
    QTest::newRow("changed in a period to a status") << Setup([](BugFilter &bf, FilterData &) {
        bf.passedStatuses.checkText("Создан");
        bf.SetPeriod(2, BugFilter::Range);
        bf.periods[2].from = QDate(2026, 3, 2);
    }) << head + exists.chopped(5) + " and blf.status = 'Создан' and  date_event >= '2026-03-02 00:00:00')"
       << QStringList{b5};
    // keywordChoice 1 joins the words with "or", searching event descriptions in the exists clause
    // and the caption separately, with apostrophes doubled.
    QTest::newRow("key words, any of two") << Setup([](BugFilter &bf, FilterData &) {
        bf.keywordChoice = 1;
        bf.keywords = "пустое\nO'Brien";
    }) << head + "( " + exists + "(blf.description  like '%пустое%' or blf.description  like '%O''Brien%' )) or "
              "(bl.caption  like '%пустое%' or bl.caption  like '%O''Brien%' ))"
       << QStringList{b2, b4};
    // The default choice needs every word; "\r\n" separators and the trailing empty line are
    // ignored, and b2's description "Поле пустое" holds both.
    QTest::newRow("key words, all of two") << Setup([](BugFilter &bf, FilterData &) { bf.keywords = "пустое\r\nПоле\r\n"; })
                                           << "*" << QStringList{b2};
    // The two words sit in different events of one bug, and no bug is listed.
    QTest::newRow("key words, all, in different events")
        << Setup([](BugFilter &bf, FilterData &) { bf.keywords = "пустое\nНайдено"; }) << "*" << QStringList{};
    // A blank line among "any of" words matches every text, so all five bugs appear.
    QTest::newRow("a blank key word line matches every text") << Setup([](BugFilter &bf, FilterData &) {
        bf.keywordChoice = 1;
        bf.keywords = "пустое\n\nO'Brien";
    }) << "*" << QStringList{b1, b2, b3, b4, b5};
    // Lowercase words still find "Печать O'Brien", so the match ignores case here.
    QTest::newRow("key word with an apostrophe in the caption")
        << Setup([](BugFilter &bf, FilterData &) { bf.keywords = "печать o'brien"; }) << "*" << QStringList{b4};
    // "_" is not escaped, so it matches the "о" in "Поле".
    QTest::newRow("underscore is a pattern character")
        << Setup([](BugFilter &bf, FilterData &) { bf.keywords = "П_ле"; }) << "*" << QStringList{b2};
    // "%" is not escaped, so it spans "Меню: 100% готово".
    QTest::newRow("percent is a pattern character")
        << Setup([](BugFilter &bf, FilterData &) { bf.keywords = "Меню%готово"; }) << "*" << QStringList{b3};
    // Words of only blanks restrict nothing.
    QTest::newRow("only blanks as key words") << Setup([](BugFilter &bf, FilterData &) { bf.keywords = " \n "; })
                                              << "*" << QStringList{b1, b2, b3, b4, b5};
    // " 42 " is trimmed and written as a bare number.
    QTest::newRow("only the test step") << Setup([](BugFilter &bf, FilterData &) { bf.testStepId = " 42 "; })
                                        << head + "test_step_id = 42" << QStringList{b1};
    // Pages join in order (statuses, persons, keywords, step) with "\r\n and ", each part with its
    // own spacing.
    QTest::newRow("pages together") << Setup([](BugFilter &bf, FilterData &d) {
        bf.statuses.checkText("Передан");
        bf.statuses.checkText("Создан");
        bf.enterPersons.checkId(d.f.tester);
        bf.keywords = "пустое";
        bf.testStepId = "43";
    }) << head + "bl.status in ('Передан',  'Создан') \r\n and  " + exists
              + "blf.user_id = @tester and blf.status = 'Создан')\r\n and ( " + exists
              + "(blf.description  like '%пустое%' )) or (bl.caption  like '%пустое%' ))\r\n and test_step_id = 43"
       << QStringList{b2};
}

// Lists are filled from the database before the row's setup, so checkText and checkId find the
// real entries; the condition is then built for tester2 as a tester.
void TstBugFilter::condition()
{
    QFETCH(Setup, setup);
    QFETCH(QString, expected);
    QFETCH(QStringList, bugs);

    FilterData d;
    BugFilter bf;
    bf.FillFilterLists(d.db.dm());
    setup(bf, d);
    const QString condition = bf.GetFilterCondition(d.tester2, QStringLiteral("T"));
    if (expected != QLatin1String("*")) {
        // "@tester2" must be replaced first, since "@tester" is its prefix and would leave a stray
        // "2".
        expected.replace(QLatin1String("@tester2"), QString::number(d.tester2));
        expected.replace(QLatin1String("@tester"), QString::number(d.f.tester));
        expected.replace(QLatin1String("@developer"), QString::number(d.f.developer));
        QCOMPARE(condition, expected);
    }
    QStringList sorted = bugs;
    sorted.sort();
    // Even rows compared exactly are also run, proving the text is valid SQL that selects the
    // expected bugs.
    QCOMPARE(d.listed(condition), sorted);
}

// Each text is not a whole number that fits: letters, a second statement, an always-true clause, a
// fraction, or a value beyond int range.
void TstBugFilter::testStepMustBeWholeNumber_data()
{
    QTest::addColumn<QString>("text");
    QTest::newRow("letters") << "12abc";
    QTest::newRow("statement") << "1; delete from bugs";
    QTest::newRow("condition") << "0 or 1=1";
    QTest::newRow("fraction") << "1.5";
    QTest::newRow("too large") << "99999999999";
}

void TstBugFilter::testStepMustBeWholeNumber()
{
    QFETCH(QString, text);
    BugFilter bf;
    bf.testStepId = text;
    // Rejecting the text by exception keeps it out of the SQL entirely.
    QVERIFY_THROWS_EXCEPTION(TVelmoraException, bf.GetFilterCondition(1, QStringLiteral("T")));
}

// From the fixed 4 March: Week starts six days back (26 February), Month thirty days back (2
// February); Range keeps the preset 2020 dates and Whole clears both.
void TstBugFilter::periodRadiosSetTheDates_data()
{
    QTest::addColumn<int>("choice");
    QTest::addColumn<QDate>("from");
    QTest::addColumn<QDate>("to");
    QTest::newRow("whole") << int(BugFilter::Whole) << QDate() << QDate();
    QTest::newRow("today") << int(BugFilter::Today) << QDate(2026, 3, 4) << QDate(2026, 3, 4);
    QTest::newRow("today and yesterday") << int(BugFilter::TodayAndYesterday) << QDate(2026, 3, 3) << QDate(2026, 3, 4);
    QTest::newRow("week") << int(BugFilter::Week) << QDate(2026, 2, 26) << QDate(2026, 3, 4);
    QTest::newRow("month") << int(BugFilter::Month) << QDate(2026, 2, 2) << QDate(2026, 3, 4);
    QTest::newRow("range keeps the dates") << int(BugFilter::Range) << QDate(2020, 1, 1) << QDate(2020, 1, 9);
}

void TstBugFilter::periodRadiosSetTheDates()
{
    QFETCH(int, choice);
    QFETCH(QDate, from);
    QFETCH(QDate, to);
    BugFilter bf;
    bf.periods[2].from = QDate(2020, 1, 1);
    bf.periods[2].to = QDate(2020, 1, 9);
    // Page 2 is preset to 2020 dates first, so Range can be seen keeping them and the other
    // choices replacing them.
    bf.SetPeriod(2, BugFilter::PeriodChoice(choice));
    QCOMPARE(bf.periods[2].from, from);
    QCOMPARE(bf.periods[2].to, to);
    // Any choice but Whole counts as a criterion on the page.
    QCOMPARE(bf.PageHasCriteria(2), choice != BugFilter::Whole);
}

// Every kind of criterion is set so that ClearFilter shows what it clears and what it keeps.
void TstBugFilter::clearingKeepsKeywordsSeveritiesAndStep()
{
    BugFilter bf;
    bf.statuses = listOf({"Закрыт", "Создан"});
    bf.statuses.checkText("Закрыт");
    // Copying the list carries its check on "Закрыт" into passedStatuses.
    bf.passedStatuses = bf.statuses;
    bf.severities.add("Критично", 3);
    bf.severities.checkId(3);
    bf.enterPersons.add("Иванова", 5);
    bf.enterPersons.checkId(5);
    bf.whereImResponsible = true;
    bf.SetPeriod(0, BugFilter::Week);
    bf.SetPeriod(1, BugFilter::Month);
    bf.SetPeriod(2, BugFilter::Today);
    bf.keywordChoice = 1;
    bf.keywords = "окно";
    bf.testStepId = "42";

    // ClearFilter resets periods to Whole with invalid dates and unchecks statuses and persons,
    // but keeps severities, keywords, their choice and the step.
    bf.ClearFilter();
    for (int page = 0; page < 3; ++page) {
        QCOMPARE(bf.periods[page].choice, BugFilter::Whole);
        QVERIFY(!bf.periods[page].from.isValid());
    }
    QVERIFY(!bf.statuses.anyChecked());
    QVERIFY(!bf.passedStatuses.anyChecked());
    QVERIFY(!bf.enterPersons.anyChecked());
    QVERIFY(!bf.whereImResponsible);
    QVERIFY(bf.severities.anyChecked());
    QCOMPARE(bf.keywords, QStringLiteral("окно"));
    QCOMPARE(bf.keywordChoice, 1);
    QCOMPARE(bf.testStepId, QStringLiteral("42"));
    QVERIFY(!bf.PageHasCriteria(0));
    QVERIFY(bf.PageHasCriteria(1)); // the test step

    // Page 3 clears the keywords and resets the choice to 0, "all of".
    bf.ClearFilterPage(3);
    QVERIFY(bf.keywords.isEmpty());
    QCOMPARE(bf.keywordChoice, 0);
}

void TstBugFilter::fillsTheLists()
{
    // A fresh database and filter, so the lists hold exactly the fixture data.
    FilterData d;
    BugFilter bf;
    bf.FillFilterLists(d.db.dm());
    // checkText returns whether the text was found, so this also proves the apostrophe status was
    // read intact.
    QVERIFY(bf.statuses.checkText("Отложен d'Arc"));
    QCOMPARE(bf.passedStatuses.items.size(), bf.statuses.items.size());
    // Only testers in the testers list; everybody in the person lists, with their ids.
    QVERIFY(bf.testers.checkId(d.tester2));
    QVERIFY(!bf.testers.checkId(d.f.developer));
    QVERIFY(bf.changedPersons.checkId(d.f.developer));
    QVERIFY(bf.enterPersons.checkId(d.f.developer));
    // Severities come in with their ids.
    QVERIFY(bf.severities.checkId(d.f.severity));
    // The users are read once; the statuses again on every call (checks dropped).
    bf.FillFilterLists(d.db.dm());
    QVERIFY(bf.testers.anyChecked());
    QVERIFY(!bf.statuses.anyChecked());
}

// QTEST_MAIN supplies main, and the moc include is needed because the Q_OBJECT test class is
// declared in this source file.
QTEST_MAIN(TstBugFilter)
#include "tst_bug_filter.moc"
