#pragma once

#include <QList>
#include <QString>
#include <functional>
#include <optional>

class TDM;
class ClientDataSet;

// Where the upgrade reports the step it is applying. The application wires it to
// its information window; without one nothing is shown.
class UpgradeObserver
{
public:
    virtual ~UpgradeObserver() = default;
    virtual void showInfo(const QString &text) = 0;
    virtual void hideInfo() = 0;
    // Lets pending window messages through during long steps.
    virtual void processEvents() {}
};

class UpgradeRun;

// One action of an upgrade step.
struct UpgradeAction
{
    enum Kind { Sql, Code, WriteVersion };
    Kind kind = Sql;
    // Sql: the T-SQL text. It is sent unchanged to SQL Server and, unless an SQLite
    // form is given, through the translation to SQLite.
    QString tsql;
    // The same effect in SQLite's own words, for structure changes the translation
    // cannot carry (a foreign key added to an existing table, rebuilding a table
    // others refer to); an empty form means the text has nothing to do on SQLite.
    // Run as a native script, inside the step's transaction.
    std::optional<QString> sqliteForm;
    // Errors of this text are ignored (dropping a view that may not exist).
    bool ignoreErrors = false;
    std::function<void(UpgradeRun &)> code;
};

// One numbered step: actions in order. The version is written after the last
// action unless a WriteVersion action places it inside the step.
struct UpgradeStep
{
    int number = 0;
    QList<UpgradeAction> actions;
    // The step rebuilds a table other tables refer to: on SQLite foreign keys are
    // switched off around its transaction, as such a rebuild requires there.
    bool sqliteForeignKeysOff = false;

    bool hasSqliteForm() const;
    bool writesVersionInside() const;
};

// The steps from version 2 to the newest, in ascending order.
const QList<UpgradeStep> &UpgradeSteps();
int LatestSchemaVersion();

// Test hooks and tool options.
struct UpgradeOptions
{
    // Stop after this version (the newest when not set).
    int targetVersion = 0;
    // Called before each step runs (tests use it to inject failures).
    std::function<void(int step)> beforeStep;
};

// The state of one upgrade while it runs: the working client data sets and the
// backend, for the steps that are written as code.
class UpgradeRun
{
public:
    UpgradeRun(TDM &dm, UpgradeObserver *observer);
    ~UpgradeRun();
    TDM &dm;
    UpgradeObserver *observer;
    ClientDataSet &workA();
    ClientDataSet &workB();
    bool isSqlite() const;
    // Runs one action's text on the backend (the SQLite form, when given, on SQLite).
    void runSql(const QString &tsql, const std::optional<QString> &sqliteForm = std::nullopt);
    void run(const UpgradeAction &action);

private:
    struct Sets;
    Sets *m_sets;
};

// Brings the database from the version it records up to the newest version, one
// step at a time, writing the version after each step. A failing step shows the
// warning and throws on; the database keeps the last completed version.
// Returns the number of steps applied.
int UpgradeSchema(TDM &dm, UpgradeObserver *observer = nullptr, const UpgradeOptions &options = {});

// The no-argument form start-up calls: the data module DM and the observer set here.
void SetUpgradeObserver(UpgradeObserver *observer);
int UpgradeSchema();

// The version the database records; throws when it records none or no number.
int StoredSchemaVersion(TDM &dm);
// What to tell the user of a database a newer program has upgraded beyond this
// program's newest version; empty for any other version. Nothing is changed in
// such a database.
QString NewerDatabaseNotice(int version);

// The text shown while a step runs and the warning shown on failure.
QString UpgradeInfoText(int step);
QString UpgradeFailureWarning();
