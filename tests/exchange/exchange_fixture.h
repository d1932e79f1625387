#pragma once

// A bug database and a JIRA double, and one exchange run between them: straight
// against the double, or through a real binding over HTTPS to the double behind a
// loopback server.

#include "../bugs/bug_fixture.h"
#include "fake_jira.h"
#include "fake_jira_wire.h"
#include "test_database.h"

#include "data/client_data_set.h"
#include "data/dm.h"
#include "exchange/jira_exchange.h"

#include <QTest>
#include <memory>

struct ExchangeFixture
{
    TestDatabase db;
    BugFixture bugs{db.dm()};
    FakeJira jira;
    QStringList log;
    JiraExchange::BrowserUpload browser;
    JiraSettings settings;
    // "double", "rest" or "soap".
    QString binding = QStringLiteral("double");
    // A suite whose global data has a "binding" column sets this: then every run
    // takes the binding of the current global row.
    static inline bool bindingFromGlobalData = false;

    ExchangeFixture()
    {
        db.dm().WriteSysParam(QStringLiteral("EXP"), QStringLiteral("USER_NAME"), QStringLiteral("exchange"), QString());
    }

    QString currentBinding()
    {
        if (bindingFromGlobalData) {
            QFETCH_GLOBAL(QString, binding);
            this->binding = binding;
        }
        return binding;
    }
    bool overWire() { return currentBinding() != QLatin1String("double"); }
    bool rest() { return currentBinding() == QLatin1String("rest"); }
    // The loopback server, started on first use.
    FakeJiraWire &link()
    {
        if (!m_wire)
            m_wire = std::make_unique<FakeJiraWire>(jira);
        return *m_wire;
    }

    // The error text of the run; empty when it went through.
    QString run()
    {
        std::unique_ptr<JiraService> service;
        if (overWire()) {
            settings.binding = rest() ? JiraSettings::Rest : JiraSettings::Soap;
            link().configure(settings);
            service = FakeJiraWire::service(settings);
        }
        JiraExchange x(db.dm(), service ? *service : static_cast<JiraService &>(jira), settings,
                       [this](const QString &t) { log << t; });
        x.setPassword(QStringLiteral("secret"));
        if (browser)
            x.setBrowserUpload(browser);
        try {
            x.RunJiraExchange();
        } catch (const std::exception &e) {
            return QString::fromUtf8(e.what());
        }
        return {};
    }

    QVariant value(const QString &sql) { return db.dm().GetOneValue(sql); }
    template <typename... A> QVariant valueFmt(const QString &fmt, A &&...a)
    {
        return db.dm().GetOneValueFmt(fmt, std::forward<A>(a)...);
    }

    // A bug already linked to the issue, with its events exchanged (status of the
    // current event = the local form of the status).
    int linkedBug(const QString &key, const QString &status)
    {
        const int bug = bugs.addBug(bugs.windows, QStringLiteral("Связанная ошибка"), status);
        db.dm().RunSQLFmt(QStringLiteral("update bugs set external_id = '%s' where bug_id = %d"), key, bug);
        db.dm().RunSQLFmt(QStringLiteral("update bug_events set ReplicationState = 'E' where bug_id = %d"), bug);
        return bug;
    }

    // A new current event, not yet sent.
    int addEvent(int bug, const QString &status, const QString &text, int user = 0)
    {
        db.dm().RunSQLFmt(QStringLiteral("update bug_events set is_current = 'N' where bug_id = %d"), bug);
        bugs.addEvent(bug, user ? user : bugs.developer, status, QStringLiteral("2026-03-05 09:00:00"), true, text);
        return db.dm().LastIdentity();
    }

    QString replication(int event)
    {
        return valueFmt(QStringLiteral("select isnull(ReplicationState, '') from bug_events where bug_events_id = %d"), event)
            .toString();
    }

    int addFile(const QString &table, int bug, const QString &name, const QByteArray &bytes)
    {
        ClientDataSet ds;
        const bool attachment = table == QLatin1String("attachments");
        const QString sql = QStringLiteral("select * from ") + table + QStringLiteral(" where 1 = 2");
        db.dm().LoadDataSet(ds, sql);
        ds.appendRow();
        if (attachment) {
            ds.SetFieldValue(QStringLiteral("external_type"), QStringLiteral("B"));
            ds.SetFieldValue(QStringLiteral("external_id"), bug);
            ds.SetFieldValue(QStringLiteral("file_name"), name);
            ds.SetFieldValue(QStringLiteral("file_body2"), bytes);
        } else {
            ds.SetFieldValue(QStringLiteral("bug_id"), bug);
            ds.SetFieldValue(QStringLiteral("screenshot"), bytes);
        }
        db.dm().ApplyDataSet(ds, sql);
        return db.dm().LastIdentity();
    }

private:
    std::unique_ptr<FakeJiraWire> m_wire;
};
