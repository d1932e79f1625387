/*
 * Lets the user give each bug status a background colour and a font. The constructor reads every
 * status from bug_statuses, starts each Row from the StatusColors entry of the same status, adds
 * one list item per row and paints it. The colour and font buttons change only the current Row,
 * through the replaceable chooseColor and chooseFont, and repaint it. StatusColors is touched only
 * by OK, which copies the rows into it and saves the fonts; Cancel rejects and leaves it as it
 * was.
 */
#include "bugs/change_colors_form.h"

#include "ui_change_colors_form.h"

#include "data/client_data_set.h"
#include "bugs/status_font_form.h"
#include "data/dm.h"
#include "security/windows_color.h"

#include <QColorDialog>
#include <QHeaderView>
#include <QScrollBar>
#include <QStyle>
#include <QStyledItemDelegate>

namespace {

// The selected row is drawn bold, over its own colours.
class BoldSelectionDelegate : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;

protected:
    // The base class fills in the item's own font and brushes first, so only boldness is added on
    // top and the row keeps its status colours while selected.
    void initStyleOption(QStyleOptionViewItem *option, const QModelIndex &index) const override
    {
        QStyledItemDelegate::initStyleOption(option, index);
        if (option->state & QStyle::State_Selected)
            option->font.setBold(true);
    }
};

} // namespace

TfrmChangeColors::TfrmChangeColors(TDM &dm, StatusColors &colors, QWidget *parent)
    : QDialog(parent), m_dm(dm), m_colors(colors), ui(new Ui::TfrmChangeColors)
{
    ui->setupUi(this);
    // The delegate is parented to the list, so it is deleted with it.
    ui->lbxStatuses->setItemDelegate(new BoldSelectionDelegate(ui->lbxStatuses));
    // The heading says what a double click does: the list is never narrower than it.
    const QHeaderView *header = ui->lbxStatuses->header();
    // Heading text width plus four header margins, both frame edges and a vertical scroll bar's
    // width, so the heading still fits when a scroll bar appears.
    ui->lbxStatuses->setMinimumWidth(header->fontMetrics().horizontalAdvance(ui->lbxStatuses->headerItem()->text(0))
                                     + 4 * header->style()->pixelMetric(QStyle::PM_HeaderMargin)
                                     + 2 * ui->lbxStatuses->frameWidth()
                                     + ui->lbxStatuses->verticalScrollBar()->sizeHint().width());

    // QColorDialog gives an invalid colour on cancel; that becomes nullopt, and btnColorClick then
    // leaves the row unchanged.
    chooseColor = [this](const QColor &initial) -> std::optional<QColor> {
        const QColor c = QColorDialog::getColor(initial, this);
        return c.isValid() ? std::optional<QColor>(c) : std::nullopt;
    };
    chooseFont = [this](const StatusFont &initial) { return TfrmStatusFont::ChooseStatusFont(initial, this); };

    // Rows keep the order the query returns; a status with no entry in m_colors gets no colour and
    // hasFont false, and is painted with the list's defaults.
    ClientDataSet ds;
    m_dm.LoadDataSet(ds, QStringLiteral("Select status from bug_statuses"));
    for (int r = 0; r < ds.rowCount(); ++r) {
        Row row;
        row.status = ds.value(r, 0).toString();
        const int i = m_colors.indexOf(row.status);
        if (i >= 0) {
            const TBugStatusInfo &info = m_colors.statuses()[i];
            // An entry without hasColor leaves the row's colour nullopt; the font is copied either
            // way, so the font dialog starts from it.
            if (info.hasColor)
                row.color = info.color;
            row.font = info.font;
            row.hasFont = info.hasFont;
        }
        m_rows << row;
        // Items are added in step with m_rows, so a top-level item's index is its m_rows index;
        // paintRow and currentRow depend on this.
        auto *item = new QTreeWidgetItem(ui->lbxStatuses);
        item->setText(0, StatusColors::BlankFree(row.status));
        paintRow(int(m_rows.size()) - 1);
    }
    // With no statuses there is no current item, currentRow gives -1 and both buttons do nothing.
    if (!m_rows.isEmpty())
        ui->lbxStatuses->setCurrentItem(ui->lbxStatuses->topLevelItem(0));

    // The item and column arguments are dropped; the slot works on the current item.
    connect(ui->lbxStatuses, &QTreeWidget::itemDoubleClicked, this, &TfrmChangeColors::btnColorClick);
    connect(ui->btnColor, &QPushButton::clicked, this, &TfrmChangeColors::btnColorClick);
    connect(ui->btnFont, &QPushButton::clicked, this, &TfrmChangeColors::btnFontClick);
    connect(ui->btnOK, &QPushButton::clicked, this, &TfrmChangeColors::btnOKClick);
    connect(ui->btnCancel, &QPushButton::clicked, this, &QDialog::reject);
}

TfrmChangeColors::~TfrmChangeColors() = default;

bool TfrmChangeColors::ShowStatusColors(TDM &dm, StatusColors &colors, QWidget *parent)
{
    TfrmChangeColors form(dm, colors, parent);
    return form.exec() == QDialog::Accepted;
}

// row must lie in 0..rowCount()-1; there is no bounds check.
std::optional<qint64> TfrmChangeColors::rowColor(int row) const
{
    return m_rows[row].color;
}

StatusFont TfrmChangeColors::rowFont(int row) const
{
    return m_rows[row].font;
}

int TfrmChangeColors::currentRow() const
{
    // -1 when no item is current.
    return ui->lbxStatuses->indexOfTopLevelItem(ui->lbxStatuses->currentItem());
}

void TfrmChangeColors::paintRow(int row)
{
    QTreeWidgetItem *item = ui->lbxStatuses->topLevelItem(row);
    const Row &r = m_rows[row];
    // No colour gives an invalid QColor and so an empty brush, letting the list's own background
    // show.
    const QColor background = r.color ? StatusColors::toColor(*r.color) : QColor();
    item->setBackground(0, background.isValid() ? QBrush(background) : QBrush());
    if (r.hasFont) {
        item->setFont(0, StatusColors::toFont(r.font));
        const QColor text = StatusColors::toColor(r.font.color);
        item->setForeground(0, text.isValid() ? QBrush(text) : QBrush());
    } else {
        // Without a font entry the item goes back to the list's default font and text colour.
        item->setFont(0, QFont());
        item->setForeground(0, QBrush());
    }
}

void TfrmChangeColors::btnColorClick()
{
    const int row = currentRow();
    if (row < 0)
        return;
    // The picker starts from the row's colour, or from StatusColors::clWindow when it has none.
    const QColor initial = StatusColors::toColor(m_rows[row].color.value_or(StatusColors::clWindow));
    if (const auto chosen = chooseColor(initial)) {
        // Stored in the WindowsColor form that StatusColors keeps.
        m_rows[row].color = WindowsColor::fromQColor(*chosen);
        paintRow(row);
    }
}

void TfrmChangeColors::btnFontClick()
{
    const int row = currentRow();
    if (row < 0)
        return;
    // What is stored, or the stored default for a status without a font entry.
    if (const auto chosen = chooseFont(m_rows[row].font)) {
        m_rows[row].font = *chosen;
        // From now on OK stores this row's font.
        m_rows[row].hasFont = true;
        paintRow(row);
    }
}

void TfrmChangeColors::btnOKClick()
{
    // Every row's colour is passed, nullopt included; a font only for rows that have one, so a
    // status never gains a font entry it did not have.
    for (const Row &row : std::as_const(m_rows)) {
        m_colors.setStatusColor(row.status, row.color);
        if (row.hasFont)
            m_colors.setStatusFont(row.status, row.font);
    }
    // Fonts are stored at once; the colours wait for the settings dialog's OK.
    m_colors.SaveStatusFonts(m_dm);
    accept();
}
