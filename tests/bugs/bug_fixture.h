/*
 * Fills a TDM with two users of types 'T' and 'D', one severity and a small folder tree, and keeps
 * their new ids for tests to use. The constructor runs in a fixed order because later rows take
 * the ids of earlier ones. addBug then adds a bug in any folder with one or two events through
 * addEvent, always naming the fixture's users and severity.
 */
#pragma once

// A few folders, people and bugs for the bug list and workflow suites.

#include "data/dm.h"
#include "data/general_routines.h"

#include <QString>

struct BugFixture
{
    // Held by reference, so the fixture must not outlive the TDM it was built on.
    TDM &dm;
    int tester = 0;
    int developer = 0;
    // Проект Альфа
    //   Окна             (category)
    //   Отчёты           (category)
    //     Старое         (deleted sub-category, still holds a bug)
    // Проект Бета
    int project = 0;
    int windows = 0;
    int reports = 0;
    int deletedChild = 0;
    int otherProject = 0;
    int severity = 0;

    explicit BugFixture(TDM &d) : dm(d)
    {
        tester = insert(QStringLiteral("insert into users (login, name, user_type) values ('ivanova', 'Иванова', 'T')"));
        developer = insert(QStringLiteral("insert into users (login, name, user_type) values ('petrov', 'Петров', 'D')"));
        severity = insert(QStringLiteral("insert into bug_severities (caption, status) values ('Критично', 'A')"));
        project = addFolder(0, QStringLiteral("Проект Альфа"));
        windows = addFolder(project, QStringLiteral("Окна"));
        reports = addFolder(project, QStringLiteral("Отчёты"));
        deletedChild = addFolder(reports, QStringLiteral("Старое"), QStringLiteral("D"));
        otherProject = addFolder(0, QStringLiteral("Проект Бета"));
    }

    int insert(const QString &sql)
    {
        dm.RunSQL(sql);
        // The id is read with LastIdentity straight after the statement, so the caller gets the
        // key of the row just inserted.
        return dm.LastIdentity();
    }

    int addFolder(int parent, const QString &caption, const QString &status = QStringLiteral("A"))
    {
        // A parent of 0 makes a top-level project, as for both projects; every folder gets
        // need_export 'Y'.
        return insert(Fmt(QStringLiteral("insert into bug_folders (parent_folder_id, caption, status, need_export) "
                                         "values (%d, '%s', '%s', 'Y')"),
                          parent, QuoteSQL(caption), status));
    }

    // A bug created on the first of the month; when status is not "Создан" a second,
    // current event sets it a day later.
    int addBug(int folder, const QString &caption, const QString &status = QStringLiteral("Создан"), int testStep = 0,
               const QString &externalId = {}, const QString &comment = {})
    {
        // An empty externalId and a testStep of 0 become SQL null, not an empty text or a zero id.
        const QString ext = externalId.isEmpty() ? QStringLiteral("null") : QLatin1Char('\'') + externalId + QLatin1Char('\'');
        const QString step = testStep ? QString::number(testStep) : QStringLiteral("null");
        const int bug = insert(Fmt(QStringLiteral("insert into bugs (caption, version, folder_id, severity_id, tester_id, "
                                                  "developer_id, priority_dev, priority_test, test_step_id, external_id) "
                                                  "values ('%s', '1.0', %d, %d, %d, %d, 'Высокий', 'Средний', %s, %s)"),
                                   QuoteSQL(caption), folder, severity, tester, developer, step, ext));
        // With the default status, the one created event is current. Any other status makes it
        // non-current and adds a developer event with that status and the given comment, so each
        // bug has exactly one event with is_current 'Y'.
        const bool created = status == QStringLiteral("Создан");
        addEvent(bug, tester, QStringLiteral("Создан"), QStringLiteral("2026-03-01 10:00:00"), created,
                 QStringLiteral("Найдено при проверке"));
        if (!created)
            addEvent(bug, developer, status, QStringLiteral("2026-03-02 11:30:00"), true, comment);
        return bug;
    }

    void addEvent(int bug, int user, const QString &status, const QString &when, bool current, const QString &text)
    {
        dm.RunSQLFmt(QStringLiteral("insert into bug_events (bug_id, user_id, status, date_event, is_current, description) "
                                    "values (%d, %d, '%s', '%s', '%s', '%s')"),
                     bug, user, QuoteSQL(status), when, current ? QStringLiteral("Y") : QStringLiteral("N"),
                     SqlText(text));
    }
};
