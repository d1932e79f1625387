/*
 * Implements the helpers of the document model. Paragraph text is the concatenation of its runs,
 * and appending a run merges it into the previous run when their formatting is equal. The document
 * lists its paragraphs, table cells included, and counts its tables.
 */
#include "office/docx_document.h"

QString DocxParagraph::text() const
{
    QString t;
    for (const DocxRun &r : runs)
        t += r.text;
    return t;
}

void DocxParagraph::append(const DocxRun &run)
{
    // Empty runs are dropped, so append never adds an empty run.
    if (run.text.isEmpty())
        return;
    // sameFormat includes revision, so an inserted run never merges into a plain one.
    if (!runs.isEmpty() && runs.last().sameFormat(run))
        runs.last().text += run.text;
    else
        runs.append(run);
}

QList<const DocxParagraph *> DocxDocument::allParagraphs() const
{
    // The pointers point into blocks and stay valid only while the document is not modified.
    QList<const DocxParagraph *> out;
    for (const DocxBlock &b : blocks) {
        if (const auto *p = std::get_if<DocxParagraph>(&b)) {
            out.append(p);
            continue;
        }
        for (const auto &row : std::get<DocxTable>(b).rows)
            for (const DocxCell &cell : row)
                for (const DocxParagraph &p : cell.paragraphs)
                    out.append(&p);
    }
    return out;
}

int DocxDocument::tableCount() const
{
    int n = 0;
    for (const DocxBlock &b : blocks)
        n += std::holds_alternative<DocxTable>(b) ? 1 : 0;
    return n;
}
