#include "rich_text.h"

#include "rtf_reader.h"
#include "rtf_writer.h"

#include <QTextDocument>

namespace RichText {

bool isBlankText(QStringView text)
{
    for (QChar c : text)
        if (!c.isSpace())
            return false;
    return true;
}

void load(QTextDocument *document, const QVariant &value)
{
    if (value.isNull()) {
        document->clear();
        return;
    }
    // A column read as bytes keeps the file's code pages; text has been decoded already.
    if (value.typeId() == QMetaType::QByteArray)
        RtfReader::read(value.toByteArray(), document);
    else
        RtfReader::read(value.toString(), document);
}

QVariant nullText()
{
    return QVariant(QMetaType::fromType<QString>());
}

QFont defaultFont()
{
    // The program's windows use Arial, and an empty editor starts at 10 points.
    QFont font(QStringLiteral("Arial"));
    font.setPointSize(10);
    return font;
}

QVariant store(const QTextDocument *document)
{
    if (isBlankText(document->toPlainText()))
        return nullText();
    return RtfWriter::write(document);
}

QString plainText(const QVariant &value)
{
    if (value.isNull())
        return {};
    if (value.typeId() != QMetaType::QByteArray && !RtfReader::isRtf(value.toString()))
        return value.toString();
    QTextDocument document;
    load(&document, value);
    return document.toPlainText();
}

} // namespace RichText
