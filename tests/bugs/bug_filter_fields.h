/*
 * Turns a BugFilter into one text line per field, so a failed comparison of two lists points at
 * the field that differs. Periods give their index, choice and ISO dates. Each item list gives its
 * checked items as text#id joined by '|'. The flags and texts follow in a fixed order.
 */
#pragma once

// Every field of a bug filter as text, so a comparison names the field that differs.

#include "bugs/bug_filter.h"

#include <QStringList>

inline QStringList filterFields(const BugFilter &f)
{
    QStringList out;
    for (int p = 0; p < 3; ++p)
        out << QStringLiteral("period%1=%2 %3 %4")
                   .arg(p)
                   .arg(int(f.periods[p].choice))
                   .arg(f.periods[p].from.toString(Qt::ISODate), f.periods[p].to.toString(Qt::ISODate));
    auto list = [&](const char *name, const BugFilterList &l) {
        QStringList checked;
        for (const auto &i : l.items)
            if (i.checked)
                checked << i.text + QLatin1Char('#') + QString::number(i.id);
        out << QLatin1String(name) + QLatin1Char('=') + checked.join(QLatin1Char('|'));
    };
    list("statuses", f.statuses);
    list("testers", f.testers);
    list("priorities", f.priorities);
    list("severities", f.severities);
    list("enterPersons", f.enterPersons);
    list("changedPersons", f.changedPersons);
    list("passedStatuses", f.passedStatuses);
    out << QStringLiteral("whereImResponsible=%1").arg(f.whereImResponsible);
    out << QStringLiteral("noChildren=%1").arg(f.noChildren);
    out << QStringLiteral("testStepId=") + f.testStepId;
    out << QStringLiteral("keywordChoice=%1").arg(f.keywordChoice);
    out << QStringLiteral("keywords=") + f.keywords;
    return out;
}
