/*
 * Horizontal header that reserves a strip below the captions through a bottom viewport margin and
 * puts one QLineEdit per logical section into it. The editors are rebuilt when the section count
 * changes or the model resets with another count. They are moved on resize, move and every
 * geometry update. Each editor's text change is sent out as filterTextChanged with its logical
 * index.
 */
#include "widgets/data_grid_header.h"

#include <QLineEdit>

DataGridHeader::DataGridHeader(QWidget *parent) : QHeaderView(Qt::Horizontal, parent)
{
    setSectionsMovable(true);
    setSectionsClickable(true);
    setHighlightSections(false);
    setSortIndicatorShown(true);
    // Editors follow their sections when the sections are resized or moved.
    connect(this, &QHeaderView::sectionResized, this, &DataGridHeader::placeEditors);
    connect(this, &QHeaderView::sectionMoved, this, &DataGridHeader::placeEditors);
    connect(this, &QHeaderView::sectionCountChanged, this, &DataGridHeader::rebuildEditors);
}

void DataGridHeader::setModel(QAbstractItemModel *m)
{
    if (model())
        disconnect(model(), nullptr, this, nullptr);
    QHeaderView::setModel(m);
    // A reset with the same column count keeps the editors and their texts, because rebuildEditors
    // returns early then.
    if (m)
        connect(m, &QAbstractItemModel::modelReset, this, &DataGridHeader::rebuildEditors);
    rebuildEditors();
}

void DataGridHeader::setFilterRowVisible(bool on)
{
    if (m_filterVisible == on)
        return;
    m_filterVisible = on;
    // updateGeometry makes the view read sizeHint again with or without the strip;
    // updateGeometries sets the margin to match.
    updateGeometry();
    updateGeometries();
}

QLineEdit *DataGridHeader::filterEditor(int logicalIndex) const
{
    return logicalIndex >= 0 && logicalIndex < m_editors.size() ? m_editors[logicalIndex] : nullptr;
}

int DataGridHeader::editorHeight() const
{
    if (!m_filterVisible)
        return 0;
    if (!m_editors.isEmpty())
        return m_editors.first()->sizeHint().height();
    // With no columns yet, a temporary QLineEdit gives the height, so the header does not change
    // height when data arrives.
    return QLineEdit().sizeHint().height();
}

QSize DataGridHeader::sizeHint() const
{
    QSize s = QHeaderView::sizeHint();
    s.setHeight(s.height() + editorHeight());
    return s;
}

void DataGridHeader::updateGeometries()
{
    // The captions keep the upper part; the inputs sit in the margin below them.
    const int bottom = editorHeight();
    if (viewportMargins().bottom() != bottom)
        setViewportMargins(0, 0, 0, bottom);
    QHeaderView::updateGeometries();
    placeEditors();
}

void DataGridHeader::rebuildEditors()
{
    const int n = model() ? count() : 0;
    // For example, reloading a set that still has 5 columns keeps the 5 editors and whatever was
    // typed in them.
    if (n == m_editors.size())
        return;
    qDeleteAll(m_editors);
    m_editors.clear();
    for (int i = 0; i < n; ++i) {
        auto *e = new QLineEdit(this);
        e->setObjectName(QStringLiteral("edFilter%1").arg(i));
        e->setClearButtonEnabled(true);
        e->setFrame(true);
        // The lambda captures i, so the signal reports the logical index, which does not change
        // when sections are moved.
        connect(e, &QLineEdit::textChanged, this, [this, i](const QString &text) { emit filterTextChanged(i, text); });
        m_editors << e;
    }
    emit filterEditorsRebuilt();
    updateGeometries();
}

void DataGridHeader::placeEditors()
{
    const int h = editorHeight();
    // Editors sit at the very bottom of the header, in the margin that updateGeometries reserved.
    const int y = height() - h;
    // Section positions are relative to the viewport; adding its x converts them to header
    // coordinates.
    const int left = viewport()->x();
    for (int i = 0; i < m_editors.size(); ++i) {
        QLineEdit *e = m_editors[i];
        // Hidden or zero-width sections get no editor, and a hidden strip hides every editor.
        if (!m_filterVisible || isSectionHidden(i) || sectionSize(i) <= 0) {
            e->hide();
            continue;
        }
        e->setGeometry(left + sectionViewportPosition(i), y, sectionSize(i), h);
        e->show();
    }
}
