/*
 * Keeps the attachment rows of one owner in a dataset and adds files as stored bytes or as links.
 * A row becomes a local path by writing its stored body to a read-only temporary file; the list
 * never holds bodies, and body fetches one row's bytes on demand. Every temporary copy is recorded
 * in a process-wide list that a post routine empties when the application core goes away. The
 * preview keeps at most one copy and removes it when another row is previewed. Opening goes
 * through a replaceable opener, which is the desktop by default.
 */
#include "bugs/attachments_list.h"

#include "data/dm.h"
#include "data/general_routines.h"
#include "data/velmora_exception.h"

#include <QCoreApplication>
#include <QDir>
#include <QDesktopServices>
#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <QUrl>

namespace {

AttachmentList::FileOpener &opener()
{
    static AttachmentList::FileOpener f = [](const QString &path) {
        return QDesktopServices::openUrl(QUrl::fromLocalFile(path));
    };
    return f;
}

// Temporary copies made by this process; whatever is left goes when it ends.
QStringList &madeCopies()
{
    static QStringList copies;
    return copies;
}

void removeLeftCopies()
{
    for (const QString &path : std::as_const(madeCopies()))
        AttachmentList::RemoveCopy(path);
    madeCopies().clear();
}

void rememberCopy(const QString &path)
{
    // The post routine is registered only with the first copy, so removeLeftCopies runs once
    // however many copies are made.
    static bool registered = false;
    if (!registered) {
        registered = true;
        qAddPostRoutine(removeLeftCopies);
    }
    madeCopies() << path;
}

constexpr QFileDevice::Permissions kReadOnly = QFileDevice::ReadOwner | QFileDevice::ReadUser | QFileDevice::ReadGroup
                                               | QFileDevice::ReadOther;

bool writeReadOnly(const QString &path, const QByteArray &bytes, QString *error)
{
    QFile f(path);
    // A short write fails the same way as a failed open, with the path followed by the file's
    // error text.
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(bytes) != bytes.size()) {
        if (error)
            *error = path + QStringLiteral(": ") + f.errorString();
        return false;
    }
    f.close();
    // Permissions are set only after closing, so the write itself is never refused. RemoveCopy and
    // SaveCopy add the owner's write bit back before they touch such a file.
    f.setPermissions(kReadOnly);
    return true;
}

} // namespace

AttachmentList::AttachmentList(TDM &dm) : m_dm(dm) {}

AttachmentList::~AttachmentList() { ReleasePreview(); }

void AttachmentList::setFileOpener(FileOpener f) { opener() = std::move(f); }

void AttachmentList::setOwner(QChar kind, int ownerId)
{
    m_kind = kind;
    m_ownerId = ownerId;
}

QString AttachmentList::listSql() const
{
    // The bodies are left out of the list, so a long list of large files costs no
    // memory; has_file tells which rows have one.
    return Fmt(QStringLiteral("select attach_id, external_id, external_type, file_name, user_id, lu_time, ReplicationState, "
                              "case when file_body2 is null then 'N' else 'Y' END has_file  from attachments "
                              "where external_id = %d and external_type = '%s' "),
               m_ownerId, QString(m_kind));
}

void AttachmentList::Load()
{
    m_dm.LoadDataSet(m_list, listSql());
}

int AttachmentList::Count(TDM &dm, int ownerId, QChar kind)
{
    return dm.GetOneValueFmt(QStringLiteral("select count(*) from attachments where external_id = %d and external_type = '%s' "),
                             ownerId, QString(kind))
        .toInt();
}

int AttachmentList::AddAttachment(const QString &path, bool asLink)
{
    QByteArray bytes;
    if (!asLink) {
        QFile f(path);
        if (!f.open(QIODevice::ReadOnly))
            throw TVelmoraException(f.errorString() + QStringLiteral(": ") + path);
        bytes = f.readAll();
        if (f.error() != QFileDevice::NoError)
            throw TVelmoraException(f.errorString() + QStringLiteral(": ") + path);
    }
    ClientDataSet row;
    // attach_id = -1 matches no row, so the dataset brings only the table's columns, and one new
    // row is appended to it.
    const QString sql = QStringLiteral("select * from attachments where attach_id = -1 ");
    m_dm.LoadDataSet(row, sql);
    row.appendRow();
    row.SetFieldValue(QStringLiteral("external_id"), m_ownerId);
    row.SetFieldValue(QStringLiteral("external_type"), QString(m_kind));
    row.SetFieldValue(QStringLiteral("file_name"), QDir::toNativeSeparators(QFileInfo(path).absoluteFilePath()));
    if (!asLink)
        row.SetFieldValue(QStringLiteral("file_body2"), bytes);
    bytes = QByteArray();
    m_dm.PostWithLog(row, sql, false, QStringLiteral("attach_id"), QStringLiteral("attachments"));
    // The identity is read right after the post, before Load runs another statement; it then
    // positions the reloaded list on the new row.
    const int id = m_dm.LastIdentity();
    Load();
    m_list.locate(QStringLiteral("attach_id"), id);
    return id;
}

bool AttachmentList::isStored(int row) const
{
    return m_list.value(row, QStringLiteral("has_file")).toString() == QLatin1String("Y");
}

QString AttachmentList::fileName(int row) const { return m_list.value(row, QStringLiteral("file_name")).toString(); }

int AttachmentList::attachId(int row) const { return m_list.value(row, QStringLiteral("attach_id")).toInt(); }

QByteArray AttachmentList::body(int row) const
{
    return m_dm.GetOneValueFmt(QStringLiteral("select file_body2 from attachments where attach_id = %d"), attachId(row))
        .toByteArray();
}

QString AttachmentList::SafeFileName(const QString &storedName)
{
    // Example: "C:\docs\a (1).doc" becomes "C:/docs/a (1).doc", then "a (1).doc" after the last
    // slash, then "a1.doc" once blanks and brackets are dropped.
    QString name = storedName;
    name.replace(QLatin1Char('\\'), QLatin1Char('/'));
    name = name.mid(name.lastIndexOf(QLatin1Char('/')) + 1);
    name = name.mid(name.lastIndexOf(QLatin1Char(':')) + 1); // "C:a.doc" names a drive's folder
    QString clean;
    for (const QChar c : std::as_const(name))
        if (!c.isSpace() && c != QLatin1Char('(') && c != QLatin1Char(')') && c.unicode() >= 0x20 && c != QLatin1Char('*')
            && c != QLatin1Char('?') && c != QLatin1Char('"') && c != QLatin1Char('<') && c != QLatin1Char('>')
            && c != QLatin1Char('|'))
            clean += c;
    // No hidden files, and never "." or "..".
    while (clean.startsWith(QLatin1Char('.')))
        clean.remove(0, 1);
    // A name made only of dots or dropped characters, such as "..." or "( )", ends up empty and
    // gets the fixed name.
    if (clean.isEmpty())
        clean = QStringLiteral("attachment");
    return clean;
}

QString AttachmentList::AttachmentLocalPath(int row)
{
    if (!isStored(row))
        return fileName(row);
    // Each call writes the body again and records the path; only PreviewPath reuses its one copy.
    const QString path = TmpFileName(SafeFileName(fileName(row)));
    QString error;
    if (!writeReadOnly(path, body(row), &error))
        throw TVelmoraException(error);
    rememberCopy(path);
    return path;
}

bool AttachmentList::SaveCopy(int row, const QString &target, QString *error) const
{
    // The target may be a read-only copy saved earlier; giving the owner read and write bits lets
    // the truncating open succeed.
    if (QFileInfo::exists(target))
        QFile(target).setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    return writeReadOnly(target, body(row), error);
}

void AttachmentList::DeleteAttachment(int row)
{
    // The preview is released before the row goes, so its temporary copy for this id is not left
    // behind.
    if (attachId(row) == m_previewId)
        ReleasePreview();
    m_dm.RunSQL(QStringLiteral("delete from attachments where attach_id = ") + QString::number(attachId(row)));
    Load();
}

bool AttachmentList::OpenAttachment(int row)
{
    const QString path = AttachmentLocalPath(row);
    // A link whose file is gone ends here, with the missing path in the message.
    if (!QFileInfo::exists(path))
        throw TVelmoraException(QStringLiteral("Файл не найден: ") + path);
    return opener()(path);
}

void AttachmentList::RemoveCopy(const QString &path)
{
    if (path.isEmpty() || !QFileInfo::exists(path))
        return;
    QFile f(path);
    f.setPermissions(f.permissions() | QFileDevice::WriteOwner);
    f.remove();
}

void AttachmentList::ReleasePreview()
{
    if (m_previewIsCopy) {
        RemoveCopy(m_previewPath);
        // The path is also dropped from the process list, so the post routine does not try it
        // again.
        madeCopies().removeAll(m_previewPath);
    }
    m_previewId = 0;
    m_previewPath.clear();
    m_previewIsCopy = false;
}

QString AttachmentList::PreviewPath(int row)
{
    if (row < 0 || row >= m_list.rowCount())
        return {};
    if (attachId(row) == m_previewId)
        return m_previewPath;
    ReleasePreview();
    m_previewId = attachId(row);
    // The copy flag follows has_file, so ReleasePreview removes only files this class wrote and
    // never the user's linked file.
    m_previewIsCopy = isStored(row);
    m_previewPath = AttachmentLocalPath(row);
    return m_previewPath;
}
