// Files kept with bugs, tests and groups: stored and linked files, their temporary
// copies and the names those get, the preview's copy, unreadable files, and the
// attachments of a bug that is saved only later.

#include "bug_fixture.h"
#include "test_database.h"

#include "bugs/attachments_list.h"
#include "bugs/attachments_list_frame.h"
#include "bugs/bug_editor_model.h"
#include "data/dm.h"
#include "data/general_routines.h"
#include "data/velmora_exception.h"

#include <QBuffer>
#include <QImage>
#include <QPainter>
#include <QPdfWriter>
#include <QPushButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// Gives a fixed marker instead of empty bytes when the file cannot be opened, so a missing copy
// never compares equal to an empty attachment.
QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
}

// qFatal stops the run when a test file cannot be written, rather than letting a later check fail
// for an unrelated reason.
QString writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        qFatal("cannot write %s", qPrintable(path));
    f.write(bytes);
    return path;
}

// Read-only here means only that the owner's write bit is clear.
bool isReadOnly(const QString &path)
{
    return !(QFile(path).permissions() & QFileDevice::WriteOwner);
}

// The folder where the checks expect temporary copies, as an absolute path so it compares equal to
// QFileInfo::absolutePath.
QString tmpDir() { return QDir(UserCacheDir() + QStringLiteral("/tmp")).absolutePath(); }

// A stored row with the given name, written as another installation would.
int storedRow(TDM &dm, const QString &name, const QByteArray &bytes, int owner = 5)
{
    // Bound values carry the name and bytes as given, with quotes, backslashes or zero bytes
    // intact; type 'B' and owner 5 match the setOwner('B', 5) the tests load with.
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
    // Holds the files the tests store or link; it is removed with the test object.
    QTemporaryDir m_files;

private slots:
    // XDG_CACHE_HOME points at a temporary dir for the whole run, set before any test builds a
    // path under the cache.
    void initTestCase() { qputenv("XDG_CACHE_HOME", m_cache.path().toUtf8()); }
    // Emptying tmp before each test keeps names taken by one test from getting numbers in the
    // next.
    void init() { QDir(tmpDir()).removeRecursively(); }
    void storedAndLinkedFiles();
    void temporaryNames_data();
    void temporaryNames();
    void unreadableFileStoresNothing_data();
    void unreadableFileStoresNothing();
    void previewKeepsOneCopy();
    void openingGoesToTheDesktop();
    void unsavedBugKeepsItsAttachments();
    void framePreviewsCommonKinds_data();
    void framePreviewsCommonKinds();
    void frameCommandsAndMark();
};

void TstAttachments::storedAndLinkedFiles()
{
    TestDatabase db;
    TDM &dm = db.dm();
    const char raw[] = "PK\x03\x04 binary \0 bytes\xff";
    // sizeof raw - 1 keeps the embedded zero byte and drops only the terminating one; built from
    // the pointer alone, the array would end at the first zero.
    const QByteArray bytes(raw, sizeof raw - 1);
    const QString stored = writeFile(m_files.filePath(QStringLiteral("отчёт (итог).xlsx")), bytes);
    const QString linked = writeFile(m_files.filePath(QStringLiteral("big.log")), "log text");

    AttachmentList list(dm);
    list.setOwner(QLatin1Char('C'), 42);
    // The second argument chooses a link: false stores the bytes in the row, true keeps only the
    // path.
    const int storedId = list.AddAttachment(stored, false);
    const int linkId = list.AddAttachment(linked, true);
    QCOMPARE(list.list().rowCount(), 2);
    // Count looks at both owner id and type, so id 42 with type 'B' finds none.
    QCOMPARE(AttachmentList::Count(dm, 42, QLatin1Char('C')), 2);
    QCOMPARE(AttachmentList::Count(dm, 42, QLatin1Char('B')), 0);

    // Rows are found by attach_id and turned into a row number with recNo, since the per-row calls
    // take that number and the load order is not what is tested.
    QVERIFY(list.list().locate("attach_id", storedId));
    const int s = list.list().recNo();
    QVERIFY(list.list().locate("attach_id", linkId));
    const int l = list.list().recNo();
    QVERIFY(list.isStored(s));
    QVERIFY(!list.isStored(l));
    QCOMPARE(list.fileName(s), stored);
    QCOMPARE(dm.GetOneValueFmt("select file_body2 from attachments where attach_id = %d", storedId).toByteArray(), bytes);
    QVERIFY(dm.GetOneValueFmt("select file_body2 from attachments where attach_id = %d", linkId).isNull());
    // A stored row records the current login and a change time.
    QCOMPARE(dm.GetOneValueFmt("select user_id from attachments where attach_id = %d", storedId).toString(), dm.CurrentLogin());
    QVERIFY(!dm.GetOneValueFmt("select lu_time from attachments where attach_id = %d", storedId).isNull());

    // A link opens where it lies; a stored file from a read-only copy in tmp.
    QCOMPARE(list.AttachmentLocalPath(l), linked);
    const QString copy = list.AttachmentLocalPath(s);
    QCOMPARE(QFileInfo(copy).absolutePath(), tmpDir());
    // Blanks and brackets leave the name: "отчёт (итог).xlsx" becomes "отчётитог.xlsx".
    QCOMPARE(QFileInfo(copy).fileName(), QStringLiteral("отчёт итог.xlsx").remove(QLatin1Char(' ')));
    QCOMPARE(readAll(copy), bytes);
    QVERIFY(isReadOnly(copy));

    // Saving a copy writes the bytes read-only, also over an earlier read-only copy.
    const QString target = m_files.filePath(QStringLiteral("saved.xlsx"));
    QString error;
    QVERIFY2(list.SaveCopy(s, target, &error), qPrintable(error));
    // The second call writes over the read-only file left by the first and must still succeed.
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

    // Rows are copied in order. Both "a (1).doc" names clean to "a1.doc", so the second gets
    // "a1-1.doc", and the stored "a1.doc" finds both taken and gets "a1-2.doc".
    QTest::newRow("blanks and brackets go, a taken name gets a number")
        << QStringList{"C:\\Documents\\a (1).doc", "D:\\other\\a (1).doc", "a1.doc"}
        << QStringList{"a1.doc", "a1-1.doc", "a1-2.doc"};
    // Only the last part after '/' or '\' stays, with a drive prefix and leading dots removed, so
    // "../../.bashrc" gives "bashrc" and "C:evil.bat" gives "evil.bat".
    QTest::newRow("folders of either system are dropped")
        << QStringList{"/home/user/x.txt", "..\\..\\..\\Windows\\win.ini", "../../.bashrc", "C:evil.bat"}
        << QStringList{"x.txt", "win.ini", "bashrc", "evil.bat"};
    // A name left empty after cleaning falls back to "attachment", numbered from -1 like any other
    // taken name.
    QTest::newRow("names of only dots, blanks or folders")
        << QStringList{"..", ".", "...", "dir/", "  ", ""}
        << QStringList{"attachment", "attachment-1", "attachment-2", "attachment-3", "attachment-4", "attachment-5"};
    // Question marks, tabs, newlines, quotes, angle brackets, bars and stars are dropped rather
    // than replaced.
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
    // Row r is compared with stored[r], so rows must load in the order they were inserted.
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
    // The folder exists in each row, so "folder" names a directory while "gone.txt" names nothing.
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
    // After the failure, no row is left and no transaction stays open.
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
    // Kept outside the block to check, after the list is destroyed, that its last copy went with
    // it.
    QString last;
    {
        AttachmentList list(dm);
        list.setOwner(QLatin1Char('B'), 5);
        list.Load();
        // Previewing a stored row makes a copy and removes the copy of the previously previewed
        // row, read-only or not. Asking for the same row again keeps the copy.
        const QString first = list.PreviewPath(0);
        QCOMPARE(list.PreviewPath(0), first); // the same row again: the same copy
        const QString second = list.PreviewPath(1);
        QVERIFY(!QFile::exists(first)); // gone though read-only
        QVERIFY(QFile::exists(second));
        // A linked row previews from its own path and still removes the earlier copy.
        QCOMPARE(list.PreviewPath(2), linked);
        QVERIFY(!QFile::exists(second));
        QVERIFY(QFile::exists(linked)); // a link is never removed
        last = list.PreviewPath(0);
        QVERIFY(QFile::exists(last));
        // Deleting the shown row removes its copy.
        list.DeleteAttachment(0);
        QVERIFY(!QFile::exists(last));
        // After the delete, row 0 is the former row 1, whose new copy must vanish when the list
        // goes out of scope.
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
    // The opener is static and replaces the desktop call; this one records each path and reports
    // success.
    AttachmentList::setFileOpener([&opened](const QString &path) {
        opened << path;
        return true;
    });
    // The stored name carries a Windows folder, yet the opened copy must be called just
    // "report.pdf".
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
    // A link to a file that is not there throws with its path, and the opener is not called.
    try {
        list.OpenAttachment(1);
        QFAIL("opened");
    } catch (const VelmoraError &e) {
        QVERIFY(e.message().contains(moved));
    }
    QCOMPARE(opened.size(), 1);
    // The opener is static, so it is reset to empty before the test ends.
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
    // A bug id of -1 opens a new bug, whose attachmentKey is a temporary negative key until the
    // save.
    editor.Load(f.windows, -1, 0);
    AttachmentList list(dm);
    list.setOwner(QLatin1Char('B'), editor.attachmentKey());
    list.AddAttachment(file, false);
    // The same file stored and linked gives two rows under that key.
    list.AddAttachment(file, true);
    QCOMPARE(list.list().rowCount(), 2);

    // Another unsaved bug does not see them.
    BugEditorModel other(dm);
    // A second new bug must get a different key, so its list loads empty.
    other.Load(f.windows, -1, 0);
    AttachmentList otherList(dm);
    otherList.setOwner(QLatin1Char('B'), other.attachmentKey());
    otherList.Load();
    QCOMPARE(otherList.list().rowCount(), 0);

    editor.setValue("caption", QStringLiteral("С файлами"));
    editor.setValue("severity_id", f.severity);
    editor.setValue("priority_test", QStringLiteral("Средний"));
    editor.SaveBug();
    // SaveBug moves the attachments to the new bug id, which attachmentKey then returns. The list
    // must be pointed at it again before Load finds both rows.
    list.setOwner(QLatin1Char('B'), editor.attachmentKey());
    QCOMPARE(editor.attachmentKey(), editor.bugId());
    list.Load();
    QCOMPARE(list.list().rowCount(), 2);
}

void TstAttachments::framePreviewsCommonKinds_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("bytes"); // empty: a link to a file that is gone
    QTest::addColumn<int>("kind");

    QImage image(40, 30, QImage::Format_RGB32);
    image.fill(Qt::red);
    // The picture row holds real PNG bytes drawn in memory.
    QByteArray png;
    {
        QBuffer b(&png);
        b.open(QIODevice::WriteOnly);
        image.save(&b, "PNG");
    }
    QByteArray pdf;
    {
        QBuffer b(&pdf);
        b.open(QIODevice::WriteOnly);
        QPdfWriter w(&b);
        // Closing the block destroys the painter before the writer and buffer, which ends the page
        // and finishes the PDF bytes.
        QPainter p(&w);
        p.drawText(100, 100, QStringLiteral("PDF"));
    }
    using K = TAttachments_ListF::PreviewKind;
    QTest::newRow("picture") << QStringLiteral("C:\\shots\\screen (2).png") << png << int(K::Picture);
    QTest::newRow("text") << QStringLiteral("notes.txt") << QByteArray("строка 1\nline 2") << int(K::Text);
    QTest::newRow("html") << QStringLiteral("page.html") << QByteArray("<html><body><b>bold</b></body></html>") << int(K::Html);
    QTest::newRow("pdf") << QStringLiteral("doc.pdf") << pdf << int(K::Pdf);
    // The explicit length keeps the zero byte at the end.
    QTest::newRow("other kind") << QStringLiteral("data.bin") << QByteArray("\x01\x02\x03\x00", 4) << int(K::Other);
    // These two rows show that the extension alone does not decide the kind: content that cannot
    // be read as a picture or PDF gives Other.
    QTest::newRow("picture that is no picture") << QStringLiteral("broken.png") << QByteArray("\x89PNG broken") << int(K::Other);
    QTest::newRow("pdf that is no pdf") << QStringLiteral("broken.pdf") << QByteArray("%PDF-1.4 nothing") << int(K::Other);
    QTest::newRow("link to a moved file") << QStringLiteral("moved.txt") << QByteArray() << int(K::Blank);
}

void TstAttachments::framePreviewsCommonKinds()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, bytes);
    QFETCH(int, kind);
    TestDatabase db;
    TDM &dm = db.dm();
    // Empty bytes write a link into a "gone" folder that was never created.
    if (bytes.isEmpty())
        dm.Lumdax->executeBound(QStringLiteral("insert into attachments (external_type, external_id, file_name) values ('B', 5, ?)"),
                                {m_files.filePath(QStringLiteral("gone/") + name)});
    else
        storedRow(dm, name, bytes);
    QString copy;
    {
        TAttachments_ListF frame(dm);
        frame.resize(600, 500);
        frame.show();
        frame.setOwner(QLatin1Char('B'), 5);
        // setOwner alone must bring up the preview of the first row, without any selection or
        // click.
        QCOMPARE(int(frame.shownPreview()), kind);
        copy = frame.attachments().shownPreview();
        if (!bytes.isEmpty())
            QVERIFY(QFile::exists(copy));
    }
    // Stored rows leave a copy while the frame lives, and it must be removed when the frame is
    // destroyed.
    if (!bytes.isEmpty())
        QVERIFY(!QFile::exists(copy)); // the frame's last copy goes with it
}

void TstAttachments::frameCommandsAndMark()
{
    TestDatabase db;
    TDM &dm = db.dm();
    QTabWidget tabs;
    auto *first = new QWidget;
    auto *files = new QWidget;
    tabs.addTab(first, QStringLiteral("Описание"));
    tabs.addTab(files, QStringLiteral("Файлы"));
    // The frame sits in the second tab's page; the tab widget owns and deletes both pages.
    auto *frame = new TAttachments_ListF(dm, files);

    // Read-only is false here; with no rows, the second tab shows no icon.
    frame->ShowAttachments(9, QLatin1Char('T'), files, false);
    QVERIFY(tabs.tabIcon(1).isNull());
    // Open, save and delete on an empty list each answer with NoRowText.
    for (const char *button : {"btnOpen", "btnSave", "btnDelete"})
        QTest::mouseClick(frame->findChild<QPushButton *>(QString::fromLatin1(button)), Qt::LeftButton);
    QCOMPARE(db.ui.texts(), QStringList(3, AttachmentList::NoRowText()));
    db.ui.messages.clear();

    const QString linked = writeFile(m_files.filePath(QStringLiteral("link.txt")), "x");
    // The next file asked for is answered with this path, which btnAddLink then links.
    db.ui.fileAnswers << linked;
    QTest::mouseClick(frame->findChild<QPushButton *>(QStringLiteral("btnAddLink")), Qt::LeftButton);
    QCOMPARE(frame->attachments().list().rowCount(), 1);
    // With one row the second tab gets an icon, and it loses it again when the last row is
    // deleted.
    QVERIFY(!tabs.tabIcon(1).isNull());
    QCOMPARE(AttachmentList::Count(dm, 9, QLatin1Char('T')), 1);

    // A link cannot be saved as a copy.
    frame->SaveAttachment();
    QCOMPARE(db.ui.texts(), QStringList{AttachmentList::SaveOnlyStoredText()});
    db.ui.messages.clear();

    // An unreadable file: the system's message, nothing stored.
    db.ui.fileAnswers << m_files.filePath(QStringLiteral("missing.doc"));
    // The path does not exist, so adding it gives one Critical message and the count stays 1.
    frame->AddAttachment(false);
    QCOMPARE(db.ui.messages.size(), 1);
    QCOMPARE(db.ui.messages[0].icon, UserInteraction::Critical);
    QCOMPARE(AttachmentList::Count(dm, 9, QLatin1Char('T')), 1);
    db.ui.messages.clear();

    // Deleting asks first; No keeps the row.
    db.ui.buttonAnswers << UserInteraction::No << UserInteraction::Yes;
    frame->DeleteAttachment();
    QCOMPARE(AttachmentList::Count(dm, 9, QLatin1Char('T')), 1);
    frame->DeleteAttachment();
    QCOMPARE(db.ui.texts(), QStringList(2, AttachmentList::DeleteQuestionText()));
    QCOMPARE(AttachmentList::Count(dm, 9, QLatin1Char('T')), 0);
    QVERIFY(tabs.tabIcon(1).isNull());
    QVERIFY(QFile::exists(linked));

    // Read-only use offers no adding or deleting.
    frame->ShowAttachments(9, QLatin1Char('T'), files, true);
    QVERIFY(!frame->findChild<QPushButton *>(QStringLiteral("btnAdd"))->isEnabled());
    QVERIFY(!frame->findChild<QPushButton *>(QStringLiteral("btnDelete"))->isEnabled());
    QVERIFY(frame->findChild<QPushButton *>(QStringLiteral("btnOpen"))->isEnabled());
}

QTEST_MAIN(TstAttachments)
#include "tst_attachments.moc"
