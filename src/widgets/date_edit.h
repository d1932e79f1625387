#pragma once

#include <QDate>
#include <QWidget>

class QLineEdit;
class QToolButton;

// A date field that takes lenient typing and checks it when the focus leaves.
class TvxtDateEdit : public QWidget
{
    Q_OBJECT
    Q_PROPERTY(bool CheckOnExit READ checkOnExit WRITE setCheckOnExit)
    Q_PROPERTY(bool Required READ required WRITE setRequired)
    Q_PROPERTY(bool ReadOnly READ isReadOnly WRITE setReadOnly)

public:
    explicit TvxtDateEdit(QWidget *parent = nullptr);

    QDate date() const;
    void setDate(const QDate &date);
    QString text() const;
    void setText(const QString &text);
    bool checkOnExit() const { return m_checkOnExit; }
    void setCheckOnExit(bool on) { m_checkOnExit = on; }
    bool required() const { return m_required; }
    void setRequired(bool on);
    bool isReadOnly() const { return m_readOnly; }
    void setReadOnly(bool on);
    bool isEmptyDate() const;
    // Overrides the system's day/month/year order and today's date (tests).
    void setOrder(const QString &order) { m_order = order; }
    void setToday(const QDate &today) { m_today = today; }

    // Checks the text as leaving the field does: a valid text becomes its date;
    // otherwise the warning is shown and false returned.
    bool validate();

    QLineEdit *lineEdit() const { return m_edit; }

signals:
    void dateChanged(const QDate &date);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void updateLook();
    void pickFromCalendar();
    // Keeps the click that moved the focus off a refused text from running its command.
    void swallowPendingClick();

    QLineEdit *m_edit;
    QToolButton *m_button;
    bool m_checkOnExit = true;
    bool m_required = false;
    bool m_readOnly = false;
    bool m_validating = false;
    QString m_order;
    QDate m_today;
};
