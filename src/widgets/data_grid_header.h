#pragma once

#include <QHeaderView>
#include <QList>

class QLineEdit;

// A horizontal header with a row of filter inputs below the captions, one per column,
// each kept under its section while columns are moved, resized, hidden or scrolled.
class DataGridHeader : public QHeaderView
{
    Q_OBJECT

public:
    explicit DataGridHeader(QWidget *parent = nullptr);

    bool isFilterRowVisible() const { return m_filterVisible; }
    void setFilterRowVisible(bool on);
    // The input under a section (by logical index); nullptr when there is none.
    QLineEdit *filterEditor(int logicalIndex) const;

    // Puts the inputs under their sections again (after a scroll, for example).
    void placeEditors();

    QSize sizeHint() const override;
    void setModel(QAbstractItemModel *model) override;

signals:
    void filterTextChanged(int logicalIndex, const QString &text);
    // The inputs were made anew (the columns changed); their texts are empty.
    void filterEditorsRebuilt();

protected:
    void updateGeometries() override;

private:
    void rebuildEditors();
    int editorHeight() const;

    QList<QLineEdit *> m_editors;
    bool m_filterVisible = true;
};
