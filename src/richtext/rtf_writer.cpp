/*
 * Serializes a QTextDocument into one RTF string in two passes. First collect() walks every block
 * so that the default family takes font 0 and the Symbol and Wingdings fonts have indexes before
 * any list label needs them. Then write() builds the body paragraph by paragraph, and assembles
 * the header, font, colour and list tables in front of it. The character formatting is emitted as
 * differences from m_state, the last state written. Each list is mapped to a list-table entry and
 * level through listRef(). A Writer is meant for one write() call, since its tables and state only
 * grow.
 */
#include "rtf_writer.h"

#include "rich_text.h"
#include "rtf_codepages.h"

#include <QHash>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextList>

#include <algorithm>
#include <vector>

namespace {

// The character properties the writer tracks. The defaults match RTF's own defaults (font 0 and 24
// half-points, i.e. 12 pt), so a run that changes nothing emits no control words. In fg and bg, 0
// means the automatic colour.
struct CharState
{
    int font = 0;
    int halfPoints = 24;
    bool bold = false;
    bool italic = false;
    bool underline = false;
    bool strike = false;
    int fg = 0;
    int bg = 0;
};

// Prefers the first entry of the FontFamilies list, then the single FontFamily property, and only
// then the fallback. An empty first entry counts as unset.
QString familyOf(const QTextCharFormat &f, const QString &fallback)
{
    const QVariant families = f.property(QTextFormat::FontFamilies);
    if (families.isValid()) {
        const QStringList list = families.toStringList();
        if (!list.isEmpty() && !list.first().isEmpty())
            return list.first();
    }
    const QString family = f.stringProperty(QTextFormat::FontFamily);
    return family.isEmpty() ? fallback : family;
}

// Only these three styles are drawn as bullets; every other style is written as a numbered list.
bool isBullet(QTextListFormat::Style s)
{
    return s == QTextListFormat::ListDisc || s == QTextListFormat::ListCircle || s == QTextListFormat::ListSquare;
}

// The number of levels each list-table entry describes, 0 to 8; deeper indents are clamped to the
// last level.
constexpr int ListLevels = 9;

// One list of the list table: what each of its levels shows. Qt keeps a nested list as a list
// of its own; the table describes it as a deeper level of the list it is nested in, as Word and
// LibreOffice do, so that their readers nest it and number it as the editor did.
struct TableList
{
    // A level left at ListStyleUndefined is used by no list of ours; listRef() and listTable()
    // both test for it.
    QTextListFormat::Style levels[ListLevels];
    int lastLevel = -1; // the level of the list's latest paragraph

    TableList()
    {
        std::fill(std::begin(levels), std::end(levels), QTextListFormat::ListStyleUndefined);
    }
};

// Where one QTextList lands in the list table; the table index plus one is the \ls number written
// in the body.
struct ListRef
{
    int table = 0; // index in the list table
    int level = 0;
};

class Writer
{
public:
    // Uses resolveMask() to tell an explicitly set default font from an inherited one. Only
    // resolved family and size bits override the editor's defaults. A pixel size is converted at
    // 0.75 pt per pixel, so 16 px gives 12 pt.
    explicit Writer(const QTextDocument *doc) : m_doc(doc)
    {
        // A default font set on the document names its text; left unset, the document would
        // show the desktop's font, and the editors' default is written instead.
        const QFont def = doc->defaultFont();
        const QFont editor = RichText::defaultFont();
        const auto resolved = def.resolveMask();
        const bool ownFamily = resolved & (QFont::FamilyResolved | QFont::FamiliesResolved);
        m_defaultFamily = ownFamily ? def.family() : editor.family();
        m_defaultPoints = editor.pointSizeF();
        if (resolved & QFont::SizeResolved) {
            if (def.pointSizeF() > 0)
                m_defaultPoints = def.pointSizeF();
            else if (def.pixelSize() > 0)
                m_defaultPoints = def.pixelSize() * 0.75;
        }
    }

    QString write();

private:
    // Indexes are handed out in first-seen order, and a family seen again reuses its index, so the
    // table has no duplicates.
    int fontIndex(const QString &family)
    {
        const auto it = m_fontIndex.constFind(family);
        if (it != m_fontIndex.cend())
            return *it;
        m_fonts.append(family);
        m_fontIndex.insert(family, int(m_fonts.size() - 1));
        return int(m_fonts.size() - 1);
    }
    // The alpha channel is masked off, so colours that differ only in alpha share an entry. The
    // stored index is one more than the list position, because \colortbl starts with an empty
    // automatic entry. The first colour added therefore gets 1.
    int colorIndex(const QColor &color)
    {
        const QRgb rgb = color.rgb() & 0xFFFFFF;
        const auto it = m_colorIndex.constFind(rgb);
        if (it != m_colorIndex.cend())
            return *it;
        m_colors.append(rgb);
        m_colorIndex.insert(rgb, int(m_colors.size())); // index 0 is the automatic colour
        return int(m_colors.size());
    }
    CharState stateOf(const QTextCharFormat &f);
    void collect();
    void writeState(const CharState &target);
    void writeText(QStringView text);
    void writeListLabel(const QTextBlock &block, QTextList *list);
    ListRef listRef(QTextList *list);
    QString listTable() const;

    // m_symbolFont and m_wingdingsFont stay -1 until collect() finds a disc or a square list.
    // m_currentTable is the table of the latest list paragraph, and listRef() uses it to decide
    // where a nested list joins. m_state is the formatting last written to m_body.
    const QTextDocument *m_doc;
    QString m_defaultFamily;
    double m_defaultPoints = 10;
    QStringList m_fonts;
    QHash<QString, int> m_fontIndex;
    QList<QRgb> m_colors;
    QHash<QRgb, int> m_colorIndex;
    int m_symbolFont = -1;
    int m_wingdingsFont = -1;
    std::vector<TableList> m_tableLists;
    QHash<const QTextList *, ListRef> m_listRefs;
    int m_currentTable = -1;
    CharState m_state;
    QString m_body;
};

CharState Writer::stateOf(const QTextCharFormat &f)
{
    CharState s;
    s.font = fontIndex(familyOf(f, m_defaultFamily));
    double points = m_defaultPoints;
    if (f.hasProperty(QTextFormat::FontPointSize) && f.fontPointSize() > 0)
        points = f.fontPointSize();
    else if (f.hasProperty(QTextFormat::FontPixelSize) && f.intProperty(QTextFormat::FontPixelSize) > 0)
        points = f.intProperty(QTextFormat::FontPixelSize) * 0.75;
    s.halfPoints = qBound(2, qRound(points * 2), 3276);
    s.bold = f.hasProperty(QTextFormat::FontWeight) && f.fontWeight() >= QFont::DemiBold;
    s.italic = f.fontItalic();
    s.underline = f.fontUnderline();
    s.strike = f.fontStrikeOut();
    if (f.hasProperty(QTextFormat::ForegroundBrush) && f.foreground().style() != Qt::NoBrush)
        s.fg = colorIndex(f.foreground().color());
    if (f.hasProperty(QTextFormat::BackgroundBrush) && f.background().style() != Qt::NoBrush)
        s.bg = colorIndex(f.background().color());
    return s;
}

// Must run before any label is written, because writeListLabel() reads m_symbolFont and
// m_wingdingsFont. Without this pass a disc list would be written with \f-1. Circle lists need no
// extra font, since they use the current text font.
void Writer::collect()
{
    // The default font is \f0 so that \deff0 means what the document means.
    fontIndex(m_defaultFamily);
    for (QTextBlock b = m_doc->begin(); b.isValid(); b = b.next()) {
        stateOf(b.charFormat());
        for (auto it = b.begin(); !it.atEnd(); ++it)
            stateOf(it.fragment().charFormat());
        if (QTextList *list = b.textList()) {
            const QTextListFormat::Style style = list->format().style();
            if (style == QTextListFormat::ListDisc && m_symbolFont < 0)
                m_symbolFont = fontIndex(QStringLiteral("Symbol"));
            if (style == QTextListFormat::ListSquare && m_wingdingsFont < 0)
                m_wingdingsFont = fontIndex(QStringLiteral("Wingdings"));
        }
    }
}

// Writes only the properties that differ from m_state and then adopts the target. For example,
// going from plain 12 pt to bold 14 pt emits "\fs28\b " and nothing else. The trailing space ends
// the last control word so the following text is not read as part of it. It is added only when
// something was written.
void Writer::writeState(const CharState &t)
{
    CharState &c = m_state;
    const qsizetype before = m_body.size();
    if (t.font != c.font)
        m_body += QLatin1String("\\f") + QString::number(t.font);
    if (t.halfPoints != c.halfPoints)
        m_body += QLatin1String("\\fs") + QString::number(t.halfPoints);
    if (t.bold != c.bold)
        m_body += t.bold ? QLatin1String("\\b") : QLatin1String("\\b0");
    if (t.italic != c.italic)
        m_body += t.italic ? QLatin1String("\\i") : QLatin1String("\\i0");
    if (t.underline != c.underline)
        m_body += t.underline ? QLatin1String("\\ul") : QLatin1String("\\ulnone");
    if (t.strike != c.strike)
        m_body += t.strike ? QLatin1String("\\strike") : QLatin1String("\\strike0");
    if (t.fg != c.fg)
        m_body += QLatin1String("\\cf") + QString::number(t.fg);
    if (t.bg != c.bg) {
        // Rich-edit and Word read \highlight, LibreOffice reads only the shading \chcbpat.
        m_body += QLatin1String("\\highlight") + QString::number(t.bg) + QLatin1String("\\chcbpat")
                  + QString::number(t.bg);
    }
    if (m_body.size() != before)
        m_body += QLatin1Char(' ');
    c = t;
}

// Escapes RTF's three special characters and maps tabs, line breaks and the special spaces and
// hyphens to their control symbols. Other control characters below 0x20 and object placeholders
// are dropped. ASCII is copied as is.
void Writer::writeText(QStringView text)
{
    for (QChar qc : text) {
        const char16_t ch = qc.unicode();
        switch (ch) {
        case '\\':
        case '{':
        case '}':
            m_body += QLatin1Char('\\');
            m_body += qc;
            continue;
        case '\t':
            m_body += QLatin1String("\\tab ");
            continue;
        case 0x2028: // a line break inside the paragraph
        case '\n':
            m_body += QLatin1String("\\line ");
            continue;
        case 0x00A0:
            m_body += QLatin1String("\\~");
            continue;
        case 0x00AD:
            m_body += QLatin1String("\\-");
            continue;
        case 0x2011:
            m_body += QLatin1String("\\_");
            continue;
        case QChar::ObjectReplacementCharacter:
            continue; // images and other objects are not kept in rich-text columns
        default:
            break;
        }
        if (ch < 0x20)
            continue;
        if (ch < 0x80) {
            m_body += qc;
            continue;
        }
        // \uN (signed 16-bit) and its fallback, built in place: this is the writer's hot loop.
        char buffer[16];
        char *p = buffer;
        *p++ = '\\';
        *p++ = 'u';
        int value = ch > 0x7FFF ? int(ch) - 0x10000 : int(ch);
        if (value < 0) {
            *p++ = '-';
            value = -value;
        }
        char digits[6];
        int n = 0;
        do {
            digits[n++] = char('0' + value % 10);
            value /= 10;
        } while (value);
        while (n)
            *p++ = digits[--n];
        if (const uchar fallback = RtfCodePages::toCp1251(ch)) {
            static const char hex[] = "0123456789abcdef";
            *p++ = '\\';
            *p++ = '\'';
            *p++ = hex[fallback >> 4];
            *p++ = hex[fallback & 15];
        } else {
            *p++ = '?';
        }
        m_body += QLatin1String(buffer, p - buffer);
    }
}

// Writes each paragraph's label twice: as {\pntext}, the visible text with a tab, and as the
// {\*\pn} description. Bullet styles pick a font and glyph. The disc and square lists use the
// fonts that collect() registered, and the circle uses the current run's font.
void Writer::writeListLabel(const QTextBlock &block, QTextList *list)
{
    const QTextListFormat::Style style = list->format().style();
    if (isBullet(style)) {
        // The shapes Word uses: a Symbol dot, a plain 'o', a Wingdings square.
        int font = m_symbolFont;
        QLatin1String bullet("\\'B7");
        if (style == QTextListFormat::ListCircle) {
            font = m_state.font;
            bullet = QLatin1String("o");
        } else if (style == QTextListFormat::ListSquare) {
            font = m_wingdingsFont;
            bullet = QLatin1String("\\'A7");
        }
        const QString f = QString::number(font);
        m_body += QLatin1String("{\\pntext\\f") + f + QLatin1Char(' ') + bullet
                  + QLatin1String("\\tab}{\\*\\pn\\pnlvlblt\\pnf") + f + QLatin1String("\\pnindent0{\\pntxtb ")
                  + bullet + QLatin1String("}}");
        return;
    }
    // Qt's item text ends in '.', so it is chopped and written back after the label. Item "3."
    // thus becomes "3" followed by ".\tab", and the same '.' is declared as \pntxta.
    QString label = list->itemText(block);
    if (label.endsWith(QLatin1Char('.')))
        label.chop(1);
    m_body += QLatin1String("{\\pntext\\f") + QString::number(m_state.font) + QLatin1Char(' ');
    writeText(label);
    m_body += QLatin1String(".\\tab}{\\*\\pn\\pnlvlbody\\pnf") + QString::number(m_state.font)
              + QLatin1String("\\pnindent0\\pnstart1");
    switch (style) {
    case QTextListFormat::ListLowerAlpha: m_body += QLatin1String("\\pnlcltr"); break;
    case QTextListFormat::ListUpperAlpha: m_body += QLatin1String("\\pnucltr"); break;
    case QTextListFormat::ListLowerRoman: m_body += QLatin1String("\\pnlcrm"); break;
    case QTextListFormat::ListUpperRoman: m_body += QLatin1String("\\pnucrm"); break;
    default: m_body += QLatin1String("\\pndec"); break;
    }
    m_body += QLatin1String("{\\pntxta.}}");
}

// A list keeps the table entry and level it got at its first paragraph. Every paragraph still
// moves m_currentTable and lastLevel to it. Level is indent − 1, clamped. A level-0 list always
// opens a new entry. Example: list A at indent 1 gets entry 0, level 0. A nested list B at indent
// 2 joins entry 0 at level 1. After a paragraph of A, a new list C at indent 2 in B's style also
// joins, since lastLevel 0 < 1. In another style, C opens entry 1.
ListRef Writer::listRef(QTextList *list)
{
    const QTextListFormat::Style style = list->format().style();
    auto known = m_listRefs.constFind(list);
    if (known == m_listRefs.cend()) {
        ListRef ref;
        ref.level = qBound(0, list->format().indent() - 1, ListLevels - 1);
        // A nested list joins the list it follows, unless its level there is taken by a list
        // that would then continue instead of starting again: readers restart a level only
        // after a paragraph of a higher level.
        bool join = ref.level > 0 && m_currentTable >= 0;
        if (join) {
            const TableList &t = m_tableLists[size_t(m_currentTable)];
            const QTextListFormat::Style taken = t.levels[ref.level];
            join = taken == QTextListFormat::ListStyleUndefined || (taken == style && t.lastLevel < ref.level);
        }
        if (join) {
            ref.table = m_currentTable;
        } else {
            m_tableLists.emplace_back();
            ref.table = int(m_tableLists.size() - 1);
        }
        m_tableLists[size_t(ref.table)].levels[ref.level] = style;
        known = m_listRefs.insert(list, ref);
    }
    m_currentTable = known->table;
    m_tableLists[size_t(known->table)].lastLevel = known->level;
    return *known;
}

// Writes one \list per table entry with all nine levels, and one \listoverride per list, where \ls
// N refers to \listid N. Indents are 15 twips per pixel: an indent width of 40 px gives 600 twips,
// so level 1 gets \li1200 and a hanging \fi-360. This matches what write() puts on the paragraph.
QString Writer::listTable() const
{
    const int indentTwips = qRound(m_doc->indentWidth() * 15);
    QString table = QStringLiteral("{\\*\\listtable");
    QString overrides = QStringLiteral("{\\*\\listoverridetable");
    for (size_t i = 0; i < m_tableLists.size(); ++i) {
        const QString id = QString::number(i + 1);
        table += QLatin1String("\r\n{\\list\\listtemplateid") + id;
        // A level no list of ours uses looks like the nearest used one before it, else the first.
        QTextListFormat::Style filler = QTextListFormat::ListStyleUndefined;
        // Picks the first used level's style, so the levels before it copy that style. In the loop
        // below, every later unused level copies the nearest used one before it.
        for (QTextListFormat::Style s : m_tableLists[i].levels)
            if (filler == QTextListFormat::ListStyleUndefined)
                filler = s;
        for (int level = 0; level < ListLevels; ++level) {
            QTextListFormat::Style style = m_tableLists[i].levels[level];
            if (style == QTextListFormat::ListStyleUndefined)
                style = filler;
            else
                filler = style;
            // The level's number format code, written both as \levelnfc and \levelnfcn. Styles the
            // switch does not name keep 0.
            int nfc = 0;
            switch (style) {
            case QTextListFormat::ListUpperRoman: nfc = 1; break;
            case QTextListFormat::ListLowerRoman: nfc = 2; break;
            case QTextListFormat::ListUpperAlpha: nfc = 3; break;
            case QTextListFormat::ListLowerAlpha: nfc = 4; break;
            case QTextListFormat::ListDisc:
            case QTextListFormat::ListCircle:
            case QTextListFormat::ListSquare: nfc = 23; break;
            default: break;
            }
            const QString n = QString::number(nfc);
            table += QLatin1String("\r\n{\\listlevel\\levelnfc") + n + QLatin1String("\\levelnfcn") + n
                     + QLatin1String("\\leveljc0\\leveljcn0\\levelfollow0\\levelstartat1");
            // The bullets are those of the \pn form: Symbol's dot, a plain 'o', Wingdings' square.
            if (style == QTextListFormat::ListDisc)
                table += QLatin1String("{\\leveltext\\'01\\u-3913 ?;}{\\levelnumbers;}\\f") + QString::number(m_symbolFont);
            else if (style == QTextListFormat::ListSquare)
                table += QLatin1String("{\\leveltext\\'01\\u-3929 ?;}{\\levelnumbers;}\\f") + QString::number(m_wingdingsFont);
            else if (style == QTextListFormat::ListCircle)
                table += QLatin1String("{\\leveltext\\'01o;}{\\levelnumbers;}");
            else
                table += QStringLiteral("{\\leveltext\\'02\\'%1.;}{\\levelnumbers\\'01;}").arg(level, 2, 16, QLatin1Char('0'));
            table += QLatin1String("\\fi-360\\li") + QString::number((level + 1) * indentTwips) + QLatin1Char('}');
        }
        table += QLatin1String("{\\listname ;}\\listid") + id + QLatin1Char('}');
        overrides += QLatin1String("{\\listoverride\\listid") + id + QLatin1String("\\listoverridecount0\\ls") + id
                     + QLatin1Char('}');
    }
    return table + QLatin1String("}\r\n") + overrides + QLatin1String("}\r\n");
}

// Must run collect() first, and the header is assembled only after the body because the tables are
// complete only then. Each paragraph starts with \pard, which clears the previous paragraph's
// properties. Left alignment writes nothing because it is RTF's default. The reserve is only a
// size hint.
QString Writer::write()
{
    collect();
    m_body.reserve(m_doc->characterCount() * 3 + 256);
    const int indentWidth = qRound(m_doc->indentWidth());
    for (QTextBlock b = m_doc->begin(); b.isValid(); b = b.next()) {
        const QTextBlockFormat bf = b.blockFormat();
        QTextList *list = b.textList();
        m_body += QLatin1String("\\pard");
        if (list) {
            // The label is written in the paragraph's first character format, as rich-edit does.
            auto first = b.begin();
            // An empty list paragraph has no fragment, so the block's own format is used instead.
            writeState(stateOf(first.atEnd() ? b.charFormat() : first.fragment().charFormat()));
            writeListLabel(b, list);
            const ListRef ref = listRef(list);
            m_body += QLatin1String("\\ls") + QString::number(ref.table + 1) + QLatin1String("\\ilvl")
                      + QString::number(ref.level);
        }
        const Qt::Alignment align = bf.alignment() & Qt::AlignHorizontal_Mask;
        if (align & Qt::AlignHCenter)
            m_body += QLatin1String("\\qc");
        else if (align & Qt::AlignJustify)
            m_body += QLatin1String("\\qj");
        else if (align & (Qt::AlignRight | Qt::AlignTrailing))
            m_body += QLatin1String("\\qr");
        // List paragraphs take their indent from the list and a fixed −360-twip hanging first line
        // that matches the list table. Other paragraphs use the block's own indent. Example:
        // leftMargin 0, list indent 2 and indent width 40 give 80 px, written as \li1200.
        double left = bf.leftMargin();
        int firstIndent = qRound(bf.textIndent() * 15);
        if (list) {
            left += list->format().indent() * indentWidth;
            firstIndent = -360;
        } else {
            left += bf.indent() * indentWidth;
        }
        const auto twips = [](double px) { return qRound(px * 15); };
        if (firstIndent)
            m_body += QLatin1String("\\fi") + QString::number(firstIndent);
        if (twips(left))
            m_body += QLatin1String("\\li") + QString::number(twips(left));
        if (twips(bf.rightMargin()))
            m_body += QLatin1String("\\ri") + QString::number(twips(bf.rightMargin()));
        if (twips(bf.topMargin()))
            m_body += QLatin1String("\\sb") + QString::number(twips(bf.topMargin()));
        if (twips(bf.bottomMargin()))
            m_body += QLatin1String("\\sa") + QString::number(twips(bf.bottomMargin()));
        m_body += QLatin1Char(' ');

        auto it = b.begin();
        // An empty paragraph still writes the block's format, so its paragraph mark keeps its size
        // and font.
        if (it.atEnd())
            writeState(stateOf(b.charFormat()));
        for (; !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            writeState(stateOf(fragment.charFormat()));
            writeText(fragment.text());
        }
        m_body += QLatin1String("\\par\r\n");
    }

    QString out;
    out.reserve(m_body.size() + 512);
    out += QLatin1String("{\\rtf1\\ansi\\ansicpg1251\\deff0\\deflang1049{\\fonttbl");
    for (int i = 0; i < m_fonts.size(); ++i) {
        // writeText() appends only to m_body, so the body is swapped out while a font name is
        // escaped into the emptied buffer. It is then swapped back, which leaves the name in
        // saved. Symbol and Wingdings are marked as symbol fonts, and every other font is tagged
        // with the body's charset.
        const bool symbol = i == m_symbolFont || i == m_wingdingsFont;
        out += QLatin1String("{\\f") + QString::number(i)
               + (symbol ? QLatin1String("\\ftech\\fcharset2 ") : QLatin1String("\\fnil\\fcharset204 "));
        QString saved;
        saved.swap(m_body);
        writeText(m_fonts.at(i));
        saved.swap(m_body);
        out += saved;
        out += QLatin1String(";}");
    }
    out += QLatin1String("}\r\n");
    if (!m_colors.isEmpty()) {
        out += QLatin1String("{\\colortbl ;");
        for (QRgb rgb : m_colors)
            out += QLatin1String("\\red") + QString::number(qRed(rgb)) + QLatin1String("\\green")
                   + QString::number(qGreen(rgb)) + QLatin1String("\\blue") + QString::number(qBlue(rgb))
                   + QLatin1Char(';');
        out += QLatin1String("}\r\n");
    }
    if (!m_tableLists.empty())
        out += listTable();
    out += QLatin1String("\\viewkind4\\uc1");
    out += m_body;
    out += QLatin1String("}\r\n");
    return out;
}

} // namespace

// Each call builds a fresh Writer, so no tables or state carry over between documents.
QString RtfWriter::write(const QTextDocument *document)
{
    return Writer(document).write();
}
