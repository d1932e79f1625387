/*
 * Lets the user pick a data version: a checkbox chooses the current data, otherwise the date and
 * time edits give a moment. cbIsCurrentClick enables the edits only while the checkbox is clear,
 * and every path that can change the checkbox calls it.
 */
#include "office/export_frame_parameter.h"

#include "data/clock.h"
#include "ui_export_frame_parameter.h"

TExportFrameParam::TExportFrameParam(QWidget *parent) : QWidget(parent), ui(std::make_unique<Ui::TExportFrameParam>())
{
    ui->setupUi(this);
    // The edits start at Clock::now().
    setMoment(Clock::now());
    connect(ui->cbIsCurrent, &QCheckBox::toggled, this, [this] { cbIsCurrentClick(); });
    // Construction emits no toggled signal, so the enabled state is synced once by hand.
    cbIsCurrentClick();
}

TExportFrameParam::~TExportFrameParam() = default;

bool TExportFrameParam::isCurrent() const { return ui->cbIsCurrent->isChecked(); }

void TExportFrameParam::setCurrent(bool on)
{
    ui->cbIsCurrent->setChecked(on);
    // setChecked with an unchanged value emits no toggled signal, so the state is synced
    // explicitly here.
    cbIsCurrentClick();
}

// Combines the two edits, whatever the state of the checkbox.
QDateTime TExportFrameParam::moment() const { return QDateTime(ui->edDate->date(), ui->edTime->time()); }

void TExportFrameParam::setMoment(const QDateTime &moment)
{
    ui->edDate->setDate(moment.date());
    ui->edTime->setTime(moment.time());
}

void TExportFrameParam::setCurrentCaption(const QString &caption) { ui->cbIsCurrent->setText(caption); }

// The current version has no date.
void TExportFrameParam::cbIsCurrentClick()
{
    ui->edDate->setEnabled(!isCurrent());
    ui->edTime->setEnabled(!isCurrent());
}
