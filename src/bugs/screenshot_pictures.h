#pragma once

#include <QByteArray>
#include <QImage>
#include <QList>
#include <QString>
#include <QStringList>

class ClientDataSet;
class QPagedPaintDevice;

// The pictures of one record set (a bug's screenshots) without any widget: JPEG
// bytes from files, the clipboard or a scanner, thumbnails, printing and the
// round trip through an external editor.
class ScreenshotPictures
{
public:
    ScreenshotPictures(ClientDataSet &ds, const QString &field);

    int count() const;
    QByteArray bytes(int row) const;
    // The picture, read as whatever format it is and, failing that, as JPEG; a
    // null image when it cannot be decoded.
    QImage picture(int row) const;

    // Appends a row and returns it.
    int Append(const QByteArray &jpeg);
    void Replace(int row, const QByteArray &jpeg);
    void Delete(int row);

    // A JPEG file as it is, anything else decoded and written as JPEG at quality
    // 75. Throws with the system's reason for a file that cannot be read and with
    // UnknownFormatText() for one that is no picture.
    static QByteArray JpegFromFile(const QString &path);
    static QByteArray JpegFromImage(const QImage &image);
    static bool isJpeg(const QByteArray &bytes);
    static QImage decode(const QByteArray &bytes);

    // The picture in a size × size cell on a transparent background, reduced with
    // its proportions kept when larger, centred; null for what cannot be decoded.
    static QImage Thumbnail(const QByteArray &bytes, int size = 96);

    // Which rows a print job covers.
    enum PrintRange { AllPictures, Selected, PageRange };
    static QList<int> PrintRows(int count, PrintRange range, int selected, int fromPage, int toPage);
    // One picture per page, fitted to the page's paint rectangle and centred;
    // returns the pages printed.
    int Print(QPagedPaintDevice &device, const QList<int> &rows) const;

    // Writes the row's picture to a temporary file for an editor ("vdbimg.jpg",
    // made unique) and, after the editor has ended, reads it back into the row
    // when it changed. ReadBack returns false when the file holds no picture.
    QString WriteTemporary(int row) const;
    bool ReadBack(int row, const QString &path);

    // The editor's command line for a file: the program named in the setting, else
    // the desktop's default program for JPEG pictures; empty when there is none.
    static QStringList EditorCommand(const QString &program, const QString &file);
    // Runs the editor on the row's picture, waits for it to end (events are still
    // handled meanwhile) and reads the file back. False with the reason when the
    // editor could not run or left no picture.
    bool EditExternally(int row, const QString &program, QString *error = nullptr);

    static QString UnknownFormatText() { return QStringLiteral("Не удалось определить формат графического файла."); }

private:
    ClientDataSet &m_ds;
    QString m_field;
};
