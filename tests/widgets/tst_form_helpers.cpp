/*
 * Exercises the widget form helpers under Qt Test: required-field checks, finding or creating one
 * window per class, placing and restoring windows, tab order by screen position, and the
 * unsaved-work question on close. Each test that expects a message installs a ScriptedInteraction
 * through ScopedInteraction, so the helpers' message boxes land in ui.messages and take their
 * answers from a script instead of waiting for a user. Paired _data slots feed rows to their tests
 * through QFETCH. Several tests show real windows and wait for them to become active, so they need
 * a window system that grants focus.
 */
#include "data/dm.h"
#include "data/user_interaction.h"
#include "data/velmora_exception.h"
#include "widgets/date_edit.h"
#include "widgets/form_helpers.h"
#include "widgets/unsaved_work.h"
#include "widgets/widget_interaction.h"

#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTabWidget>
#include <QTextEdit>
#include <QtTest>
#include <memory>

// Answers the boxes by script but moves the focus as the program does.
class FocusingInteraction : public ScriptedInteraction
{
public:
    // The scripted base records the control (so ui.focused lists it), then WidgetInteraction
    // really moves the keyboard focus, which checkRequiredShowsTheTabPage reads back through
    // QApplication::focusWidget.
    void focusControl(QObject *control) override
    {
        ScriptedInteraction::focusControl(control);
        WidgetInteraction().focusControl(control);
    }
};

// Empty subclass whose Q_OBJECT gives it its own staticMetaObject, so the per-class helpers can
// tell it apart from TemplateTreeWindow even though that one inherits from it.
class TreeWindow : public QWidget
{
    Q_OBJECT
};

// Another kind of window built on the first (as the template tree on the plan tree).
class TemplateTreeWindow : public TreeWindow
{
    Q_OBJECT
};

// Window that reports unsaved work exactly when dirty is set, and supplies the question that
// closingAsksTheWindow expects to see in the recorded message.
class EditorWindow : public QWidget, public UnsavedWork
{
    Q_OBJECT
public:
    bool dirty = false;
    bool HasUnsavedWork() const override { return dirty; }
    QString UnsavedWorkQuestion() const override { return QStringLiteral("Пропадут внесенные в описание изменения. Продолжать?"); }
};

class TestFormHelpers : public QObject
{
    Q_OBJECT

private slots:
    // kind picks the widget to build, text its starting content; outcome "pass" means no
    // exception, "abort" a SilentAbort, "error" an mErrorException. The date row ".  ." is the
    // date edit's bare mask, which must count as empty, and the plain QWidget has no text to test
    // at all.
    void checkRequired_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("outcome"); // pass, abort, error
        QTest::newRow("line edit, empty") << "line" << "" << "abort";
        QTest::newRow("line edit, filled") << "line" << "Вход" << "pass";
        QTest::newRow("plain text, empty") << "plain" << "" << "abort";
        QTest::newRow("rich text, empty") << "rich" << "" << "abort";
        QTest::newRow("rich text, filled") << "rich" << "шаг" << "pass";
        QTest::newRow("combo, nothing chosen") << "combo" << "" << "abort";
        QTest::newRow("combo, chosen") << "combo" << "Открыт" << "pass";
        QTest::newRow("date, empty mask") << "date" << ".  ." << "abort";
        QTest::newRow("date, given") << "date" << "01.02.2024" << "pass";
        QTest::newRow("other widget by its text") << "label" << "" << "abort";
        QTest::newRow("widget without text") << "widget" << "" << "error";
    }
    // The field is parented to host, so it is destroyed with host at the end of each row.
    void checkRequired()
    {
        QFETCH(QString, kind);
        QFETCH(QString, text);
        QFETCH(QString, outcome);
        QWidget host;
        QWidget *field = nullptr;
        if (kind == QLatin1String("line")) {
            field = new QLineEdit(text, &host);
        } else if (kind == QLatin1String("plain")) {
            field = new QPlainTextEdit(text, &host);
        } else if (kind == QLatin1String("rich")) {
            field = new QTextEdit(text, &host);
        } else if (kind == QLatin1String("combo")) {
            auto *c = new QComboBox(&host);
            c->addItems({QStringLiteral("Открыт"), QStringLiteral("Закрыт")});
            // findText("") returns -1, and setCurrentIndex(-1) leaves the combo with no current
            // item; "Открыт" gives index 0 and a filled combo.
            c->setCurrentIndex(c->findText(text));
            field = c;
        } else if (kind == QLatin1String("date")) {
            auto *d = new TvxtDateEdit(&host);
            d->setText(text);
            field = d;
        } else if (kind == QLatin1String("label")) {
            field = new QLabel(text, &host);
        } else {
            field = new QWidget(&host);
        }
        // The helper's warning goes to this scripted object, which lets the test read its title,
        // text, icon and focus request afterwards.
        ScriptedInteraction ui;
        ScopedInteraction scope(&ui);
        QString result = QStringLiteral("pass");
        try {
            CheckRequired(field);
        } catch (const SilentAbort &) {
            result = QStringLiteral("abort");
        } catch (const mErrorException &) {
            result = QStringLiteral("error");
        }
        QCOMPARE(result, outcome);
        // An abort must raise exactly one warning with the application title and ask focus for the
        // field once; a pass or an error must show nothing.
        if (outcome == QLatin1String("abort")) {
            QCOMPARE(ui.messages.size(), 1);
            QCOMPARE(ui.messages[0].title, TDM::AppTitle());
            QCOMPARE(ui.messages[0].text, QStringLiteral("Необходимо заполнить обязательное поле!"));
            QCOMPARE(ui.messages[0].icon, UserInteraction::Warning);
            QCOMPARE(ui.focused, QList<QObject *>{field});
        } else {
            QVERIFY(ui.messages.isEmpty());
        }
    }

    // The focus goes to the field and the tab pages that hid it are shown, tab included.
    void checkRequiredShowsTheTabPage_data()
    {
        QTest::addColumn<bool>("nested");
        QTest::newRow("page of a tab widget") << false;
        QTest::newRow("page of a tab widget on a page") << true;
    }
    // The field sits on page 1 of the outer tabs, or on page 1 of an inner tab widget that is
    // itself page 1 of the outer one; starting from page 0 proves CheckRequired switches every
    // enclosing tab widget.
    void checkRequiredShowsTheTabPage()
    {
        QFETCH(bool, nested);
        // FocusingInteraction is needed here because a purely scripted one would never change the
        // real focus widget checked below.
        FocusingInteraction ui;
        ScopedInteraction scope(&ui);
        QWidget window;
        auto *lay = new QVBoxLayout(&window);
        auto *outer = new QTabWidget(&window);
        lay->addWidget(outer);
        auto *first = new QLineEdit(QStringLiteral("есть"));
        outer->addTab(first, QStringLiteral("Описание"));
        QTabWidget *inner = nullptr;
        auto *field = new QLineEdit;
        if (nested) {
            inner = new QTabWidget;
            inner->addTab(new QLineEdit, QStringLiteral("Шаги"));
            inner->addTab(field, QStringLiteral("Имя"));
            outer->addTab(inner, QStringLiteral("Подробно"));
        } else {
            outer->addTab(field, QStringLiteral("Имя"));
        }
        window.show();
        // Focus only goes to widgets of the active window, so the test waits for activation before
        // setting it.
        QVERIFY(QTest::qWaitForWindowActive(&window));
        first->setFocus();
        QCOMPARE(outer->currentIndex(), 0);

        QVERIFY_THROWS_EXCEPTION(SilentAbort, CheckRequired(field));
        QCOMPARE(outer->currentIndex(), 1);
        if (inner)
            QCOMPARE(inner->currentIndex(), 1);
        QVERIFY(field->isVisible());
        QCOMPARE(QApplication::focusWidget(), field);
        QCOMPARE(ui.texts(), QStringList{QStringLiteral("Необходимо заполнить обязательное поле!")});
    }

    // An existing TemplateTreeWindow must not satisfy a search for TreeWindow; the exact
    // metaObject comparison shows the created window is of the requested class, not a subclass.
    void findOrCreateForm()
    {
        TemplateTreeWindow templates; // a window of another class does not count
        auto found = FindOrCreateForm<TreeWindow>();
        std::unique_ptr<TreeWindow> owner(found.window);
        QVERIFY(found.created);
        QCOMPARE(found.window->metaObject(), &TreeWindow::staticMetaObject);
        QCOMPARE(found.window->font().family(), QStringLiteral("Arial"));
        // Found again while hidden: there is one window of the class.
        auto again = FindOrCreateForm<TreeWindow>();
        QVERIFY(!again.created);
        QCOMPARE(again.window, found.window);
        QCOMPARE(FindForm<TemplateTreeWindow>(), &templates);
        // Deleting the window makes the next call create a fresh one, so the helper must not hand
        // back a pointer to a destroyed window.
        owner.reset();
        auto third = FindOrCreateForm<TreeWindow>();
        std::unique_ptr<TreeWindow> owner3(third.window);
        QVERIFY(third.created);
    }

    // A QPointer nulls itself when its widget is deleted. With force false an existing window is
    // returned; with force true a new one is made and the reference is moved to it.
    void createFormOnce()
    {
        QPointer<TreeWindow> reference;
        TreeWindow *w = CreateFormOnce(reference, false);
        std::unique_ptr<TreeWindow> first(w);
        QCOMPARE(reference.data(), w);
        QCOMPARE(CreateFormOnce(reference, false), w);
        TreeWindow *forced = CreateFormOnce(reference, true);
        std::unique_ptr<TreeWindow> second(forced);
        QVERIFY(forced != w);
        QCOMPARE(reference.data(), forced);
        QCOMPARE(forced->font().family(), QStringLiteral("Arial"));
        second.reset();
        // The first window w is still alive here, yet the reference points at nothing, so a new
        // window must be made instead of w coming back.
        TreeWindow *after = CreateFormOnce(reference, false); // the reference emptied with its window
        std::unique_ptr<TreeWindow> third(after);
        QVERIFY(after && after != w);
    }

    // order is the sign CompareByPosition must return: -1 when a comes first, 1 when b does, 0
    // when neither. In the rounding row, tops 14 and 10 both round down to 10, so one row and x
    // decides: 10 before 100 gives -1. The tall control spans y 0 to 100 and overlaps b's row, so
    // columns decide, again 10 before 100.
    void compareByPosition_data()
    {
        QTest::addColumn<QRect>("a");
        QTest::addColumn<QRect>("b");
        QTest::addColumn<int>("order");
        QTest::newRow("row above") << QRect(10, 10, 50, 20) << QRect(10, 40, 50, 20) << -1;
        QTest::newRow("row below") << QRect(10, 40, 50, 20) << QRect(10, 10, 50, 20) << 1;
        QTest::newRow("same row, left first") << QRect(10, 10, 50, 20) << QRect(100, 10, 50, 20) << -1;
        QTest::newRow("same row, right after") << QRect(100, 10, 50, 20) << QRect(10, 10, 50, 20) << 1;
        QTest::newRow("edges rounded down to 5: one row") << QRect(10, 14, 50, 20) << QRect(100, 10, 50, 20) << -1;
        QTest::newRow("tall control beside a row: by columns") << QRect(10, 0, 50, 100) << QRect(100, 20, 50, 20) << -1;
        QTest::newRow("one inside the other: equal") << QRect(10, 10, 50, 50) << QRect(20, 20, 20, 20) << 0;
    }
    void compareByPosition()
    {
        QFETCH(QRect, a);
        QFETCH(QRect, b);
        QFETCH(int, order);
        QCOMPARE(CompareByPosition(a, b), order);
    }

    // Tab walks the controls by place, row by row, into a group box and out again,
    // whatever order they were created in.
    void tabOrderByPosition_data()
    {
        QTest::addColumn<bool>("withLayout");
        QTest::newRow("placed by hand") << false;
        QTest::newRow("placed by grid layouts") << true;
    }
    // Controls are created in the order c, box with g2 before g1, b, label, a, so only sorting by
    // place can produce the expected Tab order.
    void tabOrderByPosition()
    {
        QFETCH(bool, withLayout);
        // The form's constructor, as a .ui file would create the controls.
        struct Form : QWidget
        {
            explicit Form(bool withLayout)
            {
                resize(400, 200);
                auto *grid = withLayout ? new QGridLayout(this) : nullptr;
                // Without a layout each cell is 120 px wide and 40 px high from (10, 10); for
                // example row 2, column 0 lands at (10, 90).
                auto place = [&](QWidget *w, QGridLayout *g, int row, int col) {
                    if (g)
                        g->addWidget(w, row, col);
                    else
                        w->setGeometry(10 + col * 120, 10 + row * 40, 100, 25);
                };
                auto edit = [](const char *name, QWidget *parent) {
                    auto *e = new QLineEdit(parent);
                    e->setObjectName(QLatin1String(name));
                    return e;
                };
                place(edit("c", this), grid, 2, 0);
                auto *box = new QGroupBox(QStringLiteral("Группа"), this);
                place(box, grid, 1, 0);
                // Set after place, which gave only 100 by 25; 300 by 35 at y 50 holds both edits
                // and sits between row 0 at y 10 and c at y 90.
                if (!withLayout)
                    box->setGeometry(10, 50, 300, 35);
                auto *boxGrid = withLayout ? new QGridLayout(box) : nullptr;
                auto *g2 = edit("g2", box);
                auto *g1 = edit("g1", box);
                if (boxGrid) {
                    boxGrid->addWidget(g2, 0, 1);
                    boxGrid->addWidget(g1, 0, 0);
                } else {
                    g2->setGeometry(150, 5, 100, 25);
                    g1->setGeometry(10, 5, 100, 25);
                }
                place(edit("b", this), grid, 0, 1);
                place(new QLabel(QStringLiteral("Имя"), this), grid, 0, 2);
                place(edit("a", this), grid, 0, 0);
            }
        };
        QPointer<Form> reference;
        // Form has no default constructor, so the third argument reaches Form's constructor as
        // withLayout.
        std::unique_ptr<QWidget> form(CreateFormOnce(reference, false, withLayout));
        form->show();
        QVERIFY(QTest::qWaitForWindowActive(form.get()));
        form->findChild<QLineEdit *>(QStringLiteral("a"))->setFocus();
        QStringList walked{QApplication::focusWidget()->objectName()};
        // Four Tab presses from a visit the other four edits; the QLabel takes no focus and never
        // appears.
        for (int i = 0; i < 4; ++i) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            walked << QApplication::focusWidget()->objectName();
        }
        QCOMPARE(walked, (QStringList{"a", "b", "g1", "g2", "c"}));
    }

    // Expected (320, 70) is 20 past the rightmost x of 300 and 20 below the lowest y of 50. With
    // no other window, or others only at x 0, the new window keeps its own place (7, 9).
    void cascadeForm_data()
    {
        QTest::addColumn<QList<QPoint>>("others");
        QTest::addColumn<QPoint>("expected");
        QTest::newRow("right of the rightmost, below the lowest")
            << QList<QPoint>{{100, 50}, {300, 20}} << QPoint(320, 70);
        QTest::newRow("no other window of the class") << QList<QPoint>{} << QPoint(7, 9);
        QTest::newRow("others at the left edge only") << QList<QPoint>{{0, 200}} << QPoint(7, 9);
    }
    void cascadeForm()
    {
        QFETCH(QList<QPoint>, others);
        QFETCH(QPoint, expected);
        std::vector<std::unique_ptr<TreeWindow>> open;
        for (const QPoint &p : others) {
            open.push_back(std::make_unique<TreeWindow>());
            open.back()->move(p);
            open.back()->show();
        }
        // Windows of another class, or hidden ones, are not in the way.
        TemplateTreeWindow other;
        other.move(600, 500);
        other.show();
        TreeWindow hidden;
        hidden.move(700, 600);
        TreeWindow w;
        w.move(7, 9);
        // Placed before it is shown; the second comparison checks that showing does not move it
        // again.
        CascadeForm(&w);
        QCOMPARE(w.pos(), expected);
        w.show();
        QCOMPARE(w.pos(), expected);
    }

    void showFormRestored_data()
    {
        // -1 leaves the window never shown; otherwise the state is applied after it is exposed.
        // maximised says whether the restore must return to the maximised state.
        QTest::addColumn<int>("state"); // the state before; -1: hidden
        QTest::addColumn<bool>("maximised");
        QTest::newRow("hidden") << -1 << false;
        QTest::newRow("minimised") << int(Qt::WindowMinimized) << false;
        QTest::newRow("minimised from maximised") << int(Qt::WindowMinimized | Qt::WindowMaximized) << true;
    }
    void showFormRestored()
    {
        QFETCH(int, state);
        QFETCH(bool, maximised);
        QWidget w;
        if (state >= 0) {
            w.show();
            QVERIFY(QTest::qWaitForWindowExposed(&w));
            // Minimised and maximised together mean a maximised window that was minimised, which
            // must come back maximised.
            w.setWindowState(Qt::WindowStates(state));
            QVERIFY(w.isMinimized());
        }
        ShowFormRestored(&w);
        QVERIFY(w.isVisible());
        QVERIFY(!w.isMinimized());
        QCOMPARE(w.isMaximized(), maximised);
    }

    // A window that declares unsaved work is asked when it is closed; "No" keeps it.
    void closingAsksTheWindow_data()
    {
        QTest::addColumn<bool>("dirty");
        QTest::addColumn<int>("answer");
        QTest::addColumn<bool>("closes");
        QTest::addColumn<int>("questions");
        QTest::newRow("nothing to lose") << false << int(UserInteraction::No) << true << 0;
        QTest::newRow("unsaved, user keeps it") << true << int(UserInteraction::No) << false << 1;
        QTest::newRow("unsaved, user lets it go") << true << int(UserInteraction::Yes) << true << 1;
    }
    void closingAsksTheWindow()
    {
        QFETCH(bool, dirty);
        QFETCH(int, answer);
        QFETCH(bool, closes);
        QFETCH(int, questions);
        ScriptedInteraction ui;
        // The scripted answer is consumed by the unsaved-work question; with nothing dirty it is
        // never used.
        ui.buttonAnswers << UserInteraction::Button(answer);
        ScopedInteraction scope(&ui);
        EditorWindow w;
        w.dirty = dirty;
        w.show();
        // close() returns false when the window refused, so both the return value and visibility
        // must match closes.
        QCOMPARE(w.close(), closes);
        QCOMPARE(w.isVisible(), !closes);
        QCOMPARE(ui.messages.size(), questions);
        if (questions) {
            QCOMPARE(ui.messages[0].text, w.UnsavedWorkQuestion());
            QCOMPARE(ui.messages[0].icon, UserInteraction::Question);
        }
        // Windows that just agreed are closed without a second question.
        if (!closes) {
            ui.messages.clear();
            // Reached only when the user kept a dirty window; CloseAgreed must still close it and
            // return true without asking anything.
            QVERIFY(UnsavedWork::CloseAgreed({&w}));
            QVERIFY(!w.isVisible());
            QVERIFY(ui.messages.isEmpty());
        }
    }
};

// QTEST_MAIN creates the application object and runs each private slot; the .moc include is needed
// because the Q_OBJECT classes are declared in this source file.
QTEST_MAIN(TestFormHelpers)
#include "tst_form_helpers.moc"
