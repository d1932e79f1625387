/*
 * Parses dates typed loosely, with an order string that names the position of day, month and year
 * among the typed parts. A missing month or year is taken from today, stepping back so the date is
 * not in the future relative to today's day or month. The other functions write a date in one of
 * three patterns and derive the order from the system's short date format.
 */
#include "widgets/lenient_date.h"

#include <QLocale>
#include <QRegularExpression>
#include <QStringList>

QDate LenientDate::parse(const QString &text, const QDate &today, const QString &order)
{
    // Whitespace, comma, hyphen, dot, slash and backslash all split the parts, and underscores are
    // removed from each part.
    static const QRegularExpression separators(QStringLiteral("[\\s,\\-./\\\\]"));
    QStringList parts = text.trimmed().split(separators);
    for (QString &p : parts)
        p.remove(QLatin1Char('_'));

    auto part = [&](QChar which, bool *given) -> int {
        const qsizetype pos = order.indexOf(which);
        // A position beyond the typed parts, or an empty part, counts as not given. A non-numeric
        // part counts as given but reads as 0.
        if (pos < 0 || pos >= parts.size() || parts[pos].trimmed().isEmpty()) {
            *given = false;
            return 0;
        }
        *given = true;
        bool ok = false;
        const int v = parts[pos].trimmed().toInt(&ok);
        return ok ? v : 0;
    };

    bool hasDay = false, hasMonth = false, hasYear = false;
    const int day = part(QLatin1Char('D'), &hasDay);
    if (!hasDay)
        return {};
    int month = part(QLatin1Char('M'), &hasMonth);
    int year = part(QLatin1Char('Y'), &hasYear);
    // Example with today 10 March: "15" gives month 3, then 10 < 15 gives February 15. With today
    // 10 January the month becomes 0, and the year step below turns it into December of last year.
    if (!hasMonth) {
        month = today.month();
        if (today.day() < day)
            --month;
    }
    if (!hasYear) {
        year = today.year();
        // A typed month later than today's month means last year: in March, "5.7" is 5 July of
        // last year.
        if (today.month() < month)
            --year;
        if (month < 1) {
            --year;
            month = 12;
        }
    } else if (year < 100) {
        // 30 becomes 2030, 31 becomes 1931 and 0 becomes 2000. Three- and four-digit years are
        // kept as typed.
        year += year <= 30 ? 2000 : 1900;
    }
    const QDate d(year, month, day);
    // Impossible combinations such as day 31 of February, or day 0, give a null QDate.
    return d.isValid() ? d : QDate();
}

QString LenientDate::format(const QDate &date, const QString &order)
{
    // Any order other than "MDY" and "YMD" is written day-first with dots.
    if (order == QLatin1String("MDY"))
        return date.toString(QStringLiteral("MM/dd/yyyy"));
    if (order == QLatin1String("YMD"))
        return date.toString(QStringLiteral("yyyy-MM-dd"));
    return date.toString(QStringLiteral("dd.MM.yyyy"));
}

QString LenientDate::systemOrder()
{
    const QString fmt = QLocale::system().dateFormat(QLocale::ShortFormat).toLower();
    QString order;
    // Keeps the first d, m and y of the lowercased format in the order they appear: "dd.MM.yyyy"
    // gives "DMY", "M/d/yy" gives "MDY". Without all three, "DMY" is used.
    for (QChar ch : fmt) {
        const QChar c = ch == QLatin1Char('d') ? QLatin1Char('D')
                      : ch == QLatin1Char('m') ? QLatin1Char('M')
                      : ch == QLatin1Char('y') ? QLatin1Char('Y')
                                               : QChar();
        if (!c.isNull() && !order.contains(c))
            order += c;
    }
    return order.size() == 3 ? order : QStringLiteral("DMY");
}
