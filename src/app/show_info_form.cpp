/*
 * Keeps one lazily created information window per process behind free functions; its text is
 * painted at once so the calling thread can keep working without returning to the event loop.
 */
#include "app/show_info_form.h"

#include "ui_show_info_form.h"

#include <QApplication>
#include <QPointer>

namespace {
// A QPointer, so the functions see null after the window is destroyed, and InfoWindow then creates
// a new one.
QPointer<TShowInfoF> g_info;
}

TShowInfoF *InfoWindow()
{
    if (!g_info)
        g_info = new TShowInfoF();
    return g_info;
}

void ShowInfo(const QString &text, bool cancellable)
{
    InfoWindow()->ShowInfo(text, cancellable);
}

void HideInfo()
{
    if (g_info)
        g_info->HideInfo();
}

bool InfoCancelled()
{
    return g_info && g_info->InfoCancelled();
}

TShowInfoF::TShowInfoF(QWidget *parent) : QDialog(parent), ui(std::make_unique<Ui::TShowInfoF>())
{
    ui->setupUi(this);
    setModal(false);
    connect(ui->btnCancel, &QPushButton::clicked, this, &TShowInfoF::btnCancelClick);
}

TShowInfoF::~TShowInfoF() = default;

void TShowInfoF::ShowInfo(const QString &text, bool cancellable)
{
    // The cancelled flag resets only when the window was hidden, so updating the text of a showing
    // window keeps a pending cancel.
    if (!isVisible())
        m_cancelled = false;
    ui->lblInfo->setText(text);
    ui->btnCancel->setVisible(cancellable);
    show();
    raise();
    // Paint the text now: the caller goes on working on this thread.
    QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

void TShowInfoF::HideInfo()
{
    hide();
}

QString TShowInfoF::infoText() const
{
    return ui->lblInfo->text();
}

void TShowInfoF::processEvents()
{
    QApplication::processEvents();
}

void TShowInfoF::btnCancelClick()
{
    m_cancelled = true;
}
