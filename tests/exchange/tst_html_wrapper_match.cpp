// Matching a page element's attribute text against a search pattern.

#include "exchange/html_wrapper_match.h"

#include <QtTest>

class TestHtmlWrapperMatch : public QObject
{
    Q_OBJECT
private slots:
    void matches_data();
    void matches();
};

// Each row gives text, pattern and whether they match. Together the rows fix three rules: only *
// and ? are wildcards, case is ignored, and the pattern must cover the text from its first
// character to its last.
void TestHtmlWrapperMatch::matches_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("pattern");
    QTest::addColumn<bool>("expected");

    QTest::newRow("equal") << "Приложить" << "Приложить" << true;
    QTest::newRow("both empty") << "" << "" << true;
    // A star may stand for nothing, so it matches empty text, and a run of stars acts as a single
    // star, as the a***c row shows too.
    QTest::newRow("star on empty text") << "" << "*" << true;
    QTest::newRow("double star on empty text") << "" << "**" << true;
    QTest::newRow("empty text") << "" << "a" << false;
    QTest::newRow("empty text, star and letter") << "" << "*a" << false;
    // An empty pattern matches only empty text.
    QTest::newRow("empty pattern") << "abc" << "" << false;
    QTest::newRow("case ignored, latin") << "FileName.1" << "filename.1" << true;
    QTest::newRow("case ignored, cyrillic") << "ПРИЛОЖИТЬ" << "приложить" << true;
    QTest::newRow("sentence anywhere")
        << "Вложения\nэта страница позволяет вам управлять вложениями в отдельных запросах. Ещё"
        << "*Эта страница позволяет Вам управлять вложениями в отдельных запросах*" << true;
    QTest::newRow("sentence missing")
        << "Эта страница позволяет Вам управлять вложениями"
        << "*Эта страница позволяет Вам управлять вложениями в отдельных запросах*" << false;
    QTest::newRow("question mark one char") << "file1" << "file?" << true;
    QTest::newRow("question mark not zero chars") << "file" << "file?" << false;
    QTest::newRow("question mark not two chars") << "file12" << "file?" << false;
    QTest::newRow("star empty run") << "filename" << "file*name" << true;
    // Traced: the star first stops before the first b, but the X after it fails against c, so the
    // star must grow to aXbX before bc can match the end.
    QTest::newRow("star needs backtracking") << "aXbXbc" << "a*bc" << true;
    // The star takes ab, the question mark takes c, and d matches the last character.
    QTest::newRow("star then question") << "abcd" << "*?d" << true;
    QTest::newRow("prefix only") << "abc" << "ab" << false;
    // The c matches, but the x after it is left over, and a match must reach the end of the text.
    QTest::newRow("text longer than pattern tail") << "abcx" << "*c" << false;
    QTest::newRow("run of stars is one star") << "abc" << "a***c" << true;
    QTest::newRow("pattern chars literal otherwise") << "a.b" << "a.b" << true;
    QTest::newRow("dot is no wildcard") << "axb" << "a.b" << false;
}

void TestHtmlWrapperMatch::matches()
{
    QFETCH(QString, text);
    QFETCH(QString, pattern);
    QFETCH(bool, expected);
    // Only the boolean result is compared; the text comes first and the pattern second.
    QCOMPARE(HtmlPatternMatches(text, pattern), expected);
}

QTEST_GUILESS_MAIN(TestHtmlWrapperMatch)
#include "tst_html_wrapper_match.moc"
