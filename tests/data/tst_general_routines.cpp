/*
 * Tests the free routines that build SQL text and convert values: quoting, formatting with %d, %s
 * and indexed placeholders, date texts, recoding, temporary file names, CaseIIF, record snapshots
 * and column naming. Quoting cases use units() to build texts containing lone surrogates and NULs,
 * and one case writes them through a DataFixture to compare what SQLite reads back. The pool cases
 * use the fixture's TDU numbered query slots, and the connection-string cases check the OLE DB and
 * ODBC forms built by ConnectionSettings.
 */
#include "data_fixture.h"

#include "data/connection_settings.h"
#include "data/general_routines.h"
#include "data/velmora_exception.h"

#include <QStandardPaths>
#include <QtTest>

namespace {

// A text of single UTF-16 units, so that unpaired surrogates and NULs can be written.
QString units(std::initializer_list<char16_t> u)
{
    QString s;
    // Each value becomes one QChar as given, with no pairing or checking of surrogates.
    for (char16_t c : u)
        s += QChar(c);
    return s;
}

} // namespace

class TestGeneralRoutines : public QObject
{
    Q_OBJECT

private slots:
    // Temporary files go to the user's cache folder: Qt's test folder here.
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }

    // Quoting doubles the quote character of the chosen mode, turns each CR and LF into a blank,
    // and with squeeze collapses runs of blanks into one.
    void quoteSql_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("doubleMode");
        QTest::addColumn<bool>("squeeze");
        QTest::addColumn<QString>("expected");
        QTest::newRow("single quote") << "O'Brien" << false << false << "O''Brien";
        // CR and LF each become one blank, giving two blanks.
        QTest::newRow("line breaks become blanks") << "a\r\nb" << false << false << "a  b";
        QTest::newRow("squeezed") << "a\r\n  b" << false << true << "a b";
        QTest::newRow("double-quote mode") << "say \"hi\" it's" << true << false << "say \"\"hi\"\" it's";
        // Once the quote is doubled, the terminator and comment marker stay inside the literal as
        // plain text.
        QTest::newRow("comment and terminator stay text") << "x'; drop table users --" << false << false
                                                          << "x''; drop table users --";
        // SQLite pairs a lone surrogate with the unit after it and stops at a NUL.
        QTest::newRow("NUL dropped") << units({'a', 0, 'b'}) << false << false << "ab";
        // A lone high surrogate becomes U+FFFD, so it cannot pair with the quote after it, and
        // that quote is still doubled.
        QTest::newRow("high surrogate before a quote")
            << units({0xD800, '\''}) << false << false << units({0xFFFD, '\'', '\''});
        QTest::newRow("high surrogate at the end") << units({'x', 0xD800}) << false << false << units({'x', 0xFFFD});
        QTest::newRow("low surrogate alone") << units({0xDC00, 'x'}) << false << false << units({0xFFFD, 'x'});
        // Only the lone high surrogate is replaced; the valid pair after it is kept.
        QTest::newRow("pair kept after a lone high")
            << units({0xD800, 0xD83D, 0xDE00, '\''}) << false << false << units({0xFFFD, 0xD83D, 0xDE00, '\'', '\''});
        // Low before high is not a pair, so both units are replaced.
        QTest::newRow("reversed pair") << units({0xDE00, 0xD83D}) << false << false << units({0xFFFD, 0xFFFD});
        // The NUL is dropped and both quotes are doubled, which gives four quotes.
        QTest::newRow("surrogate, quote and NUL")
            << units({0xD800, '\'', 0, '\''}) << false << false << units({0xFFFD, '\'', '\'', '\'', '\''});
        // Dropping the NUL leaves two blanks, which squeeze into one.
        QTest::newRow("NUL between blanks squeezed") << units({'a', ' ', 0, ' ', 'b'}) << false << true << "a b";
        QTest::newRow("double-quote mode, surrogate before a quote")
            << units({0xDBFF, '"'}) << true << false << units({0xFFFD, '"', '"'});
    }
    void quoteSql()
    {
        QFETCH(QString, text);
        QFETCH(bool, doubleMode);
        QFETCH(bool, squeeze);
        QFETCH(QString, expected);
        QCOMPARE(QuoteSQL(text, doubleMode, squeeze), expected);
    }

    void sqlTextKeepsLineBreaksOnly()
    {
        // SqlText replaces the surrogate, doubles the quote and drops the NUL as QuoteSQL does,
        // but keeps CR and LF.
        QCOMPARE(SqlText(units({'a', '\r', '\n', 0xD800, '\'', 0})), units({'a', '\r', '\n', 0xFFFD, '\'', '\''}));
    }

    // Texts written through the data module, on a real embedded database: a
    // hostile value is one value and leaves every other row as it was.
    void hostileTextsOnSqlite_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("quoted"); // read back from a quoted literal
        QTest::addColumn<QString>("stored"); // read back after a write of the data module
        // Both paths replace the lone surrogate, and the comment marker stays text.
        QTest::newRow("high surrogate, quote, comment")
            << units({0xD800, '\''}) + " --" << units({0xFFFD, '\''}) + " --" << units({0xFFFD, '\''}) + " --";
        // A quoted literal loses the NUL, while the module's write keeps it, so the quoted and
        // stored columns differ.
        QTest::newRow("high surrogate, quote, NUL")
            << units({0xD800, '\'', 0}) << units({0xFFFD, '\''}) << units({0xFFFD, '\'', 0});
        QTest::newRow("quote, NUL, more text")
            << units({'a', '\'', 0, '\'', ' ', 'o', 'r', ' ', '1'}) << units({'a', '\'', '\'', ' ', 'o', 'r', ' ', '1'})
            << units({'a', '\'', 0, '\'', ' ', 'o', 'r', ' ', '1'});
        QTest::newRow("low surrogate before a quote") << units({0xDC00, '\''}) << units({0xFFFD, '\''}) << units({0xFFFD, '\''});
        QTest::newRow("two high surrogates before quotes")
            << units({0xD800, '\'', 0xDBFF, '\''}) << units({0xFFFD, '\'', 0xFFFD, '\''}) << units({0xFFFD, '\'', 0xFFFD, '\''});
        // A valid pair passes through unchanged on every path.
        QTest::newRow("pair before a quote")
            << units({0xD83D, 0xDE00, '\''}) << units({0xD83D, 0xDE00, '\''}) << units({0xD83D, 0xDE00, '\''});
    }
    void hostileTextsOnSqlite()
    {
        QFETCH(QString, text);
        QFETCH(QString, quoted);
        QFETCH(QString, stored);
        DataFixture f;
        f.open();
        TDM &dm = *f.dm;
        // DBVERSION is a neighbouring row that must keep its value after the hostile update.
        dm.WriteSysParam(QStringLiteral("SYS"), QStringLiteral("DBVERSION"), QStringLiteral("44"), QStringLiteral("Версия БД"));
        dm.WriteSysParam(QStringLiteral("SYS"), QStringLiteral("X"), QStringLiteral("before"), QStringLiteral("d"));
        dm.WriteSysParam(QStringLiteral("SYS"), QStringLiteral("X"), text, QStringLiteral("d")); // an update
        QCOMPARE(dm.ReadSysParam(QStringLiteral("SYS"), QStringLiteral("DBVERSION")), QStringLiteral("44"));
        QCOMPARE(dm.ReadSysParam(QStringLiteral("SYS"), QStringLiteral("X")), stored);
        // The text serves as both value and description of a new row.
        dm.WriteSysParam(QStringLiteral("SYS"), QStringLiteral("Y"), text, text); // an insert
        QCOMPARE(dm.ReadSysParam(QStringLiteral("SYS"), QStringLiteral("Y")), stored);
        QCOMPARE(dm.GetOneValue(QStringLiteral("select description from sys_params where var_name = 'Y'")).toString(), stored);
        // Three rows remain, DBVERSION, X and Y, so no hostile text added or removed a row.
        QCOMPARE(dm.GetOneValue(QStringLiteral("select count(*) from sys_params")).toInt(), 3);

        // A dbo user gives WriteUserSetting a user id to store the settings under.
        f.conn->execute(QStringLiteral("insert into users (login, name) values ('dbo', 'dbo')"));
        dm.SetSqlLogin(QStringLiteral("dbo"));
        dm.WriteUserSetting(QStringLiteral("A"), QStringLiteral("keep"));
        dm.WriteUserSetting(QStringLiteral("B"), QStringLiteral("before"));
        dm.WriteUserSetting(QStringLiteral("B"), text);
        dm.WriteUserSetting(QStringLiteral("C"), text);
        QCOMPARE(dm.ReadUserSetting(QStringLiteral("A")), QStringLiteral("keep"));
        QCOMPARE(dm.ReadUserSetting(QStringLiteral("B")), stored);
        QCOMPARE(dm.ReadUserSetting(QStringLiteral("C")), stored);

        // A round trip through a %s literal built by QuoteSQL yields the quoted form.
        QCOMPARE(dm.GetOneValueFmt(QStringLiteral("select '%s' as t"), QuoteSQL(text)).toString(), quoted);
        // A count of 0 shows the text was compared as one literal and did not become extra SQL.
        QCOMPARE(dm.GetOneValueFmt(QStringLiteral("select count(*) from users where login = '%s' "), QuoteSQL(text)).toInt(), 0);
        // The new user sits beside dbo, making 2 rows, and its login reads back in the quoted
        // form.
        const int id = dm.FindOrAddUser(text);
        QCOMPARE(dm.GetUserLogin(id), quoted);
        QCOMPARE(dm.GetOneValue(QStringLiteral("select count(*) from users")).toInt(), 2);
    }

    // %d and %s take the values in order, %n:x takes the value at index n, and %% gives one
    // percent sign.
    void formatSql_data()
    {
        QTest::addColumn<QString>("format");
        QTest::addColumn<QVariantList>("values");
        QTest::addColumn<QString>("expected");
        QTest::newRow("plain") << "a = %d and b = '%s'" << QVariantList{5, QStringLiteral("x")} << "a = 5 and b = 'x'";
        // Index 1 is used twice and index 0 once, giving "t 7 t".
        QTest::newRow("indexed") << "%1:s %0:d %1:s" << QVariantList{7, QStringLiteral("t")} << "t 7 t";
        QTest::newRow("percent") << "like '%%a' and %d" << QVariantList{1} << "like '%a' and 1";
        // %d accepts a number written as text with blanks around it and writes it bare.
        QTest::newRow("number text") << "id = %d" << QVariantList{QStringLiteral(" 42 ")} << "id = 42";
    }
    void formatSql()
    {
        QFETCH(QString, format);
        QFETCH(QVariantList, values);
        QFETCH(QString, expected);
        QCOMPARE(FormatSQL(format, values), expected);
    }

    // %d refuses text with SQL after the number, a fraction and empty text, and throws
    // mErrorException for each.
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

    // Dates go to SQL as yyyy-MM-dd HH:mm:ss and are parsed from day.month.year, with or without
    // leading zeros in the time. A null value or 0 becomes an unquoted null with blanks around it.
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

    // Recode maps a value by its position in one list to the same position in the other. An
    // unknown value throws in Recode but comes back unchanged from RecodeLenient, and lists of
    // unequal length throw mErrorException.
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
        // TmpFileName puts names in a tmp folder and, while a file of that name exists, adds -1,
        // -2 and so on before the extension.
        const QString first = TmpFileName(QStringLiteral("report.xlsx"));
        QVERIFY(first.endsWith(QStringLiteral("/tmp/report.xlsx")));
        // Creating the file makes the next call move on to the next number.
        QFile(first).open(QIODevice::WriteOnly);
        const QString second = TmpFileName(QStringLiteral("report.xlsx"));
        QVERIFY(second.endsWith(QStringLiteral("/tmp/report-1.xlsx")));
        QFile(second).open(QIODevice::WriteOnly);
        QVERIFY(TmpFileName(QStringLiteral("report.xlsx")).endsWith(QStringLiteral("/tmp/report-2.xlsx")));
        // A name never leads out of the folder.
        QVERIFY(TmpFileName(QStringLiteral("../../etc/passwd")).endsWith(QStringLiteral("/tmp/passwd")));
        // Removed so that a later run starts again from the plain name.
        QFile::remove(first);
        QFile::remove(second);
    }

    void caseIif()
    {
        // CaseIIF takes condition and value pairs and returns the value of the first true
        // condition, here 2.
        QCOMPARE(TDU::CaseIIF({false, 1, true, 2}).toInt(), 2);
        ScriptedInteraction ui;
        // While the scope lasts, ui receives the messages, which texts() lists in order.
        ScopedInteraction scope(&ui);
        // Without a final pair whose condition is true, CaseIIF shows a message and throws
        // SilentAbort; an odd count of parameters does the same with its own message.
        QVERIFY_THROWS_EXCEPTION(SilentAbort, TDU::CaseIIF({false, 1}));
        QCOMPARE(ui.texts().value(0), QStringLiteral("OTHERWise для CaseIIF надо писать в последней паре с True в первом параметре"));
        QVERIFY_THROWS_EXCEPTION(SilentAbort, TDU::CaseIIF({false, 1, true}));
        QCOMPARE(ui.texts().value(1), QStringLiteral("Число параметров CASEIIF должно быть четно!"));
    }

    // RecordToVarArray copies the current record, and field lookup in the snapshot ignores case.
    // An absent name throws, while an empty snapshot reads as null.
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
        // ID is excluded from the restore, so id keeps 9 while Name goes back to a.
        VarArrayToRecord(ds, snap, {QStringLiteral("ID")});
        QCOMPARE(ds.value(0, 1).toString(), QStringLiteral("a"));
        QCOMPARE(ds.value(0, 0).toInt(), 9);
    }

    void uniqueColumnNames()
    {
        // Duplicates get _1 and _2, and empty names get COLUMN numbers that skip the COLUMN1
        // already taken.
        QCOMPARE(ClientDataSet::uniqueColumnNames({"a", "a", "", "a", "COLUMN1", ""}),
                 QStringList({"a", "a_1", "COLUMN2", "a_2", "COLUMN1", "COLUMN3"}));
    }

    void pool()
    {
        DataFixture f;
        f.open(false);
        TDU &du = *f.du;
        // Slots from 11 upward are handed out lowest free first, so a released 11 is the next one
        // acquired.
        QCOMPARE(du.AcquirePoolQuery(), 11);
        du.ReleasePoolQuery(11);
        QCOMPARE(du.AcquirePoolQuery(), 11);
        QCOMPARE(du.AcquirePoolQuery(), 12);
        du.ReleasePoolQuery(11);
        QCOMPARE(du.AcquirePoolQuery(), 11);
        // Releasing slot 0 still leaves it reported as filled, and a negative slot number throws.
        du.ReleasePoolQuery(0);
        QVERIFY(du.IsPoolSlotFilled(0));
        QVERIFY_THROWS_EXCEPTION(mErrorException, du.PoolQuery(-1));
        // When no row comes back and the second argument is true, the lookup returns -1 whatever
        // the third argument; two rows with both set to true throw instead.
        QCOMPARE(du.PoolGetOneValue(QStringLiteral("select 1 as a where 1 = 2"), true, false).toInt(), -1);
        QCOMPARE(du.PoolGetOneValue(QStringLiteral("select 1 as a where 1 = 2"), true, true).toInt(), -1);
        // A null value reads back as empty text.
        QCOMPARE(du.PoolGetOneValue(QStringLiteral("select null as a")).toString(), QString());
        QVERIFY_THROWS_EXCEPTION(mErrorException, du.PoolGetOneValue(QStringLiteral("select 1 union all select 2"), true, true));
        // The colons in "x:y" and ":param" are kept as text and are not taken as bound parameters.
        du.OpenPoolQueryFmt(3, QStringLiteral("select %d as n, '%s' as t"), 4, QStringLiteral("x:y"));
        QCOMPARE(du.PoolQuery(3).FieldInt(QStringLiteral("n")), 4);
        du.RunPoolSQL(QStringLiteral("create table c (t varchar(10))"));
        du.RunPoolSQL(QStringLiteral("insert into c values (':param')"));
        QCOMPARE(du.PoolGetOneValue(QStringLiteral("select t from c")).toString(), QStringLiteral(":param"));
    }

    // Reopening a slot clears the row filter set on it, so the new single row is shown.
    void openPoolQueryDropsTheFilter()
    {
        DataFixture f;
        f.open(false);
        TDU &du = *f.du;
        du.OpenPoolQuery(QStringLiteral("select 1 as n union all select 2"), 3);
        // The filter shows only rows whose first value is 2, which hides row 0.
        du.PoolQuery(3).rowFilter = [](const ClientDataSet &ds, int row) { return ds.value(row, 0).toInt() == 2; };
        QVERIFY(!du.PoolQuery(3).isRowShown(0));
        du.OpenPoolQuery(QStringLiteral("select 5 as n"), 3);
        QCOMPARE(du.PoolQuery(3).rowCount(), 1);
        QVERIFY(du.PoolQuery(3).isRowShown(0));
    }

    // Without a login, the OLE DB string uses integrated security; with a login it sends User ID.
    // Both end in the same tail.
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
        // The ODBC string splits host and port, braces a password that contains ";", and requests
        // UTF-8.
        ConnectionSettings s{QStringLiteral("db.example,1433"), QStringLiteral("Velmora"), QStringLiteral("tester")};
        const QString odbc = s.odbcConnectionString(QStringLiteral("pa;ss}word"));
        QVERIFY(odbc.contains(QStringLiteral(";SERVER=db.example;PORT=1433;DATABASE=Velmora;UID=tester;")));
        // A password cannot add attributes of its own; FreeTDS reads the braced value
        // verbatim up to "};", so the brace is not doubled.
        QVERIFY(odbc.contains(QStringLiteral("PWD={pa;ss}word};")));
        QVERIFY(odbc.contains(QStringLiteral("ClientCharset=UTF-8")));
        ConnectionSettings integrated{QStringLiteral("SRV\\INST"), QStringLiteral("D"), {}};
        // An empty login gives Trusted_Connection, and the instance stays in SERVER.
        QVERIFY(integrated.odbcConnectionString().contains(QStringLiteral("SERVER=SRV\\INST;DATABASE=D;Trusted_Connection=Yes")));
        // A server named SQLite, in any letter case, marks the settings as embedded.
        QVERIFY((ConnectionSettings{QStringLiteral("SQLite"), {}, {}}.isEmbedded()));
    }
};

// Runs the slots without a GUI application object; the moc include supplies the Q_OBJECT code for
// this class, which has no header.
QTEST_GUILESS_MAIN(TestGeneralRoutines)
#include "tst_general_routines.moc"
