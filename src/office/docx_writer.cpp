/*
 * Serializes a DocxDocument into a .docx package. BodyWriter streams paragraphs, tables and runs
 * as WordprocessingML through one QXmlStreamWriter, wrapping tracked runs in ins or del elements
 * that carry numbered revision ids. documentXml drives it over the blocks and appends the section
 * properties. save zips that part together with fixed content types, relationships, styles and a
 * generated numbering part. The numbering ids 1 and 2 written by paragraph() must match the num
 * entries that numberingXml creates.
 */
#include "office/docx_writer.h"

#include "data/velmora_exception.h"

#include <QFile>
#include <QXmlStreamWriter>
#include <zip.h>

#include <cmath>

namespace {

// Namespace of every element and of most attributes; documentXml binds it to the prefix w.
const QString W = QStringLiteral("http://schemas.openxmlformats.org/wordprocessingml/2006/main");

// One BodyWriter is created per document part. It holds references to the stream and the document,
// so both must outlive it, and its counter makes revision ids unique within the part.
class BodyWriter
{
public:
    BodyWriter(QXmlStreamWriter &x, const DocxDocument &d) : m_x(x), m_doc(d)
    {
        // Formatted once, so every revision mark in the part carries the same date string.
        m_date = (d.revisionTime.isValid() ? d.revisionTime : QDateTime::currentDateTime())
                     .toString(QStringLiteral("yyyy-MM-ddTHH:mm:ssZ"));
    }

    void paragraph(const DocxParagraph &p)
    {
        m_x.writeStartElement(W, QStringLiteral("p"));
        // pPr is written only when some property differs from the default, so plain paragraphs
        // stay a bare w:p.
        const bool hasPPr = p.align != DocxParagraph::Left || p.list != DocxParagraph::NoList
            || p.revision != DocxRun::Plain;
        if (hasPPr) {
            m_x.writeStartElement(W, QStringLiteral("pPr"));
            if (p.list != DocxParagraph::NoList) {
                m_x.writeStartElement(W, QStringLiteral("numPr"));
                // The level is clamped to 0..8, the nine levels numberingXml defines; a listLevel
                // of 12 is written as 8.
                attrElement(QStringLiteral("ilvl"), QString::number(qBound(0, p.listLevel, 8)));
                // These match the w:num entries of numbering.xml: 1 is the bullet list and 2 the
                // decimal list.
                attrElement(QStringLiteral("numId"), p.list == DocxParagraph::Bullet ? QStringLiteral("1")
                                                                                     : QStringLiteral("2"));
                m_x.writeEndElement();
            }
            if (p.align != DocxParagraph::Left) {
                // Indexed by the Align value, so the order must follow the enum; Justify maps to
                // "both".
                static const char *const names[] = {"left", "center", "right", "both"};
                attrElement(QStringLiteral("jc"), QString::fromLatin1(names[p.align]));
            }
            if (p.revision != DocxRun::Plain) {
                // The paragraph mark itself is tracked, so rejecting the change joins the paragraphs back.
                m_x.writeStartElement(W, QStringLiteral("rPr"));
                revisionMark(p.revision == DocxRun::Inserted ? QStringLiteral("ins") : QStringLiteral("del"));
                m_x.writeEndElement();
            }
            m_x.writeEndElement();
        }
        // Runs come after pPr, because pPr must be the first child of w:p.
        for (const DocxRun &r : p.runs)
            run(r);
        m_x.writeEndElement();
    }

    void table(const DocxTable &t)
    {
        // Sets single borders on every outer and inner edge and a fixed layout, so columns keep
        // the widths given in the grid.
        m_x.writeStartElement(W, QStringLiteral("tbl"));
        m_x.writeStartElement(W, QStringLiteral("tblPr"));
        m_x.writeEmptyElement(W, QStringLiteral("tblW"));
        m_x.writeAttribute(W, QStringLiteral("w"), QStringLiteral("0"));
        m_x.writeAttribute(W, QStringLiteral("type"), QStringLiteral("auto"));
        m_x.writeStartElement(W, QStringLiteral("tblBorders"));
        for (const char *side : {"top", "left", "bottom", "right", "insideH", "insideV"}) {
            m_x.writeEmptyElement(W, QString::fromLatin1(side));
            m_x.writeAttribute(W, QStringLiteral("val"), QStringLiteral("single"));
            m_x.writeAttribute(W, QStringLiteral("sz"), QStringLiteral("4"));
            m_x.writeAttribute(W, QStringLiteral("space"), QStringLiteral("0"));
            m_x.writeAttribute(W, QStringLiteral("color"), QStringLiteral("auto"));
        }
        m_x.writeEndElement();
        m_x.writeEmptyElement(W, QStringLiteral("tblLayout"));
        m_x.writeAttribute(W, QStringLiteral("type"), QStringLiteral("fixed"));
        m_x.writeEndElement();
        m_x.writeStartElement(W, QStringLiteral("tblGrid"));
        for (int w : t.widthsPt) {
            m_x.writeEmptyElement(W, QStringLiteral("gridCol"));
            // Points times 20 gives twentieths of a point, the dxa unit; a 100 pt column is
            // written as 2000.
            m_x.writeAttribute(W, QStringLiteral("w"), QString::number(w * 20));
        }
        m_x.writeEndElement();
        for (const auto &row : t.rows) {
            m_x.writeStartElement(W, QStringLiteral("tr"));
            for (qsizetype c = 0; c < row.size(); ++c) {
                m_x.writeStartElement(W, QStringLiteral("tc"));
                m_x.writeStartElement(W, QStringLiteral("tcPr"));
                m_x.writeEmptyElement(W, QStringLiteral("tcW"));
                // A row with more cells than widths gets width 0 for the extra cells.
                m_x.writeAttribute(W, QStringLiteral("w"), QString::number(c < t.widthsPt.size() ? t.widthsPt[c] * 20 : 0));
                m_x.writeAttribute(W, QStringLiteral("type"), QStringLiteral("dxa"));
                m_x.writeEndElement();
                // Cell paragraphs go through paragraph(), so tracked changes inside tables are
                // written the same way as in the body.
                for (const DocxParagraph &p : row[c].paragraphs)
                    paragraph(p);
                m_x.writeEndElement();
            }
            m_x.writeEndElement();
        }
        m_x.writeEndElement();
    }

private:
    // Writes an empty element that carries a single w:val attribute.
    void attrElement(const QString &name, const QString &val)
    {
        m_x.writeEmptyElement(W, name);
        m_x.writeAttribute(W, QStringLiteral("val"), val);
    }
    void revisionMark(const QString &name)
    {
        m_x.writeEmptyElement(W, name);
        revisionAttributes();
    }
    // Ids start at 1 and rise by one for each mark, paragraph marks and runs alike.
    void revisionAttributes()
    {
        m_x.writeAttribute(W, QStringLiteral("id"), QString::number(++m_revisionId));
        m_x.writeAttribute(W, QStringLiteral("author"), DocxWriter::xmlSafe(m_doc.revisionAuthor));
        m_x.writeAttribute(W, QStringLiteral("date"), m_date);
    }

    void run(const DocxRun &r)
    {
        // A tracked run is wrapped in w:ins or w:del, and the matching close comes at the end of
        // run().
        if (r.revision != DocxRun::Plain) {
            m_x.writeStartElement(W, r.revision == DocxRun::Inserted ? QStringLiteral("ins") : QStringLiteral("del"));
            revisionAttributes();
        }
        m_x.writeStartElement(W, QStringLiteral("r"));
        // rPr is written even when it stays empty.
        m_x.writeStartElement(W, QStringLiteral("rPr"));
        if (!r.font.isEmpty()) {
            m_x.writeEmptyElement(W, QStringLiteral("rFonts"));
            const QString f = DocxWriter::xmlSafe(r.font);
            // The same font is set for all four script slots.
            for (const char *a : {"ascii", "hAnsi", "cs", "eastAsia"})
                m_x.writeAttribute(W, QString::fromLatin1(a), f);
        }
        if (r.bold)
            m_x.writeEmptyElement(W, QStringLiteral("b"));
        if (r.italic)
            m_x.writeEmptyElement(W, QStringLiteral("i"));
        if (r.strike)
            m_x.writeEmptyElement(W, QStringLiteral("strike"));
        if (r.color.isValid())
            attrElement(QStringLiteral("color"), r.color.name(QColor::HexRgb).mid(1).toUpper());
        if (r.sizePt > 0) {
            // The size is written in half-points, rounded: 10.5 pt gives "21" and 11.3 pt gives
            // "23".
            const QString hp = QString::number(int(std::lround(r.sizePt * 2)));
            attrElement(QStringLiteral("sz"), hp);
            attrElement(QStringLiteral("szCs"), hp);
        }
        if (r.underline)
            attrElement(QStringLiteral("u"), QStringLiteral("single"));
        m_x.writeEndElement();
        // Text inside a deletion must be w:delText rather than w:t.
        const QString textName = r.revision == DocxRun::Deleted ? QStringLiteral("delText") : QStringLiteral("t");
        // xmlSafe keeps tab, LF and CR, so they still reach the split below.
        const QString text = DocxWriter::xmlSafe(r.text);
        QString chunk;
        // Writes the collected characters as one text element. xml:space="preserve" keeps leading
        // and trailing spaces.
        auto flush = [&] {
            if (chunk.isEmpty())
                return;
            m_x.writeStartElement(W, textName);
            m_x.writeAttribute(QStringLiteral("xml:space"), QStringLiteral("preserve"));
            m_x.writeCharacters(chunk);
            m_x.writeEndElement();
            chunk.clear();
        };
        for (QChar ch : text) {
            // A tab becomes w:tab, and each of LF, CR and U+2028 becomes its own w:br. For example
            // "a\tb" gives t "a", tab, t "b".
            if (ch == u'\t' || ch == u'\n' || ch == u'\r' || ch == QChar::LineSeparator) {
                flush();
                m_x.writeEmptyElement(W, ch == u'\t' ? QStringLiteral("tab") : QStringLiteral("br"));
            } else {
                chunk += ch;
            }
        }
        flush();
        // Closes w:r; the check below closes the w:ins or w:del opened at the start.
        m_x.writeEndElement();
        if (r.revision != DocxRun::Plain)
            m_x.writeEndElement();
    }

    QXmlStreamWriter &m_x;
    const DocxDocument &m_doc;
    QString m_date;
    // Incremented before each use, so the first id written is 1.
    int m_revisionId = 0;
};

// Declares content types: defaults for rels and xml, and overrides for the three word parts that
// save writes.
const char contentTypes[] =
    R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
    R"(<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">)"
    R"(<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>)"
    R"(<Default Extension="xml" ContentType="application/xml"/>)"
    R"(<Override PartName="/word/document.xml" ContentType="application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml"/>)"
    R"(<Override PartName="/word/numbering.xml" ContentType="application/vnd.openxmlformats-officedocument.wordprocessingml.numbering+xml"/>)"
    R"(<Override PartName="/word/styles.xml" ContentType="application/vnd.openxmlformats-officedocument.wordprocessingml.styles+xml"/>)"
    R"(</Types>)";

// The package relationship points to word/document.xml as the main part.
const char rootRels[] =
    R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
    R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)"
    R"(<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" Target="word/document.xml"/>)"
    R"(</Relationships>)";

// Relationships of document.xml to the numbering part and the styles part.
const char documentRels[] =
    R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
    R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)"
    R"(<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/numbering" Target="numbering.xml"/>)"
    R"(<Relationship Id="rId2" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/styles" Target="styles.xml"/>)"
    R"(</Relationships>)";

// Document defaults for font, size, language and paragraph spacing, which apply to any run or
// paragraph that sets none of its own, such as a run with sizePt 0.
const char styles[] =
    R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
    R"(<w:styles xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main">)"
    R"(<w:docDefaults><w:rPrDefault><w:rPr><w:rFonts w:ascii="Times New Roman" w:hAnsi="Times New Roman" w:cs="Times New Roman"/>)"
    R"(<w:sz w:val="20"/><w:szCs w:val="20"/><w:lang w:val="ru-RU"/></w:rPr></w:rPrDefault>)"
    R"(<w:pPrDefault><w:pPr><w:spacing w:after="0" w:line="240" w:lineRule="auto"/></w:pPr></w:pPrDefault></w:docDefaults>)"
    R"(</w:styles>)";

// Builds two abstract numberings, 0 for bullets and 1 for decimal numbers, each with nine levels.
// num 1 maps to abstract 0 and num 2 to abstract 1.
QByteArray numberingXml()
{
    QByteArray out = R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
                     R"(<w:numbering xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main">)";
    for (int abs = 0; abs < 2; ++abs) {
        out += "<w:abstractNum w:abstractNumId=\"" + QByteArray::number(abs) + "\">";
        for (int lvl = 0; lvl < 9; ++lvl) {
            out += "<w:lvl w:ilvl=\"" + QByteArray::number(lvl) + "\"><w:start w:val=\"1\"/>";
            if (abs == 0)
                out += "<w:numFmt w:val=\"bullet\"/><w:lvlText w:val=\"\xE2\x80\xA2\"/>";
            else
                out += "<w:numFmt w:val=\"decimal\"/><w:lvlText w:val=\"%" + QByteArray::number(lvl + 1) + ".\"/>";
            // The left indent grows with the level: 720 for level 0, 1440 for level 1, up to 6480
            // for level 8, each with a hanging indent of 360.
            out += "<w:lvlJc w:val=\"left\"/><w:pPr><w:ind w:left=\"" + QByteArray::number(720 * (lvl + 1))
                + "\" w:hanging=\"360\"/></w:pPr></w:lvl>";
        }
        out += "</w:abstractNum>";
    }
    out += R"(<w:num w:numId="1"><w:abstractNumId w:val="0"/></w:num>)"
           R"(<w:num w:numId="2"><w:abstractNumId w:val="1"/></w:num></w:numbering>)";
    return out;
}

} // namespace

QString DocxWriter::xmlSafe(const QString &text)
{
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        const char16_t u = c.unicode();
        // A high surrogate followed by a low one is copied as a pair; any surrogate left unpaired
        // is dropped by the next check.
        if (c.isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            out += c;
            out += text[++i];
            continue;
        }
        if (c.isSurrogate() || u == 0xFFFE || u == 0xFFFF)
            continue;
        // Control characters below 0x20 other than tab, LF and CR are dropped; "a" U+0001 "b"
        // becomes "ab".
        if (u < 0x20 && u != u'\t' && u != u'\n' && u != u'\r')
            continue;
        out += c;
    }
    return out;
}

QByteArray DocxWriter::documentXml(const DocxDocument &document)
{
    QByteArray out;
    QXmlStreamWriter x(&out);
    x.writeStartDocument(QStringLiteral("1.0"), true);
    // The namespace is declared before the root element, so all elements are written with the w
    // prefix.
    x.writeNamespace(W, QStringLiteral("w"));
    x.writeStartElement(W, QStringLiteral("document"));
    x.writeStartElement(W, QStringLiteral("body"));
    BodyWriter body(x, document);
    for (const DocxBlock &b : document.blocks) {
        if (const auto *p = std::get_if<DocxParagraph>(&b))
            body.paragraph(*p);
        else
            body.table(std::get<DocxTable>(b));
    }
    // A body that ends with a table needs a paragraph after it.
    if (document.blocks.isEmpty() || std::holds_alternative<DocxTable>(document.blocks.last()))
        body.paragraph(DocxParagraph{});
    // sectPr must be the last child of the body; page size and margins are fixed values.
    x.writeStartElement(W, QStringLiteral("sectPr"));
    x.writeEmptyElement(W, QStringLiteral("pgSz"));
    x.writeAttribute(W, QStringLiteral("w"), QStringLiteral("11906"));
    x.writeAttribute(W, QStringLiteral("h"), QStringLiteral("16838"));
    x.writeEmptyElement(W, QStringLiteral("pgMar"));
    for (const char *side : {"top", "bottom"})
        x.writeAttribute(W, QString::fromLatin1(side), QStringLiteral("1134"));
    x.writeAttribute(W, QStringLiteral("left"), QStringLiteral("1134"));
    x.writeAttribute(W, QStringLiteral("right"), QStringLiteral("850"));
    // Closes sectPr; the next two calls close body and then document.
    x.writeEndElement();
    x.writeEndElement();
    x.writeEndElement();
    x.writeEndDocument();
    return out;
}

void DocxWriter::save(const DocxDocument &document, const QString &path)
{
    // Pairs of part name and content. The array keeps every buffer alive until zip_close, because
    // the sources are made without taking ownership.
    const QByteArray parts[][2] = {
        {"[Content_Types].xml", contentTypes},
        {"_rels/.rels", rootRels},
        {"word/_rels/document.xml.rels", documentRels},
        {"word/styles.xml", styles},
        {"word/numbering.xml", numberingXml()},
        {"word/document.xml", documentXml(document)},
    };
    int error = 0;
    // ZIP_TRUNCATE empties an existing file, so the package is rewritten from scratch.
    zip_t *zip = zip_open(QFile::encodeName(path).constData(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (!zip) {
        zip_error_t ze;
        // The open error code is turned into a message through a zip_error_t, which is released
        // before the throw.
        zip_error_init_with_code(&ze, error);
        const QString msg = QString::fromUtf8(zip_error_strerror(&ze));
        zip_error_fini(&ze);
        throw TVelmoraException(QStringLiteral("Не удается создать файл %1: %2").arg(path, msg));
    }
    for (const auto &part : parts) {
        // The buffers live until zip_close, which is when libzip reads them.
        zip_source_t *src = zip_source_buffer(zip, part[1].constData(), zip_uint64_t(part[1].size()), 0);
        // A source that was not added is still owned here and is freed. zip_discard then closes
        // the archive without writing it.
        if (!src || zip_file_add(zip, part[0].constData(), src, ZIP_FL_ENC_UTF_8) < 0) {
            if (src)
                zip_source_free(src);
            const QString msg = QString::fromUtf8(zip_strerror(zip));
            zip_discard(zip);
            throw TVelmoraException(QStringLiteral("Не удается записать файл %1: %2").arg(path, msg));
        }
    }
    // zip_close is where the data is actually written; on failure the archive is discarded and the
    // error is thrown.
    if (zip_close(zip) < 0) {
        const QString msg = QString::fromUtf8(zip_strerror(zip));
        zip_discard(zip);
        throw TVelmoraException(QStringLiteral("Не удается записать файл %1: %2").arg(path, msg));
    }
}
