#pragma once

#include "office/docx_document.h"

class QTextDocument;

// Builds a DocxDocument the way text is typed at a cursor: a current font (bold, size, colour),
// typed text and paragraph marks, and tables whose consecutive labelled rows continue the table
// that is still open. The export's writing primitives live here.
class DocxBuilder
{
public:
    static constexpr int LabelWidth = 75;
    static constexpr int ValueWidth = 410;
    static constexpr int StepIndentWidth = 40;
    static constexpr int StepLabelWidth = 75;
    static constexpr int StepValueWidth = 360;
    // Word's colour index 5: the colour of approval comments.
    static QColor colorIndex5() { return QColor(0xFF, 0x00, 0xFF); }

    DocxBuilder();

    DocxDocument &document() { return m_doc; }
    DocxDocument take();

    // Typing at the cursor. '\r' in the text is a paragraph mark.
    void setBold(bool on) { m_font.bold = on; }
    void setSize(double pt) { m_font.sizePt = pt; }
    void setColor(const QColor &c) { m_font.color = c; }
    QColor color() const { return m_font.color; }
    void typeText(const QString &text);
    void typeParagraph();
    // Inserts a rich text (RTF or plain) at the cursor with its own formatting.
    void insertRichText(const QString &field);
    void insertDocument(const QTextDocument &document);

    // The writing primitives.
    void paragraph(const QString &text, bool bold, double size);
    void labelRow(const QString &label);
    void richTextRow(const QString &label, const QVariant &field);
    void stepRow(const QString &label, const QVariant &field);
    void endTable();
    bool tableOpen() const { return m_tableOpen; }
    void setTableOpen(bool on) { m_tableOpen = on; }

    // Null, or blank once formatting, CR and LF are gone.
    static bool isEmptyField(const QVariant &field);

private:
    QList<DocxParagraph> &container();
    DocxParagraph &current();
    DocxTable &startTable(QList<int> widths);
    void newRow(int cells, int cursorCell);

    DocxDocument m_doc;
    DocxRun m_font;
    bool m_tableOpen = false;
    // The cursor: in the body (m_table < 0) or in a cell of the table at that block index.
    int m_table = -1;
    int m_row = 0;
    int m_cell = 0;
    QList<DocxParagraph> m_body; // the body paragraph the cursor stands in after the blocks
};
