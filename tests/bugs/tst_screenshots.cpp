// Bug screenshots without the viewer: pictures stored as JPEG (a JPEG file byte for
// byte), thumbnails of damaged files, printing one picture per page, the external
// editor's round trip, the editor's cancel, and a scan from SANE's test device.

#include "bug_fixture.h"
#include "test_database.h"

#include "bugs/bug_editor_model.h"
#include "bugs/sane_scanner.h"
#include "bugs/picture_view_frame.h"
#include "bugs/screenshot_pictures.h"
#include "bugs/view_db_image_form.h"
#include "data/dm.h"
#include "data/velmora_exception.h"

#include <QAction>
#include <QBuffer>
#include <QClipboard>
#include <QGuiApplication>
#include <QListWidget>
#include <QToolBar>
#include <QImageWriter>
#include <QPainter>
#include <QPdfDocument>
#include <QPrinter>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// Blue picture with a yellow top-left quarter; blue reaches every edge, so the bounds of the blue
// pixels equal the picture's own bounds.
QImage sample(int w, int h)
{
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(QColor(30, 120, 200));
    QPainter p(&image);
    p.fillRect(0, 0, w / 2, h / 2, Qt::yellow);
    return image;
}

QByteArray encoded(const QImage &image, const char *format)
{
    QByteArray out;
    QBuffer b(&out);
    b.open(QIODevice::WriteOnly);
    QImageWriter w(&b, format);
    w.write(image);
    return out;
}

QString writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        qFatal("cannot write %s", qPrintable(path));
    f.write(bytes);
    return path;
}

// A fresh test database holds no screenshots, so this gives an empty set that still has the
// table's columns for Append.
ClientDataSet pictureSet(TDM &dm)
{
    ClientDataSet ds;
    dm.LoadDataSet(ds, QStringLiteral("select * from screenshots where bug_id = -5"));
    return ds;
}

// A private SANE configuration naming only the given backends.
// SANE reads the folder's name once per process, the file at every start.
void useSaneBackends(const QByteArray &dllConf)
{
    // Static, so the folder lives until the process ends and its name stays the same across calls,
    // as SANE requires; only the file is rewritten.
    static QTemporaryDir dir;
    writeFile(dir.filePath(QStringLiteral("dll.conf")), dllConf);
    qputenv("SANE_CONFIG_DIR", dir.path().toLocal8Bit());
}

} // namespace

class TstScreenshots : public QObject
{
    Q_OBJECT

    QTemporaryDir m_cache;
    QTemporaryDir m_files;

private slots:
    // Points the cache location at a temporary folder, so anything cached during the tests goes
    // there and is removed along with it.
    void initTestCase() { qputenv("XDG_CACHE_HOME", m_cache.path().toUtf8()); }
    void picturesFromFiles_data();
    void picturesFromFiles();
    void damagedPicturesNeverCrash_data();
    void damagedPicturesNeverCrash();
    void thumbnailIsFittedAndCentred_data();
    void thumbnailIsFittedAndCentred();
    void printRows_data();
    void printRows();
    void printsOnePicturePerPage();
    void externalEditorRoundTrip();
    void cancelledEditorKeepsTheStoredScreenshots();
    void scanFromTheTestDevice();
    void scanWithoutScannerOrCancelled();
    void viewerCommands();
    void viewerReadOnly();
};

void TstScreenshots::picturesFromFiles_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("keptAsIs");
    QTest::addColumn<QString>("error"); // empty: stored

    const QImage image = sample(64, 40);
    const QByteArray jpeg = encoded(image, "jpeg");
    QTest::newRow("jpeg byte for byte") << jpeg << true << QString();
    QTest::newRow("bmp becomes jpeg") << encoded(image, "bmp") << false << QString();
    QTest::newRow("png becomes jpeg") << encoded(image, "png") << false << QString();
    // Keeps the JPEG signature but damages the body: a matching header alone is not enough to be
    // stored.
    QTest::newRow("jpeg header, broken body is refused")
        << jpeg.left(4) + QByteArray(200, 'x') << false << ScreenshotPictures::UnknownFormatText();
    QTest::newRow("text is no picture") << QByteArray("just a note") << false << ScreenshotPictures::UnknownFormatText();
}

void TstScreenshots::picturesFromFiles()
{
    QFETCH(QByteArray, bytes);
    QFETCH(bool, keptAsIs);
    QFETCH(QString, error);
    const QString path = writeFile(m_files.filePath(QStringLiteral("picture.bin")), bytes);
    if (!error.isEmpty()) {
        try {
            ScreenshotPictures::JpegFromFile(path);
            QFAIL("stored");
        } catch (const VelmoraError &e) {
            QCOMPARE(e.message(), error);
        }
        return;
    }
    const QByteArray stored = ScreenshotPictures::JpegFromFile(path);
    QVERIFY(ScreenshotPictures::isJpeg(stored));
    QCOMPARE(stored == bytes, keptAsIs);
    const QImage back = ScreenshotPictures::decode(stored);
    QCOMPARE(back.size(), QSize(64, 40));
    // Pixel (50, 30) lies outside the yellow quarter (x < 32, y < 20), so it should be close to
    // blue 200; the tolerance of 20 allows for JPEG loss.
    QVERIFY(qAbs(QColor(back.pixel(50, 30)).blue() - 200) < 20);
}

void TstScreenshots::damagedPicturesNeverCrash_data()
{
    QTest::addColumn<QByteArray>("bytes");
    const QImage image = sample(120, 80);
    // For each format, the rows are truncated copies and copies with overwritten bytes; the result
    // must be either a usable picture or the known refusal, never a crash.
    for (const char *format : {"jpeg", "bmp", "png"}) {
        const QByteArray good = encoded(image, format);
        for (int cut : {2, 10, 30, 60, int(good.size()) / 2, int(good.size()) - 3})
            QTest::newRow(qPrintable(QStringLiteral("%1 cut at %2").arg(format).arg(cut))) << good.left(cut);
        // A fixed seed makes the overwritten positions and values the same on every run, so a
        // failing row can be reproduced.
        quint32 seed = 11;
        for (int n = 0; n < 12; ++n) {
            QByteArray bad = good;
            for (int k = 0; k < 8; ++k) {
                seed = seed * 1664525u + 1013904223u;
                bad[int((seed >> 8) % quint32(bad.size()))] = char(seed >> 24);
            }
            QTest::newRow(qPrintable(QStringLiteral("%1 with flipped bytes %2").arg(format).arg(n))) << bad;
        }
    }
    // Headers that promise a huge picture.
    QByteArray bmp = encoded(image, "bmp");
    // In a BMP header the width starts at offset 18 and the height at offset 22; these writes turn
    // 120 × 80 into 65535 wide and 32767 high.
    bmp[18] = char(0xff);
    bmp[19] = char(0xff);
    bmp[22] = char(0xff);
    bmp[23] = char(0x7f);
    QTest::newRow("bmp claiming a giant size") << bmp;
}

void TstScreenshots::damagedPicturesNeverCrash()
{
    QFETCH(QByteArray, bytes);
    const QImage thumb = ScreenshotPictures::Thumbnail(bytes);
    // A damaged input gives either a null image or a full 96 × 96 cell, nothing in between.
    QVERIFY(thumb.isNull() || thumb.size() == QSize(96, 96));
    const QString path = writeFile(m_files.filePath(QStringLiteral("damaged.bin")), bytes);
    try {
        const QByteArray stored = ScreenshotPictures::JpegFromFile(path);
        QVERIFY(!ScreenshotPictures::decode(stored).isNull());
    } catch (const VelmoraError &e) {
        QCOMPARE(e.message(), ScreenshotPictures::UnknownFormatText());
    }
}

void TstScreenshots::thumbnailIsFittedAndCentred_data()
{
    QTest::addColumn<QSize>("size");
    // Worked numbers: 300 × 100 scales to 96 × 32, centred at y = (96 − 32) / 2 = 32; 50 × 200
    // scales to 24 × 96 at x = 36; 20 × 10 stays unscaled at (38, 43).
    QTest::addColumn<QRect>("expected"); // the opaque part of the 96 × 96 cell
    QTest::newRow("wide, reduced") << QSize(300, 100) << QRect(0, 32, 96, 32);
    QTest::newRow("tall, reduced") << QSize(50, 200) << QRect(36, 0, 24, 96);
    QTest::newRow("small, not enlarged") << QSize(20, 10) << QRect(38, 43, 20, 10);
}

void TstScreenshots::thumbnailIsFittedAndCentred()
{
    QFETCH(QSize, size);
    QFETCH(QRect, expected);
    const QImage thumb = ScreenshotPictures::Thumbnail(encoded(sample(size.width(), size.height()), "png"));
    QCOMPARE(thumb.size(), QSize(96, 96));
    QRect opaque;
    // The thumbnail is transparent outside the picture, so the union of non-transparent pixels
    // gives the picture's placement.
    for (int y = 0; y < 96; ++y)
        for (int x = 0; x < 96; ++x)
            if (qAlpha(thumb.pixel(x, y)) > 0)
                opaque |= QRect(x, y, 1, 1);
    QCOMPARE(opaque, expected);
}

void TstScreenshots::printRows_data()
{
    QTest::addColumn<int>("range");
    QTest::addColumn<int>("selected");
    QTest::addColumn<int>("from");
    QTest::addColumn<int>("to");
    QTest::addColumn<QList<int>>("rows");
    // Four pictures: "selected" prints only the selected row; page numbers are one-based and rows
    // zero-based, so pages 2 to 3 give rows 1 and 2, and a range past the end is cut at the last
    // row, giving rows 2 and 3.
    QTest::newRow("all") << int(ScreenshotPictures::AllPictures) << 2 << 0 << 0 << QList<int>{0, 1, 2, 3};
    QTest::newRow("selected") << int(ScreenshotPictures::Selected) << 2 << 0 << 0 << QList<int>{2};
    QTest::newRow("pages 2 to 3") << int(ScreenshotPictures::PageRange) << 0 << 2 << 3 << QList<int>{1, 2};
    QTest::newRow("range past the end") << int(ScreenshotPictures::PageRange) << 0 << 3 << 9 << QList<int>{2, 3};
}

void TstScreenshots::printRows()
{
    QFETCH(int, range);
    QFETCH(int, selected);
    QFETCH(int, from);
    QFETCH(int, to);
    QFETCH(QList<int>, rows);
    QCOMPARE(ScreenshotPictures::PrintRows(4, ScreenshotPictures::PrintRange(range), selected, from, to), rows);
}

void TstScreenshots::printsOnePicturePerPage()
{
    TestDatabase db;
    ClientDataSet ds = pictureSet(db.dm());
    ScreenshotPictures pictures(ds, QStringLiteral("screenshot"));
    pictures.Append(encoded(sample(800, 200), "jpeg")); // wide
    pictures.Append(encoded(sample(100, 900), "jpeg")); // tall
    pictures.Append(encoded(sample(40, 40), "jpeg"));   // small
    const QString pdf = m_files.filePath(QStringLiteral("print.pdf"));
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(pdf);
    // Print returns the number of pages it printed, one per row.
    QCOMPARE(pictures.Print(printer, {0, 1, 2}), 3);
    QPdfDocument doc;
    QCOMPARE(doc.load(pdf), QPdfDocument::Error::None);
    QCOMPARE(doc.pageCount(), 3);
    // Each page shows its picture filling the page's width or height, centred.
    for (int page = 0; page < 3; ++page) {
        // Each page is rendered at 210 × 297 pixels, so the page centre is at about (105, 148).
        const QImage shot = doc.render(page, QSize(210, 297));
        QRect blue;
        for (int y = 0; y < shot.height(); ++y)
            for (int x = 0; x < shot.width(); ++x) {
                const QColor c = shot.pixelColor(x, y);
                // Strong blue with little red matches the blue fill and excludes both the yellow
                // quarter and the white paper.
                if (c.blue() > 150 && c.red() < 100)
                    blue |= QRect(x, y, 1, 1);
            }
        QVERIFY2(!blue.isEmpty(), qPrintable(QString::number(page)));
        // The blue part's bounds are the picture's: centred, and as wide or as high as the printable area.
        const QString where = QStringLiteral("page %1: %2,%3 %4x%5")
                                  .arg(page)
                                  .arg(blue.center().x())
                                  .arg(blue.center().y())
                                  .arg(blue.width())
                                  .arg(blue.height());
        QVERIFY2(qAbs(blue.center().x() - 104) <= 3 && qAbs(blue.center().y() - 148) <= 3, qPrintable(where));
        // More than 170 of 210 pixels wide or more than 250 of 297 high: the picture fills one
        // dimension of the printable area.
        QVERIFY2(blue.width() > 170 || blue.height() > 250, qPrintable(where));
    }
}

void TstScreenshots::externalEditorRoundTrip()
{
    TestDatabase db;
    ClientDataSet ds = pictureSet(db.dm());
    ScreenshotPictures pictures(ds, QStringLiteral("screenshot"));
    const QByteArray original = encoded(sample(50, 50), "jpeg");
    pictures.Append(original);
    // An "editor" that saves a PNG over the file it was given.
    const QString png = writeFile(m_files.filePath(QStringLiteral("edited.png")), encoded(sample(70, 30), "png"));
    // The script waits before overwriting its argument, so the check passes only if EditExternally
    // reads the file back after the editor has finished.
    const QString editor = writeFile(m_files.filePath(QStringLiteral("editor.sh")),
                                     "#!/bin/sh\nsleep 0.3\ncp \"" + png.toLocal8Bit() + "\" \"$1\"\n");
    QFile(editor).setPermissions(QFile(editor).permissions() | QFileDevice::ExeOwner);
    QString error;
    QVERIFY2(pictures.EditExternally(0, editor, &error), qPrintable(error));
    // The PNG written by the editor is converted back to JPEG before it is stored.
    QVERIFY(ScreenshotPictures::isJpeg(pictures.bytes(0)));
    QCOMPARE(pictures.picture(0).size(), QSize(70, 30));

    // An editor that does not exist changes nothing.
    const QByteArray before = pictures.bytes(0);
    // A missing editor returns false with a message and leaves the stored bytes unchanged.
    QVERIFY(!pictures.EditExternally(0, m_files.filePath(QStringLiteral("no-such-editor")), &error));
    QVERIFY(!error.isEmpty());
    QCOMPARE(pictures.bytes(0), before);
}

void TstScreenshots::cancelledEditorKeepsTheStoredScreenshots()
{
    TestDatabase db;
    TDM &dm = db.dm();
    BugFixture f(dm);
    const int bug = f.addBug(f.windows, QStringLiteral("с картинкой"));
    const QByteArray first = encoded(sample(30, 30), "jpeg");
    dm.Lumdax->executeBound(QStringLiteral("insert into screenshots (bug_id, screenshot) values (?, ?)"), {bug, first});
    // Reads the table itself rather than the editor's set, so only changes that were committed are
    // visible.
    auto stored = [&] {
        ClientDataSet ds;
        dm.LoadDataSet(ds, Fmt(QStringLiteral("select screenshot from screenshots where bug_id = %d order by screenshot_id"), bug));
        QList<QByteArray> list;
        for (int r = 0; r < ds.rowCount(); ++r)
            list << ds.value(r, 0).toByteArray();
        return list;
    };
    {
        BugEditorModel editor(dm);
        editor.Load(f.windows, bug, 0);
        ScreenshotPictures pictures(editor.screenshots(), QStringLiteral("screenshot"));
        QCOMPARE(pictures.count(), 1);
        // Append and Delete change only the editor's set; leaving the scope without
        // StorePendingScreenshots discards both changes.
        pictures.Append(encoded(sample(40, 40), "jpeg"));
        pictures.Delete(0);
        QCOMPARE(pictures.count(), 1);
        // The editor is closed without OK.
    }
    QCOMPARE(stored(), QList<QByteArray>{first});

    BugEditorModel editor(dm);
    editor.Load(f.windows, bug, 0);
    ScreenshotPictures pictures(editor.screenshots(), QStringLiteral("screenshot"));
    const QByteArray second = encoded(sample(40, 40), "jpeg");
    pictures.Append(second);
    // Only this call writes the pending picture to the table, after the first one.
    editor.StorePendingScreenshots();
    QCOMPARE(stored(), (QList<QByteArray>{first, second}));
}

void TstScreenshots::scanFromTheTestDevice()
{
    useSaneBackends("test\n");
    std::atomic_bool cancel = false;
    int lastProgress = -1;
    // The test backend delivers an image; the progress callback must end at 100.
    const SaneScanner::Result r = SaneScanner::Acquire(cancel, [&](int p) { lastProgress = p; });
    QCOMPARE(r.message, QString());
    QCOMPARE(r.outcome, SaneScanner::Result::Done);
    QVERIFY(r.image.width() > 10 && r.image.height() > 10);
    QCOMPARE(lastProgress, 100);
    const QByteArray jpeg = ScreenshotPictures::JpegFromImage(r.image);
    QVERIFY(ScreenshotPictures::isJpeg(jpeg));
    QCOMPARE(ScreenshotPictures::decode(jpeg).size(), r.image.size());
}

void TstScreenshots::scanWithoutScannerOrCancelled()
{
    // With no backend configured the result is NoScanner, with the matching text.
    useSaneBackends("# no backends\n");
    std::atomic_bool cancel = false;
    SaneScanner::Result r = SaneScanner::Acquire(cancel);
    QCOMPARE(r.outcome, SaneScanner::Result::NoScanner);
    QCOMPARE(r.message, SaneScanner::NoScannerText());

    useSaneBackends("test\n");
    // Cancel is already set before Acquire starts, so no image is returned.
    cancel = true;
    r = SaneScanner::Acquire(cancel);
    QCOMPARE(r.outcome, SaneScanner::Result::Cancelled);
    QVERIFY(r.image.isNull());
}

void TstScreenshots::viewerCommands()
{
    TestDatabase db;
    ClientDataSet ds = pictureSet(db.dm());
    ScreenshotPictures pictures(ds, QStringLiteral("screenshot"));
    pictures.Append(encoded(sample(200, 100), "jpeg"));
    // The second picture cannot be decoded; selecting it must warn and show nothing.
    pictures.Append(QByteArray("\xff\xd8\xff damaged"));
    TViewDBImageForm form(ds, QStringLiteral("screenshot"), false);
    form.resize(800, 600);
    form.show();
    auto *strip = form.findChild<QListWidget *>(QStringLiteral("lvThumbs"));
    auto *acDelete = form.findChild<QAction *>(QStringLiteral("acDelete"));
    auto *acPrint = form.findChild<QAction *>(QStringLiteral("acPrint"));
    QCOMPARE(strip->count(), 2);
    QCOMPARE(form.currentPicture(), 0);
    QVERIFY(!form.pictureFrame()->picture().isNull());
    QVERIFY(db.ui.messages.isEmpty());

    // A picture that cannot be read: the warning, no picture, no crash.
    form.selectPicture(1);
    QCOMPARE(db.ui.texts(), QStringList{ScreenshotPictures::UnknownFormatText()});
    QVERIFY(form.pictureFrame()->picture().isNull());
    db.ui.messages.clear();

    // A BMP from a file is appended as JPEG and selected.
    db.ui.fileAnswers << writeFile(m_files.filePath(QStringLiteral("shot.bmp")), encoded(sample(30, 20), "bmp"));
    form.AddFromFile();
    QCOMPARE(strip->count(), 3);
    QCOMPARE(form.currentPicture(), 2);
    QVERIFY(ScreenshotPictures::isJpeg(pictures.bytes(2)));
    QCOMPARE(form.pictureFrame()->picture().size(), QSize(30, 20));

    // The clipboard: nothing fitting, then a picture.
    QGuiApplication::clipboard()->setText(QStringLiteral("no picture"));
    // Text on the clipboard is not a picture, so the form reports NoClipboardPictureText and
    // appends nothing.
    form.PasteFromClipboard();
    QCOMPARE(db.ui.texts(), QStringList{TViewDBImageForm::NoClipboardPictureText()});
    QGuiApplication::clipboard()->setImage(sample(50, 60));
    form.PasteFromClipboard();
    QCOMPARE(strip->count(), 4);
    QCOMPARE(ScreenshotPictures::decode(pictures.bytes(3)).size(), QSize(50, 60));
    db.ui.messages.clear();

    // A scan from the test device, read in its own thread.
    useSaneBackends("test\n");
    // No message may appear, and the scanned picture is stored as JPEG as the fifth entry.
    form.Scan();
    QCOMPARE(db.ui.texts(), QStringList());
    QCOMPARE(strip->count(), 5);
    QVERIFY(ScreenshotPictures::isJpeg(pictures.bytes(4)));

    // Deleting asks; the last one gone leaves nothing to delete or print.
    db.ui.buttonAnswers << UserInteraction::No;
    form.DeletePicture();
    QCOMPARE(strip->count(), 5);
    for (int i = 0; i < 5; ++i)
        form.DeletePicture();
    QCOMPARE(strip->count(), 0);
    QCOMPARE(ds.rowCount(), 0);
    QVERIFY(!acDelete->isEnabled());
    QVERIFY(!acPrint->isEnabled());
    QVERIFY(form.pictureFrame()->picture().isNull());
}

void TstScreenshots::viewerReadOnly()
{
    TestDatabase db;
    ClientDataSet ds = pictureSet(db.dm());
    ScreenshotPictures pictures(ds, QStringLiteral("screenshot"));
    pictures.Append(encoded(sample(20, 20), "jpeg"));
    // The third argument opens the form read-only: the toolbar is hidden, every editing action is
    // disabled, and only printing stays available.
    TViewDBImageForm form(ds, QStringLiteral("screenshot"), true);
    form.show();
    QVERIFY(!form.findChild<QToolBar *>(QStringLiteral("tbMain"))->isVisible());
    for (const char *name : {"acAdd", "acPaste", "acDelete", "acScan", "acEdit"})
        QVERIFY2(!form.findChild<QAction *>(QString::fromLatin1(name))->isEnabled(), name);
    QVERIFY(form.findChild<QAction *>(QStringLiteral("acPrint"))->isEnabled());
    // Even with Yes answered, deleting in read-only mode leaves the row in place.
    db.ui.buttonAnswers << UserInteraction::Yes;
    form.DeletePicture();
    QCOMPARE(ds.rowCount(), 1);
}

QTEST_MAIN(TstScreenshots)
#include "tst_screenshots.moc"
