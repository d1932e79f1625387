#include "rtf_writer.h"

#include "rtf_codepages.h"

#include <QHash>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextList>

namespace {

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

bool isBullet(QTextListFormat::Style s)
{
    return s == QTextListFormat::ListDisc || s == QTextListFormat::ListCircle || s == QTextListFormat::ListSquare;
}

class Writer
{
public:
    explicit Writer(const QTextDocument *doc) : m_doc(doc)
    {
        const QFont def = doc->defaultFont();
        m_defaultFamily = def.family();
        if (def.pointSizeF() > 0)
            m_defaultPoints = def.pointSizeF();
        else if (def.pixelSize() > 0)
            m_defaultPoints = def.pixelSize() * 0.75;
    }

    QString write();

private:
    int fontIndex(const QString &family)
    {
        const auto it = m_fontIndex.constFind(family);
        if (it != m_fontIndex.cend())
            return *it;
        m_fonts.append(family);
        m_fontIndex.insert(family, int(m_fonts.size() - 1));
        return int(m_fonts.size() - 1);
    }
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

    const QTextDocument *m_doc;
    QString m_defaultFamily;
    double m_defaultPoints = 10;
    QStringList m_fonts;
    QHash<QString, int> m_fontIndex;
    QList<QRgb> m_colors;
    QHash<QRgb, int> m_colorIndex;
    int m_symbolFont = -1;
    int m_wingdingsFont = -1;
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
            writeState(stateOf(first.atEnd() ? b.charFormat() : first.fragment().charFormat()));
            writeListLabel(b, list);
        }
        const Qt::Alignment align = bf.alignment() & Qt::AlignHorizontal_Mask;
        if (align & Qt::AlignHCenter)
            m_body += QLatin1String("\\qc");
        else if (align & Qt::AlignJustify)
            m_body += QLatin1String("\\qj");
        else if (align & (Qt::AlignRight | Qt::AlignTrailing))
            m_body += QLatin1String("\\qr");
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
    out += QLatin1String("\\viewkind4\\uc1");
    out += m_body;
    out += QLatin1String("}\r\n");
    return out;
}

} // namespace

QString RtfWriter::write(const QTextDocument *document)
{
    return Writer(document).write();
}
