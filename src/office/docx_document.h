#pragma once

#include <QColor>
#include <QDateTime>
#include <QList>
#include <QString>
#include <variant>

// A text document in the shape WordprocessingML gives it: body blocks that are paragraphs or
// tables, paragraphs made of runs. The export builds it in memory, the comparison diffs two of
// them, and DocxWriter turns one into a .docx file.
struct DocxRun
{
    enum Revision : quint8 { Plain, Inserted, Deleted };
    QString text; // '\t' is a tab, '\n' a line break inside the paragraph
    QString font;
    double sizePt = 0; // 0: the document default
    QColor color;      // invalid: automatic
    bool bold = false;
    bool italic = false;
    bool underline = false;
    bool strike = false;
    Revision revision = Plain;

    bool sameFormat(const DocxRun &o) const
    {
        return font == o.font && sizePt == o.sizePt && color == o.color && bold == o.bold && italic == o.italic
            && underline == o.underline && strike == o.strike && revision == o.revision;
    }
};

struct DocxParagraph
{
    enum Align : quint8 { Left, Center, Right, Justify };
    enum ListKind : quint8 { NoList, Bullet, Numbered };
    QList<DocxRun> runs;
    Align align = Left;
    ListKind list = NoList;
    int listLevel = 0;
    // Set on a paragraph the comparison added or removed whole: its mark is tracked too.
    DocxRun::Revision revision = DocxRun::Plain;

    QString text() const;
    bool isEmpty() const { return text().isEmpty(); }
    // Appends, joining with the last run when the formatting is the same.
    void append(const DocxRun &run);
};

struct DocxCell
{
    QList<DocxParagraph> paragraphs{DocxParagraph{}};
};

struct DocxTable
{
    QList<int> widthsPt;
    QList<QList<DocxCell>> rows;
};

using DocxBlock = std::variant<DocxParagraph, DocxTable>;

struct DocxDocument
{
    QList<DocxBlock> blocks;
    // Author and time of the tracked changes.
    QString revisionAuthor = QStringLiteral("Velmora");
    QDateTime revisionTime;

    // Every paragraph in reading order, the ones in table cells included.
    QList<const DocxParagraph *> allParagraphs() const;
    int tableCount() const;
};
