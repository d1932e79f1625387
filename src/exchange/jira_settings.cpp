/*
 * Load fills a JiraSettings from the "jira" group of AppSettings, starting from the struct's
 * defaults and keeping each one whose key is absent. Save writes every field back under the same
 * keys, and Load reads them under those keys, so a save followed by a load gives the same values.
 */
#include "exchange/jira_settings.h"

#include "data/app_settings.h"

JiraSettings JiraSettings::Load()
{
    JiraSettings s;
    AppSettings store;
    store.beginGroup(QStringLiteral("jira"));
    // Only the word "rest", in any letter case, selects REST. A missing key, an empty value or any
    // other text gives SOAP; no trimming is done, so " rest" also gives SOAP.
    s.binding = store.value(QStringLiteral("binding")).toString().compare(QLatin1String("rest"), Qt::CaseInsensitive) == 0
        ? Rest
        : Soap;
    // Trimmed so that stray spaces around a pasted address do not reach the URLs the bindings
    // build from it.
    s.serverUrl = store.value(QStringLiteral("server_url"), s.serverUrl).toString().trimmed();
    s.caCertificateFile = store.value(QStringLiteral("ca_certificate"), s.caCertificateFile).toString();
    s.projectKey = store.value(QStringLiteral("project_key"), s.projectKey).toString();
    s.filterName = store.value(QStringLiteral("filter_name"), s.filterName).toString();
    s.folderFieldId = store.value(QStringLiteral("folder_field"), s.folderFieldId).toString();
    s.loginFieldId = store.value(QStringLiteral("login_field"), s.loginFieldId).toString();
    // No default is passed, so a missing key reads as an empty string, which the struct treats as
    // "chromedriver" on the PATH.
    s.browserDriver = store.value(QStringLiteral("browser_driver")).toString().trimmed();
    s.browserProgram = store.value(QStringLiteral("browser_program")).toString().trimmed();
    // After trimming, a value of only spaces becomes empty, which turns the bug-id field off.
    s.bugIdFieldId = store.value(QStringLiteral("bug_id_field"), s.bugIdFieldId).toString().trimmed();
    // toInt gives 0 for text that is not a number, so "abc", "0" and "-5" all keep the 120000 ms
    // default.
    const int timeout = store.value(QStringLiteral("timeout_ms"), s.timeoutMs).toInt();
    if (timeout > 0)
        s.timeoutMs = timeout;
    return s;
}

void JiraSettings::Save() const
{
    AppSettings store;
    store.beginGroup(QStringLiteral("jira"));
    // Written as the lowercase word that Load compares against, so a saved REST binding reads back
    // as REST.
    store.setValue(QStringLiteral("binding"), binding == Rest ? QStringLiteral("rest") : QStringLiteral("soap"));
    store.setValue(QStringLiteral("server_url"), serverUrl);
    store.setValue(QStringLiteral("ca_certificate"), caCertificateFile);
    store.setValue(QStringLiteral("project_key"), projectKey);
    store.setValue(QStringLiteral("filter_name"), filterName);
    store.setValue(QStringLiteral("folder_field"), folderFieldId);
    store.setValue(QStringLiteral("login_field"), loginFieldId);
    store.setValue(QStringLiteral("bug_id_field"), bugIdFieldId);
    store.setValue(QStringLiteral("timeout_ms"), timeoutMs);
    store.setValue(QStringLiteral("browser_driver"), browserDriver);
    store.setValue(QStringLiteral("browser_program"), browserProgram);
}
