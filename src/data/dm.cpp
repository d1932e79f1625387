/*
 * Implements the data module: single-value and single-record lookups, loading client data sets and
 * writing their pending changes back as bound delete, update and insert statements, the current
 * user resolved from the server session and the users table, and reads and writes of the
 * sys_params and user_settings rows. Every database call goes through the DbConnection held in
 * Lumdax. All lookups reuse the one GetOneIDSQL query, so each call replaces the previous result.
 * Login, user name and user id are cached in members after their first lookup.
 */
#include "data/dm.h"

#include "data/user_interaction.h"
#include "data/wait_cursor.h"
#include "data/velmora_exception.h"

#include <QGuiApplication>
#include <QCursor>

// Set to null by the destructor of the module it points to; the constructor does not assign it.
TDM *DM = nullptr;

namespace {

QList<StateImage> runStateImages()
{
    // The first entry pairs a description with a null stored value, so a row with no stored state
    // still finds an entry. Every other entry stores the same text it shows.
    return {
        {QStringLiteral("Новый"), QVariant(), 10},
        {QStringLiteral("NEW"), QStringLiteral("NEW"), 10},
        {QStringLiteral("PASS"), QStringLiteral("PASS"), 11},
        {QStringLiteral("MIX"), QStringLiteral("MIX"), 12},
        {QStringLiteral("FAIL"), QStringLiteral("FAIL"), 12},
        {QStringLiteral("NT_I"), QStringLiteral("NT_I"), 20},
        {QStringLiteral("STRT"), QStringLiteral("STRT"), 9},
        {QStringLiteral("SKIP"), QStringLiteral("SKIP"), 17},
    };
}

// Columns whose stored value can be compared for equality reliably on both backends.
bool comparable(const DataColumn &c)
{
    // Used by applyChanges only when a table has neither a usable primary key nor an identity
    // column. The row is then located by the original values of these columns alone.
    return c.kind == DataColumn::Integer || c.kind == DataColumn::Text;
}

QString valueText(const QVariant &v)
{
    // Used only to build the "[table: col=value]" context of write errors, so a null key reads as
    // NULL.
    return v.isNull() ? QStringLiteral("NULL") : v.toString();
}

} // namespace

// The queries are bound to the connection before the check runs. An already open connection is
// refused with an exception, so no module exists over it.
TDM::TDM(DbConnection *connection) : Lumdax(connection), qr(connection), GetOneIDSQL(connection), imgRunStates(runStateImages())
{
    if (connection->isOpen())
        throw TVelmoraException(QStringLiteral("Надо снять флаг коннекта и пересобрать приложение."));
}

TDM::~TDM()
{
    // Only a module that DM points to clears it, so destroying any other instance leaves the
    // global untouched.
    if (DM == this)
        DM = nullptr;
}

void TDM::throwRecordNotFound()
{
    throw TVelmoraException(QStringLiteral("Ожидал найти строго одну запись!"));
}

void TDM::RunSQL(const QString &sql)
{
    Lumdax->execute(sql);
}

bool TDM::TryGetOneValue(const QString &sql, QVariant &value)
{
    // The shared query is reopened on every call, so a result read earlier through GetOneIDSQL is
    // gone after this.
    GetOneIDSQL.setSQL(sql);
    GetOneIDSQL.Open();
    // Cleared before the row check, so a false return always leaves value null.
    value = QVariant();
    // Exactly one row counts. Zero rows and two or more rows both give false.
    if (GetOneIDSQL.rowCount() != 1)
        return false;
    // A column named id is preferred, otherwise the first column is taken. For "select name, id
    // from t" the id is returned, not the name.
    const int idColumn = GetOneIDSQL.indexOf(QStringLiteral("id"));
    value = GetOneIDSQL.value(0, idColumn >= 0 ? idColumn : 0);
    return true;
}

QVariant TDM::GetOneValue(const QString &sql)
{
    QVariant value;
    // Throws on zero rows and on two or more. A single row whose value is null is returned as a
    // null QVariant without error.
    if (!TryGetOneValue(sql, value))
        throw TVelmoraException(QStringLiteral("Не нашел строго одну запись"));
    return value;
}

bool TDM::TryGetOneRecord(const QString &sql, QVariantList &record)
{
    GetOneIDSQL.setSQL(sql);
    GetOneIDSQL.Open();
    record.clear();
    if (GetOneIDSQL.rowCount() != 1)
        return false;
    // Positions the current record, which RecordToVarArray reads.
    GetOneIDSQL.first();
    record = RecordToVarArray(GetOneIDSQL);
    return true;
}

int TDM::LastIdentity()
{
    // Goes through GetOneValue, so it throws unless the server returns exactly one row.
    // FindOrAddUser calls it right after its insert.
    return GetOneValue(QStringLiteral("SELECT @@IDENTITY")).toInt();
}

void TDM::LoadDataSet(ClientDataSet &ds, const QString &sql)
{
    WaitCursor wait;
    // Position is restored only for a set that was open before, so a first load starts wherever
    // the query leaves it.
    const bool wasOpen = ds.isActive();
    const int remembered = ds.recNo();
    ds.close();
    Lumdax->query(sql, ds);
    // Remembered so ApplyDataSet can still find the table when it is handed SQL it cannot parse.
    ds.updateTable = TableOfSelect(sql);
    // Clamped to the new row count: a set at row 7 that reloads with 5 rows lands on row 4.
    if (wasOpen && ds.rowCount() > 0 && remembered >= 0)
        ds.setRecNo(qMin(remembered, ds.rowCount() - 1));
}

void TDM::OpenQuerySQL(TVXTADOQuery &query, const QString &sql)
{
    query.setConnection(Lumdax);
    query.setSQL(sql);
    query.Open();
}

QString TDM::TableOfSelect(const QString &sql)
{
    // A small scan is enough: the table names of the program are plain words.
    int depth = 0;
    const qsizetype n = sql.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar ch = sql.at(i);
        // Skips a single-quoted literal up to its closing quote. A doubled quote just closes and
        // reopens it, so the text inside is never scanned.
        if (ch == QLatin1Char('\'')) {
            for (++i; i < n; ++i)
                if (sql.at(i) == QLatin1Char('\''))
                    break;
            continue;
        }
        if (ch == QLatin1Char('('))
            ++depth;
        else if (ch == QLatin1Char(')'))
            --depth;
        // Depth is updated before this test, so only a top-level f can start the keyword.
        if (depth != 0 || (ch != QLatin1Char('f') && ch != QLatin1Char('F')))
            continue;
        // The keyword must start a word: "isfrom" or "x_from" are not matches.
        if (i > 0 && (sql.at(i - 1).isLetterOrNumber() || sql.at(i - 1) == QLatin1Char('_')))
            continue;
        if (sql.mid(i, 4).compare(QLatin1String("from"), Qt::CaseInsensitive) != 0)
            continue;
        qsizetype j = i + 4;
        // And it must end one, so "fromage" is not a match.
        if (j < n && (sql.at(j).isLetterOrNumber() || sql.at(j) == QLatin1Char('_')))
            continue;
        while (j < n && sql.at(j).isSpace())
            ++j;
        // Collects a name that may hold dots, # and brackets. "select a from [dbo].[tests] t"
        // gives "[dbo].[tests]", then "tests" once brackets and schema are stripped.
        QString name;
        while (j < n) {
            const QChar c = sql.at(j);
            if (c.isLetterOrNumber() || c == QLatin1Char('_') || c == QLatin1Char('.') || c == QLatin1Char('#')
                || c == QLatin1Char('[') || c == QLatin1Char(']'))
                name += c;
            else
                break;
            ++j;
        }
        name.remove(QLatin1Char('['));
        name.remove(QLatin1Char(']'));
        const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
        // The first top-level "from" decides. If something other than a name follows it, the
        // result is empty and no later "from" is tried.
        return dot >= 0 ? name.mid(dot + 1) : name;
    }
    return {};
}

void TDM::ApplyDataSet(ClientDataSet &ds, const QString &sql)
{
    QString table = TableOfSelect(sql);
    if (table.isEmpty())
        table = ds.updateTable;
    // A set with no pending changes returns before the table check, so it never raises the table
    // error.
    if (!ds.hasChanges())
        return;
    if (table.isEmpty())
        throw mErrorException(QStringLiteral("Ошибка при сохранении CDS данных. \nНе удалось определить таблицу запроса ") + sql);
    // A level of its own, so a rejected change undoes the ones sent before it even
    // inside the caller's transaction; the caller's transaction still decides the rest.
    Lumdax->beginTransaction();
    try {
        // The changes are merged into the set only after the commit, so a failure of any statement
        // leaves every change pending.
        applyChanges(ds, table);
        Lumdax->commitTransaction();
    } catch (const DbError &e) {
        // Only this level is rolled back. The database error is rethrown with the save prefix and
        // its statement text, and any other exception is rethrown unchanged.
        Lumdax->rollbackTransaction();
        throw DbError(QStringLiteral("Ошибка при сохранении CDS данных. \n") + e.message() + QLatin1Char(' ')
                          + e.statement(),
                      e.statement());
    } catch (...) {
        Lumdax->rollbackTransaction();
        throw;
    }
    ds.mergeChangeLog();
}

void TDM::applyChanges(ClientDataSet &ds, const QString &table)
{
    const TableInfo info = Lumdax->tableInfo(table);
    const QList<DataColumn> &cols = ds.columns();
    const QString t = Lumdax->quoteIdentifier(info.name);

    QList<int> writable; // set columns that exist in the table
    int identityCol = -1;
    // Columns of the set that the table lacks (computed or joined ones) are never written. Names
    // are matched without regard to case.
    for (int c = 0; c < cols.size(); ++c) {
        if (!info.contains(cols[c].name))
            continue;
        if (!info.identityColumn.isEmpty() && cols[c].name.compare(info.identityColumn, Qt::CaseInsensitive) == 0)
            identityCol = c;
        writable << c;
    }
    QList<int> keys;
    // Every primary-key column must be present in the set; one missing column drops the whole key.
    for (const QString &k : info.primaryKey) {
        const int c = ds.indexOf(k);
        if (c < 0) {
            keys.clear();
            break;
        }
        keys << c;
    }
    // Without a full primary key the identity column alone locates the row.
    if (keys.isEmpty() && identityCol >= 0)
        keys << identityCol;
    const bool keyed = !keys.isEmpty();
    // Last resort: every writable integer or text column becomes part of the key, so an update
    // matches only a row still holding all of its original values.
    if (!keyed)
        for (int c : writable)
            if (comparable(cols[c]))
                keys << c;
    if (keys.isEmpty())
        throw DbError(QStringLiteral("Нельзя определить изменяемую запись таблицы ") + table);

    auto whereClause = [&](const QList<QVariant> &original, QList<QVariant> &binds) {
        QStringList parts;
        for (int c : keys) {
            const QString col = Lumdax->quoteIdentifier(cols[c].name);
            // A null original becomes "is null", since "= ?" with a null bind matches no row.
            // Binds are appended after any SET binds, matching the order of the placeholders.
            if (original[c].isNull()) {
                parts << col + QStringLiteral(" is null");
            } else {
                parts << col + QStringLiteral(" = ?");
                binds << original[c];
            }
        }
        return QStringLiteral(" where ") + parts.join(QStringLiteral(" and "));
    };
    auto originalRow = [&](int row) {
        QList<QVariant> out;
        out.reserve(cols.size());
        for (int c = 0; c < cols.size(); ++c)
            out << ds.originalValue(row, c);
        return out;
    };
    auto context = [&](const QList<QVariant> &original) {
        QStringList parts;
        for (int c : keys)
            parts << cols[c].name + QLatin1Char('=') + valueText(original[c]);
        return QStringLiteral("[%1: %2]").arg(table, parts.join(QStringLiteral(", ")));
    };
    // A database error is rethrown with the row context in place of the statement. For updates and
    // deletes, zero affected rows means the row is gone or another user changed it.
    auto run = [&](const QString &stmt, const QList<QVariant> &binds, const QList<QVariant> &original, bool mustHit) {
        int affected = 0;
        try {
            affected = Lumdax->executeBound(stmt, binds);
        } catch (const DbError &e) {
            throw DbError(e.message(), context(original));
        }
        if (mustHit && affected == 0)
            throw DbError(QStringLiteral("Запись не найдена или изменена другим пользователем"), context(original));
    };

    // Deletes are sent first, then the remaining rows in row order. Rows in any state other than
    // Modified or Inserted are skipped.
    for (const ClientDataSet::DeletedRow &d : ds.deletedRows()) {
        QList<QVariant> binds;
        const QString stmt = QStringLiteral("delete from ") + t + whereClause(d.original, binds);
        run(stmt, binds, d.original, true);
    }

    QList<QPair<int, QVariant>> identities;
    for (int row = 0; row < ds.rowCount(); ++row) {
        const auto state = ds.rowState(row);
        if (state == ClientDataSet::Modified) {
            QStringList sets;
            QList<QVariant> binds;
            for (int c : writable) {
                // Only columns the user changed are sent, and never the identity column.
                if (c == identityCol || !ds.isColumnModified(row, c))
                    continue;
                sets << Lumdax->quoteIdentifier(cols[c].name) + QStringLiteral(" = ?");
                binds << ds.value(row, c);
            }
            // A modified row whose changed columns are all absent from the table sends nothing.
            if (sets.isEmpty())
                continue;
            // The WHERE clause uses the original values, so it finds the row as it was loaded, not
            // as it is now.
            const QList<QVariant> original = originalRow(row);
            const QString stmt = QStringLiteral("update ") + t + QStringLiteral(" set ") + sets.join(QStringLiteral(", "))
                + whereClause(original, binds);
            run(stmt, binds, original, true);
        } else if (state == ClientDataSet::Inserted) {
            QStringList names, marks;
            QList<QVariant> binds;
            for (int c : writable) {
                const QVariant &v = ds.value(row, c);
                // Unset columns keep the table's defaults.
                if (v.isNull())
                    continue;
                // SQL Server rejects an explicit value for an identity column unless
                // IDENTITY_INSERT is on, so only SQLite receives one.
                if (c == identityCol && !Lumdax->isSqlite())
                    continue;
                names << Lumdax->quoteIdentifier(cols[c].name);
                marks << QStringLiteral("?");
                binds << v;
            }
            const QString stmt = names.isEmpty()
                ? QStringLiteral("insert into ") + t + QStringLiteral(" default values")
                : QStringLiteral("insert into ") + t + QStringLiteral(" (") + names.join(QStringLiteral(", "))
                    + QStringLiteral(") values (") + marks.join(QStringLiteral(", ")) + QLatin1Char(')');
            // An insert has no original values. The context gets nulls, and a missed row is not an
            // error.
            run(stmt, binds, QList<QVariant>(cols.size()), false);
            // Read right after its own insert, before the next statement can replace the last
            // identity.
            if (identityCol >= 0 && ds.value(row, identityCol).isNull())
                identities << qMakePair(row, Lumdax->lastIdentity());
        }
    }
    // Written back only after every statement succeeded. A failure on a later row leaves the set's
    // identity cells empty, matching the rolled-back inserts.
    for (const auto &[row, id] : identities)
        ds.setValue(row, identityCol, id);
}

// ---- current user

QString TDM::CurrentLogin()
{
    // The login comes from the server session's process row and is cached. SetSqlLogin or the dbo
    // fallback in CurrentUserId replace it.
    if (m_login.isEmpty())
        m_login = GetOneValue(QStringLiteral("select rtrim(nt_username) from master.dbo.sysprocesses where spid = @@SPID"))
                      .toString()
                      .trimmed();
    return m_login;
}

void TDM::SetSqlLogin(const QString &login)
{
    // Both caches are set, so for a SQL login the name shown is the login itself and users is not
    // queried for it.
    m_login = login;
    m_userName = login;
}

QString TDM::CurrentUserName()
{
    if (m_userName.isEmpty())
        m_userName = GetOneValueFmt(QStringLiteral("select name from users where login = '%s' "), QuoteSQL(CurrentLogin()))
                         .toString();
    return m_userName;
}

QString TDM::CurrentUserType()
{
    // Not cached: every call queries users again and throws unless exactly one row matches.
    const QVariant v = GetOneValueFmt(QStringLiteral("select user_type from users where login = '%s' "),
                                      QuoteSQL(CurrentLogin()));
    return v.isNull() ? QString() : v.toString();
}

int TDM::CurrentUserId()
{
    // A user_id of 0 counts as not yet known, so the lookup repeats.
    if (m_userId != 0)
        return m_userId;
    const QString login = CurrentLogin();
    try {
        m_userId = GetOneValueFmt(QStringLiteral("select user_id from users where login = '%s' "), QuoteSQL(login)).toInt();
        return m_userId;
    } catch (const TVelmoraException &) {
    }
    try {
        // Falls back to the dbo row when the login has no single users row. Only when that also
        // fails does the error name the login.
        m_userId = GetOneValue(QStringLiteral("select user_id from users where login = 'dbo' ")).toInt();
    } catch (const TVelmoraException &) {
        throw TVelmoraException(QStringLiteral("Не прописан пользователь \"") + login + QStringLiteral("\" в таблице users"));
    }
    UserInteraction::instance()->messageBox(
        AppTitle(),
        QStringLiteral("Вы не прописаны в перечне пользователей и работаете под DBO. История изменений не сохранит Вашего имени ")
            + login + QStringLiteral(" !"),
        UserInteraction::Warning, UserInteraction::Ok);
    // From here on CurrentLogin reports dbo, and the warning is not shown again because the id is
    // cached.
    m_login = QStringLiteral("dbo");
    return m_userId;
}

QString TDM::GetUserLogin(int userId)
{
    return GetOneValue(QStringLiteral("select login from users where user_id = ") + QString::number(userId)).toString();
}

int TDM::FindOrAddUser(const QString &login)
{
    const QString quoted = QuoteSQL(login);
    QVariant id;
    if (TryGetOneValueFmt(id, QStringLiteral("select user_id from users where login = '%s' "), quoted))
        return id.toInt();
    // The login serves as both login and name of the new user.
    RunSQLFmt(QStringLiteral("insert into users (login, name) values ('%s', '%s') "), quoted, quoted);
    return LastIdentity();
}

// ---- settings

QString TDM::ReadSysParamDef(const QString &systemId, const QString &name, const QString &def,
                             const QString &description)
{
    QVariant v;
    // A stored null reads as an empty string. Two or more matching rows count as no row.
    if (TryGetOneValueFmt(v, QStringLiteral("select var_value from sys_params  where system_id = '%s' and var_name = '%s' "),
                          QuoteSQL(systemId), QuoteSQL(name)))
        return v.isNull() ? QString() : v.toString();
    // A missing parameter with a non-empty default is created with that default, so the next read
    // finds the row.
    if (!def.isEmpty()) {
        WriteSysParam(systemId, name, def, description);
        return def;
    }
    return QString();
}

QString TDM::ReadSysParam(const QString &systemId, const QString &name)
{
    return ReadSysParamDef(systemId, name, QString(), QString());
}

void TDM::WriteSysParam(const QString &systemId, const QString &name, const QString &value,
                        const QString &description)
{
    const QString cond = Fmt(QStringLiteral(" where system_id = '%s' and var_name = '%s' "), QuoteSQL(systemId), QuoteSQL(name));
    // The values are bound: these rows hold the schema version, and no text may
    // reach beyond its own row.
    if (GetOneValue(QStringLiteral("select count(*) from sys_params ") + cond).toInt() != 0)
        Lumdax->executeBound(
            QStringLiteral("update sys_params set var_value = ?, description = ? where system_id = ? and var_name = ?"),
            {value, description, systemId, name});
    else
        Lumdax->executeBound(
            QStringLiteral("insert into sys_params (system_id, var_name, var_value, description) values (?, ?, ?, ?)"),
            {systemId, name, value, description});
}

QString TDM::ReadUserSetting(const QString &name)
{
    QVariant v;
    // Needs the current user id, which may itself throw or show the dbo warning.
    if (TryGetOneValueFmt(v, QStringLiteral("Select prop_data from user_settings where user_id = %d and prop_name = '%s'"),
                          CurrentUserId(), QuoteSQL(name)))
        return v.isNull() ? QString() : v.toString();
    return QString();
}

void TDM::WriteUserSetting(const QString &name, const QString &data)
{
    const int userId = CurrentUserId();
    const QString cond = Fmt(QStringLiteral(" where user_id = %d and prop_name = '%s' "), userId, QuoteSQL(name));
    // Bound, so that settings keep their line breaks (layouts, node lists) and
    // any other character.
    if (GetOneValue(QStringLiteral("select count(*) from user_settings ") + cond).toInt() != 0)
        Lumdax->executeBound(QStringLiteral("update user_settings set prop_data = ? where user_id = ? and prop_name = ?"),
                             {data, userId, name});
    else
        Lumdax->executeBound(QStringLiteral("insert into user_settings (prop_name, prop_data, user_id) values (?, ?, ?)"),
                             {name, data, userId});
}

bool TDM::UseBugEnglishDesc()
{
    // The default N means the first call creates the parameter row.
    return ReadSysParamDef(QStringLiteral("SYS"), QStringLiteral("USE_BUG_ENGL_DESC"), QStringLiteral("N"),
                           QStringLiteral("Ведение описания ошибок на 2 языках"))
        == QLatin1String("Y");
}

void TDM::LoadTestStates()
{
    qr.setConnection(Lumdax);
    qr.setSQL(QStringLiteral("select * from test_case_states"));
    // Reuses the shared qr query, so its previous result is replaced.
    qr.Open();
    imgStepStates.clear();
    imgStepStatesAll.clear();
    // The list used for filtering starts with an ALL entry that has no picture, followed by the
    // same states as imgStepStates.
    imgStepStatesAll << StateImage{QStringLiteral("ALL"), QStringLiteral("ALL"), -1};
    for (int row = 0; row < qr.rowCount(); ++row) {
        const QString name = qr.value(row, QStringLiteral("name")).toString();
        const QVariant image = qr.value(row, QStringLiteral("image_index"));
        // A state without image_index gets -1, meaning no picture.
        const StateImage entry{name, name, image.isNull() ? -1 : image.toInt()};
        imgStepStates << entry;
        imgStepStatesAll << entry;
    }
}
