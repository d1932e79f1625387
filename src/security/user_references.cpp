/*
 * Counts, table by table, the rows that still name a user, so that a deletion can be refused with
 * a list. find runs one count(*) query per entry of kReferences, matching either the numeric key
 * or the trimmed login according to byLogin. It keeps only the entries that have rows. refusal
 * turns that list into the message text, one line per kind of row with its count.
 */
#include "security/user_references.h"

#include "data/dm.h"
#include "data/general_routines.h"

namespace {

struct Reference
{
    const char *table;
    const char *column;
    // True when the column holds the login text rather than the numeric user key.
    bool byLogin;
    // The description of these rows shown in the refusal.
    const char *what;
};

// Every column of the schema that holds a user's key or login, apart from the
// user's own settings and read marks (personalTables).
const Reference kReferences[] = {
    {"bugs", "tester_id", false, "ошибки (тестировщик)"},
    {"bugs", "developer_id", false, "ошибки (разработчик)"},
    {"bug_events", "user_id", false, "события ошибок"},
    {"bug_notes", "user_id", false, "заметки к ошибкам"},
    {"bug_filters", "user_id", false, "сохранённые фильтры ошибок"},
    {"user_group_rel", "user_id", false, "группы (снимите отметки на закладке «Группы»)"},
    {"test_case_tree", "user_id", true, "группы тестов"},
    {"test_cases", "user_id", true, "тесты"},
    {"test_cases", "locked_user", true, "тесты, занятые на редактирование"},
    {"test_steps", "user_id", true, "шаги тестов"},
    {"test_params", "user_id", true, "параметры шаблонов"},
    {"test_step_par_value", "user_id", true, "значения параметров в шагах"},
    {"test_case_events", "user_id", true, "история состояний тестов"},
    {"test_case_tree_events", "user_id", true, "история состояний групп тестов"},
    {"test_labs", "user_id", true, "пакеты тестов"},
    {"test_lab2case", "user_id", true, "тесты в пакетах"},
    {"runs", "user_id", true, "прогоны"},
    {"run_cases", "user_id", true, "тесты прогонов"},
    {"run_steps", "user_id", true, "шаги прогонов"},
    {"attachments", "user_id", true, "вложения"},
    {"log_events", "user_id", true, "журнал изменений"},
};

} // namespace

QList<UserReferences::Found> UserReferences::find(TDM &dm, const QVariant &userId, const QString &login)
{
    // A Null id is counted as key 0.
    const qlonglong id = userId.isNull() ? 0 : userId.toLongLong();
    const QString name = login.trimmed();
    QList<Found> found;
    for (const Reference &ref : kReferences) {
        QVariant count;
        if (ref.byLogin) {
            // With a blank login, every login-keyed entry is skipped, so only the key columns are
            // counted.
            if (name.isEmpty())
                continue;
            // Texts compare without regard to case on both backends, as logins do.
            count = dm.GetOneValueFmt(QStringLiteral("select count(*) from %s where %s = '%s'"),
                                      QString::fromLatin1(ref.table), QString::fromLatin1(ref.column), SqlText(name));
        } else {
            count = dm.GetOneValueFmt(QStringLiteral("select count(*) from %s where %s = %d"), QString::fromLatin1(ref.table),
                                      QString::fromLatin1(ref.column), id);
        }
        // An entry with no rows is left out. For example, three bugs with the user as tester give
        // the tester entry with rows = 3.
        if (count.toInt() > 0)
            found << Found{QString::fromUtf8(ref.what), count.toInt()};
    }
    return found;
}

QString UserReferences::refusal(const QString &userName, const QList<Found> &found)
{
    QString text = QStringLiteral("Пользователя «%1» нельзя удалить: на него ссылаются").arg(userName);
    // Each entry adds a line "- what: rows", in the order of kReferences.
    for (const Found &f : found)
        text += QStringLiteral("\n- %1: %2").arg(f.what).arg(f.rows);
    return text;
}

QStringList UserReferences::personalTables()
{
    // These tables are not in kReferences, so rows in them never block a deletion.
    return {QStringLiteral("user_settings"), QStringLiteral("bug_read_notes")};
}
