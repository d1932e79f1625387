#pragma once

#include <QByteArray>
#include <QStringView>

class QTextDocument;

// Reads RTF into a QTextDocument. Text that is not RTF at all (older code paths stored plain
// text in the same columns) is read as plain text. Malformed RTF never fails: the reader keeps
// the text it could make sense of, skips what it cannot, and bounds its group nesting.
class RtfReader
{
public:
    static bool isRtf(QStringView text);

    // Replaces the document's content. In a QString every character above 0x7F is already
    // Unicode; in bytes (a file) such bytes are in the code page of the current font.
    static void read(QStringView text, QTextDocument *document);
    static void read(const QByteArray &bytes, QTextDocument *document);

    // Deeper groups are skipped whole: nothing legitimate nests this far.
    static constexpr int MaxGroupDepth = 200;
};
