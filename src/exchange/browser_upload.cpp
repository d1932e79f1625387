/*
 * Uploads a file to an issue by driving the attachment page in the browser wrapper. The issue id
 * is checked and put into the address template, the browser opens if needed and the page loads.
 * Then the file goes into the file input and the attach button is clicked. The host is checked
 * after each navigation, and success is judged by finding the attachment page's known text again
 * afterwards. Each missing step throws VelmoraError.
 */
#include "exchange/browser_upload.h"

#include "data/du.h"
#include "data/velmora_exception.h"
#include "exchange/html_wrapper.h"

#include <QRegularExpression>
#include <QUrl>

namespace {

void ShowProgress(int value, const QString &text)
{
    // DU may be null when there is no progress display, and the progress is then dropped.
    if (DU)
        DU->ShowProgress(value, text);
}

} // namespace

BrowserUpload::BrowserUpload(THTMLWrapper &browser, const QString &urlTemplate, bool visible)
    : m_browser(browser), m_urlTemplate(urlTemplate), m_visible(visible)
{
}

void BrowserUpload::checkHost(const QString &expected)
{
    // A page that sends the browser elsewhere must not get the file.
    const QUrl want(expected);
    const QUrl now(m_browser.CurrentUrl());
    // Scheme, host (ignoring case) and port must match; path and query may differ, so moves within
    // the same site pass.
    if (now.scheme() != want.scheme() || now.host().compare(want.host(), Qt::CaseInsensitive) != 0
        || now.port() != want.port())
        throw VelmoraError(QStringLiteral("Страница вложений перешла на другой адрес: ") + now.toString()
                           + QStringLiteral("; файл не отправлен"));
}

void BrowserUpload::UploadThroughBrowser(const QString &path, const QString &issueId)
{
    // The id comes from the server's answer; only a number may go into the address.
    static const QRegularExpression numeric(QStringLiteral("^[0-9]+$"));
    if (!numeric.match(issueId).hasMatch())
        throw VelmoraError(QStringLiteral("Недопустимый номер запроса JIRA: ") + issueId);
    // Exactly one placeholder is required: with none the id would not reach the address, and with
    // two it would be inserted twice.
    if (m_urlTemplate.count(QStringLiteral("%s")) != 1)
        throw VelmoraError(QStringLiteral("Адрес страницы вложений JIRA_URL должен содержать ровно одно %s"));
    const QString url = QString(m_urlTemplate).replace(QStringLiteral("%s"), issueId);

    if (!m_browser.isOpen()) {
        m_browser.OpenBrowser(m_visible);
        ShowProgress(3, QStringLiteral("Создали браузер"));
    }
    m_browser.NavigateAndWait(url);
    checkHost(url);
    ShowProgress(5, QStringLiteral("Прошли навигацию на страницу вложений"));

    const auto input = m_browser.FindElement({QStringLiteral("name")}, {QStringLiteral("filename.1")}, true);
    if (!input)
        throw VelmoraError(QStringLiteral("На странице вложений нет поля для файла (filename.1)"));
    m_browser.SetFile(*input, path);

    const auto button = m_browser.FindElement({QStringLiteral("value")}, {QStringLiteral("Приложить")}, true);
    if (!button)
        throw VelmoraError(QStringLiteral("На странице вложений нет кнопки \"Приложить\""));
    m_browser.ClickAndWait(*button);
    checkHost(url);

    const auto confirmed = m_browser.FindElement(
        {QStringLiteral("innerText")},
        {QStringLiteral("*Эта страница позволяет Вам управлять вложениями в отдельных запросах*")}, true);
    if (!confirmed)
        throw VelmoraError(QStringLiteral("Не смогли сохранить приложение!"));
}
