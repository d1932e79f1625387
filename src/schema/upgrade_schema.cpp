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

void writeVersion(TDM &dm, int number)
{
    dm.WriteSysParam(QStringLiteral("SYS"), QStringLiteral("DBVERSION"), QString::number(number),
                     QStringLiteral("Версия БД"));
}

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

void runStep(UpgradeRun &run, const UpgradeStep &step)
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
        if (sqlite)
            dm.BeginTransaction();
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
    try {
        const QString version = dm.ReadSysParam(QStringLiteral("SYS"), QStringLiteral("DBVERSION"));
        for (const UpgradeStep &step : UpgradeSteps()) {
            // Converted for every step, as the first check is where a bad version shows.
            const int current = versionNumber(version);
            if (step.number > target)
                break;
            if (current >= step.number)
                continue;
            if (observer)
                observer->showInfo(UpgradeInfoText(step.number));
            if (options.beforeStep)
                options.beforeStep(step.number);
            runStep(run, step);
            ++applied;
        }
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
