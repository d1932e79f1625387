#pragma once

#include "data/client_data_set.h"

#include <QDate>
#include <QList>
#include <QString>
#include <QStringList>
#include <functional>

class TDM;

// Bug counts per period for a folder, without any widget: the options of the
// statistics window, the walk over the periods and one result row per period
// (created, closed, bugs per status and open bugs per severity at its end).
class BugStatistics
{
public:
    enum Unit { Days, Weeks, Months };
    struct Options
    {
        Unit unit = Weeks;
        bool allDates = true;
        QDate first; // the typed range, used when allDates is off
        QDate last;
        bool onlyFolder = true;
        bool onlyCurrent = false;
        bool onlyTestPlan = false;
        bool severitiesWithoutClosed = true;
    };

    // How a row is counted. Statements: four statements per row, as the server
    // answers them best. Events: the events are read once and every row is counted
    // from them in memory; the embedded database takes minutes for the statements
    // of a weekly report over years, this takes seconds and gives the same numbers.
    enum class Route { Statements, Events };

    struct Period
    {
        QDate to;   // first day after the period
        QDate from; // first day counted for the created and closed bugs
    };

    explicit BugStatistics(TDM &dm);

    // The folder and its direct active subfolders ("12,14,15").
    void setFolder(int folderId);
    QString folderList() const { return m_folderList; }

    Options options;
    Route route() const { return m_route; }
    void setRoute(Route route) { m_route = route; }

    // Rebuilds the result. Returns a warning for the user (the range is not filled,
    // there are no events at all) or an empty text; a status missing from
    // bug_statuses throws, keeping the rows counted so far. progress gets
    // (rows done, rows in all).
    QString ComputeStatistics(const std::function<void(int, int)> &progress = {});

    // The periods for the options; firstEvent is the oldest event's date.
    QList<Period> Periods(const QDate &firstEvent, const QDate &today) const;
    // The text added after the where clause of every count.
    QString Conditions() const;

    const ClientDataSet &result() const { return m_result; }
    ClientDataSet &result() { return m_result; }
    const QStringList &statuses() const { return m_statuses; }
    const QStringList &severities() const { return m_severities; }

    static QString PeriodMissingText() { return QStringLiteral("Не заполнен период"); }
    static QString NoEventsText() { return QStringLiteral("Нет ни одного события ошибок: считать нечего."); }
    static QString StatusNotFoundText() { return QStringLiteral("Не нашел статус "); }
    static QString ClosedStatuses() { return QStringLiteral(" 'Закрыт', 'Снят', 'Дубль'  "); }
    static QString CreatedStatus() { return QStringLiteral("Создан"); }

private:
    void createResult();
    void CountPeriod(const QDate &to, const QDate &from);
    void countWithEvents(const QList<Period> &periods, const std::function<void(int, int)> &progress);
    void setCount(QList<QVariant> &values, const QString &prefix, const QStringList &list, const QString &name,
                  int count, bool unknownIsError);

    TDM &m_dm;
    Route m_route;
    QString m_folderList;
    QStringList m_statuses;
    QStringList m_severities;
    ClientDataSet m_result;
};
