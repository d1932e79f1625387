/*
 * Strips leading directives from a message line, one per pass, then sets the style from a
 * bracketed prefix of what is left.
 */
#include "widgets/message_line_format.h"

MessageLineFormat MessageLineFormat::parse(const QString &line)
{
    MessageLineFormat f;
    QString text = line;
    // Directives may come in any order and may repeat, and case is ignored. Example: "/c /P
    // Итого" gives centre, fixed pitch and text "Итого". A line without directives keeps its text
    // untrimmed.
    for (;;) {
        const QString trimmed = text.trimmed();
        const qsizetype blank = trimmed.indexOf(QLatin1Char(' '));
        const QString word = (blank < 0 ? trimmed : trimmed.left(blank)).toLower();
        if (word == QLatin1String("/p"))
            f.fixedPitch = true;
        else if (word == QLatin1String("/r"))
            f.alignment = Right;
        else if (word == QLatin1String("/c"))
            f.alignment = Center;
        else
            break;
        text = blank < 0 ? QString() : trimmed.mid(blank + 1);
        // Leading blanks go with the directive.
        qsizetype i = 0;
        while (i < text.size() && text.at(i) == QLatin1Char(' '))
            ++i;
        text = text.mid(i);
    }
    // The prefix check ignores case, and the prefix stays in the shown text.
    const QString lower = text.toLower();
    if (lower.startsWith(QStringLiteral("[ошибка]")) || lower.startsWith(QLatin1String("[error]")))
        f.style = Error;
    else if (lower.startsWith(QStringLiteral("[предупреждение]")) || lower.startsWith(QLatin1String("[warning]"))
             || lower.startsWith(QStringLiteral("[внимание]")))
        f.style = Warning;
    f.text = text;
    return f;
}
