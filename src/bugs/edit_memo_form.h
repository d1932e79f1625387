#pragma once

#include <QDialog>
#include <memory>
#include <optional>

namespace Ui {
class TEditMemoForm;
}

// A modal dialog with one multi-line text, "OK" and "Отмена".
class TEditMemoForm : public QDialog
{
    Q_OBJECT

public:
    explicit TEditMemoForm(QWidget *parent = nullptr);
    ~TEditMemoForm() override;

    void setText(const QString &text);
    QString text() const;
    // Without returns Enter confirms the dialog instead of starting a new line
    // (Ctrl+Enter still breaks the line).
    void setWantReturns(bool on) { m_wantReturns = on; }
    bool wantReturns() const { return m_wantReturns; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    std::unique_ptr<Ui::TEditMemoForm> ui;
    bool m_wantReturns = true;
};

// Shows the text for editing under the title; the new text when OK was pressed.
std::optional<QString> EditMemoText(const QString &title, const QString &text, bool wantReturns,
                                    QWidget *parent = nullptr);
