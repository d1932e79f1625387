#pragma once

#include "exchange/webdriver_client.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>

// One element of the page: the frames leading to its document (indexes among
// each document's frames, from the top) and its WebDriver reference there.
struct THTMLElement
{
    QList<int> framePath;
    QString ref;
};
using THTMLElemArray = QList<THTMLElement>;

// The page helpers over a Chromium driven through WebDriver: open the browser,
// go to an address and wait until the page and every frame has loaded, find
// elements by attribute patterns (in frames too), click, give a file to a file
// input, close. Every wait has a time limit.
class THTMLWrapper
{
public:
    THTMLWrapper();
    ~THTMLWrapper();

    // The process-wide instance the exchange uses.
    static THTMLWrapper &instance();

    // Programs and limits; empty paths mean "on the PATH" (see WebDriverClient).
    void setDriverPath(const QString &path) { m_driverPath = path; }
    void setBrowserPath(const QString &path) { m_browserPath = path; }
    void setTimeoutMs(int ms) { m_timeoutMs = ms; }

    bool isOpen() const;
    void OpenBrowser(bool visible);
    void NavigateAndWait(const QString &url);
    void WaitLoaded();
    // Names and patterns paired by position; "TAGNAME" also chooses the elements
    // by tag. Attribute values are read as the element's property when it has one
    // (innerText, value) and as its attribute otherwise, then trimmed.
    THTMLElemArray FindAllChild(const QStringList &names, const QStringList &patterns);
    // None, the one match, or the first (takeFirst) / last of several; a failed
    // search counts with what it found until then.
    std::optional<THTMLElement> FindElement(const QStringList &names, const QStringList &patterns, bool takeFirst);
    void ClickAndWait(const THTMLElement &element);
    // Fills a file input with a local file's path.
    void SetFile(const THTMLElement &element, const QString &path);
    QString CurrentUrl();
    void CloseBrowser();

private:
    void enterFrames(const QList<int> &path);
    void searchDocument(const QList<int> &path, const QString &tag, const QStringList &names,
                        const QStringList &patterns, THTMLElemArray &out);

    std::unique_ptr<WebDriverClient> m_driver;
    QString m_driverPath;
    QString m_browserPath;
    int m_timeoutMs = 60000;
};
