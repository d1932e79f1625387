#pragma once

// Declared apart from the suite's hand-written answers, whose raw strings the
// meta-object compiler does not read.

#include <QObject>

class TestJiraBindings : public QObject
{
    Q_OBJECT

private slots:
    void soapLoginEnvelope();
    void soapReadsSharedObjects();
    void soapCreateIssueEnvelope();
    void soapAttachmentEnvelope();
    void soapFailures_data();
    void soapFailures();
    void soapFuzz();
    void restLoginAndLists();
    void restSearchReadsEveryPage();
    void restSearchCarriesComments_data();
    void restSearchCarriesComments();
    void restCreateIssueBody();
    void restAttachmentIsMultipart();
    void restFailures_data();
    void restFailures();
    void restFuzz();
    void unreachableServer();
    void certificateIsVerified_data();
    void certificateIsVerified();
};
