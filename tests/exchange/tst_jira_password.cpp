// Where the JIRA password comes from and where it is kept: the keyring, the
// session, an older installation's database value, the user.

#include "memory_secret_store.h"
#include "test_database.h"

#include "data/dm.h"
#include "data/user_interaction.h"
#include "data/velmora_exception.h"
#include "exchange/jira_password.h"

#include <QtTest>

class TestJiraPassword : public QObject
{
    Q_OBJECT
private slots:
    void init() { JiraPassword::Forget(); }
    void cleanup() { JiraPassword::Forget(); }
    void passwordSource_data();
    void passwordSource();
    void declinedPromptIsAnError();
    void refusedPasswordLeavesTheKeyring();
    void moveStoredPassword_data();
    void moveStoredPassword();
    void offerToMove_data();
    void offerToMove();
};

namespace {
const QString kKey = QStringLiteral("jira/exchange");

void SetUp(TestDatabase &db, const QString &stored)
{
    db.dm().WriteSysParam(QStringLiteral("EXP"), QStringLiteral("USER_NAME"), QStringLiteral("exchange"), QString());
    db.dm().WriteSysParam(QStringLiteral("EXP"), QStringLiteral("USER_PWD"), stored, QString());
}
} // namespace

void TestJiraPassword::passwordSource_data()
{
    QTest::addColumn<bool>("keyring");
    QTest::addColumn<QString>("inKeyring");
    QTest::addColumn<QString>("inDatabase");
    QTest::addColumn<QString>("expected");
    QTest::addColumn<int>("prompts");        // questions over two sessions
    QTest::addColumn<QString>("keyringAfter");

    QTest::newRow("keyring holds it") << true << QStringLiteral("kept") << QStringLiteral("old") << QStringLiteral("kept") << 0
                                      << QStringLiteral("kept");
    QTest::newRow("older installation") << true << QString() << QStringLiteral("old") << QStringLiteral("old") << 0 << QString();
    QTest::newRow("asked once, then kept") << true << QString() << QString() << QStringLiteral("typed") << 1
                                           << QStringLiteral("typed");
    QTest::newRow("no keyring service: asked each session")
        << false << QString() << QString() << QStringLiteral("typed") << 2 << QString();
    QTest::newRow("no keyring service, older installation")
        << false << QString() << QStringLiteral("old") << QStringLiteral("old") << 0 << QString();
}

void TestJiraPassword::passwordSource()
{
    QFETCH(bool, keyring);
    QFETCH(QString, inKeyring);
    QFETCH(QString, inDatabase);
    QFETCH(QString, expected);
    QFETCH(int, prompts);
    QFETCH(QString, keyringAfter);
    TestDatabase db;
    SetUp(db, inDatabase);
    MemorySecretStore store(keyring);
    if (!inKeyring.isEmpty())
        store.secrets[kKey] = inKeyring;
    db.ui.promptAnswers = {QStringLiteral("typed"), QStringLiteral("typed")};

    QCOMPARE(JiraPassword::Get(db.dm()), expected);
    QCOMPARE(JiraPassword::Get(db.dm()), expected); // same session
    JiraPassword::Forget();                          // the next session
    QCOMPARE(JiraPassword::Get(db.dm()), expected);

    QCOMPARE(2 - int(db.ui.promptAnswers.size()), prompts);
    QCOMPARE(store.secrets.value(kKey), keyringAfter);
    // Reading the keyring never writes the password into the database.
    QCOMPARE(db.dm().ReadSysParam(QStringLiteral("EXP"), QStringLiteral("USER_PWD")), inDatabase);
}

void TestJiraPassword::declinedPromptIsAnError()
{
    TestDatabase db;
    SetUp(db, QString());
    MemorySecretStore store;
    db.ui.promptAnswers = {QString()};
    QVERIFY_THROWS_EXCEPTION(VelmoraError, JiraPassword::Get(db.dm()));
    QVERIFY(store.secrets.isEmpty());
}

void TestJiraPassword::refusedPasswordLeavesTheKeyring()
{
    TestDatabase db;
    SetUp(db, QString());
    MemorySecretStore store;
    store.secrets[kKey] = QStringLiteral("wrong");
    QCOMPARE(JiraPassword::Get(db.dm()), QStringLiteral("wrong"));

    JiraPassword::Forget(db.dm());
    QVERIFY(!store.secrets.contains(kKey));
    db.ui.promptAnswers = {QStringLiteral("right")};
    QCOMPARE(JiraPassword::Get(db.dm()), QStringLiteral("right"));
    QCOMPARE(store.secrets.value(kKey), QStringLiteral("right"));
}

void TestJiraPassword::moveStoredPassword_data()
{
    QTest::addColumn<bool>("keyring");
    QTest::addColumn<QString>("inDatabase");
    QTest::addColumn<int>("result");
    QTest::addColumn<QString>("databaseAfter");
    QTest::addColumn<QString>("keyringAfter");

    QTest::newRow("moved") << true << QStringLiteral("it's 'old'") << int(JiraPassword::Move::Moved) << QString()
                           << QStringLiteral("it's 'old'");
    QTest::newRow("no keyring service keeps it") << false << QStringLiteral("old") << int(JiraPassword::Move::NoKeyring)
                                                 << QStringLiteral("old") << QString();
    QTest::newRow("nothing stored") << true << QString() << int(JiraPassword::Move::NothingStored) << QString() << QString();
}

void TestJiraPassword::moveStoredPassword()
{
    QFETCH(bool, keyring);
    QFETCH(QString, inDatabase);
    QFETCH(int, result);
    QFETCH(QString, databaseAfter);
    QFETCH(QString, keyringAfter);
    TestDatabase db;
    SetUp(db, inDatabase);
    MemorySecretStore store(keyring);

    QCOMPARE(int(JiraPassword::MoveStoredToKeyring(db.dm())), result);
    QCOMPARE(db.dm().ReadSysParam(QStringLiteral("EXP"), QStringLiteral("USER_PWD")), databaseAfter);
    QCOMPARE(store.secrets.value(kKey), keyringAfter);
    // Whatever happened, the next session still finds the password without asking.
    if (!inDatabase.isEmpty())
        QCOMPARE(JiraPassword::Get(db.dm()), inDatabase);
}

void TestJiraPassword::offerToMove_data()
{
    QTest::addColumn<QString>("inDatabase");
    QTest::addColumn<bool>("keyring");
    QTest::addColumn<int>("answer");
    QTest::addColumn<int>("messages");
    QTest::addColumn<QString>("databaseAfter");

    QTest::newRow("nothing to move: not asked") << QString() << true << int(UserInteraction::Yes) << 0 << QString();
    QTest::newRow("declined") << QStringLiteral("old") << true << int(UserInteraction::No) << 1 << QStringLiteral("old");
    QTest::newRow("moved") << QStringLiteral("old") << true << int(UserInteraction::Yes) << 2 << QString();
    QTest::newRow("no keyring service") << QStringLiteral("old") << false << int(UserInteraction::Yes) << 2
                                        << QStringLiteral("old");
}

void TestJiraPassword::offerToMove()
{
    QFETCH(QString, inDatabase);
    QFETCH(bool, keyring);
    QFETCH(int, answer);
    QFETCH(int, messages);
    QFETCH(QString, databaseAfter);
    TestDatabase db;
    SetUp(db, inDatabase);
    MemorySecretStore store(keyring);
    db.ui.buttonAnswers = {UserInteraction::Button(answer)};

    JiraPassword::OfferMoveToKeyring(db.dm());
    QCOMPARE(int(db.ui.messages.size()), messages);
    QCOMPARE(db.dm().ReadSysParam(QStringLiteral("EXP"), QStringLiteral("USER_PWD")), databaseAfter);
    if (messages == 2)
        QCOMPARE(db.ui.messages[1].icon, keyring ? UserInteraction::Information : UserInteraction::Warning);
    // The password itself is never shown.
    for (const auto &m : std::as_const(db.ui.messages))
        QVERIFY(!m.text.contains(QStringLiteral("old")));
}

QTEST_GUILESS_MAIN(TestJiraPassword)
#include "tst_jira_password.moc"
