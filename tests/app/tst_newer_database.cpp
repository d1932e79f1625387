/*
 * Checks start-up against a database whose stored DBVERSION parameter is 44 or higher. Each row
 * writes the version, runs Startup::OpenAndPrepare, then expects the version and the number of
 * schema objects to be unchanged. Only rows above 44 expect a warning: exactly one, whose text
 * must equal NewerDatabaseNotice for that version.
 */
#include "app/startup.h"
#include "data/dm.h"
#include "schema/upgrade_schema.h"
#include "test_database.h"

#include <QtTest>

// Start-up on a database that a newer program has upgraded further.
class TestNewerDatabase : public QObject
{
    Q_OBJECT

private slots:
    void startupSaysSo_data();
    void startupSaysSo();
};

void TestNewerDatabase::startupSaysSo_data()
{
    QTest::addColumn<QString>("version");
    QTest::addColumn<bool>("told");
    QTest::newRow("newest") << QStringLiteral("44") << false;
    QTest::newRow("next version") << QStringLiteral("45") << true;
    QTest::newRow("far newer") << QStringLiteral("120") << true;
}

void TestNewerDatabase::startupSaysSo()
{
    QFETCH(QString, version);
    QFETCH(bool, told);
    TestDatabase db;
    DM->WriteSysParam(QStringLiteral("SYS"), QStringLiteral("DBVERSION"), version, QStringLiteral("Версия БД"));
    // Counting sqlite_master rows before start-up lets the later check show that no table, index
    // or trigger was added or dropped.
    const QString objects = DM->GetOneValue(QStringLiteral("select count(*) from sqlite_master")).toString();

    QVERIFY(!Startup::OpenAndPrepare(db.connection(), db.dm(), nullptr));

    QCOMPARE(DM->ReadSysParam(QStringLiteral("SYS"), QStringLiteral("DBVERSION")), version);
    QCOMPARE(DM->GetOneValue(QStringLiteral("select count(*) from sqlite_master")).toString(), objects);
    if (!told) {
        QCOMPARE(db.ui.messages.size(), 0);
        return;
    }
    QCOMPARE(db.ui.messages.size(), 1);
    const auto &m = db.ui.messages.first();
    QCOMPARE(m.title, TDM::AppTitle());
    QCOMPARE(m.icon, UserInteraction::Warning);
    // For the row with 120, the text must hold both "(120)" and "(44)".
    QVERIFY2(m.text.contains(QStringLiteral("(%1)").arg(version)) && m.text.contains(QStringLiteral("(44)")),
             qPrintable(m.text));
    QCOMPARE(m.text, NewerDatabaseNotice(version.toInt()));
}

QTEST_MAIN(TestNewerDatabase)
#include "tst_newer_database.moc"
