#include "widgets/date_edit.h"

#include "data/du.h"
#include "widgets/lenient_date.h"

#include <QApplication>
#include <QCalendarWidget>
#include <QFocusEvent>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QMenu>
#include <QToolButton>
#include <QWidgetAction>

namespace {

// Keeps a mouse click from reaching the widget it was meant for. Installed while the
// click that took the focus away from a refused field is still being delivered; it
// eats that press (and, when it comes in the same pass, its release) and is gone
// once control returns to the event loop.
class ClickSwallower : public QObject
{
public:
    explicit ClickSwallower(QObject *parent) : QObject(parent) {}

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // Only widgets: the window underneath must still see the release, or it would
        // think the button is held and route the next moves to the pressed widget.
        if (!watched->isWidgetType())
            return false;
        switch (event->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick:
        case QEvent::MouseButtonRelease:
            return true;
        default:
            return false;
        }
    }
};

} // namespace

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
        if (!ok) {
            m_edit->setFocus(Qt::OtherFocusReason);
            // The focus left because of a click that Qt delivers right after this
            // focus change: a button would run its command on the refused text.
            if (static_cast<QFocusEvent *>(event)->reason() == Qt::MouseFocusReason)
                swallowPendingClick();
        }
    }
    return QWidget::eventFilter(watched, event);
}

void TvxtDateEdit::swallowPendingClick()
{
    auto *swallower = new ClickSwallower(qApp);
    qApp->installEventFilter(swallower);
    // Deleted (and so removed) when control is back in the event loop, after the
    // click's events of this pass.
    swallower->deleteLater();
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
