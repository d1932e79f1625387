#include "rtf_codepages.h"

#include <QStringDecoder>

#include <array>
#include <memory>

namespace RtfCodePages {

int forCharset(int charset, int ansiCodePage)
{
    switch (charset) {
    case 0: return 1252;
    case 2: return 42; // symbol fonts: bytes are glyph positions, see decode()
    case 77: return 10000;
    case 128: return 932;
    case 129: return 949;
    case 130: return 1361;
    case 134: return 936;
    case 136: return 950;
    case 161: return 1253;
    case 162: return 1254;
    case 163: return 1258;
    case 177: return 1255;
    case 178: return 1256;
    case 186: return 1257;
    case 204: return 1251;
    case 222: return 874;
    case 238: return 1250;
    case 254: return 437;
    case 255: return 850;
    default: return ansiCodePage;
    }
}

bool isDoubleByte(int codePage)
{
    return codePage == 932 || codePage == 936 || codePage == 949 || codePage == 950 || codePage == 1361;
}

bool isLeadByte(int codePage, uchar byte)
{
    if (codePage == 932)
        return (byte >= 0x81 && byte <= 0x9F) || (byte >= 0xE0 && byte <= 0xFC);
    if (isDoubleByte(codePage))
        return byte >= 0x81 && byte <= 0xFE;
    return false;
}

static const char *decoderName(int codePage)
{
    switch (codePage) {
    case 932: return "Shift_JIS";
    case 936: return "GBK";
    case 949: return "windows-949";
    case 950: return "Big5";
    case 1361: return "johab";
    case 65001: return "UTF-8";
    default: return nullptr;
    }
}

QString decode(int codePage, const QByteArray &bytes)
{
    QString out;
    out.reserve(bytes.size());
    if (codePage == 42) {
        // Symbol fonts: the list bullet is the only glyph that matters for text; the rest
        // keeps its byte value so nothing is lost silently.
        for (char c : bytes)
            out.append(uchar(c) == 0xB7 ? QChar(0x2022) : QChar(uchar(c)));
        return out;
    }
    const char16_t *table = upperHalf(codePage);
    if (!table) {
        // Pages without a table of ours: ask the platform's converters by the usual names.
        const QByteArray number = QByteArray::number(codePage);
        for (const QByteArray &name : {QByteArray(decoderName(codePage)), "windows-" + number, "CP" + number}) {
            if (name.isEmpty())
                continue;
            QStringDecoder decoder(name.constData());
            if (decoder.isValid())
                return decoder.decode(bytes);
        }
    }
    if (!table)
        table = upperHalf(1252);
    for (char c : bytes) {
        const uchar b = uchar(c);
        out.append(b < 0x80 ? QChar(b) : QChar(table[b - 0x80]));
    }
    return out;
}

uchar toCp1251(char16_t ch)
{
    if (ch < 0x80)
        return uchar(ch);
    // A flat table: the writer asks once for every character it writes.
    static const auto reverse = [] {
        auto map = std::make_unique<std::array<uchar, 0x10000>>();
        map->fill(0);
        const char16_t *table = upperHalf(1251);
        for (int i = 0; i < 128; ++i)
            if (table[i] != 0xFFFD)
                (*map)[table[i]] = uchar(0x80 + i);
        return map;
    }();
    return (*reverse)[ch];
}

} // namespace RtfCodePages
