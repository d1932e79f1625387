// Reading and writing a 200 KB rich-edit style RTF document with mixed Cyrillic formatting,
// against QTextDocument's own HTML path on the same content in the same run; and reading a
// crafted file with many distinct font names, whose time must grow with the file, not with its
// square.
#include "richtext/rtf_reader.h"
#include "richtext/rtf_writer.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTextCursor>
#include <QTextDocument>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

namespace {

// The word pool mixes Cyrillic in both cases, Latin words, digits, guillemets and an em dash.
// cp1251Escaped therefore meets both its mapped and its passed-through branches.
const char *const words[] = {"проверка", "окно", "кнопка", "Сохранить", "данные", "пользователь", "таблица",
                             "ошибка", "результат", "шаг", "тест", "значение", "поле", "открыть", "список",
                             "OK", "Cancel", "ID", "2024", "«кавычки»", "—"};

// Replaces each Cyrillic letter and a few punctuation marks with an RTF \'xx hex escape and keeps
// every other character as it is. Lowercase а..я map to 0xE0 plus their position in the string and
// uppercase to 0xC0 plus theirs, so "в" at position 2 becomes \'e2 and "OK" stays "OK".
QString cp1251Escaped(const QString &text)
{
    static const QString lower = QStringLiteral("абвгдежзийклмнопрстуфхцчшщъыьэюя");
    static const QString upper = QStringLiteral("АБВГДЕЖЗИЙКЛМНОПРСТУФХЦЧШЩЪЫЬЭЮЯ");
    QString out;
    for (QChar c : text) {
        int byte = -1;
        if (int i = lower.indexOf(c); i >= 0)
            byte = 0xE0 + i;
        else if (int j = upper.indexOf(c); j >= 0)
            byte = 0xC0 + j;
        else if (c == QChar(0x0451))
            byte = 0xB8;
        else if (c == QChar(0x00AB))
            byte = 0xAB;
        else if (c == QChar(0x00BB))
            byte = 0xBB;
        else if (c == QChar(0x2014))
            byte = 0x97;
        // arg with width 2, base 16 and '0' fill writes two lowercase hex digits, so 0xE2 becomes
        // "e2".
        if (byte >= 0)
            out += QStringLiteral("\\'%1").arg(byte, 2, 16, QLatin1Char('0'));
        else
            out += c;
    }
    return out;
}

// The shape of the old columns: rich-edit's \'xx escapes, toggled character formats, colours,
// fonts, alignments and \pn bullets.
QString richEditDocument(int targetBytes)
{
    // The header declares code page 1251 for the \'xx escapes and sets up four fonts. In the
    // colour table, entry 0 is empty, 1 is red and 4 is yellow; \cf1 and \highlight4 below use
    // those entries.
    QString rtf = QStringLiteral(
        "{\\rtf1\\ansi\\ansicpg1251\\deff0\\deflang1049{\\fonttbl{\\f0\\fnil\\fcharset204 Arial;}"
        "{\\f1\\fswiss\\fcharset204 Tahoma;}{\\f2\\fmodern\\fcharset204 Courier New;}{\\f3\\fnil\\fcharset2 Symbol;}}\r\n"
        "{\\colortbl ;\\red255\\green0\\blue0;\\red0\\green0\\blue255;\\red0\\green128\\blue0;\\red255\\green255\\blue0;}\r\n"
        "\\viewkind4\\uc1\\pard\\f0\\fs20 ");
    // The seed is fixed and advanced by a linear congruential step, so every run builds the same
    // document. next(n) takes the high bits and reduces them into 0..n-1.
    quint32 seed = 12345;
    const auto next = [&seed](int n) {
        seed = seed * 1103515245u + 12345u;
        return int((seed >> 16) % unsigned(n));
    };
    int paragraph = 0;
    // The loop ends with the first paragraph that pushes the text past targetBytes, so the result
    // slightly overshoots. size() counts QString characters, not encoded bytes.
    while (rtf.size() < targetBytes) {
        // Paragraphs 3, 10, 17, … are bulleted items with a hanging indent, and 5, 12, 19, … are
        // centred. All others are plain.
        const int kind = paragraph % 7;
        if (kind == 3)
            rtf += QStringLiteral("\\pard{\\pntext\\f3\\'B7\\tab}{\\*\\pn\\pnlvlblt\\pnf3\\pnindent0{\\pntxtb\\'B7}}\\fi-360\\li720 ");
        else if (kind == 5)
            rtf += QStringLiteral("\\pard\\qc ");
        else
            rtf += QStringLiteral("\\pard ");
        // Each paragraph has 12 to 41 words.
        const int count = 12 + next(30);
        for (int w = 0; w < count; ++w) {
            const QString word = cp1251Escaped(QString::fromUtf8(words[next(int(std::size(words)))]));
            // Six of the twelve outcomes wrap the word in a format that is switched on and then
            // off again. The other six leave it plain.
            switch (next(12)) {
            case 0: rtf += QStringLiteral("\\b ") + word + QStringLiteral("\\b0 "); break;
            case 1: rtf += QStringLiteral("\\i ") + word + QStringLiteral("\\i0 "); break;
            case 2: rtf += QStringLiteral("\\ul ") + word + QStringLiteral("\\ulnone "); break;
            case 3: rtf += QStringLiteral("\\cf1 ") + word + QStringLiteral("\\cf0 "); break;
            case 4: rtf += QStringLiteral("\\highlight4 ") + word + QStringLiteral("\\highlight0 "); break;
            case 5: rtf += QStringLiteral("\\f2\\fs18 ") + word + QStringLiteral("\\f0\\fs20 "); break;
            default: rtf += word; break;
            }
            rtf += QLatin1Char(' ');
        }
        rtf += QStringLiteral("\\par\r\n");
        ++paragraph;
    }
    rtf += QStringLiteral("}\r\n");
    return rtf;
}

// Every run in a font of its own: a font table of `fonts` names, each used once. With
// `distinct` false the text is the same but every run names font 0, the baseline.
QString fontFlood(int fonts, bool distinct)
{
    QString rtf = QStringLiteral("{\\rtf1\\ansi\\ansicpg1251\\deff0{\\fonttbl");
    for (int i = 0; i < fonts; ++i)
        rtf += QStringLiteral("{\\f%1\\fnil\\fcharset204 Font %1;}").arg(i);
    rtf += QStringLiteral("}\r\n\\pard ");
    for (int i = 0; i < fonts; ++i)
        rtf += QStringLiteral("\\f%1 x").arg(distinct ? i : 0);
    rtf += QStringLiteral("\\par}\r\n");
    return rtf;
}

// Runs work `runs` times and returns the middle time in milliseconds. For an even count it takes
// the upper of the two middle values. runs must be at least 1.
double medianMs(int runs, const std::function<void()> &work)
{
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer timer;
        timer.start();
        work();
        times.push_back(timer.nsecsElapsed() / 1e6);
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    const int runs = 9;
    const QString rtf = richEditDocument(200 * 1024);

    // One untimed read produces the same content as HTML and as this program's RTF, so the timed
    // paths below all start from equal content.
    QTextDocument source;
    RtfReader::read(rtf, &source);
    const QString html = source.toHtml();
    const QString ourRtf = RtfWriter::write(&source);

    // Each timed read builds a fresh QTextDocument inside the lambda, so its construction and
    // destruction are part of the time.
    const double readMs = medianMs(runs, [&] {
        QTextDocument doc;
        RtfReader::read(rtf, &doc);
    });
    const double readOursMs = medianMs(runs, [&] {
        QTextDocument doc;
        RtfReader::read(ourRtf, &doc);
    });
    const double setHtmlMs = medianMs(runs, [&] {
        QTextDocument doc;
        doc.setHtml(html);
    });
    QString sink;
    const double writeMs = medianMs(runs, [&] { sink = RtfWriter::write(&source); });
    const double toHtmlMs = medianMs(runs, [&] { sink = source.toHtml(); });

    std::printf("rich-text bench: %d paragraphs, %lld characters of text, median of %d runs\n", source.blockCount(),
                static_cast<long long>(source.characterCount()), runs);
    std::printf("  input RTF (rich-edit style)  %8.1f KB\n", rtf.size() / 1024.0);
    std::printf("  same content as HTML         %8.1f KB\n", html.size() / 1024.0);
    std::printf("  same content as our RTF      %8.1f KB\n", ourRtf.size() / 1024.0);
    std::printf("  RtfReader::read (rich-edit)  %8.2f ms\n", readMs);
    std::printf("  RtfReader::read (our RTF)    %8.2f ms\n", readOursMs);
    std::printf("  QTextDocument::setHtml       %8.2f ms\n", setHtmlMs);
    std::printf("  RtfWriter::write             %8.2f ms\n", writeMs);
    std::printf("  QTextDocument::toHtml        %8.2f ms\n", toHtmlMs);
    // A ratio of 1 or less means the RTF reader is no slower than Qt's HTML parser on the same
    // content. Main's exit status checks this.
    std::printf("  ratio read/setHtml           %8.2f  (target <= 1)\n", readMs / setHtmlMs);
    std::printf("  ratio write/toHtml           %8.2f\n", writeMs / toHtmlMs);

    // 20,000 names make a file of about 1 MB; eight times as many must take about eight
    // times as long.
    const int smallFonts = 20000, largeFonts = 160000;
    // small and large differ eightfold in font names. The baseline has as many runs as small, but
    // every run names font 0.
    const QString small = fontFlood(smallFonts, true), large = fontFlood(largeFonts, true);
    const QString smallBaseline = fontFlood(smallFonts, false);
    const auto readOnce = [](const QString &input) {
        // Takes the median of three runs, fewer than the nine used above, because the large file
        // takes longer.
        return medianMs(3, [&] {
            QTextDocument doc;
            RtfReader::read(input, &doc);
        });
    };
    const double smallMs = readOnce(small), largeMs = readOnce(large), baselineMs = readOnce(smallBaseline);
    std::printf("distinct font names\n");
    std::printf("  %6d names, %6.0f KB        %8.2f ms\n", smallFonts, small.size() / 1024.0, smallMs);
    std::printf("  %6d names, %6.0f KB        %8.2f ms\n", largeFonts, large.size() / 1024.0, largeMs);
    std::printf("  same text in one font        %8.2f ms\n", baselineMs);
    std::printf("  ratio distinct/one font      %8.2f\n", smallMs / baselineMs);
    // Divides time per name at the large size by time per name at the small size. The result is 1
    // if time grows with the file and 8 if it grows with the square: eight times the file would
    // then take 64 times as long, and 64 / 8 = 8.
    const double growth = (largeMs / smallMs) / (double(largeFonts) / smallFonts);
    std::printf("  growth per name, %dx file    %8.2f  (target <= 2; 1 is linear)\n", largeFonts / smallFonts, growth);
    // Exits with 1 when reading is slower than setHtml or growth exceeds 2, and with 0 otherwise.
    return readMs <= setHtmlMs && growth <= 2 ? 0 : 1;
}
