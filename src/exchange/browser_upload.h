#pragma once

#include <QString>

class THTMLWrapper;

// Attaches a file to a JIRA issue through JIRA's own attachment page in the
// browser, for files too large for the SOAP call. The page address comes from
// the "JIRA_URL" template (one "%s" for the issue's numeric id); the page is
// driven only on that address's host.
class BrowserUpload
{
public:
    BrowserUpload(THTMLWrapper &browser, const QString &urlTemplate, bool visible = false);

    // Opens the browser on first use; the caller closes it when the run ends.
    void UploadThroughBrowser(const QString &path, const QString &issueId);

private:
    void checkHost(const QString &expected);

    THTMLWrapper &m_browser;
    QString m_urlTemplate;
    bool m_visible;
};
