#pragma once

#include <QDialog>
#include <memory>

namespace Ui {
class TfrmGauge;
}

// The progress window: a percentage bar, or a running animation, with a text.
class TfrmGauge : public QDialog
{
    Q_OBJECT

public:
    explicit TfrmGauge(QWidget *parent = nullptr);
    ~TfrmGauge() override;

    // 0..100 (more counts as 100) shows the bar; -n shows animation n instead.
    void ShowProgress(int value, const QString &text);
    void HideProgress();

    int percent() const;
    bool animating() const;
    QString text() const;

private:
    std::unique_ptr<Ui::TfrmGauge> ui;
};
