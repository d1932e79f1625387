/*
 * Assembles a DocxDocument as if typing at a cursor that sits either in the body's last paragraph
 * or in one cell of a table (m_table, m_row, m_cell). Each typed run copies the current font, '\r'
 * starts a new paragraph, and the row helpers open a table on demand and keep appending rows while
 * m_tableOpen is set. Rich text fields are loaded into a QTextDocument and copied block by block,
 * each fragment becoming a run with its own formatting.
 */
#include "office/docx_builder.h"

#include "richtext/rich_text.h"

#include <QTextBlock>
#include <QTextDocument>
#include <QTextList>

DocxBuilder::DocxBuilder()
{
    m_font.sizePt = 10;
    // One empty paragraph keeps the rule that the body's last block is a paragraph for current()
    // to type into.
    m_doc.blocks.append(DocxParagraph{});
}

DocxDocument DocxBuilder::take()
{
    DocxDocument d = std::move(m_doc);
    // Resets to the same state as a new builder, so it can be reused.
    m_doc = DocxDocument{};
    m_doc.blocks.append(DocxParagraph{});
    m_table = -1;
    m_tableOpen = false;
    return d;
}

QList<DocxParagraph> &DocxBuilder::container()
{
    if (m_table >= 0)
        return std::get<DocxTable>(m_doc.blocks[m_table]).rows[m_row][m_cell].paragraphs;
    // In the body, the cursor stands in the last block, which is always a paragraph.
    Q_UNREACHABLE();
}

DocxParagraph &DocxBuilder::current()
{
    if (m_table >= 0)
        return container().last();
    return std::get<DocxParagraph>(m_doc.blocks.last());
}

void DocxBuilder::typeText(const QString &text)
{
    // E.g. "a\rb" gives runs "a" and "b" with a paragraph mark between them.
    const QStringList parts = text.split(u'\r');
    for (qsizetype i = 0; i < parts.size(); ++i) {
        if (i > 0)
            typeParagraph();
        DocxRun r = m_font;
        r.text = parts[i];
        current().append(r);
    }
}

void DocxBuilder::typeParagraph()
{
    DocxParagraph next;
    next.align = current().align;
    if (m_table >= 0)
        container().append(next);
    else
        m_doc.blocks.append(next);
}

DocxTable &DocxBuilder::startTable(QList<int> widths)
{
    DocxTable t;
    t.widthsPt = std::move(widths);
    // The table goes in at the cursor's paragraph; an empty one stays below the table as the
    // place the cursor returns to.
    if (current().isEmpty()) {
        m_doc.blocks.insert(m_doc.blocks.size() - 1, t);
        // Either way the table ends at size - 2: [P0, empty] becomes [P0, T, empty], and a filled
        // [P0] becomes [P0, T, new].
        m_table = int(m_doc.blocks.size()) - 2;
    } else {
        m_doc.blocks.append(t);
        m_doc.blocks.append(DocxParagraph{});
        m_table = int(m_doc.blocks.size()) - 2;
    }
    return std::get<DocxTable>(m_doc.blocks[m_table]);
}

void DocxBuilder::newRow(int cells, int cursorCell)
{
    DocxTable &t = std::get<DocxTable>(m_doc.blocks[m_table]);
    t.rows.append(QList<DocxCell>(cells));
    m_row = int(t.rows.size()) - 1;
    m_cell = cursorCell;
}

void DocxBuilder::paragraph(const QString &text, bool bold, double size)
{
    setBold(bold);
    setSize(size);
    typeText(text);
    // Clearing the flag makes the next labelled row start a new table.
    m_tableOpen = false;
    typeParagraph();
}

void DocxBuilder::labelRow(const QString &label)
{
    // Resetting m_table first makes startTable look at the body's last paragraph rather than a
    // cell.
    if (!(m_tableOpen && m_table >= 0)) {
        m_table = -1;
        startTable({LabelWidth, ValueWidth});
    }
    newRow(2, 0);
    setBold(false);
    setSize(10);
    typeText(label);
    // The label goes in cell 0 in plain 10 pt; the cursor then moves to cell 1 for the value.
    m_cell = 1;
}

void DocxBuilder::richTextRow(const QString &label, const QVariant &field)
{
    // An empty field adds no row and leaves the table state unchanged.
    if (isEmptyField(field))
        return;
    labelRow(label);
    insertRichText(field.toString());
    m_tableOpen = true;
}

void DocxBuilder::stepRow(const QString &label, const QVariant &field)
{
    if (isEmptyField(field))
        return;
    if (!(m_tableOpen && m_table >= 0)) {
        m_table = -1;
        startTable({StepIndentWidth, StepLabelWidth, StepValueWidth});
    }
    // The first of the three cells stays empty as an indent; the label goes in cell 1, the value
    // in cell 2.
    newRow(3, 1);
    setBold(false);
    setSize(10);
    typeText(label);
    m_cell = 2;
    insertRichText(field.toString());
    m_tableOpen = true;
}

void DocxBuilder::endTable()
{
    if (!m_tableOpen)
        return;
    m_tableOpen = false;
    m_table = -1;
}

bool DocxBuilder::isEmptyField(const QVariant &field)
{
    if (field.isNull())
        return true;
    // E.g. a field holding only line breaks and blanks counts as empty.
    return RichText::plainText(field).remove(u'\r').remove(u'\n').trimmed().isEmpty();
}

void DocxBuilder::insertRichText(const QString &field)
{
    QTextDocument doc;
    RichText::load(&doc, field);
    insertDocument(doc);
}

namespace {

DocxParagraph::Align alignOf(Qt::Alignment a)
{
    // Centre is tested first, so several horizontal flags map to the first match in this order.
    if (a & Qt::AlignHCenter)
        return DocxParagraph::Center;
    if (a & Qt::AlignRight)
        return DocxParagraph::Right;
    if (a & Qt::AlignJustify)
        return DocxParagraph::Justify;
    return DocxParagraph::Left;
}

DocxRun runOf(const QTextCharFormat &f, const QString &text)
{
    DocxRun r;
    r.text = text;
    const QStringList families = f.fontFamilies().toStringList();
    if (!families.isEmpty())
        r.font = families.first();
    if (f.hasProperty(QTextFormat::FontPointSize))
        r.sizePt = f.fontPointSize();
    if (f.hasProperty(QTextFormat::ForegroundBrush) && f.foreground().style() != Qt::NoBrush)
        r.color = f.foreground().color();
    // Bold from DemiBold weight up; font, size and colour are set only when the format carries
    // them, else the run keeps its defaults.
    r.bold = f.fontWeight() >= QFont::DemiBold;
    r.italic = f.fontItalic();
    r.underline = f.fontUnderline();
    r.strike = f.fontStrikeOut();
    return r;
}

} // namespace

void DocxBuilder::insertDocument(const QTextDocument &document)
{
    bool first = true;
    for (QTextBlock b = document.begin(); b.isValid(); b = b.next()) {
        // The first block fills the current paragraph; each later one starts a new paragraph.
        if (!first)
            typeParagraph();
        first = false;
        DocxParagraph &p = current();
        p.align = alignOf(b.blockFormat().alignment());
        if (QTextList *list = b.textList()) {
            const QTextListFormat lf = list->format();
            const int style = lf.style();
            // Disc, circle and square become bullets, any other style numbered; indent 1 gives
            // level 0, indent 0 is clamped to 0.
            p.list = (style == QTextListFormat::ListDisc || style == QTextListFormat::ListCircle
                      || style == QTextListFormat::ListSquare)
                ? DocxParagraph::Bullet
                : DocxParagraph::Numbered;
            p.listLevel = qMax(0, lf.indent() - 1);
        }
        for (auto it = b.begin(); !it.atEnd(); ++it) {
            const QTextFragment frag = it.fragment();
            if (frag.isValid())
                p.append(runOf(frag.charFormat(), frag.text()));
        }
    }
}
