/*
 * Builds a QTextDocument from RTF in one forward pass over the input. run() scans characters:
 * braces push and pop Group snapshots of character props, paragraph props and destination, and
 * each control word is looked up in a static keyword table and handled according to the current
 * destination. Plain text collects in m_run and is inserted with a cached format whenever the
 * character props change or a paragraph ends. Bytes from \'hh escapes or raw high bytes are
 * buffered and decoded with the active font's code page. The font, colour, list and list-override
 * tables fill lookup state that later format and list resolution reads.
 */
#include "rtf_reader.h"

#include "rtf_codepages.h"

#include <QColor>
#include <QHash>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextList>

#include <algorithm>
#include <climits>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace {

// Where the text of the current group goes.
enum class Dest : quint8 {
    // Text collects in m_run; Skip drops characters and every keyword except \bin, and groups
    // opened inside it inherit it through the pushed Group.
    Text,
    Skip,
    UprSkip,     // the ANSI half of \upr: skipped, but its \ud half is read
    FontTable,
    ColorTable,
    ListText,    // \pntext, \listtext: the list label older readers show
    Pn,          // \pn: the paragraph's bullet or numbering
    PnBefore,    // \pntxtb inside \pn: the bullet character
    PnText,      // \pntxta inside \pn
    ListTable,
    LevelText,   // \leveltext inside the list table: a bullet level's character
    ListOverrideTable,
};

// Compared with == in setChar and popGroup to decide whether pending text must be inserted before
// props change, so every field added here takes part in that check.
struct CharProps
{
    int font = -1; // -1: the \deff font
    // Half-points as \fs gives them: 24 becomes 12.0 pt in formatFor.
    int halfPoints = 24;
    bool bold = false;
    bool italic = false;
    bool underline = false;
    bool strike = false;
    // Indices into m_colors; 0, out-of-range indices and entries without components leave the
    // colour unset.
    int fg = 0;
    int bg = 0;
    bool operator==(const CharProps &) const = default;
};

// Pn is old-style \pn numbering stored on the paragraph itself; Ls refers through \ls to the list
// override and list tables.
enum class ListKind : quint8 { None, Pn, Ls };

struct ParaProps
{
    Qt::Alignment align = Qt::AlignLeft;
    // Divided by 15 when applied, i.e. 1440 twips per inch over 96 pixels: \li720 becomes 48.
    int li = 0, ri = 0, fi = 0, sb = 0, sa = 0; // twips
    ListKind list = ListKind::None;
    // When set, the shape comes from pnBulletChar via bulletForChar; otherwise pnNumbering is the
    // style.
    bool pnBullet = false;
    QTextListFormat::Style pnNumbering = QTextListFormat::ListDecimal;
    char16_t pnBulletChar = 0;
    // The \ls number, looked up in m_overrides to reach a \listid.
    int ls = 0;
    int ilvl = 0;
};

struct Group
{
    CharProps ch;
    ParaProps para;
    Dest dest = Dest::Text;
    int uc = 1;
};

struct FontEntry
{
    QString name;
    // 0 means the font names no page of its own, so codePage() uses m_ansiCpg when the font is
    // used.
    int codePage = 0;
};

struct ListLevelDef
{
    int nfc = 0;         // \levelnfc
    QString text;        // \leveltext: its length, then what the label shows
};

// Filled while reading \listtable; levels never exceed MaxListLevels.
struct ListDef
{
    int id = 0;
    std::vector<ListLevelDef> levels;
};

// Several RTF words share one value, e.g. \sect acts as \page and \highlight as \cb.
enum class Kw : quint8 {
    Ansi, Mac, Pc, Pca, AnsiCpg, Deff, Uc, U,
    Par, Line, Tab, Page, Cell, Row,
    Pard, Plain, B, I, Ul, UlNone, UlOther, Strike, F, Fs, Cf, Cb,
    Ql, Qc, Qr, Qj, Li, Ri, Fi, Sb, Sa,
    FontTbl, ColorTbl, Red, Green, Blue, FCharset, Cpg,
    PnText, ListText, Pn, PnLvlBlt, PnLvlBody, PnLvlCont, PnLvl, PnDec, PnUcLtr, PnLcLtr, PnUcRm, PnLcRm,
    PnTxtB, PnTxt, Ls, Ilvl, ListTable, ListOverrideTable, List, ListId, ListLevel, LevelNfc, LevelText,
    ListOverride,
    Bin, Char, Upr, Ud, SkipDest,
};

struct KwInfo
{
    Kw kw;
    char16_t ch = 0; // for Kw::Char
};

// The table is built once on the first call; its string_view keys point at string literals, which
// live for the whole program. Words absent from it are handled by the \* rule in keyword().
const std::unordered_map<std::string_view, KwInfo> &keywords()
{
    static const std::unordered_map<std::string_view, KwInfo> map = [] {
        std::unordered_map<std::string_view, KwInfo> m{
            {"ansi", {Kw::Ansi}}, {"mac", {Kw::Mac}}, {"pc", {Kw::Pc}}, {"pca", {Kw::Pca}},
            {"ansicpg", {Kw::AnsiCpg}}, {"deff", {Kw::Deff}}, {"uc", {Kw::Uc}}, {"u", {Kw::U}},
            {"par", {Kw::Par}}, {"line", {Kw::Line}}, {"tab", {Kw::Tab}}, {"page", {Kw::Page}},
            {"sect", {Kw::Page}}, {"cell", {Kw::Cell}}, {"nestcell", {Kw::Cell}}, {"row", {Kw::Row}},
            {"nestrow", {Kw::Row}}, {"pard", {Kw::Pard}}, {"plain", {Kw::Plain}}, {"b", {Kw::B}},
            {"i", {Kw::I}}, {"ul", {Kw::Ul}}, {"ulnone", {Kw::UlNone}}, {"strike", {Kw::Strike}},
            {"striked", {Kw::Strike}}, {"f", {Kw::F}}, {"fs", {Kw::Fs}}, {"cf", {Kw::Cf}},
            {"cb", {Kw::Cb}}, {"highlight", {Kw::Cb}}, {"chcbpat", {Kw::Cb}},
            {"ql", {Kw::Ql}}, {"qc", {Kw::Qc}}, {"qr", {Kw::Qr}}, {"qj", {Kw::Qj}},
            {"li", {Kw::Li}}, {"lin", {Kw::Li}}, {"ri", {Kw::Ri}}, {"rin", {Kw::Ri}},
            {"fi", {Kw::Fi}}, {"sb", {Kw::Sb}}, {"sa", {Kw::Sa}},
            {"fonttbl", {Kw::FontTbl}}, {"colortbl", {Kw::ColorTbl}}, {"red", {Kw::Red}},
            {"green", {Kw::Green}}, {"blue", {Kw::Blue}}, {"fcharset", {Kw::FCharset}}, {"cpg", {Kw::Cpg}},
            {"pntext", {Kw::PnText}}, {"listtext", {Kw::ListText}}, {"pn", {Kw::Pn}},
            {"pnlvlblt", {Kw::PnLvlBlt}}, {"pnlvlbody", {Kw::PnLvlBody}}, {"pnlvlcont", {Kw::PnLvlCont}},
            {"pnlvl", {Kw::PnLvl}}, {"pndec", {Kw::PnDec}}, {"pncard", {Kw::PnDec}}, {"pnord", {Kw::PnDec}},
            {"pnordt", {Kw::PnDec}}, {"pnucltr", {Kw::PnUcLtr}}, {"pnlcltr", {Kw::PnLcLtr}},
            {"pnucrm", {Kw::PnUcRm}}, {"pnlcrm", {Kw::PnLcRm}}, {"pntxtb", {Kw::PnTxtB}}, {"pntxta", {Kw::PnTxt}},
            {"ls", {Kw::Ls}}, {"ilvl", {Kw::Ilvl}}, {"listtable", {Kw::ListTable}},
            {"listoverridetable", {Kw::ListOverrideTable}}, {"list", {Kw::List}}, {"listid", {Kw::ListId}},
            {"listlevel", {Kw::ListLevel}}, {"levelnfc", {Kw::LevelNfc}}, {"levelnfcn", {Kw::LevelNfc}}, {"leveltext", {Kw::LevelText}},
            {"listoverride", {Kw::ListOverride}}, {"bin", {Kw::Bin}}, {"upr", {Kw::Upr}}, {"ud", {Kw::Ud}},
            {"emdash", {Kw::Char, 0x2014}}, {"endash", {Kw::Char, 0x2013}}, {"bullet", {Kw::Char, 0x2022}},
            {"lquote", {Kw::Char, 0x2018}}, {"rquote", {Kw::Char, 0x2019}},
            {"ldblquote", {Kw::Char, 0x201C}}, {"rdblquote", {Kw::Char, 0x201D}},
            {"emspace", {Kw::Char, 0x2003}}, {"enspace", {Kw::Char, 0x2002}}, {"qmspace", {Kw::Char, 0x2005}},
            {"zwj", {Kw::Char, 0x200D}}, {"zwnj", {Kw::Char, 0x200C}}, {"ltrmark", {Kw::Char, 0x200E}},
            {"rtlmark", {Kw::Char, 0x200F}},
        };
        for (const char *w : {"uld", "uldash", "uldashd", "uldashdd", "uldb", "ulth", "ulw", "ulwave",
                              "ulhair", "ulthd", "ulthdash", "ulldash", "ulthldash", "ulthdashd",
                              "ulthdashdd", "ululdbwave", "ulhwave"})
            m.emplace(w, KwInfo{Kw::UlOther});
        // Destinations whose text is never document text.
        for (const char *w : {"stylesheet", "info", "pict", "object", "header", "headerl", "headerr",
                              "headerf", "footer", "footerl", "footerr", "footerf", "footnote",
                              "annotation", "fldinst", "themedata", "colorschememapping", "latentstyles",
                              "datastore", "xmlnstbl", "revtbl", "rsidtbl", "generator", "pgdsctbl",
                              "nonshppict", "shpinst", "shptxt", "sp", "sn", "sv", "bkmkstart", "bkmkend",
                              "userprops", "docvar", "template", "mmathPr", "ftnsep", "ftnsepc",
                              "aftnsep", "aftnsepc", "comment", "txe", "xe", "tc", "atnid", "atnauthor",
                              "atnref", "atndate", "pnseclvl", "listname", "levelnumbers",
                              "falt", "panose", "fname", "filetbl", "protusertbl", "wgrffmtfilter",
                              "pgptbl", "keywords", "title", "author", "operator", "subject", "doccomm",
                              "company", "category", "manager", "hlinkbase", "creatim", "revtim",
                              "printim", "buptim", "background", "do", "objdata", "fontemb", "fontfile",
                              "listpicture", "ftncn", "aftncn", "private"})
            m.emplace(w, KwInfo{Kw::SkipDest});
        return m;
    }();
    return map;
}

// Maps \levelnfc values; 255 gives no list style, so applyParagraph treats such a paragraph as
// outside any list, and any value not named here reads as decimal.
QTextListFormat::Style styleForNfc(int nfc)
{
    switch (nfc) {
    case 1: return QTextListFormat::ListUpperRoman;
    case 2: return QTextListFormat::ListLowerRoman;
    case 3: return QTextListFormat::ListUpperAlpha;
    case 4: return QTextListFormat::ListLowerAlpha;
    case 23: return QTextListFormat::ListDisc;
    case 255: return QTextListFormat::ListStyleUndefined;
    default: return QTextListFormat::ListDecimal;
    }
}

// Level 0 is a disc, 1 a circle, every deeper level a square.
QTextListFormat::Style bulletForLevel(int level)
{
    switch (level) {
    case 0: return QTextListFormat::ListDisc;
    case 1: return QTextListFormat::ListCircle;
    default: return QTextListFormat::ListSquare;
    }
}

// Writers pick the bullet shape by its character: a dot, an 'o', or a square in Wingdings.
QTextListFormat::Style bulletForChar(char16_t ch, int level)
{
    switch (ch) {
    case 0x00B7:
    case 0x2022:
    case 0xF0B7:
        return QTextListFormat::ListDisc;
    case 'o':
    case 0x25E6:
    case 0x25CB:
        return QTextListFormat::ListCircle;
    case 0x00A7:
    case 0xF0A7:
    case 0x25AA:
    case 0x25A0:
    case 'n':
        return QTextListFormat::ListSquare;
    default:
        return bulletForLevel(level);
    }
}

bool isBulletStyle(QTextListFormat::Style s)
{
    return s == QTextListFormat::ListDisc || s == QTextListFormat::ListCircle || s == QTextListFormat::ListSquare;
}

// Caps that keep the tables bounded whatever sizes the input declares.
constexpr int MaxColors = 4096;
constexpr int MaxListDefs = 4096;
constexpr int MaxListLevels = 9;
constexpr int MaxFontNameLength = 256;

class Parser
{
public:
    // With rawBytes each QChar is one file byte, so characters at or above 0x80 are bytes to
    // decode rather than text. The cursor starts at the document's beginning.
    Parser(QStringView input, bool rawBytes, QTextDocument *doc)
        : m_p(input.data()), m_end(input.data() + input.size()), m_rawBytes(rawBytes), m_doc(doc),
          m_cursor(doc)
    {
    }

    void run();

private:
    // m_skipDepth counts groups opened past MaxGroupDepth; their content is skipped whatever the
    // destination says.
    bool skipping() const
    {
        return m_skipDepth > 0 || m_cur.dest == Dest::Skip || m_cur.dest == Dest::UprSkip;
    }

    void pushGroup();
    void popGroup();
    void controlWord();
    void keyword(std::string_view word, bool hasParam, int param);
    void destination(Dest dest)
    {
        m_cur.dest = dest;
    }

    // Pending text is inserted before the props change so it keeps the format it was typed under.
    void setChar(const CharProps &props)
    {
        if (props == m_cur.ch)
            return;
        flushRun();
        m_cur.ch = props;
    }

    // Cached per font index; setting m_cpFont to INT_MIN forces a new lookup, which is done
    // whenever fonts, \deff or the ANSI page change. A font entry with page 1251 yields 1251; a
    // missing entry or page 0 yields m_ansiCpg.
    int codePage()
    {
        const int font = m_cur.ch.font < 0 ? m_deff : m_cur.ch.font;
        if (font != m_cpFont) {
            m_cpFont = font;
            const auto it = m_fonts.constFind(font);
            m_cpValue = (it != m_fonts.cend() && it->codePage) ? it->codePage : m_ansiCpg;
        }
        return m_cpValue;
    }

    void addByte(uchar b);
    void flushBytes();
    void emitChar(char16_t ch);
    void emitText(QStringView text);

    void flushRun();
    void ensureBlock();
    void endParagraph();
    void applyParagraph();
    const QTextCharFormat &formatFor(const CharProps &props);
    ParaProps *pnTarget();
    void commitFont();

    const QChar *m_p;
    const QChar *m_end;
    const bool m_rawBytes;
    QTextDocument *m_doc;
    QTextCursor m_cursor;

    std::vector<Group> m_stack;
    Group m_cur;
    int m_skipDepth = 0;
    // Nothing before the first '{' is read as content.
    bool m_started = false;
    // Set when the outermost group closes; run() stops there.
    bool m_done = false;
    // Set by \*, consumed by the next control word, cleared at every brace.
    bool m_star = false;
    int m_ucSkip = 0;

    int m_ansiCpg = 1252;
    int m_deff = 0;
    QHash<int, FontEntry> m_fonts;
    int m_cpFont = INT_MIN;
    int m_cpValue = 1252;
    // The font table entry being read, committed by commitFont on ';', on the next \f, or when the
    // group closes.
    int m_fontIndex = 0;
    int m_fontCharset = -1;
    int m_fontCpg = 0;
    QString m_fontName;

    QList<QColor> m_colors;
    // Components of the colour table entry being read; m_colorSet tells an entry with components
    // from an empty one.
    int m_red = 0, m_green = 0, m_blue = 0;
    bool m_colorSet = false;

    std::vector<ListDef> m_listDefs;
    QHash<int, size_t> m_listById; // \listid -> index in m_listDefs
    bool m_inListDef = false;
    bool m_inListLevel = false;
    QHash<int, int> m_overrides; // \ls -> \listid
    int m_overrideListId = 0;
    // Key (ls << 8) | level maps to the open QTextList for that list and level.
    QHash<qint64, QTextList *> m_lsLists;
    // The last \pn list, its style-and-level key and the block it last took; a later \pn paragraph
    // joins it only when it directly follows that block.
    QTextList *m_lastPnList = nullptr;
    int m_lastPnKey = -1;
    int m_lastPnBlock = -2;
    // Stack depth when \pn was met; 0 means none. Read by pnTarget.
    size_t m_pnOwner = 0;

    // Undecoded bytes, all of page m_bytesCp; m_bytesNeedTrail is true right after a lead byte.
    QByteArray m_bytes;
    int m_bytesCp = 0;
    bool m_bytesNeedTrail = false;

    QString m_run;
    // endParagraph leaves the next block to be inserted lazily, so a final \par leaves no empty
    // block behind.
    bool m_needBlock = false;
    QString m_listText;

    // One-entry cache of the format for m_formatProps; clearing m_formatValid forces a rebuild.
    QTextCharFormat m_format;
    CharProps m_formatProps;
    bool m_formatValid = false;
};

void Parser::run()
{
    // One edit block: the layout is redone once at the end, not after every insertion.
    m_cursor.beginEditBlock();
    // Braces and backslashes are checked before m_started and skipping(), so group nesting is
    // tracked even through skipped text.
    while (m_p < m_end && !m_done) {
        const char16_t u = m_p->unicode();
        if (u == '{') {
            ++m_p;
            pushGroup();
        } else if (u == '}') {
            ++m_p;
            popGroup();
        } else if (u == '\\') {
            ++m_p;
            controlWord();
        } else if (!m_started) {
            ++m_p; // nothing counts before the first group
        } else if (skipping()) {
            ++m_p;
        } else if (u >= 0x80 && m_rawBytes) {
            ++m_p;
            addByte(uchar(u));
        } else if (u < 0x20 && u != '\t') {
            ++m_p; // raw line breaks are only source layout
        } else if (m_bytesNeedTrail && u >= 0x40 && u < 0x80) {
            ++m_p; // an ASCII trail byte of a double-byte character
            addByte(uchar(u));
        } else if (m_ucSkip > 0) {
            ++m_p;
            --m_ucSkip;
        } else if (m_cur.dest == Dest::Text) {
            flushBytes();
            const QChar *start = m_p;
            while (m_p < m_end) {
                const char16_t c = m_p->unicode();
                if (c == '{' || c == '}' || c == '\\' || (c < 0x20 && c != '\t') || (c >= 0x80 && m_rawBytes))
                    break;
                ++m_p;
            }
            m_run.append(start, m_p - start);
        } else {
            ++m_p;
            emitChar(u);
        }
    }
    flushBytes();
    flushRun();
    // Without a final \par the last paragraph has not been formatted yet; after one, the deferred
    // block was never inserted and nothing is left to format.
    if (!m_needBlock)
        applyParagraph();
    m_cursor.endEditBlock();
}

void Parser::pushGroup()
{
    flushBytes();
    m_ucSkip = 0;
    m_star = false;
    m_started = true;
    // Groups past MaxGroupDepth, and all groups inside them, are only counted, so their props are
    // never pushed.
    if (m_skipDepth > 0 || int(m_stack.size()) >= RtfReader::MaxGroupDepth) {
        ++m_skipDepth;
        return;
    }
    m_stack.push_back(m_cur);
}

// The font table's last entry may lack a ';', so it is committed here; a '}' with no open group is
// ignored.
void Parser::popGroup()
{
    flushBytes();
    m_ucSkip = 0;
    m_star = false;
    if (m_skipDepth > 0) {
        --m_skipDepth;
        return;
    }
    if (m_stack.empty())
        return;
    if (m_cur.dest == Dest::FontTable)
        commitFont();
    const Group &outer = m_stack.back();
    // Pending text is inserted under the inner props before they are replaced.
    if (!(outer.ch == m_cur.ch))
        flushRun();
    m_cur = outer;
    m_stack.pop_back();
    if (m_stack.empty())
        m_done = true; // the document's own group has closed; what follows is not RTF
}

// Called just after a backslash: either a control symbol (one non-letter) or a word of letters
// with an optional signed number.
void Parser::controlWord()
{
    if (m_p >= m_end)
        return;
    const char16_t c = m_p->unicode();
    const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    if (!letter) {
        ++m_p;
        // \'hh needs exactly two hex digits: \'e9 adds byte 0xE9, while a single digit is consumed
        // and dropped. Bytes are not flushed first, so the two halves of a double-byte character
        // stay together.
        if (c == '\'') {
            int value = 0;
            int digits = 0;
            while (digits < 2 && m_p < m_end) {
                const char16_t h = m_p->unicode();
                int v;
                if (h >= '0' && h <= '9')
                    v = h - '0';
                else if (h >= 'a' && h <= 'f')
                    v = h - 'a' + 10;
                else if (h >= 'A' && h <= 'F')
                    v = h - 'A' + 10;
                else
                    break;
                value = value * 16 + v;
                ++digits;
                ++m_p;
            }
            if (digits == 2 && !skipping())
                addByte(uchar(value));
            return;
        }
        flushBytes();
        if (c == '*') {
            m_star = true;
            return;
        }
        if (skipping())
            return;
        if (m_ucSkip > 0) {
            --m_ucSkip;
            return;
        }
        switch (c) {
        case '\\':
        case '{':
        case '}':
            emitChar(c);
            break;
        case '~':
            emitChar(0x00A0);
            break;
        case '_':
            emitChar(0x2011);
            break;
        case '-':
            emitChar(0x00AD);
            break;
        // A backslash before a line break ends the paragraph like \par.
        case '\n':
        case '\r':
            if (m_cur.dest == Dest::Text)
                endParagraph();
            break;
        case '\t':
            emitChar('\t');
            break;
        default:
            break; // \| \: and the like carry nothing we show
        }
        return;
    }

    // Up to 32 letters are stored; a longer word is consumed in full and then ignored.
    flushBytes();
    char word[33];
    int len = 0;
    while (m_p < m_end) {
        const char16_t l = m_p->unicode();
        if (!((l >= 'a' && l <= 'z') || (l >= 'A' && l <= 'Z')))
            break;
        if (len < 32)
            word[len] = char(l);
        ++len; // overlong words are read to their end and then ignored
        ++m_p;
    }
    bool hasParam = false;
    bool negative = false;
    qint64 param = 0;
    // A '-' is a sign only when an ASCII digit follows.
    if (m_p < m_end && m_p->unicode() == '-' && m_p + 1 < m_end && m_p[1].isDigit() && m_p[1].unicode() < 0x80) {
        negative = true;
        ++m_p;
    }
    while (m_p < m_end) {
        const char16_t d = m_p->unicode();
        if (d < '0' || d > '9')
            break;
        hasParam = true;
        // Digits past 1e11 are read but no longer added, so the value cannot overflow before it is
        // clamped to int.
        if (param < 100000000000LL)
            param = param * 10 + (d - '0');
        ++m_p;
    }
    // One space delimits the word and is part of it.
    if (m_p < m_end && m_p->unicode() == ' ')
        ++m_p;
    if (negative)
        param = -param;
    const int value = int(qBound(qint64(INT_MIN), param, qint64(INT_MAX)));

    if (len > 32) {
        m_star = false;
        return;
    }
    keyword(std::string_view(word, size_t(len)), hasParam, value);
}

void Parser::keyword(std::string_view word, bool hasParam, int param)
{
    const bool star = m_star;
    m_star = false;
    const auto &map = keywords();
    const auto it = map.find(word);

    // \bin is honoured even in skipped groups, since its data may hold braces that would otherwise
    // upset the nesting.
    if (it != map.end() && it->second.kw == Kw::Bin) {
        // Binary data follows; its length is trusted only as far as the input goes.
        const qint64 left = m_end - m_p;
        // A missing, zero or negative length skips nothing.
        m_p += hasParam && param > 0 ? qMin<qint64>(param, left) : 0;
        return;
    }
    if (m_skipDepth > 0 || m_cur.dest == Dest::Skip)
        return;
    if (m_cur.dest == Dest::UprSkip) {
        if (it != map.end() && it->second.kw == Kw::Ud)
            m_cur.dest = Dest::Text;
        return;
    }
    if (it == map.end()) {
        // An unknown word after \* makes its whole group skipped; any other unknown word only uses
        // up one fallback character.
        if (star)
            destination(Dest::Skip);
        else if (m_ucSkip > 0)
            --m_ucSkip;
        return;
    }
    const Kw kw = it->second.kw;

    if (m_ucSkip > 0 && kw != Kw::U) {
        --m_ucSkip;
        return;
    }

    // \b and \b1 switch on, \b0 off.
    const int on = hasParam ? param : 1;
    // A copy, so setChar at the end can compare it and insert pending text before applying it.
    CharProps ch = m_cur.ch;
    ParaProps &para = m_cur.para;

    // Table destinations read only their own words and return; character words in font, level and
    // bullet text fall through to the common switch and reach emitChar.
    switch (m_cur.dest) {
    case Dest::ListTable:
        switch (kw) {
        case Kw::List:
            if (m_listDefs.size() < MaxListDefs)
                m_listDefs.push_back({});
            m_inListDef = true;
            m_inListLevel = false;
            return;
        case Kw::ListId:
            if (m_inListDef && !m_listDefs.empty()) {
                m_listDefs.back().id = param;
                // The first list with a given id wins.
                if (!m_listById.contains(param))
                    m_listById.insert(param, m_listDefs.size() - 1);
            }
            return;
        case Kw::ListLevel:
            // Levels past MaxListLevels clear m_inListLevel, so their \levelnfc and \leveltext are
            // ignored.
            m_inListLevel = !m_listDefs.empty() && m_listDefs.back().levels.size() < MaxListLevels;
            if (m_inListLevel)
                m_listDefs.back().levels.push_back({});
            return;
        case Kw::LevelNfc:
            if (m_inListLevel)
                m_listDefs.back().levels.back().nfc = param;
            return;
        case Kw::LevelText:
            destination(Dest::LevelText);
            return;
        case Kw::SkipDest:
            destination(Dest::Skip);
            return;
        default:
            return;
        }
    case Dest::LevelText:
        if (kw == Kw::U || kw == Kw::Char)
            break;
        if (kw == Kw::SkipDest)
            destination(Dest::Skip);
        return;
    case Dest::ListOverrideTable:
        switch (kw) {
        case Kw::ListOverride:
            // An \ls that comes before any \listid in its override maps to 0.
            m_overrideListId = 0;
            return;
        case Kw::ListId:
            m_overrideListId = param;
            return;
        case Kw::Ls:
            m_overrides.insert(param, m_overrideListId);
            return;
        case Kw::SkipDest:
            destination(Dest::Skip);
            return;
        default:
            return;
        }
    case Dest::FontTable:
        switch (kw) {
        case Kw::F:
            // A new \f commits the previous entry if it has a name.
            commitFont();
            m_fontIndex = param;
            return;
        case Kw::FCharset:
            m_fontCharset = param;
            return;
        case Kw::Cpg:
            m_fontCpg = param;
            return;
        case Kw::SkipDest:
            destination(Dest::Skip);
            return;
        case Kw::U:
        case Kw::Char:
            break; // font names may carry characters too
        default:
            return;
        }
        break;
    case Dest::ColorTable:
        switch (kw) {
        case Kw::Red:
            m_red = qBound(0, param, 255);
            m_colorSet = true;
            return;
        case Kw::Green:
            m_green = qBound(0, param, 255);
            m_colorSet = true;
            return;
        case Kw::Blue:
            m_blue = qBound(0, param, 255);
            m_colorSet = true;
            return;
        default:
            return;
        }
    case Dest::Pn:
        // Settings go to the paragraph that encloses the \pn group.
        if (ParaProps *target = pnTarget()) {
            switch (kw) {
            case Kw::PnLvlBlt:
                target->list = ListKind::Pn;
                target->pnBullet = true;
                return;
            case Kw::PnLvlBody:
            case Kw::PnLvl:
                target->list = ListKind::Pn;
                target->pnBullet = false;
                return;
            case Kw::PnLvlCont:
                target->list = ListKind::None;
                return;
            case Kw::PnDec:
                target->pnNumbering = QTextListFormat::ListDecimal;
                return;
            case Kw::PnUcLtr:
                target->pnNumbering = QTextListFormat::ListUpperAlpha;
                return;
            case Kw::PnLcLtr:
                target->pnNumbering = QTextListFormat::ListLowerAlpha;
                return;
            case Kw::PnUcRm:
                target->pnNumbering = QTextListFormat::ListUpperRoman;
                return;
            case Kw::PnLcRm:
                target->pnNumbering = QTextListFormat::ListLowerRoman;
                return;
            case Kw::PnTxtB:
                // Cleared so the first non-space character of this \pntxtb becomes the bullet.
                target->pnBulletChar = 0;
                destination(Dest::PnBefore);
                return;
            case Kw::PnTxt:
                destination(Dest::PnText);
                return;
            default:
                break;
            }
        }
        if (kw == Kw::SkipDest)
            destination(Dest::Skip);
        return;
    case Dest::PnBefore:
        if (kw == Kw::U || kw == Kw::Char)
            break;
        if (kw == Kw::SkipDest)
            destination(Dest::Skip);
        return;
    case Dest::PnText:
        if (kw == Kw::SkipDest)
            destination(Dest::Skip);
        return;
    default:
        break;
    }

    switch (kw) {
    case Kw::Ansi:
        m_ansiCpg = 1252;
        m_cpFont = INT_MIN;
        break;
    case Kw::Mac:
        m_ansiCpg = 10000;
        m_cpFont = INT_MIN;
        break;
    case Kw::Pc:
        m_ansiCpg = 437;
        m_cpFont = INT_MIN;
        break;
    case Kw::Pca:
        m_ansiCpg = 850;
        m_cpFont = INT_MIN;
        break;
    case Kw::AnsiCpg:
        if (hasParam && param > 0)
            m_ansiCpg = param;
        m_cpFont = INT_MIN;
        break;
    // The default font changes both the code page and the font family of formats.
    case Kw::Deff:
        m_deff = param;
        m_cpFont = INT_MIN;
        m_formatValid = false;
        break;
    case Kw::Uc:
        m_cur.uc = qBound(0, param, 16);
        break;
    case Kw::U:
        if (hasParam) {
            const int code = param < 0 ? param + 65536 : param;
            if (code > 0 && code <= 0xFFFF)
                emitChar(char16_t(code));
        }
        m_ucSkip = m_cur.uc;
        break;
    case Kw::Char:
        emitChar(it->second.ch);
        break;
    case Kw::Row:
        // A row ends its last cell too; that cell needs no separator of its own.
        if (m_run.endsWith(QLatin1Char('\t')))
            m_run.chop(1);
        if (m_cur.dest == Dest::Text)
            endParagraph();
        break;
    case Kw::Par:
    case Kw::Page:
        if (m_cur.dest == Dest::Text)
            endParagraph();
        break;
    case Kw::Line:
        emitChar(QChar::LineSeparator);
        break;
    case Kw::Tab:
    case Kw::Cell:
        emitChar('\t');
        break;
    case Kw::Pard:
        // Clears list membership too.
        para = ParaProps();
        break;
    case Kw::Plain:
        // The font returns to -1, i.e. the \deff font.
        ch = CharProps();
        break;
    case Kw::B:
        ch.bold = on != 0;
        break;
    case Kw::I:
        ch.italic = on != 0;
        break;
    case Kw::Ul:
    case Kw::UlOther:
        ch.underline = on != 0;
        break;
    case Kw::UlNone:
        ch.underline = false;
        break;
    case Kw::Strike:
        ch.strike = on != 0;
        break;
    case Kw::F:
        // \f without a number also means the \deff font.
        ch.font = hasParam ? param : -1;
        break;
    case Kw::Fs:
        if (hasParam && param > 0)
            ch.halfPoints = qBound(2, param, 3276);
        break;
    case Kw::Cf:
        ch.fg = qMax(0, param);
        break;
    case Kw::Cb:
        ch.bg = qMax(0, param);
        break;
    case Kw::Ql:
        para.align = Qt::AlignLeft;
        break;
    case Kw::Qc:
        para.align = Qt::AlignHCenter;
        break;
    case Kw::Qr:
        para.align = Qt::AlignRight;
        break;
    case Kw::Qj:
        para.align = Qt::AlignJustify;
        break;
    case Kw::Li:
        // Bounded to ±31680 twips (22 inches).
        para.li = qBound(-31680, param, 31680);
        break;
    case Kw::Ri:
        para.ri = qBound(-31680, param, 31680);
        break;
    case Kw::Fi:
        para.fi = qBound(-31680, param, 31680);
        break;
    case Kw::Sb:
        para.sb = qBound(0, param, 31680);
        break;
    case Kw::Sa:
        para.sa = qBound(0, param, 31680);
        break;
    // Starts an empty pending font entry for the table.
    case Kw::FontTbl:
        destination(Dest::FontTable);
        m_fontIndex = 0;
        m_fontName.clear();
        m_fontCharset = -1;
        m_fontCpg = 0;
        break;
    case Kw::ColorTbl:
        destination(Dest::ColorTable);
        m_colors.clear();
        m_colorSet = false;
        // Formats built from the old colour table are stale.
        m_formatValid = false;
        break;
    case Kw::PnText:
    case Kw::ListText:
        destination(Dest::ListText);
        m_listText.clear();
        break;
    case Kw::Pn:
        destination(Dest::Pn);
        // '{' has already pushed the outer state, so m_stack.back() is the snapshot popGroup
        // restores; writing there makes \pn settings outlive the \pn group.
        m_pnOwner = m_stack.size();
        if (ParaProps *target = pnTarget())
            target->list = ListKind::Pn;
        break;
    case Kw::Ls:
        para.list = ListKind::Ls;
        para.ls = param;
        break;
    case Kw::Ilvl:
        para.ilvl = qBound(0, param, MaxListLevels - 1);
        break;
    case Kw::ListTable:
        destination(Dest::ListTable);
        break;
    case Kw::ListOverrideTable:
        destination(Dest::ListOverrideTable);
        break;
    case Kw::Upr:
        destination(Dest::UprSkip);
        break;
    case Kw::SkipDest:
    // Outside \listtable a \leveltext is ignored.
    case Kw::LevelText:
        destination(Dest::Skip);
        break;
    default:
        break; // words that mean something only inside their own tables
    }
    // Any change to character props takes effect here, after pending text is inserted.
    setChar(ch);
}

ParaProps *Parser::pnTarget()
{
    // \pn sits in a group of its own, but describes the paragraph around that group.
    if (m_pnOwner == 0 || m_pnOwner > m_stack.size())
        return &m_cur.para;
    return &m_stack[m_pnOwner - 1].para;
}

void Parser::addByte(uchar b)
{
    if (m_ucSkip > 0) {
        --m_ucSkip;
        return;
    }
    if (m_cur.dest == Dest::LevelText) {
        // Bullets are symbol-font positions (\'B7 in Symbol), not text of a code page.
        emitChar(b);
        return;
    }
    int cp;
    // Inside the font table the font is not yet registered, so its pending \cpg or \fcharset
    // chooses the page.
    if (m_cur.dest == Dest::FontTable)
        cp = m_fontCpg ? m_fontCpg : RtfCodePages::forCharset(m_fontCharset, m_ansiCpg);
    else
        cp = codePage();
    if (!RtfCodePages::isDoubleByte(cp) && cp != 42) {
        const char16_t *table = RtfCodePages::upperHalf(cp);
        // ASCII is the same in every single-byte page; upper halves come from the table when one
        // exists.
        if (b < 0x80) {
            emitChar(b);
            return;
        }
        if (table) {
            emitChar(table[b - 0x80]);
            return;
        }
    }
    // Each buffered run is decoded under one page, so a page change flushes first.
    if (!m_bytes.isEmpty() && cp != m_bytesCp)
        flushBytes();
    m_bytesCp = cp;
    m_bytes.append(char(b));
    // A lead byte sets the flag and the next byte clears it, so a trail byte is never taken as a
    // new lead: in cp936, 0xB0 sets it and 0xA1 clears it.
    m_bytesNeedTrail = m_bytesNeedTrail ? false : RtfCodePages::isLeadByte(cp, b);
    // Flushing at 4096 bytes happens only between characters, never inside a pair.
    if (m_bytes.size() >= 4096 && !m_bytesNeedTrail)
        flushBytes();
}

void Parser::flushBytes()
{
    if (m_bytes.isEmpty())
        return;
    const QString text = RtfCodePages::decode(m_bytesCp, m_bytes);
    m_bytes.clear();
    m_bytesNeedTrail = false;
    emitText(text);
}

void Parser::emitText(QStringView text)
{
    // Decoded text without control characters goes straight into the run; anything else is
    // filtered character by character.
    if (m_cur.dest == Dest::Text && std::none_of(text.begin(), text.end(), [](QChar c) { return c.unicode() < 0x20; })) {
        m_run.append(text);
        return;
    }
    for (QChar c : text)
        emitChar(c.unicode());
}

// Sends one character to the current destination; table and label destinations parse or store it
// instead of showing it.
void Parser::emitChar(char16_t ch)
{
    switch (m_cur.dest) {
    case Dest::Text:
        // RTF spells line breaks and tabs as words; other control characters (a \'00 most
        // often) are nothing a document shows, and the writer could not keep them.
        if (ch >= 0x20 || ch == '\t')
            m_run.append(QChar(ch));
        break;
    case Dest::LevelText:
        // Level text is capped at 16 characters and the list label at 64.
        if (m_inListLevel && m_listDefs.back().levels.back().text.size() < 16)
            m_listDefs.back().levels.back().text.append(QChar(ch));
        break;
    case Dest::ListText:
        if (m_listText.size() < 64)
            m_listText.append(QChar(ch));
        break;
    case Dest::PnBefore:
        if (ParaProps *target = pnTarget(); target && !target->pnBulletChar && ch != ' ')
            target->pnBulletChar = ch;
        break;
    case Dest::FontTable:
        if (ch == ';')
            commitFont();
        else if (m_fontName.size() < MaxFontNameLength)
            m_fontName.append(QChar(ch));
        break;
    case Dest::ColorTable:
        // Each ';' ends one colour; an entry without components is stored as an invalid QColor,
        // which formatFor never applies.
        if (ch == ';') {
            if (m_colors.size() < MaxColors)
                m_colors.append(m_colorSet ? QColor(m_red, m_green, m_blue) : QColor());
            m_red = m_green = m_blue = 0;
            m_colorSet = false;
            m_formatValid = false;
        }
        break;
    default:
        break;
    }
}

void Parser::commitFont()
{
    // Nameless entries are dropped but still reset the pending fields.
    const QString name = m_fontName.trimmed();
    if (!name.isEmpty()) {
        FontEntry entry;
        entry.name = name;
        // With 0 passed as the ANSI page, a charset that maps to no page of its own leaves
        // codePage at 0, so codePage() uses m_ansiCpg when the font is used and a later \ansicpg
        // still applies.
        entry.codePage = m_fontCpg ? m_fontCpg : RtfCodePages::forCharset(m_fontCharset, 0);
        m_fonts.insert(m_fontIndex, entry);
        m_cpFont = INT_MIN;
        m_formatValid = false;
    }
    m_fontName.clear();
    m_fontCharset = -1;
    m_fontCpg = 0;
}

// The returned reference stays valid until the next call; fonts, colours and \deff clear
// m_formatValid when they change.
const QTextCharFormat &Parser::formatFor(const CharProps &props)
{
    if (m_formatValid && props == m_formatProps)
        return m_format;
    QTextCharFormat f;
    const int font = props.font < 0 ? m_deff : props.font;
    const auto it = m_fonts.constFind(font);
    if (it != m_fonts.cend()) {
        f.setFontFamilies(QStringList{it->name});
        // Qt does not hash a list of families, so formats differing only there all collide and
        // each new one is compared with every other: the single name keeps the hash apart.
        f.setProperty(QTextFormat::FontFamily, it->name);
    }
    f.setFontPointSize(props.halfPoints / 2.0);
    if (props.bold)
        f.setFontWeight(QFont::Bold);
    if (props.italic)
        f.setFontItalic(true);
    if (props.underline)
        f.setFontUnderline(true);
    if (props.strike)
        f.setFontStrikeOut(true);
    // Index 0 is the default colour and is never applied.
    if (props.fg > 0 && props.fg < m_colors.size() && m_colors[props.fg].isValid())
        f.setForeground(m_colors[props.fg]);
    if (props.bg > 0 && props.bg < m_colors.size() && m_colors[props.bg].isValid())
        f.setBackground(m_colors[props.bg]);
    m_format = f;
    m_formatProps = props;
    m_formatValid = true;
    return m_format;
}

// Inserts the block endParagraph deferred, with the current props as its character format.
void Parser::ensureBlock()
{
    if (!m_needBlock)
        return;
    m_cursor.insertBlock(QTextBlockFormat(), formatFor(m_cur.ch));
    m_needBlock = false;
}

void Parser::flushRun()
{
    if (m_run.isEmpty())
        return;
    ensureBlock();
    m_cursor.insertText(m_run, formatFor(m_cur.ch));
    m_run.clear();
}

// The order matters: the text goes in, the block exists, its format and list are applied, and only
// then is the next block deferred.
void Parser::endParagraph()
{
    flushRun();
    ensureBlock();
    applyParagraph();
    m_needBlock = true;
}

// Applies m_cur.para to the cursor's block: alignment, margins in pixels, and list membership,
// joining an existing QTextList or creating a new one.
void Parser::applyParagraph()
{
    const ParaProps &para = m_cur.para;
    QTextBlockFormat bf;
    if (para.align != Qt::AlignLeft)
        bf.setAlignment(para.align);

    // Resolve the list this paragraph belongs to, if any.
    QTextListFormat::Style style = QTextListFormat::ListStyleUndefined;
    int level = 0;
    if (para.list == ListKind::Pn) {
        // The level follows the indent: with an indent width of 40, \li720 gives 48/40, rounded to
        // 1, minus 1, so level 0, and \li1440 gives level 1.
        level = qBound(0, qRound(para.li / 15.0 / m_doc->indentWidth()) - 1, MaxListLevels - 1);
        style = para.pnBullet ? bulletForChar(para.pnBulletChar, level) : para.pnNumbering;
    } else if (para.list == ListKind::Ls) {
        level = para.ilvl;
        // \ls leads through the override table to a \listid and then to its definition.
        const auto known = m_listById.constFind(m_overrides.value(para.ls, INT_MIN));
        const ListDef *def = known != m_listById.cend() ? &m_listDefs[*known] : nullptr;
        char16_t bullet = 0;
        if (def && level < int(def->levels.size())) {
            const ListLevelDef &levelDef = def->levels[size_t(level)];
            style = styleForNfc(levelDef.nfc);
            if (levelDef.text.size() > 1)
                bullet = levelDef.text.at(1).unicode(); // after the length
        } else if (!m_listText.isEmpty() && m_listText.at(0).isDigit()) {
            style = QTextListFormat::ListDecimal;
        } else if (para.ls > 0) {
            style = QTextListFormat::ListDisc;
        }
        // LibreOffice writes the same round bullet for every level; that one shows its shape
        // by its level, as browsers and Qt draw nested lists.
        if (isBulletStyle(style))
            style = bullet == 0x2022 ? bulletForLevel(level) : bulletForChar(bullet, level);
    }
    const bool inList = style != QTextListFormat::ListStyleUndefined;

    // List labels sit in the indent; what is left of \li beyond the list's own indent stays.
    double left = para.li / 15.0;
    if (inList)
        left = qMax(0.0, left - (level + 1) * m_doc->indentWidth());
    if (left != 0)
        bf.setLeftMargin(left);
    if (para.ri != 0)
        bf.setRightMargin(para.ri / 15.0);
    // The first-line indent, which holds the label, is dropped for list items.
    if (para.fi != 0 && !inList)
        bf.setTextIndent(para.fi / 15.0);
    if (para.sb != 0)
        bf.setTopMargin(para.sb / 15.0);
    if (para.sa != 0)
        bf.setBottomMargin(para.sa / 15.0);
    m_cursor.setBlockFormat(bf);

    if (inList) {
        const QTextBlock block = m_cursor.block();
        QTextList *list = nullptr;
        if (para.list == ListKind::Ls) {
            // Levels stay below 9, so the low 8 bits hold the level and the rest the \ls.
            const qint64 key = (qint64(para.ls) << 8) | level;
            // A paragraph of a higher level ends the deeper ones: the next deeper item starts
            // again from one.
            for (int deeper = level + 1; deeper < MaxListLevels; ++deeper)
                m_lsLists.remove((qint64(para.ls) << 8) | deeper);
            list = m_lsLists.value(key);
            if (!list) {
                QTextListFormat lf;
                lf.setStyle(style);
                lf.setIndent(level + 1);
                // createList turns the cursor's current block into the list's first item.
                list = m_cursor.createList(lf);
                m_lsLists.insert(key, list);
            } else {
                list->add(block);
            }
        } else {
            const int key = int(style) * 16 + level;
            // A \pn paragraph continues the last list only with the same style and level and only
            // when it directly follows that list's last block.
            if (m_lastPnList && m_lastPnKey == key && m_lastPnBlock == block.blockNumber() - 1) {
                list = m_lastPnList;
                list->add(block);
            } else {
                QTextListFormat lf;
                lf.setStyle(style);
                lf.setIndent(level + 1);
                list = m_cursor.createList(lf);
            }
            m_lastPnList = list;
            m_lastPnKey = key;
            m_lastPnBlock = block.blockNumber();
        }
    } else if (!m_listText.isEmpty()) {
        // A label with no list we understand: keep it as text rather than lose it.
        QTextCursor start(m_cursor.block());
        start.insertText(m_listText, formatFor(m_cur.ch));
    }
    m_listText.clear();
}

} // namespace

// Leading whitespace and a byte-order mark are allowed before {\rtf.
bool RtfReader::isRtf(QStringView text)
{
    qsizetype i = 0;
    while (i < text.size() && (text[i].isSpace() || text[i].unicode() == 0xFEFF))
        ++i;
    return text.mid(i).startsWith(u"{\\rtf");
}

// Non-RTF text is loaded as plain text. Undo is off during parsing so the parse leaves no undo
// history, and the parser with its cursor is destroyed before the old setting returns.
void RtfReader::read(QStringView text, QTextDocument *document)
{
    document->clear();
    if (!isRtf(text)) {
        document->setPlainText(text.toString());
        return;
    }
    const bool undo = document->isUndoRedoEnabled();
    document->setUndoRedoEnabled(false);
    {
        Parser parser(text, false, document);
        parser.run();
    }
    document->setUndoRedoEnabled(undo);
}

// Non-RTF bytes are read as UTF-8; RTF goes to the parser in byte mode, where code pages decode
// high bytes.
void RtfReader::read(const QByteArray &bytes, QTextDocument *document)
{
    // Every byte becomes one character, so the parser sees the file's bytes unchanged.
    const QString latin = QString::fromLatin1(bytes);
    if (!isRtf(latin)) {
        document->clear();
        document->setPlainText(QString::fromUtf8(bytes));
        return;
    }
    document->clear();
    const bool undo = document->isUndoRedoEnabled();
    document->setUndoRedoEnabled(false);
    {
        Parser parser(latin, true, document);
        parser.run();
    }
    document->setUndoRedoEnabled(undo);
}
