/*
 * Routes every blocking question through one process-wide UserInteraction. instance() returns the
 * installed object or, when none is set, a static fallback that prints each message's text to
 * standard error and then answers like ScriptedInteraction. ScriptedInteraction records every
 * message and takes answers from the front of its per-kind queues. Once a queue is empty it falls
 * back to fixed defaults.
 */
#include "data/user_interaction.h"

#include <cstdio>

namespace {

// Without a user: messages go to standard error, questions get their default answer.
class NonInteractive : public ScriptedInteraction
{
public:
    Button messageBox(const QString &title, const QString &text, Icon icon, Buttons buttons) override
    {
        std::fprintf(stderr, "%s\n", text.toLocal8Bit().constData());
        return ScriptedInteraction::messageBox(title, text, icon, buttons);
    }
};

// Lives for the whole program, so instance() never returns null.
NonInteractive g_default;
UserInteraction *g_instance = nullptr;

} // namespace

UserInteraction *UserInteraction::instance()
{
    return g_instance ? g_instance : &g_default;
}

void UserInteraction::setInstance(UserInteraction *ui)
{
    g_instance = ui;
}

UserInteraction::Button ScriptedInteraction::messageBox(const QString &title, const QString &text, Icon icon,
                                                        Buttons buttons)
{
    messages.append({title, text, icon});
    // Example: buttonAnswers {No, Ok} answers the first two boxes No then Ok. A third box gets Yes
    // if its buttons include Yes, and Ok otherwise, even when Ok was not offered.
    if (!buttonAnswers.isEmpty())
        return buttonAnswers.takeFirst();
    if (buttons & Yes)
        return Yes;
    return Ok;
}

std::optional<QString> ScriptedInteraction::prompt(const QString &, const QString &, const QString &, bool)
{
    if (!promptAnswers.isEmpty())
        return promptAnswers.takeFirst();
    return std::nullopt;
}

QString ScriptedInteraction::openFileName(const QString &, const QString &, const QString &)
{
    return fileAnswers.isEmpty() ? QString() : fileAnswers.takeFirst();
}

QString ScriptedInteraction::saveFileName(const QString &, const QString &, const QString &)
{
    return fileAnswers.isEmpty() ? QString() : fileAnswers.takeFirst();
}

QStringList ScriptedInteraction::texts() const
{
    QStringList out;
    for (const Message &m : messages)
        out << m.text;
    return out;
}
