// Templates and their parameters: the rows of the value dialog through nested
// calls, writing the values, the generated texts of a calling step, linking a
// step to a template with cycles refused, the run-time substitution, and the
// windows that drive them.

#include "plan_fixture.h"
#include "test_database.h"

#include "data/velmora_exception.h"
#include "schema/sqlite_native.h"
#include "testplan/plan_tree_editors.h"
#include "testplan/plan_tree_rows.h"
#include "testplan/template_call_block.h"
#include "testplan/template_param_list_dialog.h"
#include "testplan/template_param_values_dialog.h"
#include "testplan/template_params.h"

#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>
#include <QtTest>

namespace {

// Returns the message of a VelmoraError thrown by f, or an empty string if nothing is thrown. Data
// rows use an empty expected error to mean "no error". Exceptions of other types pass through.
QString errorOf(const std::function<void()> &f)
{
    try {
        f();
    } catch (const VelmoraError &e) {
        return e.message();
    }
    return {};
}

// Joins the rows as "name=value" with ";" in the order given, so comparisons check the order too.
// An empty value shows as "b=".
QString rowsText(const QList<ParamValueRow> &rows)
{
    QStringList s;
    for (const ParamValueRow &r : rows)
        s << r.name + QLatin1Char('=') + r.value;
    return s.join(QLatin1Char(';'));
}

int addParam(PlanFixture &f, int test, const QString &name)
{
    // The name goes through QuoteSQL before it is placed inside the quoted literal, so a name with
    // an apostrophe is stored as given.
    return f.insert(Fmt(QStringLiteral("insert into test_params (test_case_id, param_name, user_id, lu_time) "
                                       "values (%d, '%s', 'planner', '2026-01-12 11:00:00')"),
                        test, QuoteSQL(name)));
}

// A test A whose step calls template T; T calls U giving it c, U calls V
// giving nothing.
struct Nested
{
    PlanFixture f;
    // callT is A's step calling T, tCallsU is T's step calling U, and uCallsV is U's step calling
    // V.
    int group, a, t, u, v, callT, tCallsU, uCallsV;
    explicit Nested(TDM &dm) : f(dm)
    {
        group = f.addGroup(0, QStringLiteral("1"), QStringLiteral("Группа"));
        a = f.addTest(group, QStringLiteral("1"), QStringLiteral("A"));
        // Unlike A, the tests T, U and V are added with true as the last argument.
        t = f.addTest(group, QStringLiteral("2"), QStringLiteral("T"), true);
        u = f.addTest(group, QStringLiteral("3"), QStringLiteral("U"), true);
        v = f.addTest(group, QStringLiteral("4"), QStringLiteral("V"), true);
        // T has the parameters a and b, U has b, c and d, and V has e. The name b is shared by T
        // and U.
        addParam(f, t, QStringLiteral("a"));
        addParam(f, t, QStringLiteral("b"));
        addParam(f, u, QStringLiteral("b"));
        addParam(f, u, QStringLiteral("c"));
        addParam(f, u, QStringLiteral("d"));
        addParam(f, v, QStringLiteral("e"));
        callT = f.addStep(a, QStringLiteral("1"), t);
        tCallsU = f.addStep(t, QStringLiteral("1"), u);
        uCallsV = f.addStep(u, QStringLiteral("1"), v);
        // T's call to U supplies c, so c is never asked for at A's step.
        f.addParValue(tCallsU, QStringLiteral("c"), QStringLiteral("из T"));
    }
};

} // namespace

class TestTemplates : public QObject
{
    Q_OBJECT

private slots:
    void valueRowsThroughNestedCalls();
    void valueRowsOfCyclicCallsEnd_data();
    void valueRowsOfCyclicCallsEnd();
    void writeValuesKeepsNonEmptyAsTyped();
    void writeValuesRollsBackOnFailure();
    void generatedTexts_data();
    void generatedTexts();
    void linkRefusedWhenItClosesACycle_data();
    void linkRefusedWhenItClosesACycle();
    void clearTemplateClearsDescriptionKeepsName();
    void templateTreeOfCyclicCallsEnds();

    void substitute_data();
    void substitute();
    void innerValuesWinOverOuter();
    void substituteKeepsFormatting();

    void blockFollowsTheLink();
    void blockDefineRefusesSelfAndUnlinks();
    void blockOpenWithoutTemplate();
    void paramListAddInsertDelete();
    void valuesDialogWritesOnClose();
};

void TestTemplates::valueRowsThroughNestedCalls()
{
    TestDatabase db;
    Nested n(db.dm());
    // Trace: stored a=1, then T's own a (already there) and b (open), then U's b (known), c
    // (given) and d (open), then V's e (open), giving "a=1;b=;d=;e=".
    n.f.addParValue(n.callT, QStringLiteral("a"), QStringLiteral("1"));
    // Stored values first, then T's own, then what U leaves open (c is given by
    // T's call, b is already known), then what V leaves open.
    QCOMPARE(rowsText(TemplateParams::BuildValueRows(db.dm(), n.t, n.callT)), QStringLiteral("a=1;b=;d=;e="));
    // Once the outer step gives e itself, it is not asked again.
    n.f.addParValue(n.callT, QStringLiteral("e"), QStringLiteral("5"));
    // Stored values come first, so e=5 moves ahead of the open b and d.
    QCOMPARE(rowsText(TemplateParams::BuildValueRows(db.dm(), n.t, n.callT)), QStringLiteral("a=1;e=5;b=;d="));
    // An archived nested call passes nothing through.
    db.dm().RunSQLFmt(QStringLiteral("update test_steps set is_archive = 'Y' where test_step_id = %d"), n.uCallsV);
    // Archiving U's call to V changes nothing, because e is already stored at the outer step.
    QCOMPARE(rowsText(TemplateParams::BuildValueRows(db.dm(), n.t, n.callT)), QStringLiteral("a=1;e=5;b=;d="));
    db.dm().RunSQLFmt(QStringLiteral("update test_steps set is_archive = 'Y' where test_step_id = %d"), n.tCallsU);
    // Archiving T's call to U drops U and V from the walk, so d disappears while the stored e
    // stays.
    QCOMPARE(rowsText(TemplateParams::BuildValueRows(db.dm(), n.t, n.callT)), QStringLiteral("a=1;e=5;b="));
}

void TestTemplates::valueRowsOfCyclicCallsEnd_data()
{
    QTest::addColumn<QString>("cycle");
    QTest::addColumn<QString>("rows");
    // Each row adds a step that closes a loop: T to itself, V back to T, or V to the caller A. The
    // rows match the case with no loop, so the walk stops at a test it has already passed.
    QTest::newRow("self") << QStringLiteral("T>T") << QStringLiteral("a=;b=;d=;e=");
    QTest::newRow("two") << QStringLiteral("V>T") << QStringLiteral("a=;b=;d=;e=");
    QTest::newRow("back to the caller") << QStringLiteral("V>A") << QStringLiteral("a=;b=;d=;e=");
}

void TestTemplates::valueRowsOfCyclicCallsEnd()
{
    QFETCH(QString, cycle);
    QFETCH(QString, rows);
    TestDatabase db;
    Nested n(db.dm());
    const QHash<QString, int> ids{{QStringLiteral("A"), n.a}, {QStringLiteral("T"), n.t}, {QStringLiteral("V"), n.v}};
    // Written directly, as another installation might have left it.
    const QStringList link = cycle.split(QLatin1Char('>'));
    // Step number "9" does not clash with the "1" steps already in Nested.
    n.f.addStep(ids[link[0]], QStringLiteral("9"), ids[link[1]]);
    QCOMPARE(rowsText(TemplateParams::BuildValueRows(db.dm(), n.t, n.callT)), rows);
    // The generated description is built from the same rows.
    QVERIFY(TemplateParams::RefreshGeneratedTexts(db.dm(), n.callT));
}

void TestTemplates::writeValuesKeepsNonEmptyAsTyped()
{
    TestDatabase db;
    Nested n(db.dm());
    n.f.addParValue(n.callT, QStringLiteral("a"), QStringLiteral("старое"));
    n.f.addParValue(n.callT, QStringLiteral("b"), QStringLiteral("будет пустым"));
    // The value contains an apostrophe, a semicolon and dashes, and must come back exactly as
    // typed.
    const QString quoted = QStringLiteral("O'Brien; drop table test_steps --");
    const QString lines = QStringLiteral("строка 1\nстрока 2");
    TemplateParams::WriteValues(db.dm(), n.callT,
                                {{QStringLiteral("a"), quoted}, {QStringLiteral("b"), QString()},
                                 {QStringLiteral("it's"), lines}});
    QCOMPARE(rowsText(TemplateParams::StoredValues(db.dm(), n.callT)),
             QStringLiteral("a=") + quoted + QStringLiteral(";it's=") + lines);
    // The smallest user_id among the stored values is expected to be "planner".
    QCOMPARE(db.dm().GetOneValue(QStringLiteral("select min(user_id) from test_step_par_value")).toString(),
             QStringLiteral("planner"));
    // The empty value shows as "?" in the description.
    QVERIFY(TemplateParams::RefreshGeneratedTexts(db.dm(), n.callT));
    const QString description =
        db.dm().GetOneValueFmt(QStringLiteral("select description from test_steps where test_step_id = %d"), n.callT).toString();
    // b is no longer stored, so it appears open, written as the name followed by "=?".
    QVERIFY2(description.contains(QStringLiteral("\n\r\"b\" =?")), qPrintable(description));
}

void TestTemplates::writeValuesRollsBackOnFailure()
{
    TestDatabase db;
    Nested n(db.dm());
    n.f.addParValue(n.callT, QStringLiteral("a"), QStringLiteral("1"));
    // The trigger aborts any insert of "boom" with the given message.
    SqliteNative::run(db.connection(), QStringLiteral("create trigger refuse_boom before insert on test_step_par_value "
                                  "when new.par_value = 'boom' begin select raise(abort, 'значение отклонено'); end"));
    const QString error = errorOf([&] {
        TemplateParams::WriteValues(db.dm(), n.callT, {{QStringLiteral("a"), QStringLiteral("2")},
                                                       {QStringLiteral("b"), QStringLiteral("boom")}});
    });
    // The database message is carried in the error, and no transaction is left open.
    QVERIFY2(error.contains(QStringLiteral("значение отклонено")), qPrintable(error));
    QVERIFY(!db.dm().InTransaction());
    // Only a=1 remains, so the change of a to 2 made earlier in the same call was rolled back too.
    QCOMPARE(rowsText(TemplateParams::StoredValues(db.dm(), n.callT)), QStringLiteral("a=1"));
}

void TestTemplates::generatedTexts_data()
{
    QTest::addColumn<QString>("number");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("description");
    QTest::newRow("number and value") << QStringLiteral("2") << QStringLiteral("x y")
                                      << QStringLiteral("Call № 2 <T>\n\r\"a\" =\"x y\"\n\r\"b\" =?\n\r\"d\" =?\n\r\"e\" =?");
    QTest::newRow("no number, no values") << QString() << QString()
                                          << QStringLiteral("Call <T>\n\r\"a\" =?\n\r\"b\" =?\n\r\"d\" =?\n\r\"e\" =?");
}

void TestTemplates::generatedTexts()
{
    QFETCH(QString, number);
    QFETCH(QString, value);
    QFETCH(QString, description);
    TestDatabase db;
    Nested n(db.dm());
    // The number passes through QuoteSQL before it is written into T's record.
    db.dm().RunSQLFmt(QStringLiteral("update test_cases set test_no = '%s' where test_case_id = %d"), QuoteSQL(number), n.t);
    if (!value.isEmpty())
        n.f.addParValue(n.callT, QStringLiteral("a"), value);
    QVERIFY(TemplateParams::RefreshGeneratedTexts(db.dm(), n.callT));
    const QVariantList step = db.dm().GetOneRecordFmt(
        QStringLiteral("select name, description from test_steps where test_step_id = %d"), n.callT);
    // The step name is always "Call" plus the quoted template name, whatever the number.
    QCOMPARE(step[0].toString(), QStringLiteral("Call \"T\""));
    QCOMPARE(step[1].toString(), description);
    // Nothing differs now: nothing is written again.
    QVERIFY(!TemplateParams::RefreshGeneratedTexts(db.dm(), n.callT));
}

void TestTemplates::linkRefusedWhenItClosesACycle_data()
{
    QTest::addColumn<QString>("caller");
    QTest::addColumn<QString>("target");
    QTest::addColumn<QString>("error");
    const QString self = QStringLiteral("Не допускается циклическая ссылка из шаблога на собственый шаблон теста!");
    const QString indirect =
        QStringLiteral("Не допускается циклическая ссылка: выбранный шаблон через другие шаблоны вызывает этот тест!");
    // U to U links a test's step to its own test, which gets the "self" message.
    QTest::newRow("own test") << QStringLiteral("U") << QStringLiteral("U") << self;
    // U to T would close U→T→U, since T already calls U. V to T would close V→T→U→V.
    QTest::newRow("template calls the caller") << QStringLiteral("U") << QStringLiteral("T") << indirect;
    QTest::newRow("longer cycle") << QStringLiteral("V") << QStringLiteral("T") << indirect;
    // T to V makes no loop: V calls nothing. A calling U a second time is allowed, because U does
    // not lead back to A.
    QTest::newRow("no cycle") << QStringLiteral("T") << QStringLiteral("V") << QString();
    QTest::newRow("a test calling twice") << QStringLiteral("A") << QStringLiteral("U") << QString();
}

void TestTemplates::linkRefusedWhenItClosesACycle()
{
    QFETCH(QString, caller);
    QFETCH(QString, target);
    QFETCH(QString, error);
    TestDatabase db;
    Nested n(db.dm());
    const QHash<QString, int> ids{
        {QStringLiteral("A"), n.a}, {QStringLiteral("T"), n.t}, {QStringLiteral("U"), n.u}, {QStringLiteral("V"), n.v}};
    // The step is added without a template, then linked. On refusal the link column stays NULL.
    const int step = n.f.addStep(ids[caller], QStringLiteral("8"));
    QCOMPARE(errorOf([&] { TemplateParams::SetTemplate(db.dm(), step, ids[target]); }), error);
    const QVariant stored =
        db.dm().GetOneValueFmt(QStringLiteral("select test_template_id from test_steps where test_step_id = %d"), step);
    if (error.isEmpty())
        QCOMPARE(stored.toInt(), ids[target]);
    else
        QVERIFY(stored.isNull());
}

void TestTemplates::clearTemplateClearsDescriptionKeepsName()
{
    TestDatabase db;
    Nested n(db.dm());
    // The texts are generated first, so clearing has a description to remove.
    TemplateParams::RefreshGeneratedTexts(db.dm(), n.callT);
    TemplateParams::ClearTemplate(db.dm(), n.callT);
    const QVariantList step = db.dm().GetOneRecordFmt(
        QStringLiteral("select name, description, test_template_id from test_steps where test_step_id = %d"), n.callT);
    QCOMPARE(step[0].toString(), QStringLiteral("Call \"T\""));
    QVERIFY(step[1].isNull());
    QVERIFY(step[2].isNull());
    // The change went through the audited save.
    QVERIFY(n.f.count(Fmt(QStringLiteral("select count(*) from log_events where table_name = 'test_steps' and table_key = %d"),
                          n.callT))
            > 0);
}

void TestTemplates::templateTreeOfCyclicCallsEnds()
{
    TestDatabase db;
    PlanFixture f(db.dm());
    const int g = f.addGroup(0, QStringLiteral("1"), QStringLiteral("Группа"));
    const int a = f.addTest(g, QStringLiteral("1"), QStringLiteral("A"));
    const int t = f.addTest(g, QStringLiteral("2"), QStringLiteral("T"), true);
    const int u = f.addTest(g, QStringLiteral("3"), QStringLiteral("U"), true);
    f.addStep(a, QStringLiteral("1"), t);
    f.addStep(t, QStringLiteral("1"), u);
    // T and U call each other, and A calls T.
    f.addStep(u, QStringLiteral("1"), t);
    PlanTreeRows rows;
    // TemplateRelation rows are walked depth first, and only leaves are collected. Each leaf's
    // breadcrumb shows where its path stopped: A›T›U ends before T again, and the top-level T and
    // U each end before the other repeats.
    rows.load(db.dm(), PlanTreeMode::TemplateRelation);
    // Each path stops before a template it already passed.
    QStringList paths;
    for (int node : rows.depthFirst())
        if (rows.children(node).empty())
            paths << rows.breadcrumb(node);
    QCOMPARE(paths, (QStringList{QStringLiteral("1 A › 2 T › 3 U"), QStringLiteral("2 T › 3 U"), QStringLiteral("3 U › 2 T")}));
}

void TestTemplates::substitute_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("expected");
    QTest::newRow("placeholder keeps one pair") << QStringLiteral("Войти как <<<login>>>") << QStringLiteral("login")
                                                << QStringLiteral("admin") << QStringLiteral("Войти как <admin>");
    QTest::newRow("every occurrence") << QStringLiteral("<<x>>+<<x>>=<<<x>>>") << QStringLiteral("x") << QStringLiteral("1")
                                      << QStringLiteral("1+1=<1>");
    QTest::newRow("trimmed name and value") << QStringLiteral("<<<x>>>") << QStringLiteral("  x ")
                                            << QStringLiteral(" 7  ") << QStringLiteral("<7>");
    // The name and the value are trimmed, but a token with a space inside does not match, and a
    // blank value leaves the token in place.
    QTest::newRow("untrimmed token stays") << QStringLiteral("<<<x >>>") << QStringLiteral("x") << QStringLiteral("7")
                                           << QStringLiteral("<<<x >>>");
    QTest::newRow("blank value") << QStringLiteral("<<<x>>>") << QStringLiteral("x") << QStringLiteral("   ")
                                 << QStringLiteral("<<<x>>>");
    QTest::newRow("question mark is a value") << QStringLiteral("<<<x>>>") << QStringLiteral("x") << QStringLiteral("?")
                                              << QStringLiteral("<?>");
    QTest::newRow("value holds its token") << QStringLiteral("<<<x>>>") << QStringLiteral("x")
                                           << QStringLiteral("a<<x>>b") << QStringLiteral("<<<x>>>");
    QTest::newRow("other token in value") << QStringLiteral("<<<x>>>") << QStringLiteral("x") << QStringLiteral("<<y>>")
                                          << QStringLiteral("<<<y>>>");
    // The value rebuilds the token with the text after it; each round eats one
    // character of the text, so it ends.
    QTest::newRow("value rebuilds the token") << QStringLiteral("<<x>>>>>") << QStringLiteral("x") << QStringLiteral("<<x>")
                                              << QStringLiteral("<<x>");
    QTest::newRow("case matters") << QStringLiteral("<<<X>>>") << QStringLiteral("x") << QStringLiteral("1")
                                  << QStringLiteral("<<<X>>>");
}

void TestTemplates::substitute()
{
    QFETCH(QString, text);
    QFETCH(QString, name);
    QFETCH(QString, value);
    QFETCH(QString, expected);
    // The same row list goes through the string overload and the QTextDocument overload, and both
    // must give the same result.
    const QList<ParamValueRow> rows{{name, value}};
    QCOMPARE(TemplateParams::Substitute(text, rows), expected);
    QTextDocument document;
    document.setPlainText(text);
    TemplateParams::Substitute(&document, rows);
    QCOMPARE(document.toPlainText(), expected);
}

void TestTemplates::innerValuesWinOverOuter()
{
    TestDatabase db;
    Nested n(db.dm());
    // A calls T with b and e; T calls U with b: inside U, T's call is the inner one.
    n.f.addParValue(n.callT, QStringLiteral("b"), QStringLiteral("внешнее"));
    n.f.addParValue(n.callT, QStringLiteral("e"), QStringLiteral("E"));
    n.f.addParValue(n.tCallsU, QStringLiteral("b"), QStringLiteral("внутреннее"));
    QTextDocument description;
    QTextDocument result;
    description.setPlainText(QStringLiteral("<<<b>>> <<<c>>> <<<e>>>"));
    result.setPlainText(QStringLiteral("<<<b>>>"));
    // The steps are listed from outer to inner, and both documents are filled in. b comes from T's
    // call to U, which wins over A's call. c also comes from T's call, and e comes from A's call
    // because T's call does not give it.
    TemplateParams::SubstituteChain(db.dm(), {n.callT, n.tCallsU}, {&description, &result});
    QCOMPARE(description.toPlainText(), QStringLiteral("<внутреннее> <из T> <E>"));
    QCOMPARE(result.toPlainText(), QStringLiteral("<внутреннее>"));
}

void TestTemplates::substituteKeepsFormatting()
{
    QTextDocument document;
    QTextCursor c(&document);
    c.insertText(QStringLiteral("Ввести "));
    QTextCharFormat bold;
    bold.setFontWeight(QFont::Bold);
    // Only the token is bold. After the replacement, the value keeps that bold format, so the
    // replacement happens in place and formatting is kept.
    c.insertText(QStringLiteral("<<<pin>>>"), bold);
    c.insertText(QStringLiteral(" и нажать OK"), QTextCharFormat());
    TemplateParams::Substitute(&document, {{QStringLiteral("pin"), QStringLiteral("1234")}});
    QCOMPARE(document.toPlainText(), QStringLiteral("Ввести <1234> и нажать OK"));
    QTextCursor probe = document.find(QStringLiteral("1234"));
    QVERIFY(!probe.isNull());
    QCOMPARE(probe.charFormat().fontWeight(), int(QFont::Bold));
}

void TestTemplates::blockFollowsTheLink()
{
    TestDatabase db;
    Nested n(db.dm());
    const int plain = n.f.addStep(n.a, QStringLiteral("2"));
    TemplateCallBlock block;
    auto *clear = block.findChild<QPushButton *>(QStringLiteral("btnClearTemplate"));
    auto *open = block.findChild<QPushButton *>(QStringLiteral("btnOpenTemplate"));
    auto *params = block.findChild<QPushButton *>(QStringLiteral("btnCallParams"));
    auto *name = block.findChild<QLineEdit *>(QStringLiteral("edTemplateName"));

    // The step has no template, so every button that needs a link is disabled.
    block.setStep(db.dm(), n.a, plain);
    QVERIFY(!block.isCalling());
    QVERIFY(!clear->isEnabled() && !open->isEnabled() && !params->isEnabled());

    QSignalSpy changed(&block, &TemplateCallBlock::templateChanged);
    QSignalSpy texts(&block, &TemplateCallBlock::generatedTextsChanged);
    // The picker is replaced by a stub that always picks V and reports OK.
    block.setTemplatePicker([&](TDM &, int &id, QWidget *) {
        id = n.v;
        return true;
    });
    // Defining a template emits templateChanged and generatedTextsChanged once each. It shows the
    // name and writes the step name "Call \"V\"".
    block.btnDefineTemplateClick();
    QCOMPARE(changed.size(), 1);
    QCOMPARE(texts.size(), 1);
    QCOMPARE(name->text(), QStringLiteral("V"));
    QVERIFY(clear->isEnabled() && open->isEnabled() && params->isEnabled());
    QCOMPARE(db.dm().GetOneValueFmt(QStringLiteral("select name from test_steps where test_step_id = %d"), plain).toString(),
             QStringLiteral("Call \"V\""));

    // A template without parameters: nothing to give it.
    db.dm().RunSQLFmt(QStringLiteral("delete from test_params where test_case_id = %d"), n.v);
    // With V's parameters deleted, Refresh disables the parameters button.
    block.Refresh();
    QVERIFY(!params->isEnabled());

    // Clearing the link empties the name and disables the buttons that need a template, with no
    // message shown.
    block.btnClearTemplateClick();
    QVERIFY(!block.isCalling());
    QCOMPARE(name->text(), QString());
    QVERIFY(!clear->isEnabled() && !open->isEnabled());
    QVERIFY(db.ui.messages.isEmpty());
}

void TestTemplates::blockDefineRefusesSelfAndUnlinks()
{
    TestDatabase db;
    Nested n(db.dm());
    TemplateCallBlock block;
    // A new step is saved first; the host gives its id.
    int saved = 0;
    QList<bool> checks;
    // The step is new, so the block calls this hook with false first, then takes the returned id
    // as its step.
    block.setSaveStep([&](bool checkTexts) {
        checks << checkTexts;
        saved = n.f.addStep(n.u, QStringLiteral("5"));
        return saved;
    });
    int pick = n.u;
    block.setTemplatePicker([&](TDM &, int &id, QWidget *) {
        id = pick;
        return true;
    });
    // Step id 0 marks a new, unsaved step.
    block.setStep(db.dm(), n.u, 0);
    block.btnDefineTemplateClick();
    QVERIFY(saved > 0);
    QCOMPARE(checks, QList<bool>{false});
    QCOMPARE(block.stepId(), saved);
    // Picking U for a step of U is refused with the "self" message, and the saved step stays
    // without a link.
    QCOMPARE(db.ui.texts(),
             QStringList{QStringLiteral("Не допускается циклическая ссылка из шаблога на собственый шаблон теста!")});
    QVERIFY(!block.isCalling());

    // U's first step calls V; "Снять сопоставление" gives 0 and stores NULL.
    block.setStep(db.dm(), n.u, n.uCallsV);
    QVERIFY(block.isCalling());
    // A picker result of 0 with OK means "Снять сопоставление": the link is removed and NULL is
    // stored.
    pick = 0;
    block.btnDefineTemplateClick();
    QVERIFY(!block.isCalling());
    QVERIFY(db.dm()
                .GetOneValueFmt(QStringLiteral("select test_template_id from test_steps where test_step_id = %d"), n.uCallsV)
                .isNull());
}

void TestTemplates::blockOpenWithoutTemplate()
{
    TestDatabase db;
    Nested n(db.dm());
    // A stub editor that records the test id and answers at once through done.
    struct Editors : PlanTreeEditors
    {
        QList<int> opened;
        void OpenTestEditor(bool, int testId, int, Done done, QWidget *) override
        {
            opened << testId;
            done(testId);
        }
        void OpenGroupEditor(bool, int, QWidget *, Done) override {}
        void OpenStepEditor(int, QWidget *) override {}
        void ExportGroup(int, const ClientDataSet *, QWidget *) override {}
    } editors;
    PlanTreeEditors::setInstance(&editors);
    TemplateCallBlock block;
    block.setStep(db.dm(), n.a, n.f.addStep(n.a, QStringLiteral("3")));
    block.btnOpenTemplateClick();
    // A step with no template shows the message and opens nothing.
    QCOMPARE(db.ui.texts(), QStringList{QStringLiteral("Нельзя открыть шаблон теста - Вы его еще не сопоставили!")});
    block.setStep(db.dm(), n.a, n.callT);
    block.btnOpenTemplateClick();
    QCOMPARE(editors.opened, QList<int>{n.t});
    // The stub is local to this test, so the instance is cleared before it goes out of scope.
    PlanTreeEditors::setInstance(nullptr);
}

void TestTemplates::paramListAddInsertDelete()
{
    TestDatabase db;
    Nested n(db.dm());
    QTextEdit target;
    target.setPlainText(QStringLiteral("Ввести  и нажать"));
    QTextCursor c = target.textCursor();
    // "Ввести " is seven characters long, so position 7 falls between the two spaces, where the
    // token is inserted later.
    c.setPosition(7);
    target.setTextCursor(c);

    TemplateParamListDialog list(db.dm(), n.v, &target);
    auto *grid = list.findChild<QTableWidget *>(QStringLiteral("grdParams"));
    // V starts with one parameter, e.
    QCOMPARE(grid->rowCount(), 1);
    // The first prompt answers "it's pin". The second is cancelled, so only one row is added.
    db.ui.promptAnswers << QStringLiteral("it's pin") << std::nullopt;
    list.btnAddClick();
    list.btnAddClick(); // cancelled
    QCOMPARE(grid->rowCount(), 2);
    // The doubled apostrophe in the query matches the name exactly as it was typed.
    QCOMPARE(n.f.count(Fmt(QStringLiteral("select count(*) from test_params where test_case_id = %d and param_name = "
                                          "'it''s pin'"),
                           n.v)),
             1);
    // Adding a parameter leaves the current row on e.
    QCOMPARE(list.CurrentParamName(), QStringLiteral("e"));
    // "Открыть" renames the current parameter; the list keeps it current.
    db.ui.promptAnswers << QStringLiteral("e2");
    list.btnOpenClick();
    QCOMPARE(list.CurrentParamName(), QStringLiteral("e2"));
    QCOMPARE(grid->rowCount(), 2);
    // Row 1 holds "it's pin". Inserting puts its token at the cursor and closes the dialog as
    // Accepted.
    grid->setCurrentCell(1, 1);
    list.btnInsertIntoTextClick();
    QCOMPARE(target.toPlainText(), QStringLiteral("Ввести <<<it's pin>>> и нажать"));
    QCOMPARE(list.result(), int(QDialog::Accepted));

    // A refusal of the database keeps the parameter and says why.
    SqliteNative::run(db.connection(), QStringLiteral("create trigger keep_params before delete on test_params "
                                  "begin select raise(abort, 'есть ссылки'); end"));
    TemplateParamListDialog plain(db.dm(), n.v);
    // Without a target text edit, the insert button is hidden.
    QVERIFY(plain.findChild<QPushButton *>(QStringLiteral("btnInsertIntoText"))->isHidden());
    plain.btnDeleteClick();
    QCOMPARE(db.ui.messages.size(), 2);
    QCOMPARE(db.ui.messages[0].text, QStringLiteral("Удалять запись?"));
    // The delete asks for confirmation, then shows the database's refusal after a fixed lead-in.
    // Both grid rows remain.
    QVERIFY(db.ui.messages[1].text.startsWith(QStringLiteral("Возможно есть шаги, с заполненными параметрами ")));
    QVERIFY(db.ui.messages[1].text.contains(QStringLiteral("есть ссылки")));
    QCOMPARE(plain.findChild<QTableWidget *>(QStringLiteral("grdParams"))->rowCount(), 2);
}

void TestTemplates::valuesDialogWritesOnClose()
{
    TestDatabase db;
    Nested n(db.dm());
    n.f.addParValue(n.callT, QStringLiteral("a"), QStringLiteral("1"));
    TemplateParamValuesDialog dialog(db.dm(), n.t, n.callT);
    auto *grid = dialog.findChild<QTableWidget *>(QStringLiteral("grdValues"));
    // The grid shows the four rows a, b, d and e, and the name column cannot be edited.
    QCOMPARE(grid->rowCount(), 4);
    QVERIFY(!(grid->item(0, 0)->flags() & Qt::ItemIsEditable));
    dialog.SetValue(0, QString());           // emptied: removed
    dialog.SetValue(3, QStringLiteral("E")); // e, left open by V's call
    // The values are written even though the dialog is rejected: emptied a is removed and e is
    // stored, which leaves only e=E.
    dialog.reject();                         // closing in any way writes
    QCOMPARE(rowsText(TemplateParams::StoredValues(db.dm(), n.callT)), QStringLiteral("e=E"));
}

QTEST_MAIN(TestTemplates)
#include "tst_templates.moc"
