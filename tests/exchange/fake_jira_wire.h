#pragma once

// A FakeJira served over HTTPS on a loopback port, speaking SOAP and REST, with
// the troubles of a real link a test can order in one place: a call of a name that
// fails (the double's failOn, answered as the server's error), answers that come
// slowly, and a link that breaks after the server did the call.

#include "fake_http_server.h"
#include "fake_jira.h"
#include "fake_jira_rest.h"
#include "fake_jira_soap.h"
#include "test_certificates.h"

#include "exchange/jira_rest_service.h"
#include "exchange/jira_settings.h"
#include "exchange/jira_soap_service.h"

#include <QHash>
#include <QTemporaryDir>
#include <memory>

class FakeJiraWire
{
public:
    explicit FakeJiraWire(FakeJira &jira) : m_jira(jira)
    {
        server = std::make_unique<FakeHttpServer>(TestServerTls());
        server->handler = [this](const FakeHttpServer::Request &r) { return answer(r); };
        m_ca = WriteTestPem(m_dir.path());
    }

    std::unique_ptr<FakeHttpServer> server;
    // Sees each answer of the fake JIRA and may change it (e.g. into a gateway's).
    std::function<void(const QString &call, FakeHttpServer::Response &answer)> rewrite;
    // How many comments of an issue the REST search carries at most; -1: all.
    int searchComments = -1;

    // Points the settings at this server, trusting its certificate.
    void configure(JiraSettings &settings) const
    {
        settings.serverUrl = server->url() + QLatin1Char('/');
        settings.caCertificateFile = m_ca;
    }

    static std::unique_ptr<JiraService> service(const JiraSettings &settings)
    {
        if (settings.binding == JiraSettings::Rest)
            return std::make_unique<JiraRestService>(settings);
        return std::make_unique<JiraSoapService>(settings);
    }

    // ---- troubles of the link
    void failOn(const QString &call, int nth = 1, const QString &text = QStringLiteral("сбой сервера"))
    {
        m_jira.failOn(call, nth, text);
    }
    // Every answer (call empty), the answers to one call, or only to its nth, come this late.
    void slow(int delayMs, const QString &call = QString(), int nth = 0)
    {
        m_slowCall = call;
        m_slowNth = nth;
        m_delayMs = delayMs;
    }
    // The nth call of the name is done by the server, but the link breaks in its answer
    // (halfway, or before its first byte).
    void dropOn(const QString &call, int nth = 1, bool beforeAnswer = false)
    {
        m_dropCall = call;
        m_dropNth = nth;
        m_dropBeforeAnswer = beforeAnswer;
    }
    void clearTroubles()
    {
        m_jira.clearFailure();
        m_delayMs = 0;
        m_dropCall.clear();
    }

    // Requests served, by call name.
    int requests(const QString &call = QString()) const { return call.isEmpty() ? m_total : m_counts.value(call); }
    void clearCounts()
    {
        m_counts.clear();
        m_total = 0;
    }

private:
    FakeHttpServer::Response answer(const FakeHttpServer::Request &r)
    {
        const bool rest = r.path.startsWith("/rest/");
        const QString call = rest ? FakeJiraRestCall(r) : fakesoap::Operation(r.body).name;
        ++m_total;
        const int nth = ++m_counts[call];
        FakeHttpServer::Response a = rest ? FakeJiraRest(m_jira, r, searchComments) : FakeJiraSoap(m_jira, r);
        if (rewrite)
            rewrite(call, a);
        if (!m_dropCall.isEmpty() && call == m_dropCall && nth == m_dropNth)
            (m_dropBeforeAnswer ? a.drop : a.truncate) = true;
        if (m_delayMs > 0 && (m_slowCall.isEmpty() || (call == m_slowCall && (m_slowNth == 0 || nth == m_slowNth))))
            a.delayMs = m_delayMs;
        return a;
    }

    FakeJira &m_jira;
    QTemporaryDir m_dir;
    QString m_ca;
    QHash<QString, int> m_counts;
    int m_total = 0;
    QString m_slowCall;
    int m_slowNth = 0;
    int m_delayMs = 0;
    QString m_dropCall;
    int m_dropNth = 1;
    bool m_dropBeforeAnswer = false;
};
