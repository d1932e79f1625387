/*
 * Runs the modal picture viewer over a ClientDataSet's rows through ScreenshotPictures. Every
 * change to the pictures ends in rebuildStrip, which redraws the thumbnails, selects a clamped row
 * and updates the commands. Selecting a thumbnail calls showPicture, which moves the set's record
 * to that row and loads the frame. Each write command also checks the read-only flag, so the
 * commands do nothing when called directly. A scan runs on a worker thread while a local event
 * loop keeps the progress dialog responsive.
 */
#include "bugs/view_db_image_form.h"

#include "ui_view_db_image_form.h"

#include "bugs/picture_view_frame.h"
#include "bugs/sane_scanner.h"
#include "data/client_data_set.h"
#include "data/dm.h"
#include "data/du.h"
#include "data/user_interaction.h"
#include "data/velmora_exception.h"

#include <QClipboard>
#include <QDir>
#include <QEventLoop>
#include <QGuiApplication>
#include <QMimeData>
#include <QPrintDialog>
#include <QPrinter>
#include <QProgressDialog>
#include <QStyle>
#include <QThread>
#include <QTimer>

#include <atomic>

TViewDBImageForm::TViewDBImageForm(ClientDataSet &ds, const QString &field, bool readOnly, QWidget *parent)
    : QDialog(parent), ui(std::make_unique<Ui::TViewDBImageForm>()), m_ds(ds), m_pictures(ds, field), m_readOnly(readOnly)
{
    ui->setupUi(this);
    QStyle *st = style();
    ui->acAdd->setIcon(st->standardIcon(QStyle::SP_FileDialogNewFolder));
    ui->acPaste->setIcon(st->standardIcon(QStyle::SP_DialogApplyButton));
    ui->acScan->setIcon(st->standardIcon(QStyle::SP_DriveFDIcon));
    ui->acDelete->setIcon(st->standardIcon(QStyle::SP_TrashIcon));
    ui->acPrint->setIcon(st->standardIcon(QStyle::SP_FileDialogDetailedView));
    ui->acEdit->setIcon(st->standardIcon(QStyle::SP_FileDialogContentsView));
    ui->acFit->setIcon(st->standardIcon(QStyle::SP_TitleBarNormalButton));
    // The shortcuts work without the toolbar having the focus.
    for (QAction *a : {ui->acAdd, ui->acPaste, ui->acScan, ui->acDelete, ui->acPrint, ui->acEdit, ui->acFit})
        addAction(a);
    ui->splMain->setStretchFactor(0, 0);
    ui->splMain->setStretchFactor(1, 1);
    // The oversized second size gives the picture pane all the space beyond the strip's minimum
    // height; the stretch factors send later growth to the picture too.
    ui->splMain->setSizes({ui->lvThumbs->minimumHeight(), 10000});
    ui->tbMain->setVisible(!readOnly);

    connect(ui->acAdd, &QAction::triggered, this, &TViewDBImageForm::AddFromFile);
    connect(ui->acPaste, &QAction::triggered, this, &TViewDBImageForm::PasteFromClipboard);
    connect(ui->acScan, &QAction::triggered, this, &TViewDBImageForm::Scan);
    connect(ui->acDelete, &QAction::triggered, this, &TViewDBImageForm::DeletePicture);
    connect(ui->acPrint, &QAction::triggered, this, &TViewDBImageForm::PrintPictures);
    connect(ui->acEdit, &QAction::triggered, this, &TViewDBImageForm::EditPicture);
    connect(ui->acFit, &QAction::toggled, ui->frPicture, &TPictureViewFrame::setFitToWindow);
    connect(ui->btnOK, &QPushButton::clicked, this, &QDialog::accept);
    connect(ui->lvThumbs, &QListWidget::currentRowChanged, this, &TViewDBImageForm::showPicture);

    rebuildStrip(0);
}

TViewDBImageForm::~TViewDBImageForm() = default;

void TViewDBImageForm::ShowScreenshots(ClientDataSet &ds, const QString &field, bool readOnly, bool maximised,
                                       QWidget *parent)
{
    TViewDBImageForm form(ds, field, readOnly, parent);
    if (maximised)
        form.setWindowState(form.windowState() | Qt::WindowMaximized);
    form.exec();
}

int TViewDBImageForm::currentPicture() const { return ui->lvThumbs->currentRow(); }

void TViewDBImageForm::selectPicture(int row) { ui->lvThumbs->setCurrentRow(row); }

TPictureViewFrame *TViewDBImageForm::pictureFrame() const { return ui->frPicture; }

void TViewDBImageForm::rebuildStrip(int select)
{
    // Without blocking, currentRowChanged would fire during the clear and the inserts, loading
    // pictures and moving the set's record mid-rebuild.
    QSignalBlocker block(ui->lvThumbs);
    ui->lvThumbs->clear();
    const QIcon broken = style()->standardIcon(QStyle::SP_MessageBoxWarning);
    for (int r = 0; r < m_pictures.count(); ++r) {
        // An undecodable picture gets the warning icon, so its row is still listed and can be
        // deleted.
        const QImage thumb = ScreenshotPictures::Thumbnail(m_pictures.bytes(r));
        auto *item = new QListWidgetItem(thumb.isNull() ? broken : QIcon(QPixmap::fromImage(thumb)),
                                         QString::number(r + 1), ui->lvThumbs);
        item->setTextAlignment(Qt::AlignHCenter | Qt::AlignBottom);
    }
    block.unblock();
    // Example: after the last of five pictures is deleted, rebuildStrip(4) finds four pictures and
    // clamps to row 3; with none the row is -1.
    const int row = m_pictures.count() == 0 ? -1 : std::clamp(select, 0, m_pictures.count() - 1);
    ui->lvThumbs->setCurrentRow(row);
    // After the blocked clear the current row is already -1, so setCurrentRow(-1) emits nothing
    // and the empty state must be shown directly.
    if (row < 0)
        showPicture(-1);
    updateCommands();
}

void TViewDBImageForm::updateCommands()
{
    const bool any = m_pictures.count() > 0;
    ui->acAdd->setEnabled(!m_readOnly);
    ui->acPaste->setEnabled(!m_readOnly);
    ui->acScan->setEnabled(!m_readOnly);
    ui->acDelete->setEnabled(!m_readOnly && any);
    ui->acPrint->setEnabled(any);
    ui->acEdit->setEnabled(!m_readOnly && any);
    ui->lblCount->setText(any ? QStringLiteral("Изображение %1 из %2").arg(currentPicture() + 1).arg(m_pictures.count())
                              : QStringLiteral("Изображений нет"));
}

void TViewDBImageForm::showPicture(int row)
{
    // Rows out of range, -1 included, clear the frame without moving the data set.
    if (row < 0 || row >= m_pictures.count()) {
        ui->frPicture->clear();
        updateCommands();
        return;
    }
    m_ds.setRecNo(row);
    updateCommands();
    if (!ui->frPicture->setPicture(m_pictures.bytes(row)))
        TDU::Warn(ScreenshotPictures::UnknownFormatText());
}

void TViewDBImageForm::appendPicture(const QByteArray &jpeg)
{
    // Append gives the new picture's row, selected after the rebuild.
    const int row = m_pictures.Append(jpeg);
    rebuildStrip(row);
}

void TViewDBImageForm::AddFromFile()
{
    if (m_readOnly)
        return;
    const QString path = UserInteraction::instance()->openFileName(
        QStringLiteral("Выберите файл"), QDir::homePath(),
        QStringLiteral("Все форматы (*.jpg *.jpeg *.bmp *.png);;JPEG Image File (*.jpg);;JPEG Image File (*.jpeg);;"
                       "Bitmaps (*.bmp);;PNG File (*.png)"));
    if (path.isEmpty())
        return;
    try {
        // A VelmoraError from reading or converting the file is shown, and nothing is added.
        appendPicture(ScreenshotPictures::JpegFromFile(path));
    } catch (const VelmoraError &e) {
        TDU::ShowMessageBox(e.message(), nullptr, UserInteraction::Critical);
    }
}

void TViewDBImageForm::PasteFromClipboard()
{
    if (m_readOnly)
        return;
    const QMimeData *mime = QGuiApplication::clipboard()->mimeData();
    // Text or file lists on the clipboard give a null image and the warning.
    const QImage image = mime && mime->hasImage() ? qvariant_cast<QImage>(mime->imageData()) : QImage();
    if (image.isNull()) {
        TDU::Warn(NoClipboardPictureText());
        return;
    }
    appendPicture(ScreenshotPictures::JpegFromImage(image));
}

void TViewDBImageForm::Scan()
{
    if (m_readOnly)
        return;
    // SANE may take long and blocks while it reads: it runs in a thread of its own
    // while this window shows the progress and offers to cancel.
    std::atomic_bool cancel = false;
    // The worker reads cancel and writes percent through the callback; the GUI thread polls
    // percent from the timer.
    std::atomic_int percent = 0;
    SaneScanner::Result result;
    QProgressDialog progress(QStringLiteral("Сканирование..."), QStringLiteral("Отмена"), 0, 100, this);
    progress.setObjectName(QStringLiteral("frmScanProgress"));
    progress.setWindowModality(Qt::WindowModal);
    progress.setMinimumDuration(0);
    progress.setValue(0);
    connect(&progress, &QProgressDialog::canceled, this, [&cancel] { cancel = true; });
    // The worker captures these locals by reference, so it has to end before this function
    // returns; the wait below holds the function until then.
    QThread *worker = QThread::create([&] { result = SaneScanner::Acquire(cancel, [&percent](int p) { percent = p; }); });
    QEventLoop loop;
    connect(worker, &QThread::finished, &loop, &QEventLoop::quit);
    QTimer ticker;
    // Capped at 99 because reaching the maximum would reset and hide the progress dialog before
    // the scan returns.
    connect(&ticker, &QTimer::timeout, this, [&] { progress.setValue(std::min(99, percent.load())); });
    ticker.start(100);
    worker->start();
    loop.exec();
    worker->wait();
    delete worker;
    ticker.stop();
    progress.reset();

    // Only a finished scan adds a picture; a cancel is silent.
    switch (result.outcome) {
    case SaneScanner::Result::Done:
        appendPicture(ScreenshotPictures::JpegFromImage(result.image));
        break;
    case SaneScanner::Result::Cancelled:
        break;
    case SaneScanner::Result::NoScanner:
        TDU::ShowMessageBox(result.message, nullptr, UserInteraction::Information);
        break;
    case SaneScanner::Result::Failed:
        TDU::ShowMessageBox(result.message, nullptr, UserInteraction::Critical);
        break;
    }
}

void TViewDBImageForm::DeletePicture()
{
    const int row = currentPicture();
    if (m_readOnly || row < 0)
        return;
    // Rebuilding at the same row shows the next picture, or the previous one when the last was
    // deleted.
    if (!TDU::AskYesNo(DeleteQuestionText()))
        return;
    m_pictures.Delete(row);
    rebuildStrip(row);
}

void TViewDBImageForm::PrintPictures()
{
    const int count = m_pictures.count();
    if (count == 0)
        return;
    const int selected = currentPicture();
    QPrinter printer(QPrinter::HighResolution);
    QPrintDialog dialog(&printer, this);
    dialog.setMinMax(1, count);
    dialog.setFromTo(1, count);
    dialog.setOption(QAbstractPrintDialog::PrintSelection, true);
    dialog.setOption(QAbstractPrintDialog::PrintPageRange, true);
    if (dialog.exec() != QDialog::Accepted)
        return;
    // Selection and current page both mean the selected picture; PrintRows turns the choice into
    // the rows to print.
    ScreenshotPictures::PrintRange range = ScreenshotPictures::AllPictures;
    if (dialog.printRange() == QAbstractPrintDialog::Selection || dialog.printRange() == QAbstractPrintDialog::CurrentPage)
        range = ScreenshotPictures::Selected;
    else if (dialog.printRange() == QAbstractPrintDialog::PageRange)
        range = ScreenshotPictures::PageRange;
    // Qt would otherwise skip the pages outside the range a second time.
    const int from = printer.fromPage(), to = printer.toPage();
    printer.setPrintRange(QPrinter::AllPages);
    try {
        m_pictures.Print(printer, ScreenshotPictures::PrintRows(count, range, selected, from, to));
    } catch (const VelmoraError &e) {
        TDU::ShowMessageBox(e.message(), nullptr, UserInteraction::Critical);
    }
    selectPicture(selected);
}

void TViewDBImageForm::EditPicture()
{
    const int row = currentPicture();
    if (m_readOnly || row < 0)
        return;
    // Without DM the program is empty, which the header gives as the desktop's default editor.
    const QString program = DM ? DM->ReadUserSetting(EditorSettingName()) : QString();
    // Disabled while EditExternally runs, so no other command touches the pictures meanwhile.
    setEnabled(false);
    QString error;
    const bool ok = m_pictures.EditExternally(row, program, &error);
    setEnabled(true);
    if (!ok)
        TDU::ShowMessageBox(error, nullptr, UserInteraction::Warning);
    // Rebuilt whatever the outcome, so the thumbnail shows what the row now holds.
    rebuildStrip(row);
}
