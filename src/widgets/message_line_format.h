#pragma once

#include <QString>

// How one line of the message list is shown: the leading directives "/p"
// (fixed-pitch font), "/r" (right) and "/c" (centre) are taken off, and the
// "[ошибка]" / "[предупреждение]" style prefixes decide the colour.
struct MessageLineFormat
{
    enum Alignment { Left, Right, Center };
    enum Style { Normal, Error, Warning };

    QString text;
    bool fixedPitch = false;
    Alignment alignment = Left;
    Style style = Normal;

    static MessageLineFormat parse(const QString &line);
};
