#pragma once

#include <QString>

// Where and how the exchange reaches JIRA. Kept in the program's settings place
// (AppSettings, group "jira"); every value has the default the partner's server
// was set up with, so an installation without settings behaves as before.
struct JiraSettings
{
    enum Binding { Soap, Rest };

    Binding binding = Soap;
    // The server's base address, e.g. "https://jira.example.org"; the bindings add
    // their own paths.
    QString serverUrl;
    // A certificate (or its CA) in PEM to trust besides the system's, for a server
    // whose certificate no public CA signed. Certificates are always verified.
    QString caCertificateFile;
    QString projectKey = QStringLiteral("WKP");
    QString filterName = QStringLiteral("НеЗакрытое");
    QString folderFieldId = QStringLiteral("customfield_10021");
    QString loginFieldId = QStringLiteral("customfield_10020");
    // A text field that carries the local bug id on every issue we create, so an issue
    // whose key never made it back into the database is found and adopted by the next
    // run instead of being created again. Empty (no such field on the server): off.
    QString bugIdFieldId;
    // How long one call may take before it counts as a transport error.
    int timeoutMs = 120000;
    // The WebDriver program and the browser for uploads through the attachment
    // page; empty: "chromedriver" on the PATH and the browser it finds itself.
    QString browserDriver;
    QString browserProgram;

    static JiraSettings Load();
    void Save() const;
};
