#pragma once

#include <QDialog>
#include <QList>
#include <QPointer>
#include <memory>

namespace Ui {
class TsysFormListf;
}

// The window list (F11): every visible window by its caption; choosing one
// brings it to the front.
class TsysFormListf : public QDialog
{
    Q_OBJECT

public:
    TsysFormListf(const QList<QWidget *> &windows, QWidget *active, QWidget *parent = nullptr);
    ~TsysFormListf() override;

    QStringList captions() const;
    int selectedRow() const;
    // Shows the window of the row (restoring it when minimised) and closes the list.
    void activateRow(int row);

private:
    std::unique_ptr<Ui::TsysFormListf> ui;
    QList<QPointer<QWidget>> m_windows;
};
