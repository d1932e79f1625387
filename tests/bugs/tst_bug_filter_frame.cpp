// The filter pane's frame: what a user sets in the controls is the filter read
// back, a filter shown looks as if set by hand, the tabs of pages holding criteria
// are marked, and the clearing commands reset what they should.

#include "bug_filter_fields.h"
#include "bug_fixture.h"
#include "test_database.h"

#include "bugs/bug_filter.h"
#include "bugs/bug_filter_frame.h"
#include "data/clock.h"
#include "widgets/date_edit.h"

#include <QAction>
#include <QCheckBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QTabWidget>
#include <QtTest>
#include <functional>

namespace {

// Each test builds its own database and fixture. The members are initialised in declaration order,
// so db exists before f is built on db.dm(); swapping the two lines would hand the fixture a
// database that has not been constructed yet.
struct FrameData
{
    TestDatabase db;
    BugFixture f{db.dm()};

    // The baseline filter for every comparison. Its lists are filled from the same database a
    // frame reads in FillFilterLists, so checkId and checkText on the expected filter mark the
    // same entries a user ticks in the frame.
    BugFilter filled()
    {
        BugFilter bf;
        bf.FillFilterLists(db.dm());
        return bf;
    }
};

using ByHand = std::function<void(TBugFilterFrame &, FrameData &)>;
using Setup = std::function<void(BugFilter &, FrameData &)>;

// Finds a control by object name. A missing one aborts the whole run through qFatal rather than
// failing a single row, so a renamed control in the form shows up at once.
template <typename T> T *child(TBugFilterFrame &frame, const char *name)
{
    T *w = frame.findChild<T *>(QLatin1String(name));
    if (!w)
        qFatal("no control %s", name);
    return w;
}

// Goes through QAbstractButton, so the same helper presses radio buttons and check boxes. click()
// emits the same signals a user's press does.
void click(TBugFilterFrame &frame, const char *radioOrBox)
{
    child<QAbstractButton>(frame, radioOrBox)->click();
}

// The text must match exactly one item. The check state is set on the item itself, which is how a
// user's tick reaches the list.
void check(TBugFilterFrame &frame, const char *list, const QString &text)
{
    const auto items = child<QListWidget>(frame, list)->findItems(text, Qt::MatchExactly);
    if (items.size() != 1)
        qFatal("no single item %s in %s", qPrintable(text), list);
    items.first()->setCheckState(Qt::Checked);
}

// The state of every control, by name.
QStringList controls(TBugFilterFrame &frame)
{
    // Radio buttons contribute only their checked names. Check boxes contribute name=0 or 1. Date
    // edits contribute their date and whether they can be edited. Lists contribute the texts of
    // checked items joined by |. Together these catch a control left in a different state.
    QStringList out;
    for (QRadioButton *r : frame.findChildren<QRadioButton *>())
        if (r->isChecked())
            out << r->objectName();
    for (QCheckBox *c : frame.findChildren<QCheckBox *>())
        out << c->objectName() + QLatin1Char('=') + QString::number(c->isChecked());
    for (TvxtDateEdit *e : frame.findChildren<TvxtDateEdit *>())
        out << e->objectName() + QLatin1Char('=') + e->date().toString(Qt::ISODate)
                + (e->isEnabled() ? QStringLiteral(" editable") : QString());
    for (QListWidget *l : frame.findChildren<QListWidget *>()) {
        QStringList checked;
        for (int i = 0; i < l->count(); ++i)
            if (l->item(i)->checkState() == Qt::Checked)
                checked << l->item(i)->text();
        out << l->objectName() + QLatin1Char('=') + checked.join(QLatin1Char('|'));
    }
    out << QStringLiteral("edTestStepId=") + child<QLineEdit>(frame, "edTestStepId")->text();
    out << QStringLiteral("mmKeywords=") + child<QPlainTextEdit>(frame, "mmKeywords")->toPlainText();
    // Sorting makes the comparison independent of the order in which findChildren returns
    // controls, so two frames compare equal whenever each control agrees.
    out.sort();
    return out;
}

// Only pages 0 to 3 are asked about, which covers the four pages the tests below work with.
QList<int> marked(const TBugFilterFrame &frame)
{
    QList<int> out;
    for (int p = 0; p < 4; ++p)
        if (frame.pageMarked(p))
            out << p;
    return out;
}

// Something on every page, the severity, the folder switch and the test step too.
void everything(BugFilter &bf, FrameData &d)
{
    // The period choice is set before its from date. Only the start is given, so page 0's range
    // has an open end.
    bf.SetPeriod(0, BugFilter::Range);
    bf.periods[0].from = QDate(2026, 2, 1);
    bf.whereImResponsible = true;
    bf.noChildren = true;
    bf.statuses.checkText(QStringLiteral("Передан"));
    bf.testers.checkId(d.f.tester);
    bf.priorities.checkText(QStringLiteral("Высокий"));
    bf.severities.checkId(d.f.severity);
    bf.SetPeriod(1, BugFilter::Today);
    bf.enterPersons.checkId(d.f.developer);
    bf.testStepId = QStringLiteral("42");
    bf.SetPeriod(2, BugFilter::Month);
    bf.changedPersons.checkId(d.f.tester);
    bf.passedStatuses.checkText(QStringLiteral("Закрыт"));
    // Choice 1 is the value that clicking rbAnyWord produces in the "page 3" row of
    // controlsAndFilterAgree_data.
    bf.keywordChoice = 1;
    bf.keywords = QStringLiteral("окно\nO'Brien");
}

} // namespace

// These declarations let the two std::function types serve as QTest data columns and be read back
// with QFETCH.
Q_DECLARE_METATYPE(ByHand)
Q_DECLARE_METATYPE(Setup)

class TstBugFilterFrame : public QObject
{
    Q_OBJECT

private slots:
    // The clock is pinned to noon on one day for each test function. Every period derived from
    // today in the rows below is counted from that pinned day.
    void init() { Clock::setFixed(QDateTime(QDate(2026, 3, 4), QTime(12, 0))); }
    void cleanup() { Clock::setFixed(QDateTime()); }
    void controlsAndFilterAgree_data();
    void controlsAndFilterAgree();
    void datesAreEditableOnlyForAChosenPeriod();
    void clearing_data();
    void clearing();
    void listsRefilledKeepTheirChecks();
};

// Each row holds three things: what a user does on a filled frame, the changes those actions must
// make to filled(), and the pages that end up marked.
void TstBugFilterFrame::controlsAndFilterAgree_data()
{
    QTest::addColumn<ByHand>("byHand");
    QTest::addColumn<Setup>("expected");
    QTest::addColumn<QList<int>>("marks");

    // An untouched frame must read back exactly as filled(), and no page may be marked.
    QTest::newRow("nothing") << ByHand([](TBugFilterFrame &, FrameData &) {})
                             << Setup([](BugFilter &, FrameData &) {}) << QList<int>{};
    QTest::newRow("page 0 lists and switches") << ByHand([](TBugFilterFrame &fr, FrameData &) {
        check(fr, "lbxStatuses", QStringLiteral("Передан"));
        check(fr, "lbxTesters", QStringLiteral("Иванова"));
        check(fr, "lbxPriorities", QStringLiteral("Высокий"));
        check(fr, "lbxSeverity", QStringLiteral("Критично"));
        click(fr, "cbWhereImResponsible");
        click(fr, "cbNoChildren");
    }) << Setup([](BugFilter &bf, FrameData &d) {
        bf.statuses.checkText(QStringLiteral("Передан"));
        bf.testers.checkId(d.f.tester);
        bf.priorities.checkText(QStringLiteral("Высокий"));
        bf.severities.checkId(d.f.severity);
        bf.whereImResponsible = true;
        bf.noChildren = true;
    }) << QList<int>{0};
    QTest::newRow("page 0 fixed period") << ByHand([](TBugFilterFrame &fr, FrameData &) {
        click(fr, "rbRange0");
        child<TvxtDateEdit>(fr, "edFrom0")->setDate(QDate(2026, 2, 1));
        child<TvxtDateEdit>(fr, "edTo0")->setDate(QDate(2026, 2, 10));
    }) << Setup([](BugFilter &bf, FrameData &) {
        bf.SetPeriod(0, BugFilter::Range);
        bf.periods[0].from = QDate(2026, 2, 1);
        bf.periods[0].to = QDate(2026, 2, 10);
    }) << QList<int>{0};
    QTest::newRow("page 0 a week back from today")
        << ByHand([](TBugFilterFrame &fr, FrameData &) { click(fr, "rbWeek0"); })
        << Setup([](BugFilter &bf, FrameData &) {
               // A week back runs from today minus six days up to today, seven days counting both
               // ends.
               bf.periods[0] = {BugFilter::Week, QDate(2026, 2, 26), QDate(2026, 3, 4)};
           })
        << QList<int>{0};
    // Choosing the whole time after a range discards both the range and the date typed. The filter
    // then equals the untouched one and page 0 loses its mark.
    QTest::newRow("a fixed period, then the whole time again") << ByHand([](TBugFilterFrame &fr, FrameData &) {
        click(fr, "rbRange0");
        child<TvxtDateEdit>(fr, "edTo0")->setDate(QDate(2026, 2, 10));
        click(fr, "rbWhole0");
    }) << Setup([](BugFilter &, FrameData &) {}) << QList<int>{};
    // The Range choice itself is kept in the filter. With neither date given, it is not a
    // criterion, so page 2 stays unmarked.
    QTest::newRow("a fixed period without dates is no criterion")
        << ByHand([](TBugFilterFrame &fr, FrameData &) { click(fr, "rbRange2"); })
        << Setup([](BugFilter &bf, FrameData &) { bf.periods[2].choice = BugFilter::Range; }) << QList<int>{};
    // The severity is ticked in the same list the "page 0 lists and switches" row uses. On its own
    // it leaves every page unmarked.
    QTest::newRow("a severity alone marks no page")
        << ByHand([](TBugFilterFrame &fr, FrameData &) { check(fr, "lbxSeverity", QStringLiteral("Критично")); })
        << Setup([](BugFilter &bf, FrameData &d) { bf.severities.checkId(d.f.severity); }) << QList<int>{};
    QTest::newRow("page 1") << ByHand([](TBugFilterFrame &fr, FrameData &) {
        click(fr, "rbTodayYesterday1");
        check(fr, "lbxEnterPerson", QStringLiteral("Петров"));
        child<QLineEdit>(fr, "edTestStepId")->setText(QStringLiteral("42"));
    }) << Setup([](BugFilter &bf, FrameData &d) {
        // Today-and-yesterday spans the day before the pinned day up to the pinned day.
        bf.periods[1] = {BugFilter::TodayAndYesterday, QDate(2026, 3, 3), QDate(2026, 3, 4)};
        bf.enterPersons.checkId(d.f.developer);
        bf.testStepId = QStringLiteral("42");
    }) << QList<int>{1};
    // The spaces around 7 are expected verbatim in testStepId. The field still marks page 1 by
    // itself.
    QTest::newRow("page 1, the test step alone") << ByHand([](TBugFilterFrame &fr, FrameData &) {
        child<QLineEdit>(fr, "edTestStepId")->setText(QStringLiteral(" 7 "));
    }) << Setup([](BugFilter &bf, FrameData &) { bf.testStepId = QStringLiteral(" 7 "); }) << QList<int>{1};
    QTest::newRow("page 2") << ByHand([](TBugFilterFrame &fr, FrameData &) {
        click(fr, "rbMonth2");
        check(fr, "lbxChangedPerson", QStringLiteral("Иванова"));
        check(fr, "lbxPassedStatuses", QStringLiteral("Закрыт"));
    }) << Setup([](BugFilter &bf, FrameData &d) {
        // A month back runs from today minus 30 days up to today.
        bf.periods[2] = {BugFilter::Month, QDate(2026, 2, 2), QDate(2026, 3, 4)};
        bf.changedPersons.checkId(d.f.tester);
        bf.passedStatuses.checkText(QStringLiteral("Закрыт"));
    }) << QList<int>{2};
    QTest::newRow("page 2, a status only on the changes page")
        << ByHand([](TBugFilterFrame &fr, FrameData &) { check(fr, "lbxPassedStatuses", QStringLiteral("Создан")); })
        << Setup([](BugFilter &bf, FrameData &) { bf.passedStatuses.checkText(QStringLiteral("Создан")); })
        << QList<int>{2};
    QTest::newRow("page 3") << ByHand([](TBugFilterFrame &fr, FrameData &) {
        click(fr, "rbAnyWord");
        child<QPlainTextEdit>(fr, "mmKeywords")->setPlainText(QStringLiteral("окно\nO'Brien 100%"));
    }) << Setup([](BugFilter &bf, FrameData &) {
        bf.keywordChoice = 1;
        bf.keywords = QStringLiteral("окно\nO'Brien 100%");
    }) << QList<int>{3};
}

// This checks both directions. First, controls set by hand must read back as the expected filter.
// Second, the expected filter shown on a fresh frame must reproduce the same controls and marks.
void TstBugFilterFrame::controlsAndFilterAgree()
{
    QFETCH(ByHand, byHand);
    QFETCH(Setup, expected);
    QFETCH(QList<int>, marks);
    FrameData d;
    BugFilter want = d.filled();
    expected(want, d);

    TBugFilterFrame set;
    // The lists are filled before byHand runs, because check() needs the items to be present.
    set.FillFilterLists(d.db.dm());
    byHand(set, d);
    QCOMPARE(filterFields(set.filter()), filterFields(want));
    QCOMPARE(marked(set), marks);

    // The other way: the filter shown looks exactly as the controls set by hand.
    TBugFilterFrame shown;
    shown.FillFilterLists(d.db.dm());
    // A second frame is used, so nothing left over from the hand-set one can make the snapshots
    // match. This catches setFilter skipping a control, such as the enabled state of a date edit.
    shown.setFilter(want);
    QCOMPARE(controls(shown), controls(set));
    QCOMPARE(marked(shown), marks);
    QCOMPARE(filterFields(shown.filter()), filterFields(want));
}

// This walks the period radio buttons on page 1. The preset Month fills its dates (today minus 30
// days up to today) but leaves them read-only. Range keeps those dates, makes them editable and
// puts them into the filter. Whole time disables the edits and blanks their text.
void TstBugFilterFrame::datesAreEditableOnlyForAChosenPeriod()
{
    FrameData d;
    TBugFilterFrame fr;
    fr.FillFilterLists(d.db.dm());
    auto *from = child<TvxtDateEdit>(fr, "edFrom1");
    auto *to = child<TvxtDateEdit>(fr, "edTo1");
    QVERIFY(!from->isEnabled() && !to->isEnabled());
    click(fr, "rbMonth1");
    QCOMPARE(from->date(), QDate(2026, 2, 2));
    QCOMPARE(to->date(), QDate(2026, 3, 4));
    QVERIFY(!from->isEnabled());
    // "За период с" keeps the dates shown and lets them be changed.
    click(fr, "rbRange1");
    QVERIFY(from->isEnabled() && to->isEnabled());
    QCOMPARE(from->date(), QDate(2026, 2, 2));
    QCOMPARE(fr.filter().periods[1].from, QDate(2026, 2, 2));
    click(fr, "rbWhole1");
    QVERIFY(!from->isEnabled());
    QVERIFY(from->text().isEmpty() && to->text().isEmpty());
}

void TstBugFilterFrame::clearing_data()
{
    // The columns are the page shown before clearing, whether "clear all" is used instead of
    // clearing the page, and the fields the filter should still hold afterwards.
    QTest::addColumn<int>("page");
    QTest::addColumn<bool>("all");
    QTest::addColumn<Setup>("left");

    // "Очистить все" resets pages 0 to 2; the key words, the severity, the folder
    // switch and the test step stay.
    QTest::newRow("all") << 3 << true << Setup([](BugFilter &bf, FrameData &d) {
        // Page 3 is the page shown when clearing all. What survives is exactly the five fields set
        // in this row.
        bf.severities.checkId(d.f.severity);
        bf.noChildren = true;
        bf.testStepId = QStringLiteral("42");
        bf.keywordChoice = 1;
        bf.keywords = QStringLiteral("окно\nO'Brien");
    });
    QTest::newRow("page 0") << 0 << false << Setup([](BugFilter &bf, FrameData &d) {
        // Each per-page row starts from everything() and undoes only that page's fields. For page
        // 0, the severity and the folder switch stay set.
        everything(bf, d);
        // Assigning {} puts the period back to its default-constructed value, the same as an
        // untouched filter.
        bf.periods[0] = {};
        bf.whereImResponsible = false;
        bf.statuses.uncheckAll();
        bf.testers.uncheckAll();
        bf.priorities.uncheckAll();
    });
    QTest::newRow("page 1") << 1 << false << Setup([](BugFilter &bf, FrameData &d) {
        everything(bf, d);
        bf.periods[1] = {};
        bf.enterPersons.uncheckAll();
    });
    QTest::newRow("page 2") << 2 << false << Setup([](BugFilter &bf, FrameData &d) {
        everything(bf, d);
        bf.periods[2] = {};
        bf.changedPersons.uncheckAll();
        bf.passedStatuses.uncheckAll();
    });
    QTest::newRow("page 3") << 3 << false << Setup([](BugFilter &bf, FrameData &d) {
        everything(bf, d);
        bf.keywordChoice = 0;
        bf.keywords.clear();
    });
}

// Showing everything() marks all four pages before the action is triggered. After clearing, each
// page's mark must agree with PageHasCriteria on the expected filter.
void TstBugFilterFrame::clearing()
{
    QFETCH(int, page);
    QFETCH(bool, all);
    QFETCH(Setup, left);
    FrameData d;
    BugFilter full = d.filled();
    everything(full, d);
    TBugFilterFrame fr;
    fr.FillFilterLists(d.db.dm());
    fr.setFilter(full);
    QCOMPARE(marked(fr), (QList<int>{0, 1, 2, 3}));

    // The page is shown before the action because the data rows expect clearPageAction to reset
    // the fields of the page shown here.
    fr.showPage(page);
    (all ? fr.clearAllAction() : fr.clearPageAction())->trigger();

    BugFilter want = d.filled();
    left(want, d);
    QCOMPARE(filterFields(fr.filter()), filterFields(want));
    for (int p = 0; p < 4; ++p)
        QCOMPARE(fr.pageMarked(p), want.PageHasCriteria(p));
}

void TstBugFilterFrame::listsRefilledKeepTheirChecks()
{
    // Each showing of the bug list refills the lists: statuses and priorities start
    // unchecked, people are read once and keep their marks.
    FrameData d;
    TBugFilterFrame fr;
    fr.FillFilterLists(d.db.dm());
    check(fr, "lbxStatuses", QStringLiteral("Передан"));
    check(fr, "lbxEnterPerson", QStringLiteral("Петров"));
    // A status is added straight into the table between two fills. The second fill must pick it up
    // without the frame being rebuilt.
    d.db.dm().RunSQL(QStringLiteral("insert into bug_statuses (status) values ('Новый статус')"));
    fr.FillFilterLists(d.db.dm());
    // The new status must appear both in the status list and in the passed-statuses list.
    QVERIFY(!child<QListWidget>(fr, "lbxStatuses")->findItems(QStringLiteral("Новый статус"), Qt::MatchExactly).isEmpty());
    QVERIFY(!child<QListWidget>(fr, "lbxPassedStatuses")->findItems(QStringLiteral("Новый статус"), Qt::MatchExactly).isEmpty());
    // After the refill no status is checked, but the person ticked before the refill is still
    // checked.
    QCOMPARE(fr.filter().statuses.checkedTexts(), QStringList());
    QCOMPARE(fr.filter().enterPersons.checkedIds(), QList<int>{d.f.developer});
}

QTEST_MAIN(TstBugFilterFrame)
#include "tst_bug_filter_frame.moc"
