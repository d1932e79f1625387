// libFuzzer target for the RTF reader: any bytes must read without a crash, a hang or runaway
// memory, and whatever was read must survive being written and read again.
#include "richtext/rtf_reader.h"
#include "richtext/rtf_writer.h"

#include <QGuiApplication>
#include <QTextDocument>

#include <cstdint>
#include <cstdlib>

// What RTF cannot carry: control characters (other than tabs and breaks) and embedded objects.
static QString writable(const QString &text)
{
    QString out;
    for (QChar c : text)
        if ((c.unicode() >= 0x20 || c == u'\t' || c == u'\n') && c.unicode() != QChar::ObjectReplacementCharacter)
            out += c;
    return out;
}

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static QGuiApplication app(*argc, *argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    QTextDocument doc;
    RtfReader::read(bytes, &doc);

    // The same text as a database column would hold it.
    QTextDocument fromColumn;
    RtfReader::read(QString::fromUtf8(bytes), &fromColumn);

    const QString rtf = RtfWriter::write(&doc);
    QTextDocument again;
    RtfReader::read(rtf, &again);
    if (again.toPlainText() != writable(doc.toPlainText()))
        std::abort(); // the writer lost or changed text
    return 0;
}
