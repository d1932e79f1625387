/*
 * Shows the change history of one record in a dialog. RecordHistory loads the log lines. fillGrid
 * puts each line into a tree with one child row under it, and PreviewDelegate paints that child as
 * the old and new values side by side. The value documents are built on first paint by document()
 * and cached in m_documents, two slots per line, so fillGrid sizes the cache before items are
 * painted. The hide-system-fields check box hides top-level lines that RecordHistory reports as
 * not shown, and moves the current item to the first visible line when needed.
 */
#include "security/log_viewer_window.h"

#include "ui_log_viewer_window.h"

#include "data/dm.h"
#include "data/velmora_exception.h"

#include <QAbstractTextDocumentLayout>
#include <QPainter>
#include <QStyledItemDelegate>
#include <QTextDocument>

namespace {

// kLineRole holds the history line index on both a line item and its preview child; kPreviewRole
// marks the child rows the delegate paints itself.
constexpr int kLineRole = Qt::UserRole;
constexpr int kPreviewRole = Qt::UserRole + 1;
// kPreviewLines is the number of value text lines the preview height allows; kMargin is the
// padding in pixels around and between the two halves.
constexpr int kPreviewLines = 3;
constexpr int kMargin = 3;

// Draws the row under each change line: the old value on the left, the new one on
// the right, each formatted and cut to three lines.
class PreviewDelegate : public QStyledItemDelegate
{
public:
    explicit PreviewDelegate(TLogEventDtlViewF *view) : QStyledItemDelegate(view), m_view(view) {}

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        if (!index.data(kPreviewRole).toBool()) {
            QStyledItemDelegate::paint(painter, option, index);
            return;
        }
        const int line = index.data(kLineRole).toInt();
        const QRect r = option.rect.adjusted(kMargin, kMargin, -kMargin, -kMargin);
        // Each half gets the inner width minus one margin gap: for an inner width of 403, half is
        // (403-3)/2 = 200, the right half starts at left+203, and the divider sits at left+201.
        const int half = (r.width() - kMargin) / 2;
        painter->save();
        painter->fillRect(option.rect, option.palette.alternateBase());
        drawValue(painter, option, QRect(r.left(), r.top(), half, r.height()), QStringLiteral("Было:"),
                  m_view->OldDocument(line));
        drawValue(painter, option, QRect(r.left() + half + kMargin, r.top(), half, r.height()),
                  QStringLiteral("Стало:"), m_view->NewDocument(line));
        painter->setPen(option.palette.color(QPalette::Mid));
        painter->drawLine(r.left() + half + kMargin / 2, r.top(), r.left() + half + kMargin / 2, r.bottom());
        painter->restore();
    }

    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        if (!index.data(kPreviewRole).toBool())
            return QStyledItemDelegate::sizeHint(option, index);
        const int lineHeight = option.fontMetrics.lineSpacing();
        // One caption line plus three value lines plus margins: with a line spacing of 16, the
        // height is 16*4+9 = 73.
        return QSize(option.rect.width(), lineHeight * (kPreviewLines + 1) + 3 * kMargin);
    }

private:
    static void drawValue(QPainter *painter, const QStyleOptionViewItem &option, const QRect &rect,
                          const QString &caption, QTextDocument *document)
    {
        const int captionHeight = option.fontMetrics.lineSpacing();
        painter->setPen(option.palette.color(QPalette::PlaceholderText));
        painter->drawText(QRect(rect.left(), rect.top(), rect.width(), captionHeight), Qt::AlignLeft | Qt::AlignVCenter,
                          caption);
        // The body takes the rest of the half below the caption; text longer than that is cut by
        // the clip.
        const QRect body(rect.left(), rect.top() + captionHeight, rect.width(), rect.height() - captionHeight);
        // The cached document is rewrapped to the column width on every paint, so resizing the
        // grid reflows it.
        document->setTextWidth(body.width());
        painter->save();
        // The layout draws from its own origin, so the painter is moved to the body's corner and
        // clipped there; restore undoes both.
        painter->translate(body.topLeft());
        const QRect clip(0, 0, body.width(), body.height());
        painter->setClipRect(clip);
        QAbstractTextDocumentLayout::PaintContext context;
        context.clip = clip;
        context.palette = option.palette;
        document->documentLayout()->draw(painter, context);
        painter->restore();
    }

    TLogEventDtlViewF *m_view;
};

} // namespace

TLogEventDtlViewF::TLogEventDtlViewF(QWidget *parent) : QDialog(parent), ui(std::make_unique<Ui::TLogEventDtlViewF>())
{
    ui->setupUi(this);
    ui->grdSteps->setItemDelegate(new PreviewDelegate(this));
    connect(ui->cbHideSysFld, &QCheckBox::toggled, this, &TLogEventDtlViewF::cbHideSysFldClick);
    connect(ui->btnClose, &QPushButton::clicked, this, &QDialog::accept);
}

TLogEventDtlViewF::~TLogEventDtlViewF() = default;

void TLogEventDtlViewF::ShowRecordHistory(const QString &tableName, int key, const ClientDataSet &record,
                                          QWidget *parent)
{
    RecordHistory::CheckSaved(record);
    ShowHistory(RecordHistory::RecordSql(tableName, key), tableName, record, parent);
}

void TLogEventDtlViewF::ShowHistory(const QString &sql, const QString &tableName, const ClientDataSet &record,
                                    QWidget *parent)
{
    // DM is the program-wide data module; without it no history can be read.
    if (!DM)
        throw mErrorException(QStringLiteral("Модуль данных не создан"));
    // The window is modal and is destroyed when exec returns.
    auto window = std::make_unique<TLogEventDtlViewF>(parent);
    window->LoadHistory(*DM, sql, tableName, record);
    window->exec();
}

void TLogEventDtlViewF::LoadHistory(TDM &dm, const QString &sql, const QString &tableName, const ClientDataSet &record)
{
    m_history.Load(dm, sql, tableName, record);
    ui->edInsertUser->setText(m_history.insertUser());
    ui->edInsertTime->setText(m_history.insertTime());
    ui->edUpdateUser->setText(m_history.updateUser());
    ui->edUpdateTime->setText(m_history.updateTime());
    fillGrid();
}

void TLogEventDtlViewF::fillGrid()
{
    QTreeWidget *grid = ui->grdSteps;
    grid->clear();
    const QStringList columns = RecordHistory::ShownColumns();
    grid->setColumnCount(int(columns.size()));
    grid->setHeaderLabels(columns);
    const int lines = m_history.lines().rowCount();
    m_documents.clear();
    // Two slots per line, old at line*2 and new at line*2+1; clearing first drops the documents of
    // any earlier history.
    m_documents.resize(size_t(lines) * 2);
    for (int line = 0; line < lines; ++line) {
        auto *item = new QTreeWidgetItem(grid);
        for (int c = 0; c < columns.size(); ++c)
            item->setText(c, m_history.CellText(line, columns[c]));
        item->setData(0, kLineRole, line);
        // The child spans all columns and is only enabled, not selectable, so the delegate can
        // draw across the whole row.
        auto *preview = new QTreeWidgetItem(item);
        preview->setData(0, kLineRole, line);
        preview->setData(0, kPreviewRole, true);
        preview->setFlags(Qt::ItemIsEnabled);
        preview->setFirstColumnSpanned(true);
    }
    // Expanding all lines makes every preview visible under its line.
    grid->expandAll();
    for (int c = 0; c < columns.size(); ++c)
        grid->resizeColumnToContents(c);
    // Applies the current check box state to the new items and picks the current item.
    cbHideSysFldClick();
}

void TLogEventDtlViewF::cbHideSysFldClick()
{
    QTreeWidget *grid = ui->grdSteps;
    const bool hide = ui->cbHideSysFld->isChecked();
    QTreeWidgetItem *first = nullptr;
    for (int i = 0; i < grid->topLevelItemCount(); ++i) {
        QTreeWidgetItem *item = grid->topLevelItem(i);
        // Only top-level items are tested; hiding a line also hides its preview child.
        const bool shown = m_history.IsLineShown(item->data(0, kLineRole).toInt(), hide);
        item->setHidden(!shown);
        if (shown && !first)
            first = item;
    }
    // When every line is hidden, first is null and the current item is cleared.
    if (!grid->currentItem() || grid->currentItem()->isHidden())
        grid->setCurrentItem(first);
}

QTextDocument *TLogEventDtlViewF::document(int line, bool isNew)
{
    std::unique_ptr<QTextDocument> &slot = m_documents.at(size_t(line) * 2 + (isNew ? 1 : 0));
    if (!slot) {
        // Built on first request with the grid's font and no margin, so the value text lines up
        // with its caption.
        slot = std::make_unique<QTextDocument>();
        slot->setDefaultFont(ui->grdSteps->font());
        slot->setDocumentMargin(0);
        RecordHistory::FormatValue(slot.get(), isNew ? m_history.NewValue(line) : m_history.OldValue(line));
    }
    return slot.get();
}

QTextDocument *TLogEventDtlViewF::OldDocument(int line)
{
    return document(line, false);
}

QTextDocument *TLogEventDtlViewF::NewDocument(int line)
{
    return document(line, true);
}
