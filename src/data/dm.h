#pragma once

#include "data/client_data_set.h"
#include "data/db_connection.h"
#include "data/general_routines.h"
#include "data/vxt_query.h"

#include <QHash>
#include <QString>
#include <QVariant>
#include <memory>
#include <utility>

// One entry of a picture list: what the user reads, the stored value and the
// number of its picture (-1 for none).
struct StateImage
{
    QString description;
    QVariant value;
    int imageIndex = -1;
};

// The program's gateway to the database: statements, single-row lookups, client
// record sets, transactions, the current user and the two key-value stores.
class TDM
{
public:
    // Refuses an open connection: the connection is opened only at start-up.
    explicit TDM(DbConnection *connection);
    ~TDM();

    static QString AppTitle() { return QStringLiteral("Менеджер тестов"); }

    DbConnection *Lumdax;
    TVXTADOQuery qr;
    TVXTADOQuery GetOneIDSQL;

    // ---- statements and lookups
    void RunSQL(const QString &sql);
    template <typename... A> void RunSQLFmt(const QString &fmt, A &&...a) { RunSQL(Fmt(fmt, std::forward<A>(a)...)); }
    bool TryGetOneValue(const QString &sql, QVariant &value);
    QVariant GetOneValue(const QString &sql);
    template <typename... A> bool TryGetOneValueFmt(QVariant &value, const QString &fmt, A &&...a)
    {
        return TryGetOneValue(Fmt(fmt, std::forward<A>(a)...), value);
    }
    template <typename... A> QVariant GetOneValueFmt(const QString &fmt, A &&...a)
    {
        return GetOneValue(Fmt(fmt, std::forward<A>(a)...));
    }
    bool TryGetOneRecord(const QString &sql, QVariantList &record);
    template <typename... A> bool TryGetOneRecordFmt(QVariantList &record, const QString &fmt, A &&...a)
    {
        return TryGetOneRecord(Fmt(fmt, std::forward<A>(a)...), record);
    }
    template <typename... A> QVariantList GetOneRecordFmt(const QString &fmt, A &&...a)
    {
        QVariantList record;
        if (!TryGetOneRecord(Fmt(fmt, std::forward<A>(a)...), record))
            throwRecordNotFound();
        return record;
    }
    int LastIdentity();

    // ---- client record sets
    void LoadDataSet(ClientDataSet &ds, const QString &sql);
    // Writes every pending change of the set to the table the SQL selects from,
    // all or nothing; on failure the changes stay pending.
    void ApplyDataSet(ClientDataSet &ds, const QString &sql);
    void OpenQuerySQL(TVXTADOQuery &query, const QString &sql);

    // ---- transactions
    void BeginTransaction() { Lumdax->beginTransaction(); }
    void CommitTransaction() { Lumdax->commitTransaction(); }
    void RollbackTransaction() { Lumdax->rollbackTransaction(); }
    bool InTransaction() const { return Lumdax->inTransaction(); }

    // ---- current user
    QString CurrentLogin();
    void SetSqlLogin(const QString &login);
    QString CurrentUserName();
    QString CurrentUserType();
    int CurrentUserId();
    QString GetUserLogin(int userId);
    int FindOrAddUser(const QString &login);

    // ---- settings
    QString ReadSysParamDef(const QString &systemId, const QString &name, const QString &def,
                            const QString &description);
    QString ReadSysParam(const QString &systemId, const QString &name);
    void WriteSysParam(const QString &systemId, const QString &name, const QString &value,
                       const QString &description);
    QString ReadUserSetting(const QString &name);
    void WriteUserSetting(const QString &name, const QString &data);
    QString ReadCollapsedNodes() { return ReadUserSetting(QStringLiteral("CollNodes")); }
    void WriteCollapsedNodes(const QString &text) { WriteUserSetting(QStringLiteral("CollNodes"), text); }
    QString ReadActiveNode() { return ReadUserSetting(QStringLiteral("ActiveNode")); }
    void WriteActiveNode(const QString &text) { WriteUserSetting(QStringLiteral("ActiveNode"), text); }
    bool UseRtfNames() { return ReadSysParam(QStringLiteral("SYS"), QStringLiteral("USE_RTF_NAME")) == QLatin1String("Y"); }
    bool UseBugEnglishDesc();

    // ---- shared lists
    QList<StateImage> imgStepStates;
    QList<StateImage> imgStepStatesAll;
    const QList<StateImage> imgRunStates;
    void LoadTestStates();

    // ---- audited saving and state events (change_log.cpp)
    // Saves the current row of the set, first logging column by column what changed
    // (log_events / log_event_dtl); unless logOnly, also sends every pending change
    // of the set. Runs in its own transaction when none is active.
    void PostWithLog(ClientDataSet &ds, const QString &sql, bool logOnly, const QString &keyColumn,
                     const QString &tableName);
    // Logs every row of the set, then sends all of them in one go.
    void PostAllWithLog(ClientDataSet &ds, const QString &sql, const QString &keyColumn, const QString &tableName);
    void WriteLogEvent(const QString &tableName, int key, const QString &operation);
    // A state change (oldStateId 0 = the object had no state) and/or a review comment
    // of a test group (isGroup) or a test.
    void WriteStateEvent(bool isGroup, int objectId, int oldStateId, int newStateId, const QString &comment);
    // The text a value is logged as (Null stays Null); see change_log.cpp for the forms.
    static QVariant LogValue(const QVariant &value);

    // ---- permission checks (permissions.cpp)
    bool CanChangeTestState(int permObjectId, int oldStateId, int newStateId);
    bool HasMnemonicRight(int permObjectId, const QString &mnemonic);
    int DefaultTestPermObject(int nodeId = 0);
    bool CanEditPlan(int nodeId = 0);
    void CheckEditPlan(int nodeId = 0);
    // Answers are cached for the life of the process.
    bool CanSetBugStatus(const QString &currentStatus, const QString &newStatus, int folderId = 0);

    // The table a select reads from: the first name after its first top-level "from".
    static QString TableOfSelect(const QString &sql);

    // Cached values, kept for the life of the process.
    int cachedDefaultTestPermObject = -1;
    // Keyed by (current status, new status): status names may hold any character.
    QHash<std::pair<QString, QString>, bool> bugActionRights;

private:
    [[noreturn]] static void throwRecordNotFound();
    void applyChanges(ClientDataSet &ds, const QString &table);

    QString m_login;
    QString m_userName;
    int m_userId = 0;
};

// The one data module of the process (created at start-up).
extern TDM *DM;
