/*
 * Keeps one package record and its linked tests in two data sets, and turns the editor's commands
 * into statements run through the data module. Open loads or creates the record and then the
 * tests. setName and setDescription change only the in-memory record, which Save writes with the
 * current login and time. A new package has id 0 until saved, so EnsureSaved must run before any
 * link row is written. Each change to the links reloads the test list so the data set matches the
 * table.
 */
#include "execution/package_editor_model.h"

#include "data/dm.h"
#include "data/general_routines.h"
#include "data/velmora_exception.h"

#include <QRegularExpression>

namespace {
// Key field and table handed to PostWithLog by both save paths.
const QString kKey = QStringLiteral("test_lab_id");
const QString kTable = QStringLiteral("test_labs");

// Statement for one package's record; the id is formatted as a number, so 42 gives "... where
// test_lab_id = 42".
QString recordSql(int id)
{
    return QStringLiteral("select * from test_labs where test_lab_id = ") + QString::number(id);
}
} // namespace

void PackageEditorModel::Open(bool isNew, int packageId, int parentId)
{
    m_isNew = isNew;
    if (isNew) {
        m_packageId = 0;
        // "where 1=2" matches no row, so only the columns load; the appended row is what Save
        // later inserts.
        m_dm.LoadDataSet(m_record, QStringLiteral("select * from test_labs where 1=2"));
        m_record.appendRow();
        // A parent of 0 is stored as NULL, which the tree reads as the top level.
        m_record.SetFieldValue(QStringLiteral("parent_lab_id"), parentId != 0 ? QVariant(parentId) : QVariant());
        m_record.SetFieldValue(QStringLiteral("is_archive"), QStringLiteral("N"));
    } else {
        m_packageId = packageId;
        m_dm.LoadDataSet(m_record, recordSql(packageId));
        // Only an empty result raises; otherwise the cursor is put on the first row, which the
        // field accessors then read.
        if (m_record.isEmpty())
            throw TVelmoraException(QStringLiteral("Не нашел строго одну запись"));
        m_record.first();
    }
    LoadTests();
}

void PackageEditorModel::setName(const QString &name)
{
    SetFieldIfChanged(m_record, QStringLiteral("name"), name);
}

void PackageEditorModel::setDescription(const QString &rtf)
{
    SetFieldIfChanged(m_record, QStringLiteral("description"), rtf);
}

QString PackageEditorModel::TestsSql(int packageId)
{
    // Lists the package's non-template tests with their state name and tree number, ordered by
    // tree number, then test number, then case id. lab2case_id is the link key that RemoveTest
    // takes.
    return QStringLiteral("select lab2case_id, test_no, tc.name, tc.description, tc.test_case_id,   ts.name status,   "
                          "tr.number from test_cases tc, test_lab2case lc, test_case_tree tr, test_case_states ts "
                          "where tc.test_case_id = lc.test_case_id   and tc.is_template = 'N'   and lc.test_lab_id = ")
        + QString::number(packageId)
        + QStringLiteral("  and tr.test_case_tree_id = tc.test_case_tree_id "
                         "  and ts.test_case_state_id = tc.test_case_state_id "
                         " order by number, test_no, tc.test_case_id ");
}

void PackageEditorModel::LoadTests()
{
    m_dm.LoadDataSet(m_tests, TestsSql(m_packageId));
}

void PackageEditorModel::Save()
{
    // Checked before user_id and lu_time are set, so a rejected save leaves those fields
    // untouched.
    if (name().trimmed().isEmpty())
        throw TVelmoraException(QStringLiteral("Необходимо заполнить обязательное поле!"));
    m_record.SetFieldValue(QStringLiteral("user_id"), m_dm.CurrentLogin());
    m_record.SetFieldValue(QStringLiteral("lu_time"), NowSQLText());
    if (m_isNew) {
        // After the insert, LastIdentity gives the new id, and Open(false, ...) reloads the record
        // and tests from the table under that id.
        m_dm.PostWithLog(m_record, QStringLiteral("select * from test_labs where 1=2"), false, kKey, kTable);
        // From now on an existing package: a second save must not insert it again.
        Open(false, m_dm.LastIdentity(), 0);
    } else {
        m_dm.PostWithLog(m_record, recordSql(m_packageId), false, kKey, kTable);
    }
}

void PackageEditorModel::EnsureSaved()
{
    if (m_isNew)
        Save();
}

QStringList PackageEditorModel::SplitTestNumbers(const QString &text)
{
    // Each single line feed, carriage return, blank, comma or semicolon separates, so a run of
    // them yields empty words, which are dropped; "12, 15;\r\n7" gives 12, 15 and 7.
    static const QRegularExpression separators(QStringLiteral("[\\n\\r ,;]"));
    QStringList words;
    for (const QString &word : text.split(separators)) {
        const QString trimmed = word.trimmed();
        if (!trimmed.isEmpty())
            words << trimmed;
    }
    return words;
}

PackageEditorModel::AddResult PackageEditorModel::AddTestsByNumbers(const QString &text)
{
    // Keeps first-seen order and drops repeats, so "5 5 3" becomes 5, 3.
    QList<int> ids;
    for (const QString &word : SplitTestNumbers(text)) {
        bool ok = false;
        const int id = word.toInt(&ok);
        // Raised before EnsureSaved, so after a bad word a new package stays unsaved and no link
        // is written.
        if (!ok)
            throw TVelmoraException(QStringLiteral("'%1' is not a valid integer value").arg(word));
        if (!ids.contains(id))
            ids << id;
    }
    // The inserts key on m_packageId, which is 0 for a new package until Save reopens it; this may
    // also raise the empty-name error.
    EnsureSaved();
    AddResult result;
    const QString login = QuoteSQL(m_dm.CurrentLogin());
    for (int id : ids) {
        // An id with no test case goes to unknown and is not inserted.
        if (m_dm.GetOneValueFmt(QStringLiteral("select count(*) from test_cases where test_case_id = %d"), id).toInt() == 0) {
            result.unknown << id;
            continue;
        }
        // Already linked: skipped, and not reported in either list.
        if (m_dm.GetOneValueFmt(QStringLiteral("select count(*) from test_lab2case  where test_lab_id = %d and "
                                               "test_case_id = %d "),
                                m_packageId, id)
                .toInt()
            != 0)
            continue;
        m_dm.RunSQLFmt(QStringLiteral("insert into test_lab2case (test_lab_id, test_case_id, user_id, lu_time)  "
                                      "values (%d, %d, '%s', '%s') "),
                       m_packageId, id, login, NowSQLText());
        result.added << id;
    }
    // Reloaded once after all inserts; if an insert throws, the earlier inserts stay written and
    // this reload is skipped.
    LoadTests();
    return result;
}

void PackageEditorModel::RemoveTest(int lab2caseId)
{
    // Deletes only the link row; the test case itself is not touched.
    m_dm.RunSQLFmt(QStringLiteral("delete from test_lab2case where lab2case_id = %d "), lab2caseId);
    LoadTests();
}
