#pragma once

#include "bugs/status_colors.h"

#include <QColor>
#include <QDialog>
#include <QFont>
#include <functional>
#include <memory>
#include <optional>

class TDM;
namespace Ui {
class TfrmChangeColors;
}

// The colour dialog ("Настройка цветов"): one row per status, painted in its
// colour and font. OK puts the colours into the table's in-memory colour list
// (written later by the settings dialog) and stores the fonts at once.
class TfrmChangeColors : public QDialog
{
    Q_OBJECT

public:
    TfrmChangeColors(TDM &dm, StatusColors &colors, QWidget *parent = nullptr);
    ~TfrmChangeColors() override;

    static bool ShowStatusColors(TDM &dm, StatusColors &colors, QWidget *parent = nullptr);

    // The colour and font pickers; nullopt when cancelled. Tests replace them.
    std::function<std::optional<QColor>(const QColor &initial)> chooseColor;
    std::function<std::optional<StatusFont>(const StatusFont &initial)> chooseFont;

    // The row's colour (nullopt: none) and font as the dialog holds them.
    std::optional<qint64> rowColor(int row) const;
    StatusFont rowFont(int row) const;
    int rowCount() const { return int(m_rows.size()); }

public slots:
    void btnColorClick();
    void btnFontClick();
    void btnOKClick();

private:
    struct Row
    {
        QString status;
        std::optional<qint64> color;
        StatusFont font;
        bool hasFont = false;
    };
    void paintRow(int row);
    int currentRow() const;

    TDM &m_dm;
    StatusColors &m_colors;
    QList<Row> m_rows;
    std::unique_ptr<Ui::TfrmChangeColors> ui;
};
