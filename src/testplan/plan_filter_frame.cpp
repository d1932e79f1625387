/*
 * Builds the filter panel above the plan tree: three tab pages of edits, choice boxes, checkable
 * lists and check boxes. Every change goes to FiltersChange, which recolours the choice boxes and
 * restarts a one-second single-shot timer. The timer's timeout triggers filterRequested, so a
 * burst of typing yields a single request. criteria() reads all widgets into a PlanFilterCriteria
 * on demand. The test and step id edits are passed in from outside and may be null. The two
 * choices and the parent flag are restored at construction and written back by saveSettings.
 */
#include "testplan/plan_filter_frame.h"

#include "data/app_settings.h"
#include "data/client_data_set.h"
#include "data/dm.h"
#include "data/velmora_exception.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QRegularExpressionValidator>
#include <QTabWidget>
#include <QTimer>
#include <QVBoxLayout>

namespace {

QLineEdit *lineEdit(const char *name, QWidget *parent)
{
    auto *e = new QLineEdit(parent);
    e->setObjectName(QLatin1String(name));
    e->setClearButtonEnabled(true);
    return e;
}

QCheckBox *checkBox(const char *name, const QString &caption, QWidget *parent)
{
    auto *c = new QCheckBox(caption, parent);
    c->setObjectName(QLatin1String(name));
    return c;
}

// The item order must stay All, Filter, Empty, because criteria() uses currentIndex directly as
// the PlanFilterCriteria::Choice value.
QComboBox *choiceBox(const char *name, QWidget *parent)
{
    auto *c = new QComboBox(parent);
    c->setObjectName(QLatin1String(name));
    c->addItems({QStringLiteral("Все"), QStringLiteral("Фильтровать"), QStringLiteral("Пусто")});
    return c;
}

QListWidget *checkList(const char *name, QWidget *parent)
{
    auto *l = new QListWidget(parent);
    l->setObjectName(QLatin1String(name));
    l->setMaximumHeight(96);
    return l;
}

// Returns the captions of the checked items in list order.
QStringList checkedItems(const QListWidget *list)
{
    QStringList out;
    for (int i = 0; i < list->count(); ++i)
        if (list->item(i)->checkState() == Qt::Checked)
            out << list->item(i)->text();
    return out;
}

void fill(QListWidget *list, const ClientDataSet &ds)
{
    // The list is cleared first, so refilling never duplicates items; every new item starts
    // unchecked.
    list->clear();
    for (int r = 0; r < ds.rowCount(); ++r) {
        auto *item = new QListWidgetItem(ds.value(r, 0).toString().trimmed(), list);
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable);
        item->setCheckState(Qt::Unchecked);
    }
}

} // namespace

PlanFilterFrame::PlanFilterFrame(TDM &dm, QLineEdit *testId, QLineEdit *stepId, QWidget *parent)
    : QWidget(parent), m_dm(dm), m_testId(testId), m_stepId(stepId)
{
    setObjectName(QStringLiteral("pnlFilter"));
    m_timer = new QTimer(this);
    m_timer->setObjectName(QStringLiteral("TimerStartFilter"));
    m_timer->setSingleShot(true);
    m_timer->setInterval(1000);
    connect(m_timer, &QTimer::timeout, this, &PlanFilterFrame::filterRequested);

    auto *tabs = new QTabWidget(this);
    tabs->setObjectName(QStringLiteral("pcFilter"));
    // The page builders create the member widgets, so they must run before the settings and
    // connections below use them.
    tabs->addTab(testsPage(), QStringLiteral("Фильтры по тестам и группам"));
    tabs->addTab(stepsPage(), QStringLiteral("Фильтры по шагам"));
    tabs->addTab(packagesPage(), QStringLiteral("Фильтры по пакетам и исполнениям"));
    auto *lay = new QVBoxLayout(this);
    lay->setContentsMargins(0, 0, 0, 0);
    lay->addWidget(tabs);
    // The tree below gets the height; the pages keep theirs.
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);

    // Ids go into statements: only digits can be typed.
    const auto *digits = new QRegularExpressionValidator(QRegularExpression(QStringLiteral("\\s*\\d*\\s*")), this);
    // Either id edit may be null. textChanged is used rather than textEdited, so text the window
    // sets by code also starts a filter run.
    for (QLineEdit *e : {m_testId, m_stepId})
        if (e) {
            e->setValidator(digits);
            connect(e, &QLineEdit::textChanged, this, &PlanFilterFrame::FiltersChange);
        }

    // The criteria start at their defaults and ReadSettings overrides only valid stored values.
    // The indices are set before any connection exists, so restoring them does not call
    // FiltersChange.
    PlanFilterCriteria saved;
    AppSettings settings;
    PlanFilter::ReadSettings(settings, saved);
    m_groupFilter->setCurrentIndex(saved.groupFilter);
    m_testFilter->setCurrentIndex(saved.testFilter);
    m_includeParent->setChecked(saved.includeParent);

    // The lists are filled before itemChanged is connected, so setting their initial check states
    // starts no filter run.
    loadLists();

    for (QLineEdit *e : {m_number, m_name, m_descr, m_state, m_stepName, m_stepDescr})
        connect(e, &QLineEdit::textChanged, this, &PlanFilterFrame::FiltersChange);
    for (QComboBox *c : {m_groupFilter, m_testFilter})
        connect(c, &QComboBox::currentIndexChanged, this, &PlanFilterFrame::FiltersChange);
    for (QCheckBox *c : {m_includeParent, m_onlyCommented, m_notIncluded, m_notGoodRun})
        connect(c, &QCheckBox::toggled, this, &PlanFilterFrame::FiltersChange);
    // A checked state reaches the filter only through this chain: the hidden feState text changes,
    // and its textChanged connection calls FiltersChange.
    connect(m_states, &QListWidget::itemChanged, this, [this] { m_state->setText(criteria().stateText()); });
    for (QListWidget *l : {m_users, m_oldUsers})
        connect(l, &QListWidget::itemChanged, this, &PlanFilterFrame::FiltersChange);
    // Called once to apply the initial colours and the parent-checkbox enabling.
    FiltersChange();
    // Nothing to filter at start; the window applies the filter after its load.
    m_timer->stop();
}

QWidget *PlanFilterFrame::testsPage()
{
    auto *page = new QWidget;
    m_number = lineEdit("feNumber", page);
    m_name = lineEdit("feName", page);
    m_descr = lineEdit("edFilterDescr", page);
    m_state = lineEdit("feState", page);
    // feState is never shown; it only carries stateText for the chain described above.
    m_state->setVisible(false);
    auto *texts = new QFormLayout;
    texts->addRow(QStringLiteral("Номер группы тестов"), m_number);
    texts->addRow(QStringLiteral("Наименование"), m_name);
    texts->addRow(QStringLiteral("Описание"), m_descr);

    auto *box = new QGroupBox(QStringLiteral("Фильтровать"), page);
    m_groupFilter = choiceBox("cbGroupFilter", box);
    m_testFilter = choiceBox("cbTestFilter", box);
    m_includeParent = checkBox("cbIncludeParent", QStringLiteral("Включать родителей подходящего теста / группы"), box);
    box->setMaximumHeight(130);
    auto *choices = new QGridLayout(box);
    choices->addWidget(new QLabel(QStringLiteral("Группы"), box), 0, 0);
    choices->addWidget(m_groupFilter, 0, 1);
    choices->addWidget(new QLabel(QStringLiteral("Тесты"), box), 1, 0);
    choices->addWidget(m_testFilter, 1, 1);
    choices->addWidget(m_includeParent, 2, 0, 1, 2);

    auto *lists = new QTabWidget(page);
    lists->setObjectName(QStringLiteral("pcLists"));
    m_states = checkList("lbxStatuses", lists);
    m_users = checkList("lbxUsers", lists);
    m_oldUsers = checkList("lbxOldUser", lists);
    lists->addTab(m_states, QStringLiteral("Состояние"));
    lists->addTab(m_users, QStringLiteral("Текущий пользователь"));
    lists->addTab(m_oldUsers, QStringLiteral("Участвовал в истории"));
    lists->setMaximumHeight(130);

    auto *lay = new QHBoxLayout(page);
    lay->setContentsMargins(4, 4, 4, 4);
    lay->addLayout(texts, 3);
    lay->addWidget(box, 2);
    lay->addWidget(lists, 2);
    return page;
}

QWidget *PlanFilterFrame::stepsPage()
{
    auto *page = new QWidget;
    auto *box = new QGroupBox(QStringLiteral(" Фильтр по шагу теста - работает медленно "), page);
    m_stepName = lineEdit("feStepName", box);
    m_stepDescr = lineEdit("edStepDescr", box);
    m_onlyCommented = checkBox("cbOnlyCommented", QStringLiteral("Включать только тесты с шагами с комментарием"), box);
    auto *form = new QFormLayout(box);
    form->addRow(QStringLiteral("Наименование"), m_stepName);
    form->addRow(QStringLiteral("Описание"), m_stepDescr);
    form->addRow(m_onlyCommented);
    auto *lay = new QVBoxLayout(page);
    lay->setContentsMargins(4, 4, 4, 4);
    lay->addWidget(box);
    lay->addStretch();
    return page;
}

QWidget *PlanFilterFrame::packagesPage()
{
    auto *page = new QWidget;
    m_notIncluded = checkBox("cbNotIncluded", QStringLiteral("Только не включенные в пакеты"), page);
    m_notGoodRun = checkBox("cbNotGoodRun", QStringLiteral("Только не выполненные ни разу успешно"), page);
    auto *lay = new QVBoxLayout(page);
    lay->setContentsMargins(4, 4, 4, 4);
    lay->addWidget(m_notIncluded);
    lay->addWidget(m_notGoodRun);
    lay->addStretch();
    return page;
}

void PlanFilterFrame::loadLists()
{
    // Without the lists the other criteria still work.
    try {
        ClientDataSet ds;
        // One data set is reused for both queries. Only the first column is read, so the sort_ord
        // column does not affect the captions.
        m_dm.LoadDataSet(ds, QStringLiteral("select name, sort_ord from test_case_states order by sort_ord, 1"));
        fill(m_states, ds);
        m_dm.LoadDataSet(ds, QStringLiteral("select login from users order by 1"));
        // The same login list fills both the current-owner list and the history list.
        fill(m_users, ds);
        fill(m_oldUsers, ds);
    } catch (const VelmoraError &) {
    }
}

PlanFilterCriteria PlanFilterFrame::criteria() const
{
    PlanFilterCriteria c;
    // A missing id edit yields an empty string, which means no id criterion.
    c.testCaseId = m_testId ? m_testId->text() : QString();
    c.stepId = m_stepId ? m_stepId->text() : QString();
    c.number = m_number->text();
    c.name = m_name->text();
    c.description = m_descr->text();
    c.states = checkedItems(m_states);
    c.groupFilter = m_groupFilter->currentIndex();
    c.testFilter = m_testFilter->currentIndex();
    c.includeParent = m_includeParent->isChecked();
    c.users = checkedItems(m_users);
    c.oldUsers = checkedItems(m_oldUsers);
    c.stepName = m_stepName->text();
    c.stepDescription = m_stepDescr->text();
    c.onlyCommented = m_onlyCommented->isChecked();
    c.notIncluded = m_notIncluded->isChecked();
    c.notGoodRun = m_notGoodRun->isChecked();
    return c;
}

void PlanFilterFrame::FiltersChange()
{
    // Red while both stand at "Все": the name and state criteria then hide nothing.
    const bool bothAll = m_groupFilter->currentIndex() == PlanFilterCriteria::All
        && m_testFilter->currentIndex() == PlanFilterCriteria::All;
    for (QComboBox *c : {m_groupFilter, m_testFilter}) {
        // The "alarm" property mirrors the red style, so the state can be read without parsing the
        // style sheet.
        c->setStyleSheet(bothAll ? QStringLiteral("QComboBox { background-color: #ff5050; }") : QString());
        c->setProperty("alarm", bothAll);
    }
    // Including parents is enabled only when groups are not at All.
    m_includeParent->setEnabled(m_groupFilter->currentIndex() != PlanFilterCriteria::All);
    // start() restarts a running timer, so the request waits one second after the last change.
    m_timer->start();
}

void PlanFilterFrame::saveSettings() const
{
    AppSettings settings;
    // Only the two choices and the parent flag of the criteria are written.
    PlanFilter::WriteSettings(settings, criteria());
}
