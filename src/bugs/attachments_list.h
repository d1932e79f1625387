#pragma once

#include "data/client_data_set.h"

#include <QByteArray>
#include <QChar>
#include <QString>
#include <functional>

class TDM;

// The files kept with a bug, a test or a test group, without any widget: the
// list of one owner, adding a stored file or a link, the local path of a row
// (a temporary copy for a stored file), saving a copy and deleting.
class AttachmentList
{
public:
    explicit AttachmentList(TDM &dm);
    ~AttachmentList();
    AttachmentList(const AttachmentList &) = delete;
    AttachmentList &operator=(const AttachmentList &) = delete;

    // kind 'B' bug, 'C' test, 'T' test group; a negative id is the provisional
    // key of a bug that is not saved yet.
    void setOwner(QChar kind, int ownerId);
    QChar ownerKind() const { return m_kind; }
    int ownerId() const { return m_ownerId; }

    // Reads the owner's rows; the bodies stay in the database until a row needs one.
    void Load();
    ClientDataSet &list() { return m_list; }
    const ClientDataSet &list() const { return m_list; }
    static int Count(TDM &dm, int ownerId, QChar kind);

    // Stores a new row for the file (its bytes, or only its path for a link) and
    // reloads; a file that cannot be read throws with the system's reason and
    // nothing is stored. Returns the new attach_id.
    int AddAttachment(const QString &path, bool asLink);
    bool isStored(int row) const;
    QString fileName(int row) const;
    int attachId(int row) const;
    QByteArray body(int row) const;

    // The path a program can open the row's file from: a read-only temporary copy
    // for a stored file, the stored path for a link.
    QString AttachmentLocalPath(int row);
    // Writes the stored file to the target and makes it read-only; false with the
    // reason when it cannot be written.
    bool SaveCopy(int row, const QString &target, QString *error = nullptr) const;
    void DeleteAttachment(int row);

    // The preview's file for a row: the previous temporary copy is removed when
    // another attachment is shown; empty for no row.
    QString PreviewPath(int row);
    QString shownPreview() const { return m_previewPath; }
    void ReleasePreview();

    // A bare file name for writing a stored file: no folder of any system, no
    // blanks or brackets, no leading dots (so never "." or "..").
    static QString SafeFileName(const QString &storedName);
    // Removes a temporary copy in spite of its read-only mark.
    static void RemoveCopy(const QString &path);

    // How files are handed to the desktop (tests record them instead).
    using FileOpener = std::function<bool(const QString &path)>;
    static void setFileOpener(FileOpener opener);
    // Opens the row's file with the program the desktop associates with it;
    // false when the desktop could not.
    bool OpenAttachment(int row);

    static QString NoRowText() { return QStringLiteral("Необходимо сначала выбрать запись!"); }
    static QString SaveOnlyStoredText()
    {
        return QStringLiteral("Сохранение стоит использовать только для файлов, сохраненных в БД!");
    }
    static QString DeleteQuestionText() { return QStringLiteral("Удаляю информацию о присоединенном файле?"); }

private:
    QString listSql() const;

    TDM &m_dm;
    QChar m_kind = QLatin1Char('B');
    int m_ownerId = 0;
    ClientDataSet m_list;
    int m_previewId = 0;
    QString m_previewPath;
    bool m_previewIsCopy = false;
};
