#include <QApplication>
#include <QMetaMethod>
#include <QtTest>

QObject *makeTestRtf();
QObject *makeTestRichTextFrames();

namespace {

// Test functions named on the command line belong to one suite; the other is left out rather
// than failing with "function not found".
bool namesAFunctionOf(const QObject *suite, int argc, char *argv[], bool *anyNamed)
{
    bool found = false;
    for (int i = 1; i < argc; ++i) {
        const QByteArray arg(argv[i]);
        if (arg.startsWith('-')) {
            if (arg == "-o" || arg == "-maxwarnings" || arg == "-eventdelay" || arg == "-keydelay"
                || arg == "-mousedelay" || arg == "-seed")
                ++i;
            continue;
        }
        *anyNamed = true;
        const qsizetype colon = arg.indexOf(':'); // "function:row"
        const QByteArray name = (colon < 0 ? arg : arg.left(colon)) + "()";
        if (suite->metaObject()->indexOfMethod(name.constData()) >= 0)
            found = true;
    }
    return found;
}

} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    int failed = 0;
    for (QObject *suite : {makeTestRtf(), makeTestRichTextFrames()}) {
        bool anyNamed = false;
        if (namesAFunctionOf(suite, argc, argv, &anyNamed) || !anyNamed)
            failed += QTest::qExec(suite, argc, argv);
        delete suite;
    }
    return failed ? 1 : 0;
}
