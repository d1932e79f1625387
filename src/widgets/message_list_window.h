#pragma once

#include <QDialog>
#include <memory>

namespace Ui {
class TPutMess_f;
}
class QEventLoop;

// The message list: lines of an import or a check, added while the work runs;
// "Закрыть" is enabled once the caller waits for the user.
class TPutMess_f : public QDialog
{
    Q_OBJECT

public:
    explicit TPutMess_f(QWidget *parent = nullptr);
    ~TPutMess_f() override;

    // position -1 appends, -2 inserts before the last line, n inserts at line n.
    void AddLine(const QString &text, int position = -1);
    // Enables "Закрыть" and waits until the user closes the list.
    void WaitForClose();
    int lineCount() const;
    QString lineText(int line) const;

private slots:
    void BitBtn1Click();

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    std::unique_ptr<Ui::TPutMess_f> ui;
    QEventLoop *m_wait = nullptr;
    bool m_empty = true;
};
