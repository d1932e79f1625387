#include "widgets/date_edit.h"

#include "data/du.h"
#include "widgets/lenient_date.h"

#include <QCalendarWidget>
#include <QFocusEvent>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QMenu>
#include <QToolButton>
#include <QWidgetAction>

TvxtDateEdit::TvxtDateEdit(QWidget *parent) : QWidget(parent), m_edit(new QLineEdit(this)), m_button(new QToolButton(this))
{
    auto *lay = new QHBoxLayout(this);
    lay->setContentsMargins(0, 0, 0, 0);
    lay->setSpacing(0);
    lay->addWidget(m_edit);
    lay->addWidget(m_button);
    m_edit->setObjectName(QStringLiteral("edDate"));
    m_button->setText(QStringLiteral("…"));
    m_button->setToolTip(QStringLiteral("Календарь"));
    m_button->setFocusPolicy(Qt::NoFocus);
    setFocusProxy(m_edit);
    m_edit->installEventFilter(this);
    connect(m_button, &QToolButton::clicked, this, &TvxtDateEdit::pickFromCalendar);
    updateLook();
}

QDate TvxtDateEdit::date() const
{
    if (isEmptyDate())
        return {};
    return LenientDate::parse(m_edit->text(), m_today.isValid() ? m_today : QDate::currentDate(),
                              m_order.isEmpty() ? LenientDate::systemOrder() : m_order);
}

void TvxtDateEdit::setDate(const QDate &date)
{
    m_edit->setText(date.isValid() ? LenientDate::format(date, m_order.isEmpty() ? LenientDate::systemOrder() : m_order)
                                   : QString());
    emit dateChanged(date);
}

QString TvxtDateEdit::text() const
{
    return m_edit->text();
}

void TvxtDateEdit::setText(const QString &text)
{
    m_edit->setText(text);
}

bool TvxtDateEdit::isEmptyDate() const
{
    const QString t = m_edit->text().trimmed();
    return t.isEmpty() || t == QLatin1String(".  .");
}

void TvxtDateEdit::setRequired(bool on)
{
    m_required = on;
    updateLook();
}

void TvxtDateEdit::setReadOnly(bool on)
{
    m_readOnly = on;
    m_edit->setReadOnly(on);
    m_button->setEnabled(!on);
    // A read-only date is skipped by the Tab key.
    m_edit->setFocusPolicy(on ? Qt::ClickFocus : Qt::StrongFocus);
    updateLook();
}

void TvxtDateEdit::updateLook()
{
    QPalette pal = m_edit->palette();
    if (m_readOnly)
        pal.setColor(QPalette::Base, palette().color(QPalette::Button));
    else if (m_required)
        pal.setColor(QPalette::Base, QColor(0, 255, 255)); // aqua marks a required field
    else
        pal.setColor(QPalette::Base, palette().color(QPalette::Base));
    m_edit->setPalette(pal);
}

bool TvxtDateEdit::validate()
{
    if (isEmptyDate())
        return true;
    const QDate d = date();
    if (!d.isValid()) {
        TDU::Warn(QStringLiteral("Дата \"") + m_edit->text() + QStringLiteral("\" указана неверно"), m_edit);
        return false;
    }
    setDate(d);
    return true;
}

bool TvxtDateEdit::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_edit && event->type() == QEvent::FocusOut && m_checkOnExit && !m_validating && !m_readOnly) {
        m_validating = true;
        const bool ok = validate();
        m_validating = false;
        if (!ok)
            m_edit->setFocus(Qt::OtherFocusReason);
    }
    return QWidget::eventFilter(watched, event);
}

void TvxtDateEdit::pickFromCalendar()
{
    QMenu menu(this);
    auto *calendar = new QCalendarWidget(&menu);
    const QDate current = date();
    if (current.isValid())
        calendar->setSelectedDate(current);
    auto *action = new QWidgetAction(&menu);
    action->setDefaultWidget(calendar);
    menu.addAction(action);
    connect(calendar, &QCalendarWidget::clicked, &menu, [&](const QDate &d) {
        setDate(d);
        menu.close();
    });
    menu.exec(mapToGlobal(QPoint(0, height())));
}
