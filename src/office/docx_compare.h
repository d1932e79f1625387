#pragma once

#include "office/docx_document.h"

// Compares two versions of a document: paragraphs and table rows are matched as a whole
// (longest common subsequence), and inside a changed paragraph word by word. The result is the
// newer version with the differences as tracked changes: what only the older one has is
// deleted, what only the newer one has is inserted.
class DocxCompare
{
public:
    static DocxDocument compare(const DocxDocument &older, const DocxDocument &newer,
                                const QString &author = QStringLiteral("Velmora"), const QDateTime &when = {});
    // Word-level difference of one paragraph.
    static DocxParagraph compareParagraphs(const DocxParagraph &older, const DocxParagraph &newer);
};
