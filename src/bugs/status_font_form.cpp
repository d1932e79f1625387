/*
 * Edits one StatusFont. The face and size live in the combo box and spin box, while the colour and
 * character set stay in m_font until the colour button changes the colour. statusFont merges the
 * two, and showSample redraws the preview and the colour swatch from that merge on every edit.
 * ChooseStatusFont returns the merged value only after OK has accepted the face name.
 */
#include "bugs/status_font_form.h"

#include "ui_status_font_form.h"

#include "data/du.h"
#include "security/windows_color.h"

#include <QColorDialog>
#include <QGuiApplication>
#include <QPalette>

TfrmStatusFont::TfrmStatusFont(const StatusFont &font, QWidget *parent)
    : QDialog(parent), ui(std::make_unique<Ui::TfrmStatusFont>()), m_font(font)
{
    ui->setupUi(this);
    // A cancelled QColorDialog returns an invalid colour, which becomes nullopt, so the caller
    // leaves the colour as it was.
    chooseColor = [this](const QColor &initial) -> std::optional<QColor> {
        const QColor c = QColorDialog::getColor(initial, this, QStringLiteral("Цвет текста"));
        return c.isValid() ? std::optional<QColor>(c) : std::nullopt;
    };
    // The stored face is shown as stored even when this system lacks it ("MS Sans
    // Serif"), so saving without touching it keeps it.
    ui->cbFontName->setCurrentFont(QFont(font.name));
    ui->cbFontName->setEditText(font.name);
    ui->edFontSize->setValue(font.size);
    connect(ui->cbFontName, &QComboBox::currentTextChanged, this, &TfrmStatusFont::showSample);
    connect(ui->edFontSize, &QSpinBox::valueChanged, this, &TfrmStatusFont::showSample);
    connect(ui->btnFontColor, &QPushButton::clicked, this, &TfrmStatusFont::btnFontColorClick);
    connect(ui->btnOK, &QPushButton::clicked, this, &TfrmStatusFont::btnOKClick);
    connect(ui->btnCancel, &QPushButton::clicked, this, &QDialog::reject);
    showSample();
}

TfrmStatusFont::~TfrmStatusFont() = default;

std::optional<StatusFont> TfrmStatusFont::ChooseStatusFont(const StatusFont &font, QWidget *parent)
{
    TfrmStatusFont form(font, parent);
    if (form.exec() != QDialog::Accepted)
        return std::nullopt;
    return form.statusFont();
}

StatusFont TfrmStatusFont::statusFont() const
{
    StatusFont f = m_font;
    f.name = ui->cbFontName->currentText().trimmed();
    f.size = ui->edFontSize->value();
    return f;
}

QColor TfrmStatusFont::textColor() const
{
    // When toColor gives no valid colour, the palette's text colour is used instead, both for the
    // preview and as the colour dialog's starting value.
    const QColor c = StatusColors::toColor(m_font.color);
    return c.isValid() ? c : QGuiApplication::palette().color(QPalette::Text);
}

void TfrmStatusFont::showSample()
{
    const StatusFont f = statusFont();
    ui->lblSample->setFont(StatusColors::toFont(f));
    QPalette pal = ui->lblSample->palette();
    pal.setColor(QPalette::WindowText, textColor());
    // The sample is drawn on the palette's Base colour, the background Qt gives item views and
    // editors.
    pal.setColor(QPalette::Window, QGuiApplication::palette().color(QPalette::Base));
    ui->lblSample->setPalette(pal);
    QPixmap swatch(16, 16);
    swatch.fill(textColor());
    ui->btnFontColor->setIcon(QIcon(swatch));
}

void TfrmStatusFont::btnFontColorClick()
{
    if (const auto chosen = chooseColor(textColor())) {
        // Kept as a Windows colour number, the form the FONT setting stores.
        m_font.color = WindowsColor::fromQColor(*chosen);
        showSample();
    }
}

void TfrmStatusFont::btnOKClick()
{
    // The stored text separates statuses with ";", the parts of a font with ",".
    const QString name = ui->cbFontName->currentText().trimmed();
    // Each of these characters separates parts of the stored FONT text, so a name holding one
    // could not be read back.
    if (name.isEmpty() || name.contains(QLatin1Char(',')) || name.contains(QLatin1Char(';'))
        || name.contains(QLatin1Char('='))) {
        TDU::Warn(BadNameText(), ui->cbFontName);
        return;
    }
    accept();
}
