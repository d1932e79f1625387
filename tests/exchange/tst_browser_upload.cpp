// The upload through JIRA's attachment page in a headless Chromium, against a
// local server serving hand-written pages: the file arrives byte for byte, the
// missing input, button and confirmation give their messages, a redirect to
// another host stops the upload, frames are searched. Skipped without the driver.

#include "fake_http_server.h"

#include "data/velmora_exception.h"
#include "exchange/browser_upload.h"
#include "exchange/html_wrapper.h"

#include <QStandardPaths>
#include <QTemporaryDir>
#include <QUrlQuery>
#include <QtTest>

namespace {

using Response = FakeHttpServer::Response;

// The one form the upload can complete: a multipart post with a file input named filename.1 and a
// submit button. Kind "ok" serves it as the top page, and /inner serves it inside a frame.
const QByteArray kForm = "<form method=\"post\" enctype=\"multipart/form-data\" action=\"/upload\">"
                         "<input type=\"file\" name=\"filename.1\">"
                         "<input type=\"submit\" name=\"Attach\" value=\"Приложить\"></form>";
// The page /upload answers with when m_confirm is set. The "not confirmed" row swaps it for
// another page and expects the save error, so the upload evidently checks the answer for this
// text.
const QByteArray kConfirm = "<p>Вложения. Эта страница позволяет вам управлять вложениями в отдельных запросах.</p>";

// Wraps a fragment in a complete page that declares UTF-8, with status 200, so the Cyrillic button
// values and texts reach the browser intact.
Response html(const QByteArray &body)
{
    return Response{200, "text/html; charset=utf-8",
                    "<!DOCTYPE html><html><head><meta charset=\"utf-8\"></head><body>" + body + "</body></html>"};
}

// The contents of the multipart part named "filename.1".
QByteArray uploadedFile(const FakeHttpServer::Request &r)
{
    // The boundary is everything after "boundary=" (9 characters) in the header. For
    // "multipart/form-data; boundary=XYZ" the delimiter searched for is "--XYZ".
    const QByteArray type = r.headers.value("content-type");
    const QByteArray boundary = "--" + type.mid(type.indexOf("boundary=") + 9);
    const qsizetype part = r.body.indexOf("name=\"filename.1\"");
    // Returns an empty array when no part carries the name. The upload rows that expect an error
    // rely on that.
    if (part < 0)
        return {};
    // The file bytes start after the blank line that ends the part's headers.
    const qsizetype start = r.body.indexOf("\r\n\r\n", part) + 4;
    // The end is taken at the CRLF before the next delimiter, because that CRLF belongs to the
    // delimiter and not to the file. Binary content is then compared exactly.
    const qsizetype end = r.body.indexOf("\r\n" + boundary, start);
    return r.body.mid(start, end - start);
}

} // namespace

// One server and one browser serve every row. m_received holds the last file posted to /upload,
// and m_confirm chooses which page answers it.
class TestBrowserUpload : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void errorsWithoutBrowser();
    void upload_data();
    void upload();
    void framesSearched_data();
    void framesSearched();

private:
    // Each query value of "kind" maps to a page body. An unknown kind gets an empty body.
    QByteArray page(const QByteArray &kind);

    FakeHttpServer m_server;
    THTMLWrapper m_browser;
    QTemporaryDir m_dir;
    QByteArray m_received;
    bool m_confirm = true;
};

QByteArray TestBrowserUpload::page(const QByteArray &kind)
{
    if (kind == "ok")
        return kForm;
    if (kind == "noinput")
        return "<form method=\"post\" action=\"/upload\"><input type=\"submit\" value=\"Приложить\"></form>";
    if (kind == "nobutton")
        return "<form method=\"post\" action=\"/upload\"><input type=\"file\" name=\"filename.1\"></form>";
    // "frame" has no form on the top page: the form is only in the iframe, so the upload must
    // search frames.
    if (kind == "frame")
        return "<p>Вложения</p><iframe src=\"/inner\"></iframe>";
    // Used only by framesSearched. The top page has a text input with the same name as the frame's
    // file input, plus its own text, so searches can match in both places or in only one.
    if (kind == "two")
        return "<span>Текст верхней страницы</span><input type=\"text\" name=\"filename.1\"><iframe src=\"/inner\"></iframe>";
    return {};
}

void TestBrowserUpload::initTestCase()
{
    m_browser.setTimeoutMs(30000);
    // Paths are tested before the query. /inner and /upload answer the same whatever "kind" says.
    m_server.handler = [this](const FakeHttpServer::Request &r) -> Response {
        const QUrl url(QString::fromUtf8(r.path));
        const QByteArray kind = QUrlQuery(url).queryItemValue(QStringLiteral("kind")).toUtf8();
        if (url.path() == QLatin1String("/inner"))
            return html(kForm);
        if (url.path() == QLatin1String("/upload")) {
            m_received = uploadedFile(r);
            return html(m_confirm ? kConfirm : QByteArray("<p>Ошибка</p>"));
        }
        // The 302 points to the same port under the name localhost instead of 127.0.0.1. It is a
        // different host by name, which the upload must refuse to follow with the file.
        if (kind == "redirect") {
            Response moved{302, "text/html", ""};
            // The header is added by hand with its own CRLF, because Response carries only status,
            // type and body.
            moved.extraHeaders = "Location: " + m_server.url().replace(QStringLiteral("127.0.0.1"), QStringLiteral("localhost")).toUtf8()
                + "/attach?kind=ok\r\n";
            return moved;
        }
        return html(page(kind));
    };
}

void TestBrowserUpload::cleanupTestCase()
{
    // The shared browser is closed once, after every row has run.
    m_browser.CloseBrowser();
}

// Uses its own wrapper, pointed at a driver path inside the empty temporary directory, so the
// shared browser is left untouched.
void TestBrowserUpload::errorsWithoutBrowser()
{
    THTMLWrapper browser;
    browser.setDriverPath(m_dir.filePath(QStringLiteral("no-such-chromedriver")));
    browser.setTimeoutMs(5000);
    try {
        browser.OpenBrowser(false);
        QFAIL("opened without a driver");
    } catch (const VelmoraError &e) {
        QVERIFY2(e.message().contains(QStringLiteral("no-such-chromedriver")), qPrintable(e.message()));
    }
    QVERIFY(!browser.isOpen());
    // Once opening has failed, navigation throws rather than hanging.
    QVERIFY_THROWS_EXCEPTION(VelmoraError, browser.NavigateAndWait(QStringLiteral("about:blank")));
    try {
        // Unequal name and value lists are rejected before any browser is needed.
        browser.FindAllChild({QStringLiteral("name"), QStringLiteral("value")}, {QStringLiteral("x")});
        QFAIL("unequal lists accepted");
    } catch (const VelmoraError &e) {
        QCOMPARE(e.message(), QStringLiteral("FindAllChild: Число имен параметров и значений параметров должно совпадать"));
    }
    // FindElement with unequal lists gives no element instead of throwing.
    QVERIFY(!browser.FindElement({QStringLiteral("name")}, {}, true).has_value());
}

void TestBrowserUpload::upload_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("confirm");
    // Otherwise, the column holds the expected beginning of the error message; the check at 331
    // uses startsWith.
    QTest::addColumn<QString>("error"); // empty: the file must arrive

    QTest::newRow("uploaded") << "ok" << true << "";
    QTest::newRow("form in a frame") << "frame" << true << "";
    QTest::newRow("no file input") << "noinput" << true << "На странице вложений нет поля для файла (filename.1)";
    QTest::newRow("no button") << "nobutton" << true << "На странице вложений нет кнопки \"Приложить\"";
    QTest::newRow("not confirmed") << "ok" << false << "Не смогли сохранить приложение!";
    QTest::newRow("redirect to another host") << "redirect" << true << "Страница вложений перешла на другой адрес";
}

void TestBrowserUpload::upload()
{
    if (QStandardPaths::findExecutable(QStringLiteral("chromedriver")).isEmpty())
        QSKIP("chromedriver is not installed (package chromium-driver)");
    QFETCH(QString, kind);
    QFETCH(bool, confirm);
    QFETCH(QString, error);
    // The server and these members outlive each row, so the row's choice and the last received
    // file are reset first.
    m_confirm = confirm;
    m_received.clear();

    // 150001 bytes, each depending on its position through i*31 + i/256. A shifted, truncated or
    // text-converted upload fails the byte comparison.
    QByteArray bytes(150001, '\0');
    for (int i = 0; i < bytes.size(); ++i)
        bytes[i] = char((i * 31 + i / 256) & 0xff);
    // A non-ASCII file name checks that the path reaches the browser intact.
    const QString path = m_dir.filePath(QStringLiteral("отчёт.bin"));
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(bytes);
    f.close();

    // The %s for the issue id sits before "kind", so the server still sees the row's kind in the
    // query.
    BrowserUpload upload(m_browser, m_server.url() + QStringLiteral("/attach?id=%s&kind=") + kind);
    QString message;
    try {
        upload.UploadThroughBrowser(path, QStringLiteral("10001"));
    } catch (const VelmoraError &e) {
        message = e.message();
    }
    if (error.isEmpty()) {
        QCOMPARE(message, QString());
        QCOMPARE(m_received.size(), bytes.size());
        QVERIFY(m_received == bytes);
    } else {
        QVERIFY2(message.startsWith(error), qPrintable(message));
        // Only for pages other than "ok" must nothing have been posted. In "not confirmed" the
        // file does arrive, and only the answer is wrong.
        if (kind != QLatin1String("ok"))
            QVERIFY(m_received.isEmpty());
    }
    // An error must not close the browser shared by the rows.
    QVERIFY(m_browser.isOpen()); // one browser for the whole run
}

namespace {

// Where each element lies: "top" or its frame indexes joined by "/".
QString where(const THTMLElemArray &els)
{
    // Example: one element on the top page and one in the first frame give "top 0".
    QStringList out;
    for (const THTMLElement &e : els) {
        QStringList path;
        for (int f : e.framePath)
            path << QString::number(f);
        out << (path.isEmpty() ? QStringLiteral("top") : path.join(QLatin1Char('/')));
    }
    return out.join(QLatin1Char(' '));
}

} // namespace

void TestBrowserUpload::framesSearched_data()
{
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<QStringList>("patterns");
    QTest::addColumn<QString>("all");
    QTest::addColumn<QString>("first");
    QTest::addColumn<QString>("last");

    // Matching ignores case. The top text input and the frame's file input both match, in the
    // order top page first, then frames.
    QTest::newRow("name in both, case ignored")
        << QStringList{"name"} << QStringList{"FILENAME.1"} << "top 0" << "top" << "0";
    // "*" is a wildcard. Only the frame's submit has a value starting this way.
    QTest::newRow("value only in the frame")
        << QStringList{"value"} << QStringList{"Прил*"} << "0" << "0" << "0";
    // Every name–pattern pair must hold. The top page's text input fails on type, so only the
    // frame's file input is left.
    QTest::newRow("tag chooses the elements")
        << QStringList{"TagName", "type"} << QStringList{"input", "file"} << "0" << "0" << "0";
    // html, body and the span all hold the text; the frame's page does not.
    QTest::newRow("text of the top page")
        << QStringList{"innerText"} << QStringList{"*верхн*"} << "top top top" << "top" << "top";
    // No match: an empty list and no first or last element.
    QTest::newRow("none") << QStringList{"name"} << QStringList{"nothing"} << "" << "" << "";
}

void TestBrowserUpload::framesSearched()
{
    if (QStandardPaths::findExecutable(QStringLiteral("chromedriver")).isEmpty())
        QSKIP("chromedriver is not installed (package chromium-driver)");
    QFETCH(QStringList, names);
    QFETCH(QStringList, patterns);
    QFETCH(QString, all);
    QFETCH(QString, first);
    QFETCH(QString, last);
    // The browser is opened here only if the upload rows left it closed, for example when they
    // were skipped.
    if (!m_browser.isOpen())
        m_browser.OpenBrowser(false);
    m_browser.NavigateAndWait(m_server.url() + QStringLiteral("/attach?kind=two"));

    QCOMPARE(where(m_browser.FindAllChild(names, patterns)), all);
    // true asks for the first match and false for the last, in the same order FindAllChild uses.
    const auto f = m_browser.FindElement(names, patterns, true);
    const auto l = m_browser.FindElement(names, patterns, false);
    QCOMPARE(f ? where({*f}) : QString(), first);
    QCOMPARE(l ? where({*l}) : QString(), last);
}

QTEST_GUILESS_MAIN(TestBrowserUpload)
#include "tst_browser_upload.moc"
