// The filter pane of the bug list window: applying and removing the filter on a
// small database, showing and hiding the pane, stored filters through the
// "Загрузить фильтр", "Сохранить фильтр" and "Удалить фильтр" menus, and stored
// data that cannot be read.

#include "bug_filter_fields.h"
#include "bug_fixture.h"
#include "test_database.h"

#include "bugs/bug_filter_frame.h"
#include "bugs/bug_filter_storage.h"
#include "bugs/bug_list_window.h"
#include "data/app_settings.h"
#include "data/clock.h"
#include "data/db_connection.h"
#include "widgets/data_grid.h"
#include "widgets/date_edit.h"

#include <QAction>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPlainTextEdit>
#include <QStandardPaths>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QtTest>
#include <functional>

namespace {

// Seven bugs are spread over the fixture's folders, with the project folder made active. Members
// are destroyed in reverse order, so the window w goes first, before the temporary directory and
// the database it uses.
struct Scene
{
    TestDatabase db;
    BugFixture f{db.dm()};
    int created = 0, installed = 0, closed = 0, reportBug = 0, oldBug = 0, stepBug = 0, inProject = 0;
    QTemporaryDir dir;
    std::unique_ptr<TfrmMain> w;

    // Beyond folder and caption, each addBug call may take a status, a test step and an event
    // text. The closed bug carries the event text the keyword row searches. The stepBug carries
    // step 77.
    Scene()
    {
        created = f.addBug(f.windows, QStringLiteral("Кнопка не нажимается"));
        installed = f.addBug(f.windows, QStringLiteral("Меню мигает"), QStringLiteral("Установлен"));
        closed = f.addBug(f.windows, QStringLiteral("Опечатка"), QStringLiteral("Закрыт"), 0, {},
                          QStringLiteral("Исправлено в сборке 17"));
        reportBug = f.addBug(f.reports, QStringLiteral("Поля отчёта"), QStringLiteral("Передан"));
        oldBug = f.addBug(f.deletedChild, QStringLiteral("Старая печать"), QStringLiteral("Снят"));
        stepBug = f.addBug(f.windows, QStringLiteral("Шаг 77 не проходит"), QStringLiteral("Передан"), 77);
        inProject = f.addBug(f.project, QStringLiteral("Общее для проекта"));
        // The project folder becomes the active node. With "only the chosen folder", the list then
        // shows the inProject bug alone.
        db.dm().WriteActiveNode(QString::number(f.project));
        // The pane as a first start shows it, whatever an earlier window left stored.
        AppSettings().setValue(QStringLiteral("TfrmMain/btnShowFilterPane.Down"), true);
        w = std::make_unique<TfrmMain>(db.dm());
        // The grid's layout file is pointed into the temporary directory, which QTemporaryDir
        // removes when the Scene is destroyed.
        w->grid()->setLayoutFileName(dir.filePath(QStringLiteral("bugs.grd")));
        // With 0 as the second argument, the test step field stays empty.
        // showingTakesTheListStepAndTheUserType passes 77 in the same place and finds 77 in the
        // field.
        w->ShowBugList(0, 0);
    }

    // This is in creation order. Tests compare it with the sorted listed(), so the comparison
    // relies on ids rising in the order the bugs were added.
    QList<int> all() const { return {created, installed, closed, reportBug, oldBug, stepBug, inProject}; }
    TBugFilterFrame &frame() { return *w->filterFrame(); }
    QAction *action(const char *name) const
    {
        auto *a = w->findChild<QAction *>(QLatin1String(name));
        if (!a)
            qFatal("no action %s", name);
        return a;
    }
    // Reads bug_id from every row of the window's bug model and sorts the ids, so results compare
    // without regard to the grid's row order.
    QList<int> listed() const
    {
        QList<int> ids;
        for (int r = 0; r < w->bugs().rowCount(); ++r)
            ids << w->bugs().value(r, QStringLiteral("bug_id")).toInt();
        std::sort(ids.begin(), ids.end());
        return ids;
    }
    // The label is empty while no filter is in force and reads "Установлен фильтр" while one is.
    QString filterState() const { return w->findChild<QLabel *>(QStringLiteral("lblFilterState"))->text(); }
    void check(const char *list, const QString &text)
    {
        const auto items = frame().findChild<QListWidget *>(QLatin1String(list))->findItems(text, Qt::MatchExactly);
        QCOMPARE(items.size(), 1);
        items.first()->setCheckState(Qt::Checked);
    }
    QPlainTextEdit *keywords() { return frame().findChild<QPlainTextEdit *>(QStringLiteral("mmKeywords")); }
    // Counts every stored filter, whoever owns it.
    int storedFilters() { return db.dm().GetOneValue(QStringLiteral("select count(*) from bug_filters")).toInt(); }
};

// Separators appear as "-", so a menu's whole layout, separators included, compares as one string
// list.
QStringList texts(const QMenu *menu)
{
    QStringList out;
    for (QAction *a : menu->actions())
        out << (a->isSeparator() ? QStringLiteral("-") : a->text());
    return out;
}

// Menu texts must be given as the menu holds them: with the ampersand doubled and the trailing
// space the save and delete entries carry.
QAction *entry(const QMenu *menu, const QString &text)
{
    for (QAction *a : menu->actions())
        if (a->text() == text)
            return a;
    qFatal("no menu entry %s", qPrintable(text));
}

using ByHand = std::function<void(Scene &)>;

} // namespace

Q_DECLARE_METATYPE(ByHand)

class TstBugFilterPane : public QObject
{
    Q_OBJECT

private slots:
    // Test mode sends QStandardPaths' writable locations to test directories for the whole run.
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }
    void init() { Clock::setFixed(QDateTime(QDate(2026, 3, 4), QTime(12, 0))); }
    void cleanup() { Clock::setFixed(QDateTime()); }
    void applyNarrowsTheList_data();
    void applyNarrowsTheList();
    void testStepThatIsNotANumberBuildsNothing();
    void chosenFolderOnlyWithOrWithoutTheFilter();
    void clearingKeepsTheListUntilTheNextRebuild();
    void hidingThePane();
    void savedAndLoadedThroughTheMenus();
    void savingUnderAnOwnNameAsksFirst();
    void deletingAsksFirst();
    void onlyOwnFiltersCanBeOverwritten();
    void loadingWithThePaneHiddenAppliesAtOnce();
    void unreadableStoredFilterChangesNothing_data();
    void unreadableStoredFilterChangesNothing();
    void keywordLinesBeyondTheStoredCountAreReported();
    void showingTakesTheListStepAndTheUserType();
};

void TstBugFilterPane::applyNarrowsTheList_data()
{
    QTest::addColumn<ByHand>("byHand");
    // This is a space-separated list of Scene member names. applyNarrowsTheList maps the names to
    // ids.
    QTest::addColumn<QString>("bugs"); // names of the Scene's bugs listed

    // Only reportBug and stepBug were added with this status.
    QTest::newRow("a status") << ByHand([](Scene &s) { s.check("lbxStatuses", QStringLiteral("Передан")); })
                              << "reportBug stepBug";
    QTest::newRow("a key word in a caption")
        << ByHand([](Scene &s) { s.keywords()->setPlainText(QStringLiteral("мигает")); }) << "installed";
    // The word occurs only in the closed bug's event text, not in any caption.
    QTest::newRow("a key word in an event's text")
        << ByHand([](Scene &s) { s.keywords()->setPlainText(QStringLiteral("сборке")); }) << "closed";
    QTest::newRow("a test step") << ByHand([](Scene &s) {
        s.frame().testStepEdit()->setText(QStringLiteral("77"));
    }) << "stepBug";
    // The closed bug is the only one the Scene adds with this status.
    QTest::newRow("changed by a person to a status") << ByHand([](Scene &s) {
        s.check("lbxChangedPerson", QStringLiteral("Петров"));
        s.check("lbxPassedStatuses", QStringLiteral("Закрыт"));
    }) << "closed";
}

// acApplyFilter acts as a toggle. The first trigger narrows the list and checks the action. The
// second removes the filter and lists all seven bugs again. Refresh in either state keeps the list
// as it is. No message may appear along the way.
void TstBugFilterPane::applyNarrowsTheList()
{
    QFETCH(ByHand, byHand);
    QFETCH(QString, bugs);
    Scene s;
    const QHash<QString, int> ids{{"created", s.created},   {"installed", s.installed}, {"closed", s.closed},
                                  {"reportBug", s.reportBug}, {"oldBug", s.oldBug},     {"stepBug", s.stepBug},
                                  {"inProject", s.inProject}};
    QList<int> expected;
    for (const QString &name : bugs.split(QLatin1Char(' ')))
        expected << ids.value(name);
    std::sort(expected.begin(), expected.end());
    // The starting list must be complete, so the narrowing seen below comes from the filter alone.
    QCOMPARE(s.listed(), s.all());

    byHand(s);
    s.action("acApplyFilter")->trigger();
    QCOMPARE(s.listed(), expected);
    QVERIFY(s.w->filterApplied());
    QVERIFY(s.action("acApplyFilter")->isChecked());
    QCOMPARE(s.filterState(), QStringLiteral("Установлен фильтр"));
    // "Обновить" keeps the filter in force.
    s.action("acRefresh")->trigger();
    QCOMPARE(s.listed(), expected);

    s.action("acApplyFilter")->trigger();
    QCOMPARE(s.listed(), s.all());
    QVERIFY(!s.w->filterApplied());
    QVERIFY(s.filterState().isEmpty());
    s.action("acRefresh")->trigger();
    QCOMPARE(s.listed(), s.all());
    QVERIFY(s.db.ui.messages.isEmpty());
}

// A test step that is not a number brings up exactly one message naming the text and moves focus
// to the step field. No new statement is built, since lastStatement stays the same. The filter is
// not put in force.
void TstBugFilterPane::testStepThatIsNotANumberBuildsNothing()
{
    Scene s;
    const QString before = s.w->lastStatement();
    s.frame().testStepEdit()->setText(QStringLiteral("1 or 1=1"));
    s.action("acApplyFilter")->trigger();
    QCOMPARE(s.db.ui.texts().size(), 1);
    QVERIFY2(s.db.ui.texts().first().contains(QStringLiteral("1 or 1=1")), qPrintable(s.db.ui.texts().first()));
    QCOMPARE(s.db.ui.focused, QList<QObject *>{s.frame().testStepEdit()});
    QCOMPARE(s.w->lastStatement(), before);
    QVERIFY(!s.action("acApplyFilter")->isChecked());
    QVERIFY(!s.w->filterApplied());
    QVERIFY(s.filterState().isEmpty());
}

// With the folder switch on and the project folder active, only inProject lists. Adding the status
// filter leaves nothing, because both bugs with that status sit in other folders. Turning the
// switch off while the filter stays on brings those two bugs back.
void TstBugFilterPane::chosenFolderOnlyWithOrWithoutTheFilter()
{
    // "Только по выбранной папке" picks the folders of every list, filtered or not.
    Scene s;
    auto *noChildren = s.frame().findChild<QCheckBox *>(QStringLiteral("cbNoChildren"));
    noChildren->setChecked(true);
    s.action("acRefresh")->trigger();
    QCOMPARE(s.listed(), QList<int>{s.inProject});
    s.check("lbxStatuses", QStringLiteral("Передан"));
    s.action("acApplyFilter")->trigger();
    QCOMPARE(s.listed(), QList<int>{});
    noChildren->setChecked(false);
    s.action("acRefresh")->trigger();
    QCOMPARE(s.listed(), (QList<int>{s.reportBug, s.stepBug}));
}

// Clearing resets the checked status but does not query again, so the filtered list stays until
// Refresh. The filter stays in force with the keyword alone, and "отчёт" matches only reportBug's
// caption.
void TstBugFilterPane::clearingKeepsTheListUntilTheNextRebuild()
{
    Scene s;
    s.check("lbxStatuses", QStringLiteral("Передан"));
    s.keywords()->setPlainText(QStringLiteral("отчёт"));
    s.action("acApplyFilter")->trigger();
    const QList<int> filtered = s.listed();
    QCOMPARE(filtered, (QList<int>{s.reportBug}));

    s.action("acClearFilter")->trigger();
    QCOMPARE(s.listed(), filtered);
    QVERIFY(!s.frame().filter().statuses.anyChecked());
    // The key words are not part of "Очистить фильтр".
    QCOMPARE(s.keywords()->toPlainText(), QStringLiteral("отчёт"));
    s.action("acRefresh")->trigger();
    QCOMPARE(s.listed(), (QList<int>{s.reportBug}));
}

// The pane switch also enables or disables apply, save and clear.
void TstBugFilterPane::hidingThePane()
{
    Scene s;
    QAction *pane = s.action("btnShowFilterPane");
    QAction *apply = s.action("acApplyFilter");
    QVERIFY(pane->isChecked());
    QVERIFY(s.frame().isVisible());
    QVERIFY(apply->isEnabled() && s.action("acSaveFilter")->isEnabled() && s.action("acClearFilter")->isEnabled());

    pane->trigger();
    QVERIFY(!s.frame().isVisible());
    QVERIFY(!apply->isEnabled() && !s.action("acSaveFilter")->isEnabled() && !s.action("acClearFilter")->isEnabled());

    // A filter in force can still be taken off with the pane hidden; then the
    // button can no longer be pressed.
    pane->trigger();
    s.check("lbxStatuses", QStringLiteral("Закрыт"));
    apply->trigger();
    pane->trigger();
    // While a filter is in force, apply stays usable with the pane hidden. Once the filter is
    // taken off, it is disabled as well.
    QVERIFY(apply->isEnabled() && apply->isChecked());
    apply->trigger();
    QCOMPARE(s.listed(), s.all());
    QVERIFY(!apply->isEnabled() && !apply->isChecked());
}

// Save-as takes the name from the queued prompt answer. Afterwards the load menu lists the name
// followed by the owner in brackets, while the save and delete menus list it with a trailing
// space. Loading restores every field, the page shown and all four marks. Choosing the save entry
// rewrites the same row instead of adding one.
void TstBugFilterPane::savedAndLoadedThroughTheMenus()
{
    Scene s;
    QCOMPARE(texts(s.w->saveFilterMenu()), QStringList{"Сохранить как..."});
    QVERIFY(!s.action("acLoadFilter")->isEnabled());
    QVERIFY(!s.action("acDeleteFilter")->isEnabled());

    s.check("lbxStatuses", QStringLiteral("Передан"));
    s.check("lbxEnterPerson", QStringLiteral("Иванова"));
    s.frame().findChild<QAbstractButton *>(QStringLiteral("rbRange2"))->click();
    s.frame().findChild<TvxtDateEdit *>(QStringLiteral("edTo2"))->setDate(QDate(2026, 3, 2));
    s.keywords()->setPlainText(QStringLiteral("отчёт\nO'Brien"));
    // Page 3 is shown before saving and page 0 before loading. currentPage() coming back as 3
    // shows that the page is stored with the filter.
    s.frame().showPage(3);
    const QStringList saved = filterFields(s.frame().filter());

    const QString name = QStringLiteral("Передано & d'Arc");
    // Prompt answers are queued ahead of time and taken by the next prompt the window shows.
    s.db.ui.promptAnswers << name;
    s.w->saveFilterMenu()->findChild<QAction *>(QStringLiteral("miSaveFilterAs"))->trigger();
    QCOMPARE(s.storedFilters(), 1);
    QCOMPARE(s.db.dm().GetOneValue(QStringLiteral("select caption from bug_filters")).toString(), name);
    // An ampersand in a name is shown, not taken as a shortcut mark.
    const QString user = s.db.dm().CurrentUserName();
    QCOMPARE(texts(s.w->loadFilterMenu()), QStringList{QStringLiteral("Передано && d'Arc (%1)").arg(user)});
    QCOMPARE(texts(s.w->saveFilterMenu()), (QStringList{"Передано && d'Arc ", "-", "Сохранить как..."}));
    QCOMPARE(texts(s.w->deleteFilterMenu()), QStringList{"Передано && d'Arc "});
    QVERIFY(s.action("acLoadFilter")->isEnabled());

    s.frame().clearAllAction()->trigger();
    s.keywords()->clear();
    s.frame().showPage(0);
    entry(s.w->loadFilterMenu(), QStringLiteral("Передано && d'Arc (%1)").arg(user))->trigger();
    QCOMPARE(filterFields(s.frame().filter()), saved);
    QCOMPARE(s.frame().currentPage(), 3);
    QVERIFY(s.frame().pageMarked(0) && s.frame().pageMarked(1) && s.frame().pageMarked(2) && s.frame().pageMarked(3));

    // Choosing the entry overwrites the same row.
    s.frame().clearAllAction()->trigger();
    s.check("lbxStatuses", QStringLiteral("Закрыт"));
    entry(s.w->saveFilterMenu(), QStringLiteral("Передано && d'Arc "))->trigger();
    QCOMPARE(s.storedFilters(), 1);
    s.frame().clearAllAction()->trigger();
    entry(s.w->loadFilterMenu(), QStringLiteral("Передано && d'Arc (%1)").arg(user))->trigger();
    QCOMPARE(s.frame().filter().statuses.checkedTexts(), QStringList{"Закрыт"});
    QVERIFY(!s.frame().filter().enterPersons.anyChecked());
    // Loading with the pane shown does not rebuild the list.
    QCOMPARE(s.listed(), s.all());
    QVERIFY(s.db.ui.messages.isEmpty());
}

// " Мой " is matched against the stored "Мой", and the question names it without the spaces.
// Answering No leaves the stored filter as it was. Answering Yes replaces it, still as one row. A
// cancelled prompt (nullopt) and a blank name store nothing.
void TstBugFilterPane::savingUnderAnOwnNameAsksFirst()
{
    Scene s;
    s.check("lbxStatuses", QStringLiteral("Передан"));
    s.db.ui.promptAnswers << QStringLiteral("Мой");
    s.w->saveFilterMenu()->findChild<QAction *>(QStringLiteral("miSaveFilterAs"))->trigger();

    s.frame().clearAllAction()->trigger();
    s.check("lbxStatuses", QStringLiteral("Закрыт"));
    s.db.ui.promptAnswers << QStringLiteral(" Мой ");
    s.db.ui.buttonAnswers << UserInteraction::No;
    s.w->saveFilterMenu()->findChild<QAction *>(QStringLiteral("miSaveFilterAs"))->trigger();
    QCOMPARE(s.db.ui.texts(), QStringList{"Фильтр «Мой» уже есть. Заменить его?"});
    QCOMPARE(s.storedFilters(), 1);

    s.db.ui.promptAnswers << QStringLiteral("Мой");
    s.db.ui.buttonAnswers << UserInteraction::Yes;
    s.w->saveFilterMenu()->findChild<QAction *>(QStringLiteral("miSaveFilterAs"))->trigger();
    QCOMPARE(s.storedFilters(), 1);
    QCOMPARE(texts(s.w->saveFilterMenu()), (QStringList{"Мой ", "-", "Сохранить как..."}));
    s.frame().clearAllAction()->trigger();
    s.w->loadFilterMenu()->actions().first()->trigger();
    QCOMPARE(s.frame().filter().statuses.checkedTexts(), QStringList{"Закрыт"});

    // Cancelled or blank: nothing is stored.
    s.db.ui.promptAnswers << std::nullopt << QStringLiteral("  ");
    s.w->saveFilterMenu()->findChild<QAction *>(QStringLiteral("miSaveFilterAs"))->trigger();
    s.w->saveFilterMenu()->findChild<QAction *>(QStringLiteral("miSaveFilterAs"))->trigger();
    QCOMPARE(s.storedFilters(), 1);
}

// SaveFilter with -1 adds a new row and returns its id. BuildFilterMenus is called because rows
// written this way do not reach the menus by themselves.
void TstBugFilterPane::deletingAsksFirst()
{
    Scene s;
    const int keep = BugFilterStorage::SaveFilter(s.db.dm(), s.frame().filter(), -1, QStringLiteral("Первый"));
    BugFilterStorage::SaveFilter(s.db.dm(), s.frame().filter(), -1, QStringLiteral("Второй"));
    s.w->BuildFilterMenus();

    s.db.ui.buttonAnswers << UserInteraction::No;
    entry(s.w->deleteFilterMenu(), QStringLiteral("Второй "))->trigger();
    QCOMPARE(s.db.ui.texts(), QStringList{"Удалить фильтр «Второй »"});
    QCOMPARE(s.storedFilters(), 2);

    // No answer is queued for this second trigger, and the test expects the deletion to go ahead.
    entry(s.w->deleteFilterMenu(), QStringLiteral("Второй "))->trigger();
    QCOMPARE(s.storedFilters(), 1);
    QCOMPARE(s.db.dm().GetOneValue(QStringLiteral("select filter_id from bug_filters")).toInt(), keep);
    QCOMPARE(texts(s.w->deleteFilterMenu()), QStringList{"Первый "});
    QCOMPARE(texts(s.w->loadFilterMenu()).size(), 1);

    entry(s.w->deleteFilterMenu(), QStringLiteral("Первый "))->trigger();
    // Deleting the last filter empties the delete menu and disables both loading and deleting.
    QVERIFY(s.w->deleteFilterMenu()->isEmpty());
    QVERIFY(!s.action("acDeleteFilter")->isEnabled());
    QVERIFY(!s.action("acLoadFilter")->isEnabled());
}

void TstBugFilterPane::onlyOwnFiltersCanBeOverwritten()
{
    Scene s;
    // A colleague's filter is offered for loading only.
    const int theirs = s.f.insert(Fmt(QStringLiteral("insert into bug_filters (user_id, caption, shared) values (%d, 'Чужой', 1)"),
                                      s.f.tester));
    // The stored form of the colleague's filter is written by a separate bound update after the
    // row is inserted. Because the row belongs to the tester and is shared, it shows in the load
    // menu under the tester's name but in neither the save nor the delete menu.
    BugFilter bf = s.frame().filter();
    bf.statuses.checkText(QStringLiteral("Закрыт"));
    s.db.connection().executeBound(QStringLiteral("update bug_filters set filter_data = ? where filter_id = ?"),
                                   {BugFilterStorage::Write(bf), theirs});
    s.w->BuildFilterMenus();
    QCOMPARE(texts(s.w->loadFilterMenu()), QStringList{"Чужой (Иванова)"});
    QCOMPARE(texts(s.w->saveFilterMenu()), QStringList{"Сохранить как..."});
    QVERIFY(s.w->deleteFilterMenu()->isEmpty());
    s.w->loadFilterMenu()->actions().first()->trigger();
    QCOMPARE(s.frame().filter().statuses.checkedTexts(), QStringList{"Закрыт"});
}

void TstBugFilterPane::loadingWithThePaneHiddenAppliesAtOnce()
{
    Scene s;
    BugFilter bf = s.frame().filter();
    bf.statuses.checkText(QStringLiteral("Передан"));
    BugFilterStorage::SaveFilter(s.db.dm(), bf, -1, QStringLiteral("Переданные"));
    s.w->BuildFilterMenus();
    // The Scene starts with the pane shown, so this trigger hides it. A filter loaded while the
    // pane is hidden goes into force at once.
    s.action("btnShowFilterPane")->trigger();
    s.w->loadFilterMenu()->actions().first()->trigger();
    QCOMPARE(s.listed(), (QList<int>{s.reportBug, s.stepBug}));
    QVERIFY(s.action("acApplyFilter")->isChecked() && s.action("acApplyFilter")->isEnabled());
    QCOMPARE(s.filterState(), QStringLiteral("Установлен фильтр"));
}

void TstBugFilterPane::unreadableStoredFilterChangesNothing_data()
{
    // With null set, filter_data is never written. why is a fragment the error message must
    // contain.
    QTest::addColumn<bool>("null");
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<QString>("why");
    QTest::newRow("no data") << true << QByteArray() << "пусты";
    QTest::newRow("empty") << false << QByteArray("") << "пусты";
    // The explicit length keeps the bytes after the embedded \x00, which the array would otherwise
    // stop at.
    QTest::newRow("not a compound file") << false << QByteArray("[0]Options\x02\x00 written as text", 29)
                                         << "не являются составным файлом";
    // The signature of a compound file and a header sector of nothing.
    QTest::newRow("cut short") << false << QByteArray("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8) + QByteArray(504, '\0')
                               << "не являются составным файлом";
}

// The pane is hidden so that a readable filter would be applied at once. A failure must then leave
// the controls, the last statement and the applied state exactly as they were, with a single
// message starting with the fixed text.
void TstBugFilterPane::unreadableStoredFilterChangesNothing()
{
    QFETCH(bool, null);
    QFETCH(QByteArray, data);
    QFETCH(QString, why);
    Scene s;
    const int id = s.f.insert(QStringLiteral("insert into bug_filters (user_id, caption, shared) values (1, 'Испорчен', 1)"));
    if (!null)
        s.db.connection().executeBound(QStringLiteral("update bug_filters set filter_data = ? where filter_id = ?"),
                                       {data, id});
    s.w->BuildFilterMenus();
    s.check("lbxStatuses", QStringLiteral("Закрыт"));
    s.keywords()->setPlainText(QStringLiteral("было"));
    s.action("btnShowFilterPane")->trigger(); // hidden: a good filter would be applied at once
    const QStringList before = filterFields(s.frame().filter());
    const QString statement = s.w->lastStatement();

    s.w->loadFilterMenu()->actions().first()->trigger();
    QCOMPARE(s.db.ui.texts().size(), 1);
    const QString text = s.db.ui.texts().first();
    QVERIFY2(text.startsWith(QStringLiteral("Сохранённый фильтр не удалось прочитать")) && text.contains(why),
             qPrintable(text));
    QCOMPARE(filterFields(s.frame().filter()), before);
    QCOMPARE(s.w->lastStatement(), statement);
    QVERIFY(!s.w->filterApplied());
}

// Three hundred keyword lines are saved. The message reports that only the first 255 of 300 were
// stored. Loading brings back exactly those 255 lines in order.
void TstBugFilterPane::keywordLinesBeyondTheStoredCountAreReported()
{
    Scene s;
    QStringList lines;
    for (int i = 1; i <= 300; ++i)
        lines << QStringLiteral("слово %1").arg(i);
    s.keywords()->setPlainText(lines.join(QLatin1Char('\n')));
    s.db.ui.promptAnswers << QStringLiteral("Длинный");
    s.w->saveFilterMenu()->findChild<QAction *>(QStringLiteral("miSaveFilterAs"))->trigger();
    QCOMPARE(s.db.ui.texts(), QStringList{"Сохранены только первые 255 строк ключевых слов из 300."});
    QCOMPARE(s.storedFilters(), 1);

    s.keywords()->clear();
    s.w->loadFilterMenu()->actions().first()->trigger();
    QCOMPARE(s.keywords()->toPlainText(), lines.mid(0, 255).join(QLatin1Char('\n')));
}

void TstBugFilterPane::showingTakesTheListStepAndTheUserType()
{
    Scene s;
    // This pointer belongs to the first window. The frame it sits in is destroyed when w is
    // replaced, so it is looked up again on the new window.
    auto *responsible = s.frame().findChild<QCheckBox *>(QStringLiteral("cbWhereImResponsible"));
    QVERIFY(s.frame().testStepEdit()->text().isEmpty());
    s.w->hide();
    // The user type is changed in the database and the connection reopened before a new window is
    // built, so the new window reads both at construction.
    s.db.dm().RunSQLFmt(QStringLiteral("update users set user_type = 'T' where user_id = %d"), s.db.dm().CurrentUserId());
    s.db.reopen();
    // make_unique builds the new window before the assignment destroys the old one.
    s.w = std::make_unique<TfrmMain>(s.db.dm());
    s.w->grid()->setLayoutFileName(s.dir.filePath(QStringLiteral("bugs.grd")));
    // The 77 passed here is what must appear in the test step field of the new frame.
    s.w->ShowBugList(0, 77);
    responsible = s.frame().findChild<QCheckBox *>(QStringLiteral("cbWhereImResponsible"));
    QCOMPARE(s.frame().testStepEdit()->text(), QStringLiteral("77"));
    QVERIFY(responsible->isHidden());
}

QTEST_MAIN(TstBugFilterPane)
#include "tst_bug_filter_pane.moc"
