/*
 * Builds a tracked-changes document out of two versions of a DocxDocument. unitsOf flattens each
 * body into units, each either a paragraph or one table row, and gives each unit a hash key.
 * SequenceDiff::diff aligns the two key lists, and compare walks the resulting edits. Equal units
 * are copied from the newer version. Changed units that pair up go to compareParagraphs, or cell
 * by cell to compareCells, for a word-level diff. Units that find no partner are copied whole,
 * with every run marked Inserted or Deleted. Output regroups the emitted rows into tables as they
 * arrive, so the order of emission decides which rows share a table.
 */
#include "office/docx_compare.h"

#include "office/sequence_diff.h"

#include <QHash>
#include <QRegularExpression>

namespace {

using SequenceDiff::Op;

// Mixes the string length into the top bits of the Qt hash. The seed keeps kinds apart: paragraphs
// use 1 and rows use 2 plus their cell count, so the same text in a paragraph, or in rows of
// different widths, is hashed with different seeds.
std::uint64_t hashOf(const QString &s, std::uint64_t seed = 0)
{
    return std::uint64_t(qHash(s, size_t(seed))) ^ (std::uint64_t(s.size()) << 48);
}

// One thing matched as a whole: a body paragraph or one row of a table.
struct Unit
{
    // Exactly one of paragraph and row is set; table and firstRow go with row. The pointers point
    // into the source document, which must outlive the units.
    const DocxParagraph *paragraph = nullptr;
    const QList<DocxCell> *row = nullptr;
    const DocxTable *table = nullptr;
    // Read by Output::row to decide whether a row may start a new output table.
    bool firstRow = false;
    // The diff compares only these keys, so units with equal keys count as unchanged without their
    // text being compared.
    std::uint64_t key = 0;
};

std::vector<Unit> unitsOf(const DocxDocument &d)
{
    std::vector<Unit> units;
    for (const DocxBlock &b : d.blocks) {
        if (const auto *p = std::get_if<DocxParagraph>(&b)) {
            Unit u;
            u.paragraph = p;
            u.key = hashOf(p->text(), 1);
            units.push_back(u);
            continue;
        }
        const DocxTable &t = std::get<DocxTable>(b);
        for (qsizetype r = 0; r < t.rows.size(); ++r) {
            Unit u;
            u.row = &t.rows[r];
            u.table = &t;
            u.firstRow = r == 0;
            // A paragraph separator follows each paragraph and a 0x7 follows each cell, so cell
            // boundaries are part of the key. Cells "ab","c" and cells "a","bc" give different
            // strings.
            QString text;
            for (const DocxCell &c : t.rows[r]) {
                for (const DocxParagraph &p : c.paragraphs)
                    text += p.text() + QChar(0x2029);
                text += QChar(0x7);
            }
            u.key = hashOf(text, 2 + std::uint64_t(t.rows[r].size()));
            units.push_back(u);
        }
    }
    return units;
}

// Returns a copy with the paragraph mark and every run set to rev. The writer turns this into a
// whole-paragraph insertion or deletion.
DocxParagraph marked(const DocxParagraph &p, DocxRun::Revision rev)
{
    DocxParagraph out = p;
    out.revision = rev;
    for (DocxRun &r : out.runs)
        r.revision = rev;
    return out;
}

// Returns a copy of the row with every paragraph of every cell marked the same way.
QList<DocxCell> markedRow(const QList<DocxCell> &row, DocxRun::Revision rev)
{
    QList<DocxCell> out = row;
    for (DocxCell &c : out)
        for (DocxParagraph &p : c.paragraphs)
            p = marked(p, rev);
    return out;
}

// A cell's paragraphs compared as a sequence, the changed ones word by word.
DocxCell compareCells(const DocxCell &older, const DocxCell &newer)
{
    // Each paragraph is keyed by the hash of its plain text, so a change in formatting alone is
    // Equal and keeps the newer paragraph.
    std::vector<std::uint64_t> a, b;
    for (const DocxParagraph &p : older.paragraphs)
        a.push_back(hashOf(p.text()));
    for (const DocxParagraph &p : newer.paragraphs)
        b.push_back(hashOf(p.text()));
    const auto edits = SequenceDiff::diff(a, b);
    DocxCell out;
    // A default DocxCell already holds one empty paragraph, which is cleared here before filling.
    out.paragraphs.clear();
    for (size_t i = 0; i < edits.size(); ++i) {
        const auto &e = edits[i];
        if (e.op == Op::Equal) {
            out.paragraphs.append(newer.paragraphs[e.b]);
        } else if (e.op == Op::Delete && i + 1 < edits.size() && edits[i + 1].op == Op::Insert) {
            out.paragraphs.append(DocxCompare::compareParagraphs(older.paragraphs[e.a], newer.paragraphs[edits[i + 1].b]));
            ++i;
        } else if (e.op == Op::Delete) {
            out.paragraphs.append(marked(older.paragraphs[e.a], DocxRun::Deleted));
        } else {
            out.paragraphs.append(marked(newer.paragraphs[e.b], DocxRun::Inserted));
        }
    }
    // Two empty cells yield no edits; one empty paragraph is put back so the cell is not left
    // without paragraphs.
    if (out.paragraphs.isEmpty())
        out.paragraphs.append(DocxParagraph{});
    return out;
}

// Gathers the output blocks. A paragraph clears lastTable, so rows that follow it open a new
// table.
struct Output
{
    DocxDocument doc;
    const DocxTable *lastTable = nullptr; // the source table whose rows the last output table holds

    void paragraph(const DocxParagraph &p)
    {
        doc.blocks.append(p);
        lastTable = nullptr;
    }
    void row(const Unit &u, QList<DocxCell> cells)
    {
        // A row joins the last output table only when the last block is a table with the same
        // number of widths, and the row either comes from the same source table or is not a first
        // row. Deleted rows point into the older document and other rows into the newer one. So an
        // equal row 3 of the newer table still continues a table whose previous row was a deleted
        // row 2 of the older table.
        const bool continues = !doc.blocks.isEmpty() && std::holds_alternative<DocxTable>(doc.blocks.last())
            && (u.table == lastTable || !u.firstRow)
            && std::get<DocxTable>(doc.blocks.last()).widthsPt.size() == u.table->widthsPt.size();
        if (!continues) {
            DocxTable t;
            // A new output table takes its widths from the source table of the row that opens it.
            t.widthsPt = u.table->widthsPt;
            doc.blocks.append(t);
        }
        std::get<DocxTable>(doc.blocks.last()).rows.append(std::move(cells));
        lastTable = u.table;
    }
};

} // namespace

DocxParagraph DocxCompare::compareParagraphs(const DocxParagraph &older, const DocxParagraph &newer)
{
    // Words and the blanks between them, each keeping the formatting of its run.
    struct Token
    {
        QString text;
        const DocxRun *run;
    };
    // Whitespace matches and non-whitespace matches alternate, so together they cover the whole
    // run: "two  words" gives "two", "  ", "words". Tokens never cross run boundaries.
    static const QRegularExpression split(QStringLiteral("\\s+|[^\\s]+"));
    auto tokens = [](const DocxParagraph &p) {
        std::vector<Token> out;
        for (const DocxRun &r : p.runs)
            for (auto it = split.globalMatch(r.text); it.hasNext();)
                out.push_back({it.next().captured(), &r});
        return out;
    };
    // Tokens are compared by text hash only, so a word whose formatting alone changed is Equal and
    // takes the newer formatting.
    const auto ta = tokens(older), tb = tokens(newer);
    std::vector<std::uint64_t> a, b;
    a.reserve(ta.size());
    b.reserve(tb.size());
    for (const Token &t : ta)
        a.push_back(hashOf(t.text));
    for (const Token &t : tb)
        b.push_back(hashOf(t.text));
    DocxParagraph out;
    // Paragraph properties come from newer only; a change of alignment or list is not tracked.
    out.align = newer.align;
    out.list = newer.list;
    out.listLevel = newer.listLevel;
    // Deleted tokens keep their older run's formatting, all others the newer run's. append merges
    // neighbours of equal format and revision, so "a b" against "a c" gives a plain run "a ", a
    // deleted run "b" and an inserted run "c".
    for (const auto &e : SequenceDiff::diff(a, b)) {
        DocxRun r;
        if (e.op == Op::Delete) {
            r = *ta[size_t(e.a)].run;
            r.text = ta[size_t(e.a)].text;
            r.revision = DocxRun::Deleted;
        } else {
            r = *tb[size_t(e.b)].run;
            r.text = tb[size_t(e.b)].text;
            r.revision = e.op == Op::Insert ? DocxRun::Inserted : DocxRun::Plain;
        }
        out.append(r);
    }
    return out;
}

DocxDocument DocxCompare::compare(const DocxDocument &older, const DocxDocument &newer, const QString &author,
                                  const QDateTime &when)
{
    const std::vector<Unit> ua = unitsOf(older), ub = unitsOf(newer);
    std::vector<std::uint64_t> a, b;
    a.reserve(ua.size());
    b.reserve(ub.size());
    for (const Unit &u : ua)
        a.push_back(u.key);
    for (const Unit &u : ub)
        b.push_back(u.key);
    const auto edits = SequenceDiff::diff(a, b);

    Output out;
    out.doc.revisionAuthor = author;
    // An invalid time is replaced by the current time, and this value is stored once for the whole
    // document.
    out.doc.revisionTime = when.isValid() ? when : QDateTime::currentDateTime();
    for (size_t i = 0; i < edits.size(); ++i) {
        const auto &e = edits[i];
        // Equal units come from newer; rows are passed on with their source cells unchanged.
        if (e.op == Op::Equal) {
            const Unit &u = ub[size_t(e.b)];
            if (u.paragraph)
                out.paragraph(*u.paragraph);
            else
                out.row(u, *u.row);
            continue;
        }
        // A run of removals followed by a run of additions: pair them off in order as changed
        // units of the same kind, the rest removed or added whole.
        size_t delEnd = i;
        while (delEnd < edits.size() && edits[delEnd].op == Op::Delete)
            ++delEnd;
        size_t insEnd = delEnd;
        while (insEnd < edits.size() && edits[insEnd].op == Op::Insert)
            ++insEnd;
        // d walks the deletions and n walks the insertions, independently.
        size_t d = i, n = delEnd;
        while (d < delEnd || n < insEnd) {
            const Unit *ou = d < delEnd ? &ua[size_t(edits[d].a)] : nullptr;
            const Unit *nu = n < insEnd ? &ub[size_t(edits[n].b)] : nullptr;
            // Example: deletions [P1, R1] and insertions [R2, P2]. P1 and R2 differ in kind, so P1
            // is emitted deleted. R1 and R2, with equal cell counts, are diffed cell by cell. P2
            // is then emitted as inserted.
            if (ou && nu && ou->paragraph && nu->paragraph) {
                out.paragraph(compareParagraphs(*ou->paragraph, *nu->paragraph));
                ++d;
                ++n;
            } else if (ou && nu && ou->row && nu->row && ou->row->size() == nu->row->size()) {
                QList<DocxCell> cells;
                for (qsizetype c = 0; c < nu->row->size(); ++c)
                    cells.append(compareCells((*ou->row)[c], (*nu->row)[c]));
                // Passing *nu places the row using the newer table's pointer and widths.
                out.row(*nu, std::move(cells));
                ++d;
                ++n;
            } else if (ou) {
                if (ou->paragraph)
                    out.paragraph(marked(*ou->paragraph, DocxRun::Deleted));
                else
                    out.row(*ou, markedRow(*ou->row, DocxRun::Deleted));
                ++d;
            } else {
                if (nu->paragraph)
                    out.paragraph(marked(*nu->paragraph, DocxRun::Inserted));
                else
                    out.row(*nu, markedRow(*nu->row, DocxRun::Inserted));
                ++n;
            }
        }
        // Here edits[i] is a Delete or an Insert, so insEnd > i. The loop's ++i then resumes right
        // after the block.
        i = insEnd - 1;
    }
    return out.doc;
}
