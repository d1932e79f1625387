#pragma once

#include "office/report_column_choice.h"

#include <QDialog>
#include <memory>

namespace Ui {
class TReportOptionsForm;
}

// The report options ("Параметры отчета"): which columns to print and in what
// order, and the three switches. The choice of columns is remembered.
class TReportOptionsForm : public QDialog
{
    Q_OBJECT

public:
    explicit TReportOptionsForm(const QList<ReportColumnChoice::GridColumn> &grid, QWidget *parent = nullptr);
    ~TReportOptionsForm() override;

    void btnFieldUpClick();
    void btnFieldDownClick();
    // Remembers the columns and closes the dialog as confirmed.
    void btnOKClick();

    QList<ReportColumnChoice::Entry> entries() const;
    QStringList columnList() const;
    bool printFilter() const;
    bool printHistory() const;
    bool newestFirst() const;

private:
    void fill(const QList<ReportColumnChoice::Entry> &entries);
    void move(bool up);

    std::unique_ptr<Ui::TReportOptionsForm> ui;
    QList<ReportColumnChoice::GridColumn> m_grid;
};

struct ReportOptions
{
    bool confirmed = false;
    QStringList columns; // "caption=field"
    bool printFilter = true;
    bool printHistory = true;
    bool newestFirst = false;
};

// Shows the dialog over the grid's columns and waits for it.
ReportOptions ShowReportOptions(const QList<ReportColumnChoice::GridColumn> &grid, QWidget *parent);
