/*
 * Keeps a bug's pictures as JPEG bytes in one field of a ClientDataSet, one picture per row, and
 * works on them without any widget. Pictures come in through JpegFromFile or JpegFromImage, which
 * keep real JPEG bytes unchanged and re-encode anything else. Reading goes through decode, which
 * detects the format from the content and falls back to JPEG. Thumbnail and Print draw decoded
 * pictures, and PrintRows turns a print range into the row list Print takes. EditExternally chains
 * WriteTemporary, EditorCommand, a local event loop around the editor process and ReadBack, which
 * replaces the row only when the file's bytes changed.
 */
#include "bugs/screenshot_pictures.h"

#include "data/client_data_set.h"
#include "data/general_routines.h"
#include "data/velmora_exception.h"

#include <QBuffer>
#include <QEventLoop>
#include <QProcess>
#include <QStandardPaths>
#include <QFile>
#include <QImageReader>
#include <QImageWriter>
#include <QPagedPaintDevice>
#include <QPainter>

ScreenshotPictures::ScreenshotPictures(ClientDataSet &ds, const QString &field) : m_ds(ds), m_field(field) {}

int ScreenshotPictures::count() const { return m_ds.rowCount(); }

QByteArray ScreenshotPictures::bytes(int row) const { return m_ds.value(row, m_field).toByteArray(); }

QImage ScreenshotPictures::picture(int row) const { return decode(bytes(row)); }

int ScreenshotPictures::Append(const QByteArray &jpeg)
{
    const int row = m_ds.appendRow();
    m_ds.setValue(row, m_field, jpeg);
    return row;
}

void ScreenshotPictures::Replace(int row, const QByteArray &jpeg) { m_ds.setValue(row, m_field, jpeg); }

void ScreenshotPictures::Delete(int row) { m_ds.deleteRow(row); }

bool ScreenshotPictures::isJpeg(const QByteArray &bytes)
{
    // A JPEG stream opens with the FF D8 start-of-image marker, and the next marker begins with
    // FF. The three bytes must match and at least one more byte must follow, so a three-byte array
    // is never taken for JPEG.
    return bytes.size() > 3 && uchar(bytes[0]) == 0xFF && uchar(bytes[1]) == 0xD8 && uchar(bytes[2]) == 0xFF;
}

QImage ScreenshotPictures::decode(const QByteArray &bytes)
{
    QBuffer buffer;
    buffer.setData(bytes);
    QImageReader reader(&buffer);
    reader.setDecideFormatFromContent(true);
    QImage image = reader.read();
    // Content detection failed, so the same bytes are tried once more with the format forced. The
    // buffer is rewound first because the first reader has already read from it.
    if (image.isNull()) {
        // Stored pictures are JPEG even when their header is damaged.
        buffer.seek(0);
        QImageReader asJpeg(&buffer, "jpeg");
        image = asJpeg.read();
    }
    return image;
}

QByteArray ScreenshotPictures::JpegFromImage(const QImage &image)
{
    QByteArray out;
    QBuffer buffer(&out);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    // Quality 75 applies only to pictures re-encoded here. JpegFromFile and ReadBack store JPEG
    // input without passing it through this writer.
    writer.setQuality(75);
    // JPEG has no transparency: what was transparent becomes white.
    QImage flat(image.size(), QImage::Format_RGB32);
    flat.fill(Qt::white);
    // The temporary QPainter ends at the end of this statement, so flat is fully drawn before
    // writer.write reads it.
    QPainter(&flat).drawImage(0, 0, image);
    if (!writer.write(flat))
        throw TVelmoraException(writer.errorString());
    return out;
}

QByteArray ScreenshotPictures::JpegFromFile(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        throw TVelmoraException(f.errorString() + QStringLiteral(": ") + path);
    const QByteArray data = f.readAll();
    // Decoding first also rejects files that start like JPEG but hold no readable picture.
    const QImage image = decode(data);
    if (image.isNull())
        throw TVelmoraException(UnknownFormatText());
    // A JPEG that decodes is kept byte for byte: no second loss of quality.
    if (isJpeg(data))
        return data;
    return JpegFromImage(image);
}

QImage ScreenshotPictures::Thumbnail(const QByteArray &bytes, int size)
{
    const QImage image = decode(bytes);
    if (image.isNull())
        return {};
    QImage cell(size, size, QImage::Format_ARGB32_Premultiplied);
    cell.fill(Qt::transparent);
    // Only larger pictures are scaled down; smaller ones keep their size. With size 96, a 200×100
    // picture becomes 96×48 and is drawn at (0, 24), while a 40×40 picture stays as it is and is
    // drawn at (28, 28).
    const QImage fitted = image.width() > size || image.height() > size
                              ? image.scaled(size, size, Qt::KeepAspectRatio, Qt::SmoothTransformation)
                              : image;
    QPainter p(&cell);
    p.drawImage((size - fitted.width()) / 2, (size - fitted.height()) / 2, fitted);
    return cell;
}

QList<int> ScreenshotPictures::PrintRows(int count, PrintRange range, int selected, int fromPage, int toPage)
{
    QList<int> rows;
    switch (range) {
    case AllPictures:
        for (int r = 0; r < count; ++r)
            rows << r;
        break;
    case Selected:
        if (selected >= 0 && selected < count)
            rows << selected;
        break;
    case PageRange:
        // Pages are 1-based and clamped to 1..count. With count 5, fromPage 2 and toPage 9 this
        // yields rows 1, 2, 3 and 4. A fromPage beyond toPage yields no rows.
        for (int page = std::max(1, fromPage); page <= std::min(count, toPage); ++page)
            rows << page - 1;
        break;
    }
    return rows;
}

int ScreenshotPictures::Print(QPagedPaintDevice &device, const QList<int> &rows) const
{
    QPainter painter;
    int pages = 0;
    for (int row : rows) {
        const QImage image = picture(row);
        // The painter begins on the device only with the first row, so an empty row list prints
        // nothing and returns 0. Every later row opens a new page first.
        if (pages == 0) {
            if (!painter.begin(&device))
                throw TVelmoraException(QStringLiteral("Не удалось начать печать"));
        } else {
            device.newPage();
        }
        ++pages;
        // An undecodable picture still takes its page, which is left blank, and that page is
        // counted in the result.
        if (image.isNull())
            continue;
        const QRect area = painter.viewport();
        QSize size = image.size();
        size.scale(area.size(), Qt::KeepAspectRatio);
        const QRect target(area.x() + (area.width() - size.width()) / 2, area.y() + (area.height() - size.height()) / 2,
                           size.width(), size.height());
        // The window is set to the viewport rectangle, so target, computed in viewport
        // coordinates, maps one to one onto the page.
        painter.setWindow(area);
        painter.drawImage(target, image);
    }
    // end is called only when begin succeeded on the first row.
    if (pages)
        painter.end();
    return pages;
}

QString ScreenshotPictures::WriteTemporary(int row) const
{
    const QString path = TmpFileName(QStringLiteral("vdbimg.jpg"));
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        throw TVelmoraException(f.errorString() + QStringLiteral(": ") + path);
    f.write(bytes(row));
    return path;
}

bool ScreenshotPictures::ReadBack(int row, const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return false;
    const QByteArray data = f.readAll();
    // Unchanged bytes mean the editor saved nothing new. The row stays as it is and no re-encoding
    // loss occurs.
    if (data == bytes(row))
        return true;
    const QImage image = decode(data);
    if (image.isNull())
        return false;
    // JPEG output from the editor is stored byte for byte; any other readable format is converted
    // to JPEG.
    Replace(row, isJpeg(data) ? data : JpegFromImage(image));
    return true;
}

QStringList ScreenshotPictures::EditorCommand(const QString &program, const QString &file)
{
    // A configured program is used as a single word, without splitting, followed by the file.
    if (!program.trimmed().isEmpty())
        return {program.trimmed(), file};
    // The desktop's choice for JPEG, from its .desktop entry (field codes replaced
    // by the file; no shell is involved).
    QProcess query;
    query.start(QStringLiteral("xdg-mime"), {QStringLiteral("query"), QStringLiteral("default"), QStringLiteral("image/jpeg")});
    // Waits at most five seconds for the query. If it hangs or fails to start, no command is
    // returned.
    if (!query.waitForFinished(5000))
        return {};
    const QString desktop = QString::fromLocal8Bit(query.readAllStandardOutput()).trimmed();
    if (desktop.isEmpty())
        return {};
    const QString entry = QStandardPaths::locate(QStandardPaths::ApplicationsLocation, desktop);
    QFile f(entry);
    if (entry.isEmpty() || !f.open(QIODevice::ReadOnly))
        return {};
    // Only the first Exec= line is used, whichever group of the entry it stands in.
    for (const QByteArray &raw : f.readAll().split('\n')) {
        const QString line = QString::fromUtf8(raw).trimmed();
        if (!line.startsWith(QStringLiteral("Exec=")))
            continue;
        QStringList words = QProcess::splitCommand(line.mid(5));
        bool placed = false;
        for (QString &w : words)
            if (w == QLatin1String("%f") || w == QLatin1String("%F") || w == QLatin1String("%u") || w == QLatin1String("%U")) {
                w = file;
                placed = true;
            }
        // Every other two-character word starting with % is dropped. For Exec=viewer %i --new %U
        // the result is viewer, --new and the file path.
        words.removeIf([](const QString &w) { return w.size() == 2 && w.startsWith(QLatin1Char('%')); });
        // When the line has no file field code, the path is appended as the last argument.
        if (!placed)
            words << file;
        return words;
    }
    return {};
}

bool ScreenshotPictures::EditExternally(int row, const QString &program, QString *error)
{
    // WriteTemporary may throw before fail exists; that happens only when no file could be
    // written.
    const QString path = WriteTemporary(row);
    const QStringList command = EditorCommand(program, path);
    // Each failure path deletes the temporary file and reports its text through error when error
    // is given.
    auto fail = [&](const QString &text) {
        QFile::remove(path);
        if (error)
            *error = text;
        return false;
    };
    if (command.isEmpty())
        return fail(QStringLiteral("Не найден редактор изображений"));
    QProcess editor;
    QEventLoop loop;
    // The loop ends when the editor exits or fails to start. Other process errors leave it waiting
    // for finished.
    QObject::connect(&editor, &QProcess::finished, &loop, &QEventLoop::quit);
    QObject::connect(&editor, &QProcess::errorOccurred, &loop, [&loop](QProcess::ProcessError e) {
        if (e == QProcess::FailedToStart)
            loop.quit();
    });
    editor.start(command.first(), command.mid(1));
    // A start that fails at once leaves the process not running. In that case the loop is not
    // entered, because its quit has already been requested.
    if (editor.state() != QProcess::NotRunning)
        loop.exec();
    if (editor.error() == QProcess::FailedToStart)
        return fail(command.first() + QStringLiteral(": ") + editor.errorString());
    // The file is read back whatever the exit code was. The temporary file is removed whether or
    // not the read worked.
    const bool ok = ReadBack(row, path);
    QFile::remove(path);
    if (!ok && error)
        *error = UnknownFormatText();
    return ok;
}
