/*
 * Reads a returned bug spreadsheet row by row, starting below the "bug_id" header (or at row 20
 * when none is found), and stops at the first row whose column A is blank. ImportBugStatuses opens
 * one transaction around the walk only when none is active yet. importRow checks each row against
 * the database and then either rewrites the current event's English description or records a new
 * status event, each change in its own nested transaction. Rows failing a check add a message and
 * change nothing, and the collected messages are shown once at the end.
 */
#include "office/bug_status_import.h"

#include "data/dm.h"
#include "data/du.h"
#include "data/general_routines.h"
#include "office/sheet_reader.h"

#include <QRegularExpression>

namespace {

// Zero-based column indexes into the sheet; column C is never read.
constexpr int ColBugId = 0;   // A
constexpr int ColOurStatus = 1; // B: our status as the sender saw it
constexpr int ColTheirStatus = 3; // D
constexpr int ColText = 4;    // E

// A bug number as a person types it: digits, perhaps with blanks around.
bool parseBugId(const QString &text, int *id)
{
    // Accepts an optional leading plus and one to ten digits; ten digits can exceed int, so the
    // range is checked below, e.g. " 42 " gives 42 while "3000000000" is rejected.
    static const QRegularExpression digits(QStringLiteral("^\\s*\\+?(\\d{1,10})\\s*$"));
    const QRegularExpressionMatch m = digits.match(text);
    if (!m.hasMatch())
        return false;
    bool ok = false;
    const qlonglong value = m.captured(1).toLongLong(&ok);
    if (!ok || value > std::numeric_limits<int>::max())
        return false;
    *id = int(value);
    return true;
}

// Releases a pool query however the walk ends.
struct PoolSlot
{
    TDU &du;
    int index;
    // Takes a pool query index on construction and hands it back in the destructor, so early
    // returns and thrown database errors in importRow never leave a slot taken.
    explicit PoolSlot(TDU &d) : du(d), index(d.AcquirePoolQuery()) {}
    ~PoolSlot() { du.ReleasePoolQuery(index); }
};

} // namespace

BugStatusImport::BugStatusImport(TDM &dm, TDU &du) : m_dm(dm), m_du(du) {}

int BugStatusImport::FindHeaderRow(const SheetReader &sheet)
{
    for (int r = 0; r < HeaderSearchRows; ++r)
        if (sheet.text(r, ColBugId).toLower().contains(QStringLiteral("bug_id")))
            return r;
    return -1;
}

void BugStatusImport::ImportBugStatuses(const QString &path, bool fromQnt)
{
    m_imported = 0;
    SheetReader sheet;
    QString error;
    if (!sheet.read(path, &error)) {
        TDU::Warn(error);
        return;
    }
    const int header = FindHeaderRow(sheet);
    // Without a header the walk starts at 0-based row 20, just past the rows searched.
    const int first = header >= 0 ? header + 1 : HeaderSearchRows;
    m_du.pendingLines.clear();
    auto finish = [this] {
        m_du.AddMessageLine(QString());
        m_du.AddMessageLine(QStringLiteral("Обработка файла завершена"));
        m_du.ShowMessageList();
    };
    // One transaction around the walk (a commit per row would cost a disk flush each),
    // each row in a nested one: a failing row is undone alone and the rows before it
    // are kept.
    const bool own = !m_dm.InTransaction();
    if (own)
        m_dm.BeginTransaction();
    try {
        for (int r = first; !sheet.text(r, ColBugId).trimmed().isEmpty(); ++r)
            importRow(sheet, r, fromQnt);
    } catch (...) {
        // Committing here keeps the rows finished before the failing one; that row's nested
        // transaction has already been rolled back, and the message list is still shown before the
        // error goes on.
        if (own)
            m_dm.CommitTransaction();
        finish();
        throw;
    }
    if (own)
        m_dm.CommitTransaction();
    finish();
}

void BugStatusImport::importRow(const SheetReader &sheet, int row, bool fromQnt)
{
    const QString idText = sheet.text(row, ColBugId);
    int bugId = 0;
    if (!parseBugId(idText, &bugId)) {
        m_du.AddMessageLine(QString());
        // Row numbers in messages are 1-based as the spreadsheet shows them, hence row + 1.
        m_du.AddMessageLine(QStringLiteral("Строка %1: в колонке A не номер ошибки (\"%2\"), строка пропущена")
                                .arg(row + 1)
                                .arg(idText));
        return;
    }

    PoolSlot bug(m_du);
    m_du.OpenPoolQueryFmt(bug.index, QStringLiteral("select * from q_bugs_list where bug_id = %d "), bugId);
    const TVXTQuery &bugRow = m_du.PoolQuery(bug.index);
    if (bugRow.isEmpty()) {
        m_du.AddMessageLine(QString());
        m_du.AddMessageLine(Fmt(QStringLiteral("Не найдена ошибка с Bug_ID = %d"), bugId));
        return;
    }
    const QString currentStatus = bugRow.value(0, QStringLiteral("status")).toString();
    const int folderId = bugRow.value(0, QStringLiteral("folder_id")).toInt();

    const QString theirStatus = sheet.text(row, ColTheirStatus);
    PoolSlot status(m_du);
    // The match ignores letter case, and newStatus takes the spelling stored in bug_statuses. The
    // lookup runs for both file kinds, so a translator row with an unknown status in column D is
    // skipped too.
    m_du.OpenPoolQueryFmt(status.index, QStringLiteral("select status from bug_statuses where upper(status) = '%s' "),
                          QuoteSQL(theirStatus.toUpper()));
    const TVXTQuery &statusRow = m_du.PoolQuery(status.index);
    if (statusRow.isEmpty()) {
        m_du.AddMessageLine(QString());
        m_du.AddMessageLine(
            Fmt(QStringLiteral("Bug_id = %d. QNT status \"%s\" не описан в нашей системе."), bugId, theirStatus));
        return;
    }
    const QString newStatus = statusRow.value(0, 0).toString();
    const QString ourStatus = sheet.text(row, ColOurStatus);
    const QString text = sheet.text(row, ColText);

    if (!fromQnt) {
        // The text is stored as typed, line breaks included.
        m_dm.BeginTransaction();
        try {
            m_du.RunPoolSQLFmt(
                QStringLiteral("update bug_events set description_eng = '%s' where bug_id = %d and is_current = 'Y' "),
                SqlText(text), bugId);
            m_dm.CommitTransaction();
        } catch (...) {
            m_dm.RollbackTransaction();
            throw;
        }
        ++m_imported;
        return;
    }
    // A status change needs permission and a valid transition from the status the sender saw, and
    // that status must still equal the one in the database, so a bug changed since the file was
    // sent is left alone.
    if (!m_dm.CanSetBugStatus(ourStatus, newStatus, folderId)) {
        m_du.AddMessageLine(QString());
        m_du.AddMessageLine(Fmt(QStringLiteral("Либо нет прав на установку статуса \"%0:s\", либо переход из статуса "
                                               "\"%1:s\" в статус \"%0:s\" невозможен"),
                                newStatus, ourStatus));
        return;
    }
    if (ourStatus != currentStatus) {
        m_du.AddMessageLine(QString());
        m_du.AddMessageLine(Fmt(QStringLiteral("Bug_id = %d. Статус ВХТ в файле = %s не соответствует статусу в БД = %s"),
                                bugId, ourStatus, currentStatus));
        return;
    }
    m_dm.BeginTransaction();
    try {
        // Clearing is_current on all the bug's events before the insert leaves the new event as
        // the only current one; the row's text fills both description columns.
        m_du.RunPoolSQLFmt(QStringLiteral("update bug_events set is_current = 'N' where bug_id = %d"), bugId);
        m_du.RunPoolSQLFmt(QStringLiteral("insert into bug_events (bug_id, user_id, status, date_event, is_current, "
                                          "description, description_eng) values (%0:d, %1:d, '%2:s', GetDate(), 'Y', "
                                          "'%3:s',  '%3:s' )"),
                           bugId, m_dm.CurrentUserId(), SqlText(newStatus), SqlText(text));
        m_dm.CommitTransaction();
    } catch (...) {
        m_dm.RollbackTransaction();
        throw;
    }
    ++m_imported;
}
