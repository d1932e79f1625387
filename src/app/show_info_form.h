#pragma once

#include "schema/upgrade_schema.h"

#include <QDialog>
#include <memory>

namespace Ui {
class TShowInfoF;
}

// The information window: one line of what the program is busy with, optionally
// with "Отмена". It is not modal; the caller keeps working and asks InfoCancelled.
class TShowInfoF : public QDialog, public UpgradeObserver
{
    Q_OBJECT

public:
    explicit TShowInfoF(QWidget *parent = nullptr);
    ~TShowInfoF() override;

    void ShowInfo(const QString &text, bool cancellable);
    void HideInfo();
    bool InfoCancelled() const { return m_cancelled; }
    QString infoText() const;

    // UpgradeObserver
    void showInfo(const QString &text) override { ShowInfo(text, false); }
    void hideInfo() override { HideInfo(); }
    void processEvents() override;

private slots:
    void btnCancelClick();

private:
    std::unique_ptr<Ui::TShowInfoF> ui;
    bool m_cancelled = false;
};

// The one information window of the process (created at start-up).
void ShowInfo(const QString &text, bool cancellable = false);
void HideInfo();
bool InfoCancelled();
TShowInfoF *InfoWindow();
