#pragma once

#include "bugs/status_colors.h"

#include <QColor>
#include <QDialog>
#include <functional>
#include <memory>
#include <optional>

namespace Ui {
class TfrmStatusFont;
}

// The font of a status, as the "FONT" setting keeps it: face, size and text colour
// are offered, and nothing the setting cannot keep (no bold, italic, underline or
// strike-out). The character set is kept as it was.
class TfrmStatusFont : public QDialog
{
    Q_OBJECT

public:
    explicit TfrmStatusFont(const StatusFont &font, QWidget *parent = nullptr);
    ~TfrmStatusFont() override;

    // The font as the controls hold it.
    StatusFont statusFont() const;

    // The text colour picker; nullopt when cancelled. Tests replace it.
    std::function<std::optional<QColor>(const QColor &initial)> chooseColor;

    // Shows the dialog; the chosen font, or nullopt when cancelled.
    static std::optional<StatusFont> ChooseStatusFont(const StatusFont &font, QWidget *parent = nullptr);

    static QString BadNameText() { return QStringLiteral("Название шрифта не может содержать символы «,», «;» и «=»"); }

public slots:
    void btnFontColorClick();
    void btnOKClick();

private:
    void showSample();
    QColor textColor() const;

    std::unique_ptr<Ui::TfrmStatusFont> ui;
    StatusFont m_font; // the colour and character set as stored until changed
};
