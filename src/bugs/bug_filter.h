#pragma once

#include "bugs/bug_filter_list.h"

#include <QDate>
#include <QString>
#include <optional>

class TDM;

// What the bug filter holds, without any widget: the four pages, their lists and
// periods, and the SQL condition they make for the bug list (the current bug row
// has the alias bl there).
class BugFilter
{
public:
    // The period radios of pages 0 to 2, in the order they are shown and stored.
    enum PeriodChoice { Whole = 0, Today, TodayAndYesterday, Week, Month, Range, PeriodChoiceCount };

    struct Period
    {
        PeriodChoice choice = Whole;
        QDate from;
        QDate to;
    };

    // ---- page 0 "Последнее состояние"
    Period periods[3];
    bool whereImResponsible = false;
    bool noChildren = false; // read by the bug list, no condition here
    BugFilterList statuses;
    BugFilterList testers;
    BugFilterList priorities;
    BugFilterList severities;
    // ---- page 1 "Появившиеся"
    BugFilterList enterPersons;
    QString testStepId;
    // ---- page 2 "Изменявшиеся"
    BugFilterList changedPersons;
    BugFilterList passedStatuses;
    // ---- page 3 "Ключевые слова": 0 all words, 1 any of them
    int keywordChoice = 0;
    QString keywords;

    int pageShown = 0;

    // The days before today a radio starts its period at; -1 for "За период с",
    // nullopt for "Полностью".
    static std::optional<int> DayOffset(PeriodChoice choice);
    // Chooses a radio of page 0, 1 or 2: "Полностью" empties the dates, a radio with
    // a day offset sets them from today, "За период с" keeps them.
    void SetPeriod(int page, PeriodChoice choice);

    // Refills the lists from the database (the users only while the testers are empty).
    void FillFilterLists(TDM &dm);

    // Empty, or a condition beginning with "\r\n and \r\n". Throws TVelmoraException
    // when the test step field holds something other than a whole number.
    QString GetFilterCondition(int userId, const QString &userType) const;
    QString GetFilterCondition(TDM &dm) const;

    // The test step field as a number: nullopt when blank; throws when it is not
    // a whole number, so the text never reaches a statement.
    std::optional<int> TestStepNumber() const;

    // The key word text split into its lines as the memo shows them (a final line
    // break does not start another line).
    QStringList KeywordLines() const;

    // The criteria in words, one line each, in the order of the pages (for a printed
    // list, so a reader knows what it was narrowed to). Empty without criteria.
    QStringList Describe() const;

    // Whether the page holds a criterion (its tab caption is then drawn blue).
    bool PageHasCriteria(int page) const;

    void ClearFilterPage(int page);
    // Pages 0, 1 and 2; the key words, severities, the folder switch and the test
    // step stay.
    void ClearFilter();

    // The pieces of the condition, public for the tests of their exact wording.
    static QString ListCondition(const QString &column, const BugFilterList &list, bool ids);
    static QString PeriodCondition(const Period &period);
};
