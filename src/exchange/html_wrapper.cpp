/*
 * Drives a browser through a WebDriverClient owned by the wrapper. OpenBrowser replaces any
 * running session and loads a blank page. Each action checks that the session is open, switches
 * WebDriver's frame context with enterFrames and sends one command. Element search runs a script
 * in each document to read the named values of its elements and filters them with
 * HtmlPatternMatches. It recurses into child frames by index and records each match with its frame
 * path, so later clicks and file inputs can re-enter the same frame. Page waits poll a readiness
 * script under a deadline while the Qt event loop keeps turning.
 */
#include "exchange/html_wrapper.h"

#include "data/velmora_exception.h"
#include "exchange/html_wrapper_match.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QJsonArray>
#include <QJsonObject>
#include <QThread>

namespace {

// Loaded = the document and, recursively, every frame's document "complete"; a
// frame that cannot be read (another site) counts as loaded.
const char *kLoadedScript = R"(
function loaded(w) {
  try {
    if (w.document.readyState !== 'complete') return false;
    for (var i = 0; i < w.frames.length; i++) if (!loaded(w.frames[i])) return false;
  } catch (e) {}
  return true;
}
return loaded(window);)";

// The values of the named attributes of every element (or of one tag's).
const char *kValuesScript = R"(
var tag = arguments[0], names = arguments[1];
var els = tag ? document.getElementsByTagName(tag) : document.getElementsByTagName('*');
var out = [];
for (var i = 0; i < els.length; i++) {
  var el = els[i], vals = [];
  for (var j = 0; j < names.length; j++) {
    var n = names[j], v = null;
    if (n.toUpperCase() === 'TAGNAME') v = el.tagName;
    else if (n in el && el[n] !== null && typeof el[n] !== 'object' && typeof el[n] !== 'function') v = String(el[n]);
    else v = el.getAttribute(n);
    vals.push(v === null || v === undefined ? '' : String(v));
  }
  out.push([el, vals]);
}
return [out, window.frames.length];)";

// Serves the application's own events for up to 50 ms between polls, since the wait blocks the
// calling thread.
void pump()
{
    QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
}

} // namespace

THTMLWrapper::THTMLWrapper() = default;
THTMLWrapper::~THTMLWrapper() = default;

THTMLWrapper &THTMLWrapper::instance()
{
    static THTMLWrapper wrapper;
    return wrapper;
}

bool THTMLWrapper::isOpen() const
{
    return m_driver && m_driver->isOpen();
}

void THTMLWrapper::OpenBrowser(bool visible)
{
    // Any earlier session is quit first, so one wrapper runs at most one browser; the driver is
    // stored only after start returns, so a failed start leaves isOpen false.
    CloseBrowser();
    auto driver = std::make_unique<WebDriverClient>();
    driver->start(m_driverPath, m_browserPath, visible, m_timeoutMs);
    m_driver = std::move(driver);
    NavigateAndWait(QStringLiteral("about:blank"));
}

void THTMLWrapper::NavigateAndWait(const QString &url)
{
    if (!isOpen())
        throw VelmoraError(QStringLiteral("Не указан WebBrowser."));
    m_driver->call("POST", QStringLiteral("/url"), QJsonObject{{QStringLiteral("url"), url}});
    WaitLoaded();
}

void THTMLWrapper::WaitLoaded()
{
    if (!isOpen())
        throw VelmoraError(QStringLiteral("Не указан WebBrowser."));
    const QDeadlineTimer deadline(m_timeoutMs);
    // A null frame id returns to the top document, since an earlier search, click or file input
    // may have left the context inside a frame.
    m_driver->call("POST", QStringLiteral("/frame"), QJsonObject{{QStringLiteral("id"), QJsonValue::Null}});
    // Example: with the default 60000 ms the loop polls about every 100 ms plus script time, gives
    // up after a minute and reports 60 s.
    while (!m_driver->execute(QString::fromLatin1(kLoadedScript), {}).toBool()) {
        if (deadline.hasExpired())
            throw VelmoraError(QStringLiteral("Страница не загрузилась за %1 с").arg(m_timeoutMs / 1000));
        pump();
        QThread::msleep(100);
    }
}

void THTMLWrapper::enterFrames(const QList<int> &path)
{
    m_driver->call("POST", QStringLiteral("/frame"), QJsonObject{{QStringLiteral("id"), QJsonValue::Null}});
    for (int index : path)
        m_driver->call("POST", QStringLiteral("/frame"), QJsonObject{{QStringLiteral("id"), index}});
}

void THTMLWrapper::searchDocument(const QList<int> &path, const QString &tag, const QStringList &names,
                                 const QStringList &patterns, THTMLElemArray &out)
{
    enterFrames(path);
    const QJsonArray answer = m_driver->execute(QString::fromLatin1(kValuesScript),
                                                QJsonArray{tag, QJsonArray::fromStringList(names)}).toArray();
    // Each row is [element reference object, values in the order of names]; an element is kept
    // only if every value matches its paired pattern.
    for (const QJsonValue &row : answer.at(0).toArray()) {
        const QJsonArray pair = row.toArray();
        const QJsonArray values = pair.at(1).toArray();
        bool all = true;
        for (qsizetype i = 0; i < names.size() && all; ++i)
            all = HtmlPatternMatches(values.at(i).toString().trimmed(), patterns.at(i));
        if (all)
            out.append({path, pair.at(0).toObject().value(WebDriverClient::elementKey()).toString()});
    }
    const int frames = answer.at(1).toInt();
    for (int f = 0; f < frames; ++f) {
        // A frame that cannot be reached ends the frame search; what was found stays.
        try {
            // Example: from the top document, frame 1's second child frame is searched with path
            // {1, 1}, and enterFrames re-enters both from the top each time.
            searchDocument(path + QList<int>{f}, tag, names, patterns, out);
        } catch (const VelmoraError &) {
            return;
        }
    }
}

THTMLElemArray THTMLWrapper::FindAllChild(const QStringList &names, const QStringList &patterns)
{
    if (names.size() != patterns.size())
        throw VelmoraError(QStringLiteral("FindAllChild: Число имен параметров и значений параметров должно совпадать"));
    if (!isOpen())
        throw VelmoraError(QStringLiteral("Не указан WebBrowser."));
    QString tag;
    // The last TAGNAME pair supplies the tag the script fetches by; that pair is still checked as
    // a pattern afterwards like every other.
    for (qsizetype i = 0; i < names.size(); ++i)
        if (names[i].compare(QLatin1String("TAGNAME"), Qt::CaseInsensitive) == 0)
            tag = patterns[i];
    THTMLElemArray out;
    searchDocument({}, tag, names, patterns, out);
    return out;
}

std::optional<THTMLElement> THTMLWrapper::FindElement(const QStringList &names, const QStringList &patterns, bool takeFirst)
{
    THTMLElemArray found;
    // Any VelmoraError from FindAllChild, such as a closed browser or lists of unequal length,
    // gives nullopt rather than an exception.
    try {
        found = FindAllChild(names, patterns);
    } catch (const VelmoraError &) {
    }
    if (found.isEmpty())
        return std::nullopt;
    return takeFirst ? found.first() : found.last();
}

void THTMLWrapper::ClickAndWait(const THTMLElement &element)
{
    if (!isOpen())
        throw VelmoraError(QStringLiteral("Не указан WebBrowser."));
    enterFrames(element.framePath);
    // An element reference is valid only inside its own document, so its frames are entered before
    // the click.
    m_driver->call("POST", QStringLiteral("/element/%1/click").arg(element.ref), QJsonObject());
    WaitLoaded();
}

void THTMLWrapper::SetFile(const THTMLElement &element, const QString &path)
{
    if (!isOpen())
        throw VelmoraError(QStringLiteral("Не указан WebBrowser."));
    enterFrames(element.framePath);
    m_driver->call("POST", QStringLiteral("/element/%1/value").arg(element.ref), QJsonObject{{QStringLiteral("text"), path}});
}

QString THTMLWrapper::CurrentUrl()
{
    if (!isOpen())
        throw VelmoraError(QStringLiteral("Не указан WebBrowser."));
    return m_driver->call("GET", QStringLiteral("/url")).toString();
}

void THTMLWrapper::CloseBrowser()
{
    if (m_driver)
        m_driver->quit();
    m_driver.reset();
}
