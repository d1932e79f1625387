/*
 * Implements the utility object reached through the global DU: a pool of query and table objects
 * on one shared database connection, single-value lookups, message boxes, and a message list with
 * progress. BuildPool should follow setConnection, because each pooled object is created with the
 * connection current at that moment. Slots 0 and 1 are permanent, while AcquirePoolQuery hands out
 * higher slots that ReleasePoolQuery frees. Lines and progress go to an installed MessageListSink;
 * without one, lines collect in pendingLines.
 */
#include "data/du.h"

#include "data/db_connection.h"
#include "data/dm.h"
#include "data/velmora_exception.h"

#include <QCoreApplication>
#include <QThread>

#include <cstdio>

TDU *DU = nullptr;

TDU::TDU() = default;

TDU::~TDU()
{
    if (DU == this)
        DU = nullptr;
}

void TDU::BuildPool()
{
    // Dropping every slot destroys all pooled objects, including any handed out by
    // AcquirePoolQuery, and forgets the lookup slot so the next PoolGetOneValue acquires a fresh
    // one.
    m_queries.clear();
    m_tables.clear();
    m_lookupSlot = -1;
    PoolQuery(0);
    PoolQuery(1);
    PoolTable(0);
    PoolTable(1);
}

TVXTQuery &TDU::PoolQuery(int index)
{
    if (index < 0)
        throw mErrorException(QStringLiteral("Обращение к отрицательной TmpSQLs"));
    // The pool grows on demand. Asking for slot 5 in a two-slot pool resizes it to 6, leaves slots
    // 2 to 4 empty, and creates only slot 5.
    if (index >= int(m_queries.size()))
        m_queries.resize(size_t(index) + 1);
    auto &slot = m_queries[size_t(index)];
    if (!slot)
        slot = std::make_unique<TVXTQuery>(m_connection);
    return *slot;
}

TVXTTable &TDU::PoolTable(int index)
{
    if (index < 0)
        throw mErrorException(QStringLiteral("Обращение к отрицательной TmpTBLs"));
    if (index >= int(m_tables.size()))
        m_tables.resize(size_t(index) + 1);
    auto &slot = m_tables[size_t(index)];
    if (!slot)
        slot = std::make_unique<TVXTTable>(m_connection);
    return *slot;
}

int TDU::AcquirePoolQuery()
{
    // Scans upward from slot 11 for the first empty or not-yet-existing slot. For example, with
    // slots 11 and 12 filled and size 13, index ends at 13 and PoolQuery grows the pool to 14.
    int index = 11;
    while (index < int(m_queries.size()) && m_queries[size_t(index)])
        ++index;
    PoolQuery(index);
    return index;
}

void TDU::ReleasePoolQuery(int index)
{
    // Ignores the permanent slots, negative indices and indices beyond the pool; resetting makes
    // the slot free again for AcquirePoolQuery.
    if (index == 0 || index == 1 || index < 0)
        return;
    if (index < int(m_queries.size()))
        m_queries[size_t(index)].reset();
}

void TDU::OpenPoolQuery(const QString &sql, int index)
{
    TVXTQuery &q = PoolQuery(index);
    q.Close();
    q.rowFilter = nullptr; // a filter of the slot's previous user
    q.setConnection(m_connection);
    q.setSQL(sql);
    q.Open();
}

void TDU::RunPoolSQL(const QString &sql)
{
    // Executed as a statement: ":" in the text is never taken for a parameter.
    m_connection->execute(sql);
}

QVariant TDU::PoolGetOneValue(const QString &sql, bool closeAfter, bool strict)
{
    if (m_lookupSlot < 0)
        m_lookupSlot = AcquirePoolQuery();
    TVXTQuery &q = PoolQuery(m_lookupSlot);
    // When closeAfter is set, the query is closed on every way out, including the throw for
    // several rows.
    struct Closer
    {
        TVXTQuery &q;
        bool on;
        ~Closer()
        {
            if (on)
                q.Close();
        }
    } closer{q, closeAfter};
    q.setConnection(m_connection);
    q.setSQL(sql);
    q.Open();
    if (q.rowCount() == 1) {
        q.first();
        // Prefers a column named id, else the first column; a row of (name, id) yields id, and a
        // row of (name, code) yields name.
        const int id = q.indexOf(QStringLiteral("id"));
        return q.FieldValue(q.columns()[id >= 0 ? id : 0].name);
    }
    if (strict && q.rowCount() > 1)
        throw mErrorException(QStringLiteral("Более одной записи в запросе ") + sql);
    return -1;
}

QVariant TDU::CaseIIF(const QVariantList &pairs)
{
    // An odd count, or no true condition, warns and throws SilentAbort.
    if (pairs.size() % 2 != 0)
        WarnAndAbort(QStringLiteral("Число параметров CASEIIF должно быть четно!"));
    for (qsizetype i = 0; i + 1 < pairs.size(); i += 2)
        if (pairs[i].toBool())
            return pairs[i + 1];
    WarnAndAbort(QStringLiteral("OTHERWise для CaseIIF надо писать в последней паре с True в первом параметре"));
}

UserInteraction::Button TDU::ShowMessageBox(const QString &text, QObject *control, UserInteraction::Icon icon,
                                            UserInteraction::Buttons buttons)
{
    UserInteraction *ui = UserInteraction::instance();
    const auto pressed = ui->messageBox(TDM::AppTitle(), text, icon, buttons);
    if (control)
        ui->focusControl(control);
    return pressed;
}

bool TDU::AskYesNo(const QString &text, QObject *control)
{
    return ShowMessageBox(text, control, UserInteraction::Question, UserInteraction::Yes | UserInteraction::No)
        == UserInteraction::Yes;
}

void TDU::Warn(const QString &text, QObject *control)
{
    ShowMessageBox(text, control, UserInteraction::Warning);
}

void TDU::Info(const QString &text, QObject *control)
{
    ShowMessageBox(text, control, UserInteraction::Information);
}

void TDU::WarnAndAbort(const QString &text)
{
    Warn(text);
    throw SilentAbort();
}

void TDU::RaiseProgramError(const QString &text)
{
    throw mErrorException(text);
}

void TDU::AddMessageLine(const QString &text, int position)
{
    if (m_sink) {
        m_sink->addLine(text, position);
        return;
    }
    // Without a sink, -1 or an empty list appends, and -2 inserts before the last line. Other
    // positions are clamped, so 10 on three lines appends and -5 inserts at the front.
    if (position == -1 || pendingLines.isEmpty())
        pendingLines.append(text);
    else if (position == -2)
        pendingLines.insert(pendingLines.size() - 1, text);
    else
        pendingLines.insert(qBound(0, position, int(pendingLines.size())), text);
    std::fprintf(stderr, "%s\n", text.toLocal8Bit().constData());
}

void TDU::ShowMessageList()
{
    if (m_sink)
        m_sink->waitForClose();
    else
        pendingLines.clear();
}

namespace {
// The progress window belongs to the interface thread; work on another thread
// (the JIRA exchange) reports its progress by its own means.
bool onInterfaceThread()
{
    // Without an application object, every thread counts as the interface thread.
    return !QCoreApplication::instance() || QThread::currentThread() == QCoreApplication::instance()->thread();
}
} // namespace

void TDU::ShowProgress(int value, const QString &text)
{
    if (m_sink && onInterfaceThread())
        m_sink->showProgress(value, text);
}

void TDU::HideProgress()
{
    if (m_sink && onInterfaceThread())
        m_sink->hideProgress();
}
