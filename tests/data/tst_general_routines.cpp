#include "data_fixture.h"

#include "data/connection_settings.h"
#include "data/general_routines.h"
#include "data/velmora_exception.h"

#include <QStandardPaths>
#include <QtTest>

class TestGeneralRoutines : public QObject
{
    Q_OBJECT

private slots:
    // Temporary files go to the user's cache folder: Qt's test folder here.
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }

    void quoteSql_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("doubleMode");
        QTest::addColumn<bool>("squeeze");
        QTest::addColumn<QString>("expected");
        QTest::newRow("single quote") << "O'Brien" << false << false << "O''Brien";
        QTest::newRow("line breaks become blanks") << "a\r\nb" << false << false << "a  b";
        QTest::newRow("squeezed") << "a\r\n  b" << false << true << "a b";
        QTest::newRow("double-quote mode") << "say \"hi\" it's" << true << false << "say \"\"hi\"\" it's";
        QTest::newRow("comment and terminator stay text") << "x'; drop table users --" << false << false
                                                          << "x''; drop table users --";
    }
    void quoteSql()
    {
        QFETCH(QString, text);
        QFETCH(bool, doubleMode);
        QFETCH(bool, squeeze);
        QFETCH(QString, expected);
        QCOMPARE(QuoteSQL(text, doubleMode, squeeze), expected);
    }

    void formatSql_data()
    {
        QTest::addColumn<QString>("format");
        QTest::addColumn<QVariantList>("values");
        QTest::addColumn<QString>("expected");
        QTest::newRow("plain") << "a = %d and b = '%s'" << QVariantList{5, QStringLiteral("x")} << "a = 5 and b = 'x'";
        QTest::newRow("indexed") << "%1:s %0:d %1:s" << QVariantList{7, QStringLiteral("t")} << "t 7 t";
        QTest::newRow("percent") << "like '%%a' and %d" << QVariantList{1} << "like '%a' and 1";
        QTest::newRow("number text") << "id = %d" << QVariantList{QStringLiteral(" 42 ")} << "id = 42";
    }
    void formatSql()
    {
        QFETCH(QString, format);
        QFETCH(QVariantList, values);
        QFETCH(QString, expected);
        QCOMPARE(FormatSQL(format, values), expected);
    }

    void formatSqlRefusesNonNumbersForIntegers_data()
    {
        QTest::addColumn<QVariant>("value");
        QTest::newRow("injection") << QVariant(QStringLiteral("1; drop table bugs"));
        QTest::newRow("fraction") << QVariant(1.5);
        QTest::newRow("empty") << QVariant(QString());
    }
    void formatSqlRefusesNonNumbersForIntegers()
    {
        QFETCH(QVariant, value);
        QVERIFY_THROWS_EXCEPTION(mErrorException, FormatSQL(QStringLiteral("id = %d"), {value}));
    }

    void dateTexts()
    {
        const QDateTime dt(QDate(2026, 3, 4), QTime(5, 6, 7));
        QCOMPARE(DateTimeToSQLText(dt), QStringLiteral("2026-03-04 05:06:07"));
        QCOMPARE(ParseDateTimeText(QStringLiteral("04.03.2026 05:06:07")), dt);
        QCOMPARE(ParseDateTimeText(QStringLiteral("04.03.2026 5:6:7")), dt);
        QCOMPARE(DateForSQL(QVariant()), QStringLiteral(" null "));
        QCOMPARE(DateForSQL(0), QStringLiteral(" null "));
        QCOMPARE(DateForSQL(dt), QStringLiteral("'2026-03-04 05:06:07'"));
        try {
            ParseDateTimeText(QStringLiteral("4 March"));
            QFAIL("no error");
        } catch (const mErrorException &e) {
            QCOMPARE(e.message(), QStringLiteral("Не распознанный формат даты/ времени 4 March"));
        }
    }

    void recode()
    {
        const QStringList from{QStringLiteral("a"), QStringLiteral("b")};
        const QStringList to{QStringLiteral("1"), QStringLiteral("2")};
        QCOMPARE(Recode(QStringLiteral("b"), from, to), QStringLiteral("2"));
        QCOMPARE(RecodeLenient(QStringLiteral("c"), from, to), QStringLiteral("c"));
        QVERIFY_THROWS_EXCEPTION(TVelmoraException, Recode(QStringLiteral("c"), from, to));
        QVERIFY_THROWS_EXCEPTION(mErrorException, Recode(QStringLiteral("a"), from, {QStringLiteral("1")}));
    }

    void tmpFileNameNumbersBeforeTheExtension()
    {
        const QString first = TmpFileName(QStringLiteral("report.xlsx"));
        QVERIFY(first.endsWith(QStringLiteral("/tmp/report.xlsx")));
        QFile(first).open(QIODevice::WriteOnly);
        const QString second = TmpFileName(QStringLiteral("report.xlsx"));
        QVERIFY(second.endsWith(QStringLiteral("/tmp/report-1.xlsx")));
        QFile(second).open(QIODevice::WriteOnly);
        QVERIFY(TmpFileName(QStringLiteral("report.xlsx")).endsWith(QStringLiteral("/tmp/report-2.xlsx")));
        // A name never leads out of the folder.
        QVERIFY(TmpFileName(QStringLiteral("../../etc/passwd")).endsWith(QStringLiteral("/tmp/passwd")));
        QFile::remove(first);
        QFile::remove(second);
    }

    void caseIif()
    {
        QCOMPARE(TDU::CaseIIF({false, 1, true, 2}).toInt(), 2);
        ScriptedInteraction ui;
        ScopedInteraction scope(&ui);
        QVERIFY_THROWS_EXCEPTION(SilentAbort, TDU::CaseIIF({false, 1}));
        QCOMPARE(ui.texts().value(0), QStringLiteral("OTHERWise для CaseIIF надо писать в последней паре с True в первом параметре"));
        QVERIFY_THROWS_EXCEPTION(SilentAbort, TDU::CaseIIF({false, 1, true}));
        QCOMPARE(ui.texts().value(1), QStringLiteral("Число параметров CASEIIF должно быть четно!"));
    }

    void snapshots()
    {
        ClientDataSet ds;
        QList<DataColumn> cols(2);
        cols[0].name = QStringLiteral("id");
        cols[1].name = QStringLiteral("Name");
        ds.setColumns(cols);
        ds.appendLoadedRow({1, QStringLiteral("a")});
        ds.first();
        const QVariantList snap = RecordToVarArray(ds);
        QCOMPARE(VarArrayFieldText(snap, QStringLiteral("name")), QStringLiteral("a"));
        QVERIFY_THROWS_EXCEPTION(mErrorException, VarArrayField(snap, QStringLiteral("absent")));
        QVERIFY(VarArrayField({}, QStringLiteral("id")).isNull());
        ds.setValue(0, 1, QStringLiteral("b"));
        ds.setValue(0, 0, 9);
        VarArrayToRecord(ds, snap, {QStringLiteral("ID")});
        QCOMPARE(ds.value(0, 1).toString(), QStringLiteral("a"));
        QCOMPARE(ds.value(0, 0).toInt(), 9);
    }

    void uniqueColumnNames()
    {
        QCOMPARE(ClientDataSet::uniqueColumnNames({"a", "a", "", "a", "COLUMN1", ""}),
                 QStringList({"a", "a_1", "COLUMN2", "a_2", "COLUMN1", "COLUMN3"}));
    }

    void pool()
    {
        DataFixture f;
        f.open(false);
        TDU &du = *f.du;
        QCOMPARE(du.AcquirePoolQuery(), 11);
        du.ReleasePoolQuery(11);
        QCOMPARE(du.AcquirePoolQuery(), 11);
        QCOMPARE(du.AcquirePoolQuery(), 12);
        du.ReleasePoolQuery(11);
        QCOMPARE(du.AcquirePoolQuery(), 11);
        du.ReleasePoolQuery(0);
        QVERIFY(du.IsPoolSlotFilled(0));
        QVERIFY_THROWS_EXCEPTION(mErrorException, du.PoolQuery(-1));
        QCOMPARE(du.PoolGetOneValue(QStringLiteral("select 1 as a where 1 = 2"), true, false).toInt(), -1);
        QCOMPARE(du.PoolGetOneValue(QStringLiteral("select 1 as a where 1 = 2"), true, true).toInt(), -1);
        QCOMPARE(du.PoolGetOneValue(QStringLiteral("select null as a")).toString(), QString());
        QVERIFY_THROWS_EXCEPTION(mErrorException, du.PoolGetOneValue(QStringLiteral("select 1 union all select 2"), true, true));
        du.OpenPoolQueryFmt(3, QStringLiteral("select %d as n, '%s' as t"), 4, QStringLiteral("x:y"));
        QCOMPARE(du.PoolQuery(3).FieldInt(QStringLiteral("n")), 4);
        du.RunPoolSQL(QStringLiteral("create table c (t varchar(10))"));
        du.RunPoolSQL(QStringLiteral("insert into c values (':param')"));
        QCOMPARE(du.PoolGetOneValue(QStringLiteral("select t from c")).toString(), QStringLiteral(":param"));
    }

    void connectionString_data()
    {
        QTest::addColumn<QString>("login");
        QTest::addColumn<QString>("expected");
        const QString tail = QStringLiteral(
            ";Initial Catalog=Velmora;Data Source=SRV\\TEST;Use Procedure for Prepare=1;Auto Translate=True;"
            "Packet Size=4096;Workstation ID=VELMORA;Use Encryption for Data=False;"
            "Tag with column collation when possible=False");
        QTest::newRow("integrated") << QString()
                                    << "Provider=SQLOLEDB.1;Integrated Security=SSPI;Persist Security Info=False" + tail;
        QTest::newRow("sql login") << "tester"
                                   << "Provider=SQLOLEDB.1;Persist Security Info=False;User ID=tester" + tail;
    }
    void connectionString()
    {
        QFETCH(QString, login);
        QFETCH(QString, expected);
        ConnectionSettings s{QStringLiteral("SRV\\TEST"), QStringLiteral("Velmora"), login};
        QCOMPARE(s.connectionString(), expected);
    }

    void odbcString()
    {
        ConnectionSettings s{QStringLiteral("db.example,1433"), QStringLiteral("Velmora"), QStringLiteral("tester")};
        const QString odbc = s.odbcConnectionString(QStringLiteral("pa;ss}word"));
        QVERIFY(odbc.contains(QStringLiteral(";SERVER=db.example;PORT=1433;DATABASE=Velmora;UID=tester;")));
        // A password cannot add attributes of its own; FreeTDS reads the braced value
        // verbatim up to "};", so the brace is not doubled.
        QVERIFY(odbc.contains(QStringLiteral("PWD={pa;ss}word};")));
        QVERIFY(odbc.contains(QStringLiteral("ClientCharset=UTF-8")));
        ConnectionSettings integrated{QStringLiteral("SRV\\INST"), QStringLiteral("D"), {}};
        QVERIFY(integrated.odbcConnectionString().contains(QStringLiteral("SERVER=SRV\\INST;DATABASE=D;Trusted_Connection=Yes")));
        QVERIFY((ConnectionSettings{QStringLiteral("SQLite"), {}, {}}.isEmbedded()));
    }
};

QTEST_GUILESS_MAIN(TestGeneralRoutines)
#include "tst_general_routines.moc"
