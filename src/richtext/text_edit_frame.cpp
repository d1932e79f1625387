#include "text_edit_frame.h"
#include "ui_text_edit_frame.h"

#include "edit_control_bar.h"
#include "rich_text.h"

#include "data/velmora_exception.h"

#include <QEvent>

TframeTextEditF::TframeTextEditF(QWidget *parent) : QWidget(parent), ui(std::make_unique<Ui::TframeTextEditF>())
{
    ui->setupUi(this);
    // Text without a font of its own shows in the font it is stored in.
    ui->RichEdit->setFont(RichText::defaultFont());
    ui->RichEdit->installEventFilter(this);
}

TframeTextEditF::~TframeTextEditF() = default;

QTextEdit *TframeTextEditF::RichEdit() const
{
    return ui->RichEdit;
}

void TframeTextEditF::SetData(const QVariant &value)
{
    m_value = value.isNull() ? RichText::nullText() : value;
    m_bound = true;
    RichText::load(ui->RichEdit->document(), m_value);
    ui->RichEdit->moveCursor(QTextCursor::Start);
    SetModified(false);
}

QVariant TframeTextEditF::SaveData()
{
    if (!m_bound)
        throw mErrorException(QStringLiteral("Необходимо сначала вызывать метод SetData, а потом SaveData"));
    // An untouched editor still holds the bound document; writing it back would only respell it.
    if (!ui->RichEdit->isEnabled() || !IsModified())
        return m_value;
    const QVariant value = RichText::store(ui->RichEdit->document());
    const bool same = value.isNull() ? m_value.isNull() : (!m_value.isNull() && value.toString() == m_value.toString());
    SetModified(false);
    if (!same) {
        m_value = value;
        emit DataChanged(m_value);
    }
    return m_value;
}

void TframeTextEditF::SaveIfModified()
{
    if (IsModified())
        SaveData();
}

bool TframeTextEditF::IsModified() const
{
    return ui->RichEdit->document()->isModified();
}

void TframeTextEditF::SetModified(bool modified)
{
    ui->RichEdit->document()->setModified(modified);
}

void TframeTextEditF::SetControlBar(TframeEditControlBarF *bar)
{
    bar->RegisterEditor(ui->RichEdit);
}

bool TframeTextEditF::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == ui->RichEdit && event->type() == QEvent::FocusOut) {
        // Unbound frames have nothing to save into; they only edit.
        if (m_bound)
            SaveIfModified();
        emit EditorExit();
    }
    return QWidget::eventFilter(watched, event);
}
