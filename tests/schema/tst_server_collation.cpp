/*
 * Decides, from a database collation's name and code page, whether it suits the program's Cyrillic
 * texts, and checks the warning and install refusal built for an unsuitable one. The data-driven
 * verdict cases build a ServerCollation straight from the two values, so they need no server.
 * readFromServer runs only when an ODBC connection string is supplied. It compares
 * ServerCollation::Read with a direct catalogue query over the same connection.
 */
#include "data/db_connection.h"
#include "data/dm.h"
#include "data/user_interaction.h"
#include "schema/server_collation.h"

#include <QtTest>

// Whether a SQL Server database's collation keeps the program's Cyrillic texts.
class TestServerCollation : public QObject
{
    Q_OBJECT

private slots:
    void verdict_data();
    void verdict();
    void readFromServer();
};

void TestServerCollation::verdict_data()
{
    // Name and code page are QVariant columns, so the rows can feed a null value (nothing read)
    // and a code page given as text, as well as plain numbers.
    QTest::addColumn<QVariant>("name");
    QTest::addColumn<QVariant>("codePage");
    QTest::addColumn<bool>("suitable");
    QTest::addColumn<QString>("shown");
    // Names and code pages as SQL Server reports them (sys.fn_helpcollations,
    // COLLATIONPROPERTY(..., 'CodePage')).
    QTest::newRow("Cyrillic_General_CI_AS") << QVariant(QStringLiteral("Cyrillic_General_CI_AS")) << QVariant(1251)
                                            << true << QString();
    QTest::newRow("Cyrillic_General_100_CS_AS") << QVariant(QStringLiteral("Cyrillic_General_100_CS_AS"))
                                                << QVariant(1251) << true << QString();
    QTest::newRow("SQL_Latin1_General_CP1251_CI_AS") << QVariant(QStringLiteral("SQL_Latin1_General_CP1251_CI_AS"))
                                                     << QVariant(1251) << true << QString();
    QTest::newRow("Ukrainian_CI_AS") << QVariant(QStringLiteral("Ukrainian_CI_AS")) << QVariant(1251) << true
                                     << QString();
    // Here the code page arrives as the text 1251 rather than an int, and the verdict must still
    // count it as suitable.
    QTest::newRow("Kazakh_90_CI_AS, code page as text")
        << QVariant(QStringLiteral("Kazakh_90_CI_AS")) << QVariant(QStringLiteral("1251")) << true << QString();
    QTest::newRow("Latin1_General_CI_AS") << QVariant(QStringLiteral("Latin1_General_CI_AS")) << QVariant(1252)
                                          << false << QStringLiteral("кодовая страница 1252");
    QTest::newRow("SQL_Latin1_General_CP1_CI_AS") << QVariant(QStringLiteral("SQL_Latin1_General_CP1_CI_AS"))
                                                  << QVariant(1252) << false << QStringLiteral("кодовая страница 1252");
    // A Cyrillic name alone is not enough: this UTF-8 collation reports code page 65001 and is
    // refused.
    QTest::newRow("Cyrillic_General_100_CI_AS_SC_UTF8")
        << QVariant(QStringLiteral("Cyrillic_General_100_CI_AS_SC_UTF8")) << QVariant(65001) << false
        << QStringLiteral("кодовая страница 65001");
    QTest::newRow("Greek_CI_AS") << QVariant(QStringLiteral("Greek_CI_AS")) << QVariant(1253) << false
                                 << QStringLiteral("кодовая страница 1253");
    // Code page 0 gets its own wording in the warning instead of a number.
    QTest::newRow("Hindi_100_CI_AS, Unicode only") << QVariant(QStringLiteral("Hindi_100_CI_AS")) << QVariant(0) << false
                                                   << QStringLiteral("только Юникод");
    // A name the server does not know gives a null code page, and it falls into the same wording
    // as having no collation at all.
    QTest::newRow("unknown to the server") << QVariant(QStringLiteral("Klingon_CI_AS")) << QVariant() << false
                                           << QStringLiteral("Не удалось определить");
    QTest::newRow("no collation read") << QVariant() << QVariant() << false << QStringLiteral("Не удалось определить");
}

void TestServerCollation::verdict()
{
    QFETCH(QVariant, name);
    QFETCH(QVariant, codePage);
    QFETCH(bool, suitable);
    QFETCH(QString, shown);
    const ServerCollation c(name, codePage);
    QCOMPARE(c.suitable(), suitable);
    // A suitable collation yields empty texts, so callers can treat an empty warning as nothing to
    // show.
    if (suitable) {
        QCOMPARE(c.warning(), QString());
        QCOMPARE(c.installRefusal(), QString());
        return;
    }
    // The message names the database's collation, what is wrong with it and the
    // collation to use instead.
    const QString w = c.warning();
    QVERIFY2(w.contains(shown), qPrintable(w));
    // The null-name row has no name to quote, so this check is skipped for it.
    if (!name.isNull())
        QVERIFY2(w.contains(name.toString()), qPrintable(w));
    QVERIFY2(w.contains(QStringLiteral("COLLATE Cyrillic_General_CI_AS")), qPrintable(w));
    QVERIFY2(w.contains(QStringLiteral("1251")), qPrintable(w));
    // The refusal starts with a fixed sentence and ends with the full warning text.
    QVERIFY(c.installRefusal().startsWith(QStringLiteral("Установка в эту базу данных невозможна. ")));
    QVERIFY(c.installRefusal().endsWith(w));
}

void TestServerCollation::readFromServer()
{
    // The variable holds a whole ODBC connection string. When it is unset or empty, the test is
    // skipped, so the suite passes without a server.
    const QString odbc = qEnvironmentVariable("VELMORA_TEST_MSSQL");
    if (odbc.isEmpty())
        QSKIP("SQL Server integration suite skipped: VELMORA_TEST_MSSQL holds no ODBC connection string");
    DbConnection c(QStringLiteral("mssql_collation"));
    // The settings select the SQL Server backend, and the ODBC string set next supplies the actual
    // connection.
    c.setSettings(ConnectionSettings{QStringLiteral("mssql"), QStringLiteral("from-odbc-string"), {}});
    c.setOdbcString(odbc);
    TDM dm(&c);
    // ui is installed through a scope object that lives until the method returns, so it covers
    // open, Read and the query below.
    ScriptedInteraction ui;
    ScopedInteraction scope(&ui);
    c.open();
    const ServerCollation read = ServerCollation::Read(dm);
    // The same as the catalogue says of the database.
    ClientDataSet ds;
    // Reads the same two facts straight from sys.databases for the current database, with
    // COLLATIONPROPERTY giving the code page, so Read is checked against the catalogue.
    c.query(QStringLiteral("select collation_name, collationproperty(collation_name, 'CodePage') as cp "
                           "from sys.databases where name = db_name()"),
            ds);
    QCOMPARE(read.name(), ds.FieldText(QStringLiteral("collation_name")));
    QCOMPARE(read.codePage(), ds.FieldValue(QStringLiteral("cp")).toInt());
    // Read must give a code page of zero or more; zero is the Unicode-only case from the verdict
    // rows.
    QVERIFY(read.codePage() >= 0);
}

QTEST_GUILESS_MAIN(TestServerCollation)
#include "tst_server_collation.moc"
