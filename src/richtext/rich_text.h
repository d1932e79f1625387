#pragma once

#include <QFont>
#include <QString>
#include <QVariant>

class QTextDocument;

// How rich-text columns are kept: an RTF document as text, or NULL when the text is blank.
// Older code paths stored plain text in the same columns; it is read as it stands.
namespace RichText {

// Blank: nothing left after removing line breaks and trimming.
bool isBlankText(QStringView text);

// A column value (NULL, RTF or plain text) into the document, replacing its content.
void load(QTextDocument *document, const QVariant &value);

// The value to store for the document: NULL when its plain text is blank, else RTF.
QVariant store(const QTextDocument *document);

// The text of a column value without its formatting, for filters and exports.
QString plainText(const QVariant &value);

// A NULL text value, as stored columns expect it.
QVariant nullText();

// The font of text that has none of its own: the editors show it in this font and the RTF
// writer names it, rather than whatever the desktop's default font happens to be.
QFont defaultFont();

} // namespace RichText
