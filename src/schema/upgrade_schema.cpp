#include "schema/upgrade_schema.h"

#include "data/client_data_set.h"
#include "data/dm.h"
#include "data/user_interaction.h"
#include "data/wait_cursor.h"
#include "data/velmora_exception.h"
#include "schema/sqlite_native.h"

#include <QCursor>
#include <QGuiApplication>

namespace {

UpgradeObserver *g_observer = nullptr;


int versionNumber(const QString &text)
{
    bool ok = false;
    const int n = text.trimmed().toInt(&ok);
    if (!ok)
        throw TVelmoraException(QStringLiteral("\"%1\" не является целым числом").arg(text));
    return n;
}

int storedVersion(TDM &dm)
{
    return versionNumber(dm.ReadSysParam(QStringLiteral("SYS"), QStringLiteral("DBVERSION")));
}

// Another program may have upgraded further meanwhile: the version never goes down.
void writeVersion(TDM &dm, int number)
{
    if (storedVersion(dm) >= number)
        return;
    dm.WriteSysParam(QStringLiteral("SYS"), QStringLiteral("DBVERSION"), QString::number(number),
                     QStringLiteral("Версия БД"));
}

// On SQL Server two programs upgrading at once are kept apart by an application
// lock held by the session for the whole upgrade; the second one waits and then
// finds the steps done.
class ServerUpgradeLock
{
public:
    explicit ServerUpgradeLock(TDM &dm) : m_dm(dm) {}
    ~ServerUpgradeLock()
    {
        if (!m_held)
            return;
        try {
            m_dm.RunSQL(QStringLiteral("exec sp_releaseapplock @Resource = N'velmora_schema_upgrade', "
                                       "@LockOwner = 'Session'"));
        } catch (const std::exception &) {
            // The session may be gone, and its lock with it.
        }
    }
    void acquire()
    {
        const int result = m_dm.GetOneValue(QStringLiteral(
            "declare @result int "
            "exec @result = sp_getapplock @Resource = N'velmora_schema_upgrade', @LockMode = 'Exclusive', "
            "@LockOwner = 'Session', @LockTimeout = 600000 "
            "select @result as id")).toInt();
        if (result < 0)
            throw TVelmoraException(
                QStringLiteral("Обновление модели данных уже выполняет другой пользователь; повторите запуск позже "
                               "(sp_getapplock вернула %1)").arg(result));
        m_held = true;
    }
    bool held() const { return m_held; }

private:
    TDM &m_dm;
    bool m_held = false;
};

// A step that failed on SQL Server may leave its own transaction open; the
// version must stay where the last completed step left it.
void abandonServerTransaction(TDM &dm)
{
    if (dm.InTransaction())
        return;
    try {
        dm.RunSQL(QStringLiteral("IF @@TRANCOUNT > 0 ROLLBACK TRANSACTION"));
    } catch (const std::exception &) {
        // The connection itself may be gone; the original error is the one to report.
    }
}

// Runs one step. Returns nullopt when it ran, or the stored version when another
// program had already done the step (it is then skipped).
std::optional<int> runStep(UpgradeRun &run, const UpgradeStep &step)
{
    TDM &dm = run.dm;
    const bool sqlite = run.isSqlite();
    // On SQLite the whole step is one transaction (its structure changes are
    // transactional there), so a failing step leaves nothing behind.
    const bool keysOff = sqlite && step.sqliteForeignKeysOff;
    if (keysOff)
        SqliteNative::run(*dm.Lumdax, QStringLiteral("pragma foreign_keys = off"));
    bool versionWritten = false;
    try {
        if (sqlite) {
            // The transaction holds the write lock from its start, so the version read
            // here stays true until the step commits.
            dm.BeginTransaction();
            const int stored = storedVersion(dm);
            if (stored >= step.number) {
                dm.RollbackTransaction();
                if (keysOff)
                    SqliteNative::run(*dm.Lumdax, QStringLiteral("pragma foreign_keys = on"));
                return stored;
            }
        }
        for (const UpgradeAction &action : step.actions) {
            if (action.kind == UpgradeAction::WriteVersion) {
                writeVersion(dm, step.number);
                versionWritten = true;
            } else {
                run.run(action);
            }
        }
        if (!versionWritten)
            writeVersion(dm, step.number);
        if (sqlite)
            dm.CommitTransaction();
    } catch (...) {
        if (sqlite)
            dm.RollbackTransaction();
        else
            abandonServerTransaction(dm);
        if (keysOff)
            SqliteNative::run(*dm.Lumdax, QStringLiteral("pragma foreign_keys = on"));
        throw;
    }
    if (keysOff)
        SqliteNative::run(*dm.Lumdax, QStringLiteral("pragma foreign_keys = on"));
    return std::nullopt;
}

} // namespace

bool UpgradeStep::hasSqliteForm() const
{
    for (const UpgradeAction &a : actions)
        if (a.sqliteForm)
            return true;
    return false;
}

bool UpgradeStep::writesVersionInside() const
{
    for (const UpgradeAction &a : actions)
        if (a.kind == UpgradeAction::WriteVersion)
            return true;
    return false;
}

int LatestSchemaVersion()
{
    return UpgradeSteps().constLast().number;
}

struct UpgradeRun::Sets
{
    ClientDataSet a;
    ClientDataSet b;
};

UpgradeRun::UpgradeRun(TDM &dm_, UpgradeObserver *observer_) : dm(dm_), observer(observer_), m_sets(new Sets) {}

UpgradeRun::~UpgradeRun()
{
    delete m_sets;
}

ClientDataSet &UpgradeRun::workA()
{
    return m_sets->a;
}

ClientDataSet &UpgradeRun::workB()
{
    return m_sets->b;
}

bool UpgradeRun::isSqlite() const
{
    return dm.Lumdax->isSqlite();
}

void UpgradeRun::runSql(const QString &tsql, const std::optional<QString> &sqliteForm)
{
    if (isSqlite() && sqliteForm) {
        if (!sqliteForm->isEmpty())
            SqliteNative::run(*dm.Lumdax, *sqliteForm);
        return;
    }
    dm.RunSQL(tsql);
}

void UpgradeRun::run(const UpgradeAction &action)
{
    switch (action.kind) {
    case UpgradeAction::Code:
        action.code(*this);
        return;
    case UpgradeAction::WriteVersion:
        return; // placed by the engine, which knows the step's number
    case UpgradeAction::Sql:
        break;
    }
    if (!action.ignoreErrors) {
        runSql(action.tsql, action.sqliteForm);
        return;
    }
    try {
        runSql(action.tsql, action.sqliteForm);
    } catch (const VelmoraError &) {
        // Expected: the object may not exist yet.
    }
}

int StoredSchemaVersion(TDM &dm)
{
    return storedVersion(dm);
}

QString NewerDatabaseNotice(int version)
{
    if (version <= LatestSchemaVersion())
        return {};
    return QStringLiteral("Версия базы данных (%1) новее версии, которую знает программа (%2): базу данных обновила "
                          "более новая программа. Эта программа ничего не меняет в структуре данных, но может "
                          "работать с ней неверно; установите новую версию программы.")
        .arg(version)
        .arg(LatestSchemaVersion());
}

QString UpgradeInfoText(int step)
{
    return QStringLiteral("Идет обновление до версии ") + QString::number(step);
}

QString UpgradeFailureWarning()
{
    return QStringLiteral("При обновлении модели данных возникла ошибка. Возможно, у Вас нет полномочий на изменение "
                          "структуры данных в MS SQL.");
}

int UpgradeSchema(TDM &dm, UpgradeObserver *observer, const UpgradeOptions &options)
{
    WaitCursor wait;
    UpgradeRun run(dm, observer);
    const int target = options.targetVersion > 0 ? options.targetVersion : LatestSchemaVersion();
    int applied = 0;
    ServerUpgradeLock serverLock(dm);
    try {
        // A bad version record shows here, before any step.
        int current = storedVersion(dm);
        for (const UpgradeStep &step : UpgradeSteps()) {
            if (step.number > target)
                break;
            if (current >= step.number)
                continue;
            if (!run.isSqlite() && !serverLock.held()) {
                serverLock.acquire();
                current = storedVersion(dm);
                if (current >= step.number)
                    continue;
            }
            if (observer)
                observer->showInfo(UpgradeInfoText(step.number));
            if (options.beforeStep)
                options.beforeStep(step.number);
            if (const std::optional<int> doneBy = runStep(run, step)) {
                current = *doneBy;
                continue;
            }
            current = step.number;
            ++applied;
        }
        // Every list of a bug's, test's or group's files looks its rows up by owner; an
        // embedded database made before the index existed gets it here (a no-op after).
        if (run.isSqlite() && current >= LatestSchemaVersion())
            run.runSql(QString(), QStringLiteral("create index if not exists attachments_owner on attachments "
                                                 "(external_id, external_type)"));
        // The run window looks up each test's previous run case by test.
        if (run.isSqlite() && current >= LatestSchemaVersion())
            run.runSql(QString(), QStringLiteral("create index if not exists run_cases_test on run_cases "
                                                 "(test_case_id, run_case_id)"));
    } catch (...) {
        if (observer)
            observer->hideInfo();
        UserInteraction::instance()->messageBox(TDM::AppTitle(), UpgradeFailureWarning(), UserInteraction::Warning,
                                                UserInteraction::Ok);
        throw;
    }
    if (observer)
        observer->hideInfo();
    return applied;
}

void SetUpgradeObserver(UpgradeObserver *observer)
{
    g_observer = observer;
}

int UpgradeSchema()
{
    if (!DM)
        throw mErrorException(QStringLiteral("Модуль данных не создан"));
    return UpgradeSchema(*DM, g_observer);
}
