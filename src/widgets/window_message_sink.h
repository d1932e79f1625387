#pragma once

#include "data/du.h"

#include <QPointer>

class TPutMess_f;
class TfrmGauge;

// Connects the utility module's message list and progress to their windows.
class WindowMessageSink : public MessageListSink
{
public:
    ~WindowMessageSink() override;
    void addLine(const QString &text, int position) override;
    void waitForClose() override;
    void showProgress(int value, const QString &text) override;
    void hideProgress() override;

    TPutMess_f *messageList();
    TfrmGauge *progress();

private:
    QPointer<TPutMess_f> m_list;
    QPointer<TfrmGauge> m_gauge;
};
