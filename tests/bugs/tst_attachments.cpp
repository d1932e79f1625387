// Files kept with bugs, tests and groups: stored and linked files, their temporary
// copies and the names those get, the preview's copy, unreadable files, and the
// attachments of a bug that is saved only later.

#include "bug_fixture.h"
#include "test_database.h"

#include "bugs/attachments_list.h"
#include "bugs/bug_editor_model.h"
#include "data/dm.h"
#include "data/general_routines.h"
#include "data/velmora_exception.h"

#include <QTemporaryDir>
#include <QtTest>

namespace {

QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
}

QString writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        qFatal("cannot write %s", qPrintable(path));
    f.write(bytes);
    return path;
}

bool isReadOnly(const QString &path)
{
    return !(QFile(path).permissions() & QFileDevice::WriteOwner);
}

QString tmpDir() { return QDir(UserCacheDir() + QStringLiteral("/tmp")).absolutePath(); }

// A stored row with the given name, written as another installation would.
int storedRow(TDM &dm, const QString &name, const QByteArray &bytes, int owner = 5)
{
    dm.Lumdax->executeBound(
        QStringLiteral("insert into attachments (external_type, external_id, file_name, file_body2) values ('B', ?, ?, ?)"),
        {owner, name, bytes});
    return dm.LastIdentity();
}

} // namespace

class TstAttachments : public QObject
{
    Q_OBJECT

    QTemporaryDir m_cache;
    QTemporaryDir m_files;

private slots:
    void initTestCase() { qputenv("XDG_CACHE_HOME", m_cache.path().toUtf8()); }
    void init() { QDir(tmpDir()).removeRecursively(); }
    void storedAndLinkedFiles();
    void temporaryNames_data();
    void temporaryNames();
    void unreadableFileStoresNothing_data();
    void unreadableFileStoresNothing();
    void previewKeepsOneCopy();
    void openingGoesToTheDesktop();
    void unsavedBugKeepsItsAttachments();
};

void TstAttachments::storedAndLinkedFiles()
{
    TestDatabase db;
    TDM &dm = db.dm();
    const QByteArray bytes("PK\x03\x04 binary \0 bytes\xff", 22);
    const QString stored = writeFile(m_files.filePath(QStringLiteral("отчёт (итог).xlsx")), bytes);
    const QString linked = writeFile(m_files.filePath(QStringLiteral("big.log")), "log text");

    AttachmentList list(dm);
    list.setOwner(QLatin1Char('C'), 42);
    const int storedId = list.AddAttachment(stored, false);
    const int linkId = list.AddAttachment(linked, true);
    QCOMPARE(list.list().rowCount(), 2);
    QCOMPARE(AttachmentList::Count(dm, 42, QLatin1Char('C')), 2);
    QCOMPARE(AttachmentList::Count(dm, 42, QLatin1Char('B')), 0);

    QVERIFY(list.list().locate("attach_id", storedId));
    const int s = list.list().recNo();
    QVERIFY(list.list().locate("attach_id", linkId));
    const int l = list.list().recNo();
    QVERIFY(list.isStored(s));
    QVERIFY(!list.isStored(l));
    QCOMPARE(list.fileName(s), stored);
    QCOMPARE(dm.GetOneValueFmt("select file_body2 from attachments where attach_id = %d", storedId).toByteArray(), bytes);
    QVERIFY(dm.GetOneValueFmt("select file_body2 from attachments where attach_id = %d", linkId).isNull());
    QCOMPARE(dm.GetOneValueFmt("select user_id from attachments where attach_id = %d", storedId).toString(), dm.CurrentLogin());
    QVERIFY(!dm.GetOneValueFmt("select lu_time from attachments where attach_id = %d", storedId).isNull());

    // A link opens where it lies; a stored file from a read-only copy in tmp.
    QCOMPARE(list.AttachmentLocalPath(l), linked);
    const QString copy = list.AttachmentLocalPath(s);
    QCOMPARE(QFileInfo(copy).absolutePath(), tmpDir());
    QCOMPARE(QFileInfo(copy).fileName(), QStringLiteral("отчёт итог.xlsx").remove(QLatin1Char(' ')));
    QCOMPARE(readAll(copy), bytes);
    QVERIFY(isReadOnly(copy));

    // Saving a copy writes the bytes read-only, also over an earlier read-only copy.
    const QString target = m_files.filePath(QStringLiteral("saved.xlsx"));
    QString error;
    QVERIFY2(list.SaveCopy(s, target, &error), qPrintable(error));
    QVERIFY2(list.SaveCopy(s, target, &error), qPrintable(error));
    QCOMPARE(readAll(target), bytes);
    QVERIFY(isReadOnly(target));

    // Deleting a link leaves the file.
    list.DeleteAttachment(l);
    QCOMPARE(list.list().rowCount(), 1);
    QVERIFY(QFile::exists(linked));
    QCOMPARE(AttachmentList::Count(dm, 42, QLatin1Char('C')), 1);
}

void TstAttachments::temporaryNames_data()
{
    QTest::addColumn<QStringList>("stored");   // file_name of rows written one after the other
    QTest::addColumn<QStringList>("expected"); // the copies' names in tmp, in that order

    QTest::newRow("blanks and brackets go, a taken name gets a number")
        << QStringList{"C:\\Documents\\a (1).doc", "D:\\other\\a (1).doc", "a1.doc"}
        << QStringList{"a1.doc", "a1-1.doc", "a1-2.doc"};
    QTest::newRow("folders of either system are dropped")
        << QStringList{"/home/user/x.txt", "..\\..\\..\\Windows\\win.ini", "../../.bashrc", "C:evil.bat"}
        << QStringList{"x.txt", "win.ini", "bashrc", "evil.bat"};
    QTest::newRow("names of only dots, blanks or folders")
        << QStringList{"..", ".", "...", "dir/", "  ", ""}
        << QStringList{"attachment", "attachment-1", "attachment-2", "attachment-3", "attachment-4", "attachment-5"};
    QTest::newRow("characters no file system takes")
        << QStringList{"what?.txt", "a\tb\nc.txt", "\"q\"<>|*.doc"} << QStringList{"what.txt", "abc.txt", "q.doc"};
}

void TstAttachments::temporaryNames()
{
    QFETCH(QStringList, stored);
    QFETCH(QStringList, expected);
    TestDatabase db;
    TDM &dm = db.dm();
    for (const QString &name : stored)
        storedRow(dm, name, name.toUtf8() + "!");
    AttachmentList list(dm);
    list.setOwner(QLatin1Char('B'), 5);
    list.Load();
    QCOMPARE(list.list().rowCount(), stored.size());
    QStringList got;
    for (int r = 0; r < list.list().rowCount(); ++r) {
        const QString path = list.AttachmentLocalPath(r);
        QCOMPARE(QFileInfo(path).absolutePath(), tmpDir());
        QCOMPARE(readAll(path), stored[r].toUtf8() + "!");
        got << QFileInfo(path).fileName();
    }
    QCOMPARE(got, expected);
    // Nothing was written beside the folder either.
    QCOMPARE(QDir(QFileInfo(tmpDir()).path()).entryList(QDir::Files | QDir::Hidden), QStringList());
}

void TstAttachments::unreadableFileStoresNothing_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("missing") << QStringLiteral("gone.txt");
    QTest::newRow("a folder") << QStringLiteral("folder");
}

void TstAttachments::unreadableFileStoresNothing()
{
    QFETCH(QString, name);
    TestDatabase db;
    QDir(m_files.path()).mkpath(QStringLiteral("folder"));
    AttachmentList list(db.dm());
    list.setOwner(QLatin1Char('B'), 7);
    const QString path = m_files.filePath(name);
    try {
        list.AddAttachment(path, false);
        QFAIL("stored");
    } catch (const VelmoraError &e) {
        QVERIFY2(e.message().contains(path), qPrintable(e.message()));
        QVERIFY(e.message().size() > path.size() + 5); // the system's reason comes with it
    }
    QCOMPARE(db.dm().GetOneValue("select count(*) from attachments").toInt(), 0);
    QVERIFY(!db.dm().InTransaction());
}

void TstAttachments::previewKeepsOneCopy()
{
    TestDatabase db;
    TDM &dm = db.dm();
    storedRow(dm, QStringLiteral("one.txt"), "1");
    storedRow(dm, QStringLiteral("two.txt"), "2");
    const QString linked = writeFile(m_files.filePath(QStringLiteral("three.txt")), "3");
    dm.Lumdax->executeBound(QStringLiteral("insert into attachments (external_type, external_id, file_name) values ('B', 5, ?)"),
                            {linked});
    QString last;
    {
        AttachmentList list(dm);
        list.setOwner(QLatin1Char('B'), 5);
        list.Load();
        const QString first = list.PreviewPath(0);
        QCOMPARE(list.PreviewPath(0), first); // the same row again: the same copy
        const QString second = list.PreviewPath(1);
        QVERIFY(!QFile::exists(first)); // gone though read-only
        QVERIFY(QFile::exists(second));
        QCOMPARE(list.PreviewPath(2), linked);
        QVERIFY(!QFile::exists(second));
        QVERIFY(QFile::exists(linked)); // a link is never removed
        last = list.PreviewPath(0);
        QVERIFY(QFile::exists(last));
        // Deleting the shown row removes its copy.
        list.DeleteAttachment(0);
        QVERIFY(!QFile::exists(last));
        last = list.PreviewPath(0);
    }
    QVERIFY(!QFile::exists(last));
    QVERIFY(QFile::exists(linked));
}

void TstAttachments::openingGoesToTheDesktop()
{
    TestDatabase db;
    TDM &dm = db.dm();
    QStringList opened;
    AttachmentList::setFileOpener([&opened](const QString &path) {
        opened << path;
        return true;
    });
    storedRow(dm, QStringLiteral("C:\\x\\report.pdf"), "%PDF");
    const QString moved = m_files.filePath(QStringLiteral("moved away.txt"));
    dm.Lumdax->executeBound(QStringLiteral("insert into attachments (external_type, external_id, file_name) values ('B', 5, ?)"),
                            {moved});
    AttachmentList list(dm);
    list.setOwner(QLatin1Char('B'), 5);
    list.Load();
    QVERIFY(list.OpenAttachment(0));
    QCOMPARE(opened.size(), 1);
    QCOMPARE(QFileInfo(opened[0]).fileName(), QStringLiteral("report.pdf"));
    try {
        list.OpenAttachment(1);
        QFAIL("opened");
    } catch (const VelmoraError &e) {
        QVERIFY(e.message().contains(moved));
    }
    QCOMPARE(opened.size(), 1);
    AttachmentList::setFileOpener({});
}

void TstAttachments::unsavedBugKeepsItsAttachments()
{
    TestDatabase db;
    TDM &dm = db.dm();
    BugFixture f(dm);
    dm.RunSQLFmt(QStringLiteral("update users set user_type = 'T' where user_id = %d"), dm.CurrentUserId());
    const QString file = writeFile(m_files.filePath(QStringLiteral("trace.txt")), "trace");

    BugEditorModel editor(dm);
    editor.Load(f.windows, -1, 0);
    AttachmentList list(dm);
    list.setOwner(QLatin1Char('B'), editor.attachmentKey());
    list.AddAttachment(file, false);
    list.AddAttachment(file, true);
    QCOMPARE(list.list().rowCount(), 2);

    // Another unsaved bug does not see them.
    BugEditorModel other(dm);
    other.Load(f.windows, -1, 0);
    AttachmentList otherList(dm);
    otherList.setOwner(QLatin1Char('B'), other.attachmentKey());
    otherList.Load();
    QCOMPARE(otherList.list().rowCount(), 0);

    editor.setValue("caption", QStringLiteral("С файлами"));
    editor.setValue("severity_id", f.severity);
    editor.setValue("priority_test", QStringLiteral("Средний"));
    editor.SaveBug();
    list.setOwner(QLatin1Char('B'), editor.attachmentKey());
    QCOMPARE(editor.attachmentKey(), editor.bugId());
    list.Load();
    QCOMPARE(list.list().rowCount(), 2);
}

QTEST_MAIN(TstAttachments)
#include "tst_attachments.moc"
