/*
 * A widget around one AttachmentList: a filtered read-only grid of its rows, commands to add a
 * file or link, open, save and delete, a mark on an enclosing tab page, and a preview stack. Every
 * change of owner or content goes through reload. reload reloads the list inside the grid's reload
 * bracket, sets up the columns, then refreshes the mark and the preview. The preview is recomputed
 * on each current-row change but waits while the widget is hidden. Its kind comes from the file's
 * MIME type, and the PDF document is closed before the list removes the copy it reads.
 */
#include "bugs/attachments_list_frame.h"

#include "ui_attachments_list_frame.h"

#include "bugs/screenshot_pictures.h"
#include "data/du.h"
#include "data/user_interaction.h"
#include "data/velmora_exception.h"
#include "widgets/data_grid.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QLocale>
#include <QMimeDatabase>
#include <QPdfDocument>
#include <QPdfView>
#include <QSignalBlocker>
#include <QStyle>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QTabWidget>
#include <QUrl>

namespace {

// Text previews stop here; the rest is the associated program's job.
constexpr qint64 kTextPreviewLimit = 2 * 1024 * 1024;

void showError(const QString &text) { TDU::ShowMessageBox(text, nullptr, UserInteraction::Critical); }

// "Хранить в БД": a picture for a stored file instead of the letter.
class StoredMarkDelegate : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;

protected:
    // has_file holds 'Y' or 'N'. The text is dropped in both cases, and only 'Y' gets the style's
    // drive icon, centred, so a link row shows an empty cell.
    void initStyleOption(QStyleOptionViewItem *option, const QModelIndex &index) const override
    {
        QStyledItemDelegate::initStyleOption(option, index);
        const bool stored = option->text == QLatin1String("Y");
        option->text.clear();
        option->features &= ~QStyleOptionViewItem::HasDisplay;
        if (stored) {
            option->icon = option->widget ? option->widget->style()->standardIcon(QStyle::SP_DriveHDIcon) : QIcon();
            option->features |= QStyleOptionViewItem::HasDecoration;
            option->decorationAlignment = Qt::AlignCenter;
            option->displayAlignment = Qt::AlignCenter;
        }
    }
};

} // namespace

TAttachments_ListF::TAttachments_ListF(TDM &dm, QWidget *parent)
    : QWidget(parent), ui(std::make_unique<Ui::TAttachments_ListF>()), m_list(dm)
{
    ui->setupUi(this);
    // The PDF view is built in code and put into the form's layout. The document is parented to
    // this widget and the view to the page, so both go with it.
    m_pdf = new QPdfDocument(this);
    m_pdfView = new QPdfView(ui->pgPdf);
    m_pdfView->setObjectName(QStringLiteral("pdfPreview"));
    m_pdfView->setDocument(m_pdf);
    m_pdfView->setPageMode(QPdfView::PageMode::MultiPage);
    m_pdfView->setZoomMode(QPdfView::ZoomMode::FitToWidth);
    ui->layPdf->addWidget(m_pdfView);
    ui->splMain->setStretchFactor(0, 1);
    ui->splMain->setStretchFactor(1, 2);

    TDataGrid *g = ui->grdAttachments;
    g->setDataSet(&m_list.list());
    g->setKeyColumn(QStringLiteral("attach_id"));
    g->setEditable(false);
    g->setFilterRowVisible(true);

    connect(ui->btnAdd, &QPushButton::clicked, this, [this] { AddAttachment(false); });
    connect(ui->btnAddLink, &QPushButton::clicked, this, [this] { AddAttachment(true); });
    connect(ui->btnOpen, &QPushButton::clicked, this, &TAttachments_ListF::OpenAttachment);
    connect(ui->btnSave, &QPushButton::clicked, this, &TAttachments_ListF::SaveAttachment);
    connect(ui->btnDelete, &QPushButton::clicked, this, &TAttachments_ListF::DeleteAttachment);
    connect(g, &TDataGrid::rowDoubleClicked, this, [this](int) { OpenAttachment(); });
    // Every change of the current row recomputes the preview, which may write a temporary copy of
    // a stored file.
    connect(g, &TDataGrid::currentRowChanged, this, [this](int) { showPreview(); });
}

TAttachments_ListF::~TAttachments_ListF()
{
    // The grid outlives the list it shows (children go after members): let go of
    // the rows first, so hiding the grid on the way out reads nothing freed.
    {
        // Signals are blocked, so clearing the data set starts no preview rebuild while the frame
        // is being destroyed.
        const QSignalBlocker block(ui->grdAttachments);
        ui->grdAttachments->setDataSet(nullptr);
    }
    // The PDF document is closed before ReleasePreview removes the copy it may still have open.
    m_pdf->close();
    m_list.ReleasePreview();
}

void TAttachments_ListF::setOwner(QChar kind, int ownerId)
{
    m_list.setOwner(kind, ownerId);
    reload();
}

// The mark page and the read-only state are set before setOwner, because setOwner reloads and
// reload updates the mark.
void TAttachments_ListF::ShowAttachments(int ownerId, QChar kind, QWidget *markPage, bool readOnly)
{
    m_markPage = markPage;
    setReadOnly(readOnly);
    setOwner(kind, ownerId);
}

void TAttachments_ListF::setReadOnly(bool readOnly)
{
    m_readOnly = readOnly;
    ui->btnAdd->setEnabled(!readOnly);
    ui->btnAddLink->setEnabled(!readOnly);
    ui->btnDelete->setEnabled(!readOnly);
}

void TAttachments_ListF::reload()
{
    TDataGrid *g = ui->grdAttachments;
    g->beginReload();
    m_list.Load();
    g->endReload();
    // Captions once the columns exist.
    g->setColumnCaption(QStringLiteral("has_file"), QStringLiteral("Хранить в БД"));
    g->setColumnCaption(QStringLiteral("file_name"), QStringLiteral("Имя файла"));
    g->setColumnCaption(QStringLiteral("user_id"), QStringLiteral("Пользователь"));
    g->setColumnCaption(QStringLiteral("lu_time"), QStringLiteral("Время изменения"));
    for (const char *hidden : {"external_id", "external_type", "ReplicationState"})
        g->setColumnVisible(QString::fromLatin1(hidden), false);
    g->setColumnOrder({QStringLiteral("attach_id"), QStringLiteral("has_file"), QStringLiteral("file_name"),
                       QStringLiteral("user_id"), QStringLiteral("lu_time")});
    g->setColumnWidth(QStringLiteral("attach_id"), 60);
    g->setColumnWidth(QStringLiteral("has_file"), 90);
    g->setColumnWidth(QStringLiteral("file_name"), 360);
    g->setColumnWidth(QStringLiteral("user_id"), 110);
    g->setColumnWidth(QStringLiteral("lu_time"), 130);
    // The delegate is added only when the column exists and has none yet, so repeated reloads do
    // not stack delegates. It is parented to the view.
    const int stored = m_list.list().indexOf(QStringLiteral("has_file"));
    if (stored >= 0 && !g->view()->itemDelegateForColumn(stored))
        g->view()->setItemDelegateForColumn(stored, new StoredMarkDelegate(g->view()));
    updateMark();
    showPreview();
}

void TAttachments_ListF::updateMark()
{
    if (!m_markPage)
        return;
    // Walks up from the page to the nearest tab widget and stops there, even when the page is not
    // one of that widget's tabs.
    for (QWidget *w = m_markPage->parentWidget(); w; w = w->parentWidget())
        if (auto *tabs = qobject_cast<QTabWidget *>(w)) {
            const int index = tabs->indexOf(m_markPage);
            if (index >= 0)
                tabs->setTabIcon(index, m_list.list().isEmpty() ? QIcon() : style()->standardIcon(QStyle::SP_FileIcon));
            return;
        }
}

int TAttachments_ListF::currentRow() const { return ui->grdAttachments->currentRow(); }

void TAttachments_ListF::AddAttachment(bool asLink)
{
    const QString path = UserInteraction::instance()->openFileName(QStringLiteral("Выберите файл"), QDir::homePath(),
                                                                    QStringLiteral("Все файлы (*)"));
    if (path.isEmpty())
        return;
    int id = 0;
    try {
        id = m_list.AddAttachment(path, asLink);
    } catch (const VelmoraError &e) {
        showError(e.message());
        return;
    }
    // The list was already reloaded inside AddAttachment; this reload also brings the grid, the
    // mark and the preview up to date before the new id is located.
    reload();
    ui->grdAttachments->locate(QStringLiteral("attach_id"), id);
}

void TAttachments_ListF::OpenAttachment()
{
    const int row = currentRow();
    if (row < 0) {
        TDU::Warn(AttachmentList::NoRowText());
        return;
    }
    try {
        // False means the desktop refused the path. A missing file or a failed copy throws instead
        // and is shown as its message.
        if (!m_list.OpenAttachment(row))
            showError(QStringLiteral("Не удалось открыть файл ") + m_list.fileName(row));
    } catch (const VelmoraError &e) {
        showError(e.message());
    }
}

void TAttachments_ListF::SaveAttachment()
{
    const int row = currentRow();
    if (row < 0) {
        TDU::Warn(AttachmentList::NoRowText());
        return;
    }
    if (!m_list.isStored(row)) {
        TDU::Warn(AttachmentList::SaveOnlyStoredText());
        return;
    }
    const QString target = UserInteraction::instance()->saveFileName(
        QStringLiteral("Сохранить файл"), QDir::homePath() + QLatin1Char('/') + AttachmentList::SafeFileName(m_list.fileName(row)),
        QStringLiteral("Все файлы (*)"));
    if (target.isEmpty())
        return;
    QString error;
    if (!m_list.SaveCopy(row, target, &error))
        showError(error);
}

void TAttachments_ListF::DeleteAttachment()
{
    const int row = currentRow();
    if (row < 0) {
        TDU::Warn(AttachmentList::NoRowText());
        return;
    }
    if (!TDU::AskYesNo(AttachmentList::DeleteQuestionText()))
        return;
    // The PDF view lets go of the file before DeleteAttachment may remove the preview copy.
    m_pdf->close();
    m_list.DeleteAttachment(row);
    reload();
}

TAttachments_ListF::PreviewKind TAttachments_ListF::KindOfFile(const QString &path)
{
    const QFileInfo fi(path);
    // Empty paths, folders and unreadable files get the blank page. This covers a link whose file
    // is gone and a copy that could not be written.
    if (path.isEmpty() || !fi.isFile() || !fi.isReadable())
        return PreviewKind::Blank;
    const QMimeType mime = QMimeDatabase().mimeTypeForFile(fi);
    // Order matters: in the MIME database HTML is a kind of plain text, so it must be tested
    // before the text case.
    if (mime.inherits(QStringLiteral("application/pdf")))
        return PreviewKind::Pdf;
    if (mime.inherits(QStringLiteral("text/html")))
        return PreviewKind::Html;
    // An image MIME type is not enough; QImageReader must also know the format, otherwise the file
    // falls through to Other.
    if (mime.name().startsWith(QLatin1String("image/")) && !QImageReader::imageFormat(path).isEmpty())
        return PreviewKind::Picture;
    if (mime.inherits(QStringLiteral("text/plain")))
        return PreviewKind::Text;
    return PreviewKind::Other;
}

void TAttachments_ListF::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (m_previewPending)
        showPreview();
}

void TAttachments_ListF::showPreview()
{
    // A hidden frame (a page not chosen yet) makes no copy of a file nobody looks at;
    // the preview follows when the frame is shown.
    m_previewPending = !isVisible();
    if (m_previewPending)
        return;
    const int row = currentRow();
    if (row < 0 || m_list.list().isEmpty()) {
        m_pdf->close();
        m_list.ReleasePreview();
        ui->pnlPreview->setCurrentWidget(ui->pgBlank);
        m_shown = PreviewKind::Blank;
        return;
    }
    QString path;
    try {
        m_pdf->close(); // the PDF view must let go of the previous copy before it is removed
        path = m_list.PreviewPath(row);
    } catch (const VelmoraError &) {
        path.clear();
    }
    m_shown = KindOfFile(path);
    switch (m_shown) {
    case PreviewKind::Blank:
        ui->pnlPreview->setCurrentWidget(ui->pgBlank);
        break;
    case PreviewKind::Picture: {
        QImageReader reader(path);
        reader.setAutoTransform(true);
        const QImage image = reader.read();
        if (image.isNull()) {
            m_shown = PreviewKind::Other;
            ui->pgInfo->setText(ScreenshotPictures::UnknownFormatText());
            ui->pnlPreview->setCurrentWidget(ui->pgInfo);
            break;
        }
        // Example: a 400x300 viewport gives a 392x292 room. A 1000x500 image is scaled to 392x196,
        // keeping its aspect, while a 300x200 image is shown as it is. The target is never smaller
        // than 64x64.
        const QSize room = ui->pgPicture->viewport()->size() - QSize(8, 8);
        QPixmap pixmap = QPixmap::fromImage(image);
        if (pixmap.width() > room.width() || pixmap.height() > room.height())
            pixmap = pixmap.scaled(room.expandedTo(QSize(64, 64)), Qt::KeepAspectRatio, Qt::SmoothTransformation);
        ui->lblPicture->setPixmap(pixmap);
        ui->pnlPreview->setCurrentWidget(ui->pgPicture);
        break;
    }
    case PreviewKind::Text:
    case PreviewKind::Html: {
        QFile f(path);
        f.open(QIODevice::ReadOnly);
        // Only the first 2 MiB (2097152 bytes) are read and then decoded as UTF-8.
        const QByteArray bytes = f.read(kTextPreviewLimit);
        // The file's folder is the search path, so relative references in HTML resolve next to the
        // file.
        ui->pgText->setSearchPaths({QFileInfo(path).absolutePath()});
        if (m_shown == PreviewKind::Html)
            ui->pgText->setHtml(QString::fromUtf8(bytes));
        else
            ui->pgText->setPlainText(QString::fromUtf8(bytes));
        ui->pnlPreview->setCurrentWidget(ui->pgText);
        break;
    }
    case PreviewKind::Pdf:
        // A file whose MIME type says PDF but that QPdfDocument cannot load falls back to the info
        // page, which names the stored file.
        if (m_pdf->load(path) != QPdfDocument::Error::None) {
            m_shown = PreviewKind::Other;
            ui->pgInfo->setText(QStringLiteral("Не удалось прочитать PDF-файл %1").arg(m_list.fileName(row)));
            ui->pnlPreview->setCurrentWidget(ui->pgInfo);
            break;
        }
        ui->pnlPreview->setCurrentWidget(ui->pgPdf);
        break;
    case PreviewKind::Other: {
        const QFileInfo fi(path);
        // The stored name may use backslashes; they become slashes so fileName takes the last
        // part. The local file's size is shown beside it.
        ui->pgInfo->setText(QStringLiteral("%1\n%2\n\nПросмотр этого вида файлов недоступен: откройте его кнопкой «Открыть».")
                                .arg(QFileInfo(QString(m_list.fileName(row)).replace(QLatin1Char('\\'), QLatin1Char('/'))).fileName(),
                                     QLocale().formattedDataSize(fi.size())));
        ui->pnlPreview->setCurrentWidget(ui->pgInfo);
        break;
    }
    }
}
