#pragma once

#include <QByteArray>
#include <QString>

// Code pages met in RTF: the single-byte Windows, DOS and Mac pages come from built-in tables
// (decoding Cyrillic text byte by byte must be cheap); double-byte pages go through QStringDecoder.
namespace RtfCodePages {

// The characters of bytes 0x80..0xFF of a single-byte page, or nullptr when not tabled.
const char16_t *upperHalf(int codePage);

// The code page a font's \fcharset selects; charset 1 (default) and unknown ones use ansiCodePage.
int forCharset(int charset, int ansiCodePage);

// Pages whose characters may take two bytes, and the bytes that start such a pair.
bool isDoubleByte(int codePage);
bool isLeadByte(int codePage, uchar byte);

// Decodes bytes of the page; unknown pages are read as cp1252.
QString decode(int codePage, const QByteArray &bytes);

// The cp1251 byte of a character, or 0 when cp1251 has none (then writers use '?').
uchar toCp1251(char16_t ch);

} // namespace RtfCodePages
