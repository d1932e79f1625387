/*
 * Folds CR LF and lone CR into LF, then writes each LF as CR LF.
 */
#include "bugs/stored_text.h"

QString StoredText::toStored(const QString &typed)
{
    QString out = typed;
    out.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    out.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    out.replace(QLatin1Char('\n'), QStringLiteral("\r\n"));
    return out;
}
