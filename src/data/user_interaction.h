#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

class QObject;

// Every blocking question to the user goes through this seam: the program installs
// the window implementation, tests install ScriptedInteraction and answer by script.
class UserInteraction
{
public:
    enum Icon { NoIcon, Information, Warning, Question, Critical };
    enum Button { Ok = 0x1, Cancel = 0x2, Yes = 0x4, No = 0x8 };
    using Buttons = int;

    virtual ~UserInteraction() = default;

    // Returns the button pressed.
    virtual Button messageBox(const QString &title, const QString &text, Icon icon, Buttons buttons) = 0;
    // An input prompt; nullopt when cancelled. Password prompts echo nothing.
    virtual std::optional<QString> prompt(const QString &title, const QString &label,
                                          const QString &initial, bool password) = 0;
    // File dialogs; empty when cancelled.
    virtual QString openFileName(const QString &title, const QString &dir, const QString &filter) = 0;
    virtual QString saveFileName(const QString &title, const QString &dir, const QString &filter) = 0;
    // Focus a control after a message (activating its tab page first).
    virtual void focusControl(QObject *control) { (void)control; }

    static UserInteraction *instance();
    // Does not take ownership; nullptr restores the non-interactive default.
    static void setInstance(UserInteraction *ui);
};

// Answers from a script and remembers what was asked; used by tests and by
// programs without a user (the command-line tool).
class ScriptedInteraction : public UserInteraction
{
public:
    struct Message
    {
        QString title;
        QString text;
        Icon icon;
    };

    QList<Message> messages;
    QList<Button> buttonAnswers;             // consumed in order; default: Ok or Yes
    QList<std::optional<QString>> promptAnswers; // consumed in order; default: cancel
    QStringList fileAnswers;                  // consumed in order; default: empty
    QList<QObject *> focused;

    Button messageBox(const QString &title, const QString &text, Icon icon, Buttons buttons) override;
    std::optional<QString> prompt(const QString &title, const QString &label, const QString &initial,
                                  bool password) override;
    QString openFileName(const QString &title, const QString &dir, const QString &filter) override;
    QString saveFileName(const QString &title, const QString &dir, const QString &filter) override;
    void focusControl(QObject *control) override { focused << control; }

    QStringList texts() const;
};

// Installs a scripted seam for the life of a scope.
class ScopedInteraction
{
public:
    explicit ScopedInteraction(UserInteraction *ui) : m_previous(UserInteraction::instance())
    {
        UserInteraction::setInstance(ui);
    }
    ~ScopedInteraction() { UserInteraction::setInstance(m_previous); }

private:
    UserInteraction *m_previous;
};
