/*
 * A non-modal progress dialog without a close button that switches between a percentage bar and an
 * animation area below a text. Each ShowProgress updates, resizes, shows and repaints the window,
 * then processes pending events other than user input, so the window refreshes during long work on
 * the GUI thread.
 */
#include "widgets/progress_window.h"

#include "ui_progress_window.h"

#include <QApplication>

TfrmGauge::TfrmGauge(QWidget *parent) : QDialog(parent), ui(std::make_unique<Ui::TfrmGauge>())
{
    ui->setupUi(this);
    setModal(false);
    setWindowFlag(Qt::WindowCloseButtonHint, false);
    ui->aniArea->hide();
}

TfrmGauge::~TfrmGauge() = default;

void TfrmGauge::ShowProgress(int value, const QString &text)
{
    // Any negative value shows the animation area, and only -1 gets the black background.
    if (value < 0) {
        ui->pbProgress->hide();
        ui->aniArea->show();
        // Animation 1 runs on a black background, the others on the window's.
        ui->aniArea->setStyleSheet(value == -1 ? QStringLiteral("QProgressBar { background: black; }") : QString());
    } else {
        ui->aniArea->hide();
        ui->pbProgress->show();
        // Values above 100 show as 100.
        ui->pbProgress->setValue(qMin(value, 100));
    }
    // Empty text is replaced by a default processing message.
    ui->lblText->setText(text.isEmpty() ? QStringLiteral("Идет обработка данных...") : text);
    // The label grows with its wrapped text and the window with the label.
    ui->lblText->setMinimumHeight(ui->lblText->heightForWidth(qMax(ui->lblText->width(), 320)));
    adjustSize();
    if (!isVisible())
        show();
    repaint();
    // Paint and other events are handled, while clicks and keys stay queued until the work
    // returns.
    QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

void TfrmGauge::HideProgress()
{
    hide();
    QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

int TfrmGauge::percent() const
{
    return ui->pbProgress->value();
}

bool TfrmGauge::animating() const
{
    // isHidden reflects the area's own state, so this stays true while the window itself is
    // hidden.
    return !ui->aniArea->isHidden();
}

QString TfrmGauge::text() const
{
    return ui->lblText->text();
}
