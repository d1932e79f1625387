#pragma once

#include "office/docx_document.h"

#include <QByteArray>
#include <QString>

// Writes a DocxDocument as WordprocessingML: the XML parts, and the zipped package.
class DocxWriter
{
public:
    static QByteArray documentXml(const DocxDocument &document);
    // Throws TVelmoraException when the file cannot be written.
    static void save(const DocxDocument &document, const QString &path);
    // Text safe for XML 1.0: characters the format cannot carry (control characters other than
    // tab and line breaks, lone surrogates, U+FFFE/U+FFFF) are dropped.
    static QString xmlSafe(const QString &text);
};
