#pragma once

#include "data/user_interaction.h"

// The seam's window implementation: message boxes, prompts and file dialogs.
class WidgetInteraction : public UserInteraction
{
public:
    Button messageBox(const QString &title, const QString &text, Icon icon, Buttons buttons) override;
    std::optional<QString> prompt(const QString &title, const QString &label, const QString &initial,
                                  bool password) override;
    QString openFileName(const QString &title, const QString &dir, const QString &filter) override;
    QString saveFileName(const QString &title, const QString &dir, const QString &filter) override;
    // Activates the tab pages that hide the control, then focuses it.
    void focusControl(QObject *control) override;
};
