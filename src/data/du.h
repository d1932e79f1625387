#pragma once

#include "data/general_routines.h"
#include "data/user_interaction.h"
#include "data/vxt_query.h"

#include <QString>
#include <QStringList>
#include <QVariant>
#include <memory>
#include <vector>

class DbConnection;
class QObject;

// Where the message list and the progress go. The window layer installs its
// windows; without them lines and progress are kept here (and printed).
class MessageListSink
{
public:
    virtual ~MessageListSink() = default;
    virtual void addLine(const QString &text, int position) = 0;
    virtual void waitForClose() = 0;
    virtual void showProgress(int value, const QString &text) = 0;
    virtual void hideProgress() = 0;
};

// The utility module: the pool of reusable queries on the common connection,
// formatted statements, CaseIIF, message boxes, message list and progress.
class TDU
{
public:
    TDU();
    ~TDU();

    void setConnection(DbConnection *connection) { m_connection = connection; }
    DbConnection *connection() const { return m_connection; }
    // Creates the pools with slots 0 and 1 and binds the working objects.
    void BuildPool();

    // ---- pool
    TVXTQuery &PoolQuery(int index);
    TVXTTable &PoolTable(int index);
    int AcquirePoolQuery();
    void ReleasePoolQuery(int index);
    bool IsPoolSlotFilled(int index) const { return index >= 0 && index < int(m_queries.size()) && m_queries[size_t(index)]; }
    void OpenPoolQuery(const QString &sql, int index);
    template <typename... A> void OpenPoolQueryFmt(int index, const QString &fmt, A &&...a)
    {
        OpenPoolQuery(Fmt(fmt, std::forward<A>(a)...), index);
    }
    void RunPoolSQL(const QString &sql);
    template <typename... A> void RunPoolSQLFmt(const QString &fmt, A &&...a) { RunPoolSQL(Fmt(fmt, std::forward<A>(a)...)); }
    // One row: the "id" column or the first (Null read as 0 or ""); otherwise -1,
    // or an error in strict mode when there are several rows.
    QVariant PoolGetOneValue(const QString &sql, bool closeAfter = true, bool strict = false);
    template <typename... A> QVariant PoolGetOneValueFmt(bool strict, const QString &fmt, A &&...a)
    {
        return PoolGetOneValue(Fmt(fmt, std::forward<A>(a)...), true, strict);
    }

    // (condition, result, condition, result, ...): the result of the first true condition.
    static QVariant CaseIIF(const QVariantList &pairs);

    // ---- message boxes (titled with the application title)
    static UserInteraction::Button ShowMessageBox(const QString &text, QObject *control, UserInteraction::Icon icon,
                                                  UserInteraction::Buttons buttons = UserInteraction::Ok);
    static bool AskYesNo(const QString &text, QObject *control = nullptr);
    static bool Ask(const QString &text, QObject *control = nullptr) { return AskYesNo(text, control); }
    static void Warn(const QString &text, QObject *control = nullptr);
    [[noreturn]] static void WarnAndAbort(const QString &text);
    [[noreturn]] static void RaiseProgramError(const QString &text);
    static void Info(const QString &text, QObject *control = nullptr);

    // ---- message list and progress
    void setMessageSink(MessageListSink *sink) { m_sink = sink; }
    MessageListSink *messageSink() const { return m_sink; }
    void AddMessageLine(const QString &text, int position = -1);
    void ShowMessageList();
    void ShowProgress(int value, const QString &text = {});
    void HideProgress();
    // Lines added while no window was installed.
    QStringList pendingLines;

private:
    DbConnection *m_connection = nullptr;
    std::vector<std::unique_ptr<TVXTQuery>> m_queries;
    std::vector<std::unique_ptr<TVXTTable>> m_tables;
    int m_lookupSlot = -1;
    MessageListSink *m_sink = nullptr;
};

extern TDU *DU;
