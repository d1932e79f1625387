#pragma once

#include <QString>

class QTextDocument;

// Writes a QTextDocument as RTF in the dialect of the Windows rich-edit control, so that the
// control, Word and LibreOffice read it back alike: a cp1251 header, a font and a colour table,
// characters beyond ASCII as \uN with a cp1251 fallback, and lists both as \pn (which those
// readers turn into real lists) and as {\pntext} labels (which the oldest readers simply show).
class RtfWriter
{
public:
    static QString write(const QTextDocument *document);
};
