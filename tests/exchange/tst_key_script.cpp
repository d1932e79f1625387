// Keystroke scripts read into key actions: replacements, groups, commands and
// modifier groups, and the Cyrillic layout table.

#include "exchange/key_script.h"

#include <QtTest>

namespace {

// One action per word: "a" types a, "[F5]" presses F5, "+Ctrl"/"-Ctrl" hold and
// let go; control characters are written as \t \r \e.
QString render(const QList<KeyScript::Step> &steps)
{
    QStringList words;
    for (const auto &s : steps) {
        switch (s.action) {
        case KeyScript::Step::Type:
            if (s.ch == u'\t')
                words << "\\t";
            else if (s.ch == u'\r')
                words << "\\r";
            else if (s.ch == QChar(27))
                words << "\\e";
            else if (s.ch == u'\n')
                words << "\\n";
            else if (s.ch == u' ')
                words << "_";
            else
                words << QString(s.ch);
            break;
        case KeyScript::Step::Press: words << "[" + KeyScript::keyName(s.key) + "]"; break;
        case KeyScript::Step::Down: words << "+" + KeyScript::keyName(s.key); break;
        case KeyScript::Step::Up: words << "-" + KeyScript::keyName(s.key); break;
        }
    }
    return words.join(' ');
}

} // namespace

class TestKeyScript : public QObject
{
    Q_OBJECT
private slots:
    void parse_data();
    void parse();
    void layoutTable_data();
    void layoutTable();
};

void TestKeyScript::parse_data()
{
    QTest::addColumn<QString>("script");
    QTest::addColumn<QString>("expected");

    QTest::newRow("plain") << "ab" << "a b";
    QTest::newRow("two tabs") << "{TAB}{TAB}" << "\\t \\t";
    QTest::newRow("tab in small letters") << "{tab}{Tab}" << "\\t \\t";
    QTest::newRow("enter, esc, escape") << "{ENTER}{esc}{Escape}" << "\\r \\e \\e";
    QTest::newRow("ctrl group keeps case") << "{CTRL-v}" << "+Ctrl v -Ctrl";
    QTest::newRow("modifier name any case") << "{shift-Ab}" << "+Shift A b -Shift";
    QTest::newRow("modifier text after first dash")
        << "{ALT-a-b}" << "+Alt a - b -Alt";
    QTest::newRow("modifier group types braces plainly")
        << "{CTRL-{F5}x" << "+Ctrl { F 5 -Ctrl x";
    QTest::newRow("unknown dash prefix") << "{WIN-r}x" << "x";
    QTest::newRow("unknown word") << "a{HELLO}b" << "a b";
    QTest::newRow("function keys") << "{F1}{f5}{F12}" << "[F1] [F5] [F12]";
    QTest::newRow("F13 is nothing") << "{F13}" << "";
    QTest::newRow("content trimmed") << "{ F5 }" << "[F5]";
    QTest::newRow("cursor keys")
        << "{LEFT}{RIGHT}{UP}{DOWN}{HOME}{END}" << "[Left] [Right] [Up] [Down] [Home] [End]";
    QTest::newRow("num lock, delete, insert")
        << "{NUMLOCK}{DEL}{DELETE}{INS}{INSERT}"
        << "[NumLock] [Delete] [Delete] [Insert] [Insert]";
    QTest::newRow("down and up")
        << "{ALTDOWN}{ctrldown}{SHIFTDOWN}{SHIFTUP}{CTRLUP}{ALTUP}"
        << "+Alt +Ctrl +Shift -Shift -Ctrl -Alt";
    QTest::newRow("lone open brace") << "a{b" << "a { b";
    QTest::newRow("close brace alone") << "a}b" << "a } b";
    QTest::newRow("open brace then group") << "{a{F5}" << "";
    QTest::newRow("text around groups") << "x {F5} y" << "x _ [F5] _ y";
    QTest::newRow("angle quotes") << "«a»" << "\" a \"";
    QTest::newRow("CR LF is one CR") << "a\r\nb" << "a \\r b";
    QTest::newRow("LF CR is one CR") << "a\n\rb" << "a \\r b";
    QTest::newRow("lone LF stays") << "a\nb" << "a \\n b";
    QTest::newRow("path with cyrillic")
        << "C:\\Мои.doc" << "C : \\ М о и . d o c";
    QTest::newRow("empty") << "" << "";
}

void TestKeyScript::parse()
{
    QFETCH(QString, script);
    QFETCH(QString, expected);
    QCOMPARE(render(KeyScript::parse(script)), expected);
}

void TestKeyScript::layoutTable_data()
{
    QTest::addColumn<QString>("ch");
    QTest::addColumn<QString>("latin");
    QTest::addColumn<bool>("cyrillic");
    QTest::addColumn<bool>("shift");

    QTest::newRow("first") << "й" << "Q" << true << false;
    QTest::newRow("capital") << "Й" << "Q" << true << true;
    QTest::newRow("brace keys") << "х" << "{" << true << false;
    QTest::newRow("zhe on colon") << "ж" << ":" << true << false;
    QTest::newRow("e on quote") << "Э" << "\"" << true << true;
    QTest::newRow("yu") << "ю" << ">" << true << false;
    QTest::newRow("comma on question mark") << "," << "?" << true << true;
    QTest::newRow("yo small") << "ё" << "~" << true << false;
    QTest::newRow("yo capital") << "Ё" << "~" << true << true;
    QTest::newRow("latin letter") << "q" << "" << false << false;
    QTest::newRow("dot") << "." << "" << false << false;
}

void TestKeyScript::layoutTable()
{
    QFETCH(QString, ch);
    QFETCH(QString, latin);
    QFETCH(bool, cyrillic);
    QFETCH(bool, shift);
    const QChar c = ch.at(0);
    const QChar key = KeyScript::latinKeyOf(c);
    QCOMPARE(key.isNull() ? QString() : QString(key), latin);
    QCOMPARE(KeyScript::isCyrillicKey(c), cyrillic);
    QCOMPARE(KeyScript::cyrillicNeedsShift(c), shift);
}

QTEST_GUILESS_MAIN(TestKeyScript)
#include "tst_key_script.moc"
