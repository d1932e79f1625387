/*
 * Bridges the message-list sink to two windows, a message list and a progress gauge, each created
 * on first use and deleted with the sink. The windows are held through QPointer: if a window has
 * been destroyed, the pointer reads null, and the next addLine or showProgress call creates a new
 * one. waitForClose and hideProgress act only on a window that already exists.
 */
#include "widgets/window_message_sink.h"

#include "widgets/message_list_window.h"
#include "widgets/progress_window.h"

WindowMessageSink::~WindowMessageSink()
{
    delete m_list.data();
    delete m_gauge.data();
}

TPutMess_f *WindowMessageSink::messageList()
{
    if (!m_list)
        m_list = new TPutMess_f();
    return m_list;
}

TfrmGauge *WindowMessageSink::progress()
{
    if (!m_gauge)
        m_gauge = new TfrmGauge();
    return m_gauge;
}

void WindowMessageSink::addLine(const QString &text, int position)
{
    messageList()->AddLine(text, position);
}

void WindowMessageSink::waitForClose()
{
    if (m_list)
        m_list->WaitForClose();
}

void WindowMessageSink::showProgress(int value, const QString &text)
{
    progress()->ShowProgress(value, text);
}

void WindowMessageSink::hideProgress()
{
    if (m_gauge)
        m_gauge->HideProgress();
}
