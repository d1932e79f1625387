/*
 * Shows a BugFilter on tabbed pages of radios, date edits, check lists and a keyword memo, and
 * reads it back. m_filter holds the last filter shown; readInto takes its list items and lays the
 * widgets' check states and the other controls over them. Every operation runs the same way: read
 * the controls into a BugFilter, change it through BugFilter's own methods, and show it again with
 * setFilter. setFilter raises m_showing so that programmatic changes neither start period handling
 * nor redraw the tab marks halfway. After every edit, updateTabMarks colours in blue the captions
 * of pages that hold a criterion.
 */
#include "bugs/bug_filter_frame.h"

#include "ui_bug_filter_frame.h"

#include "bugs/bug_filter_storage.h"
#include "data/dm.h"

#include <QAction>
#include <QButtonGroup>
#include <QFontMetrics>
#include <QListWidget>
#include <QTabBar>
#include <QToolBar>

#include <array>

namespace {

// The check lists of the frame with the filter's list each one shows.
struct ListBinding
{
    // The list widget on the page, with a pointer to the BugFilter member it mirrors, applied as
    // f.*list.
    QListWidget *widget;
    BugFilterList BugFilter::*list;
};

// The seven check lists; readInto and showLists both walk this table, so a new list needs only an
// entry here.
QList<ListBinding> bindings(const Ui::TBugFilterFrame &ui)
{
    return {{ui.lbxStatuses, &BugFilter::statuses},         {ui.lbxTesters, &BugFilter::testers},
            {ui.lbxPriorities, &BugFilter::priorities},     {ui.lbxSeverity, &BugFilter::severities},
            {ui.lbxEnterPerson, &BugFilter::enterPersons},  {ui.lbxChangedPerson, &BugFilter::changedPersons},
            {ui.lbxPassedStatuses, &BugFilter::passedStatuses}};
}

// A widget row matches when its text and its id in Qt::UserRole equal the filter item at the same
// index.
bool sameItems(const QListWidget *widget, const BugFilterList &list)
{
    if (widget->count() != list.items.size())
        return false;
    for (int i = 0; i < widget->count(); ++i)
        if (widget->item(i)->text() != list.items[i].text || widget->item(i)->data(Qt::UserRole).toInt() != list.items[i].id)
            return false;
    return true;
}

// People lists run in columns as wide as the longest name, so a long list fits the
// low pane without scrolling down.
void arrangeInColumns(QListWidget *widget)
{
    // Each column is as wide as the widest name plus a fixed margin; for example, a widest name of
    // 120 pixels gives cells 156 pixels wide.
    int widest = 0;
    const QFontMetrics fm(widget->font());
    for (int i = 0; i < widget->count(); ++i)
        widest = qMax(widest, fm.horizontalAdvance(widget->item(i)->text()));
    widget->setFlow(QListView::TopToBottom);
    widget->setWrapping(true);
    widget->setResizeMode(QListView::Adjust);
    widget->setGridSize(QSize(widest + 36, fm.height() + 6));
}

} // namespace

TBugFilterFrame::TBugFilterFrame(QWidget *parent) : QWidget(parent), ui(std::make_unique<Ui::TBugFilterFrame>())
{
    ui->setupUi(this);
    // The radios of each page are listed in PeriodChoice order, so a button's id in its group is
    // the enum value itself.
    const std::array<std::array<QRadioButton *, BugFilter::PeriodChoiceCount>, 3> radios{{
        {ui->rbWhole0, ui->rbToday0, ui->rbTodayYesterday0, ui->rbWeek0, ui->rbMonth0, ui->rbRange0},
        {ui->rbWhole1, ui->rbToday1, ui->rbTodayYesterday1, ui->rbWeek1, ui->rbMonth1, ui->rbRange1},
        {ui->rbWhole2, ui->rbToday2, ui->rbTodayYesterday2, ui->rbWeek2, ui->rbMonth2, ui->rbRange2},
    }};
    m_from[0] = ui->edFrom0;
    m_from[1] = ui->edFrom1;
    m_from[2] = ui->edFrom2;
    m_to[0] = ui->edTo0;
    m_to[1] = ui->edTo1;
    m_to[2] = ui->edTo2;
    for (int page = 0; page < 3; ++page) {
        // One button group per page makes checkedId and button(choice) translate between radios
        // and PeriodChoice.
        m_periodGroups[page] = new QButtonGroup(this);
        for (int choice = 0; choice < BugFilter::PeriodChoiceCount; ++choice)
            m_periodGroups[page]->addButton(radios[page][choice], choice);
        // idToggled fires for the radio switched off as well; only the one switched on is handled,
        // and not while setFilter is placing the radios.
        connect(m_periodGroups[page], &QButtonGroup::idToggled, this, [this, page](int choice, bool on) {
            if (on && !m_showing)
                choosePeriod(page, choice);
        });
        // Typed dates can turn a Range into a criterion, so date text changes recolour the tabs.
        for (TvxtDateEdit *e : {m_from[page], m_to[page]})
            connect(e->lineEdit(), &QLineEdit::textChanged, this, &TBugFilterFrame::updateTabMarks);
        // m_filter is still default here, Whole with no dates, so the date edits start empty and
        // disabled.
        showPeriod(page);
    }
    QSizePolicy memo(QSizePolicy::Expanding, QSizePolicy::Ignored);
    memo.setVerticalStretch(1);
    ui->mmKeywords->setSizePolicy(memo);
    ui->mmKeywords->setMinimumHeight(60);
    // Button ids 0 and 1 match keywordChoice.
    auto *keywordChoice = new QButtonGroup(this);
    keywordChoice->addButton(ui->rbAllWords, 0);
    keywordChoice->addButton(ui->rbAnyWord, 1);

    for (const ListBinding &b : bindings(*ui)) {
        // No selection: a click only toggles the check box, which is the state readInto reads.
        b.widget->setSelectionMode(QAbstractItemView::NoSelection);
        // The lists scroll; the pane is as high as the period radios need, leaving
        // the room below to the bug list.
        b.widget->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Ignored);
        b.widget->setMinimumHeight(60);
        connect(b.widget, &QListWidget::itemChanged, this, &TBugFilterFrame::updateTabMarks);
    }
    for (QListWidget *w : {ui->lbxTesters, ui->lbxEnterPerson, ui->lbxChangedPerson})
        arrangeInColumns(w);
    connect(ui->cbWhereImResponsible, &QCheckBox::toggled, this, &TBugFilterFrame::updateTabMarks);
    connect(ui->edTestStepId, &QLineEdit::textChanged, this, &TBugFilterFrame::updateTabMarks);
    connect(ui->mmKeywords, &QPlainTextEdit::textChanged, this, &TBugFilterFrame::updateTabMarks);

    // Both clear commands are offered twice, in the tab context menu and in a toolbar in the tab
    // bar's corner.
    m_clearPage = new QAction(QStringLiteral("Очистить страницу"), this);
    m_clearPage->setObjectName(QStringLiteral("miClearPage"));
    m_clearAll = new QAction(QStringLiteral("Очистить все"), this);
    m_clearAll->setObjectName(QStringLiteral("miClearAll"));
    connect(m_clearPage, &QAction::triggered, this, [this] { ClearFilterPage(currentPage()); });
    connect(m_clearAll, &QAction::triggered, this, &TBugFilterFrame::ClearFilter);
    ui->pcFilter->setContextMenuPolicy(Qt::ActionsContextMenu);
    ui->pcFilter->addActions({m_clearPage, m_clearAll});
    auto *bar = new QToolBar(ui->pcFilter);
    bar->setObjectName(QStringLiteral("tbFilterFrame"));
    bar->setIconSize(QSize(16, 16));
    bar->setToolButtonStyle(Qt::ToolButtonTextOnly);
    bar->addActions({m_clearPage, m_clearAll});
    ui->pcFilter->setCornerWidget(bar, Qt::TopRightCorner);
    // The captions are coloured once at start, before any filter is set.
    updateTabMarks();
}

TBugFilterFrame::~TBugFilterFrame() = default;

QTabWidget *TBugFilterFrame::pages() const
{
    return ui->pcFilter;
}

QLineEdit *TBugFilterFrame::testStepEdit() const
{
    return ui->edTestStepId;
}

int TBugFilterFrame::currentPage() const
{
    return ui->pcFilter->currentIndex();
}

void TBugFilterFrame::showPage(int page)
{
    ui->pcFilter->setCurrentIndex(page);
}

bool TBugFilterFrame::noChildren() const
{
    return ui->cbNoChildren->isChecked();
}

void TBugFilterFrame::setUserType(const QString &userType)
{
    ui->cbWhereImResponsible->setVisible(userType != QLatin1String("T"));
}

void TBugFilterFrame::setTestStep(int testStep)
{
    // Step 0 leaves the field blank, which TestStepNumber treats as no step.
    ui->edTestStepId->setText(testStep ? QString::number(testStep) : QString());
}

// ---- filter <-> controls

void TBugFilterFrame::readInto(BugFilter &f) const
{
    for (int page = 0; page < 3; ++page) {
        // checkedId is -1 when no radio of the page is on; that is read as Whole.
        const int choice = m_periodGroups[page]->checkedId();
        f.periods[page].choice = BugFilter::PeriodChoice(choice < 0 ? 0 : choice);
        f.periods[page].from = m_from[page]->date();
        f.periods[page].to = m_to[page]->date();
    }
    f.whereImResponsible = ui->cbWhereImResponsible->isChecked();
    f.noChildren = ui->cbNoChildren->isChecked();
    for (const ListBinding &b : bindings(*ui)) {
        // The list items, texts and ids, come from m_filter, and only the check marks come from
        // the widget, matched by row index. That is right because showLists builds the rows in the
        // same order.
        BugFilterList &list = f.*b.list;
        list = m_filter.*b.list;
        for (int i = 0; i < list.items.size() && i < b.widget->count(); ++i)
            list.items[i].checked = b.widget->item(i)->checkState() == Qt::Checked;
    }
    f.testStepId = ui->edTestStepId->text();
    f.keywordChoice = ui->rbAnyWord->isChecked() ? 1 : 0;
    f.keywords = ui->mmKeywords->toPlainText();
    f.pageShown = ui->pcFilter->currentIndex();
}

BugFilter TBugFilterFrame::filter() const
{
    BugFilter f;
    readInto(f);
    return f;
}

void TBugFilterFrame::setFilter(const BugFilter &filter)
{
    // Stored first: showPeriod and showLists read m_filter, not the argument.
    m_filter = filter;
    m_showing = true;
    for (int page = 0; page < 3; ++page) {
        m_periodGroups[page]->button(filter.periods[page].choice)->setChecked(true);
        showPeriod(page);
    }
    ui->cbWhereImResponsible->setChecked(filter.whereImResponsible);
    ui->cbNoChildren->setChecked(filter.noChildren);
    showLists();
    ui->edTestStepId->setText(filter.testStepId);
    (filter.keywordChoice == 1 ? ui->rbAnyWord : ui->rbAllWords)->setChecked(true);
    // setPlainText is skipped when the text is the same, so the memo's cursor and undo history
    // survive a round trip through setFilter.
    if (ui->mmKeywords->toPlainText() != filter.keywords)
        ui->mmKeywords->setPlainText(filter.keywords);
    // The guard drops before the single recolouring at the end.
    m_showing = false;
    updateTabMarks();
}

void TBugFilterFrame::showLists()
{
    for (const ListBinding &b : bindings(*ui)) {
        const BugFilterList &list = m_filter.*b.list;
        // The blocker stops itemChanged from firing for each row as the checks are set.
        QSignalBlocker block(b.widget);
        // Refilled only when the items changed, so the list keeps its scroll place.
        if (!sameItems(b.widget, list)) {
            b.widget->clear();
            for (const BugFilterList::Item &i : list.items) {
                auto *item = new QListWidgetItem(i.text, b.widget);
                item->setData(Qt::UserRole, i.id);
                item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable);
            }
        }
        // The widget has exactly one row per item here, either because it matched or because it
        // was just rebuilt, so indexing by item is in range.
        for (int i = 0; i < list.items.size(); ++i)
            b.widget->item(i)->setCheckState(list.items[i].checked ? Qt::Checked : Qt::Unchecked);
    }
    // Run again because a refill can bring a longer name.
    for (QListWidget *w : {ui->lbxTesters, ui->lbxEnterPerson, ui->lbxChangedPerson})
        arrangeInColumns(w);
}

void TBugFilterFrame::showPeriod(int page)
{
    const BugFilter::Period &p = m_filter.periods[page];
    // Date edits are editable only for Range; other choices show the dates SetPeriod computed, or
    // none.
    const bool range = p.choice == BugFilter::Range;
    m_from[page]->setDate(p.from);
    m_to[page]->setDate(p.to);
    m_from[page]->setEnabled(range);
    m_to[page]->setEnabled(range);
}

void TBugFilterFrame::choosePeriod(int page, int choice)
{
    // The controls are read into m_filter first, so the checks and dates entered so far are kept.
    // For Range, SetPeriod then keeps the dates just read; for Week on the 10th, it sets the 4th
    // to the 10th.
    readInto(m_filter);
    m_filter.SetPeriod(page, BugFilter::PeriodChoice(choice));
    showPeriod(page);
    updateTabMarks();
}

void TBugFilterFrame::updateTabMarks()
{
    // Skipped while setFilter runs; it colours the tabs itself once it has finished.
    if (m_showing)
        return;
    // The tabs are judged from the controls as they stand, not from m_filter.
    const BugFilter f = filter();
    QTabBar *bar = ui->pcFilter->tabBar();
    for (int page = 0; page < ui->pcFilter->count(); ++page)
        bar->setTabTextColor(page, f.PageHasCriteria(page) ? QColor(Qt::blue) : palette().color(QPalette::WindowText));
}

bool TBugFilterFrame::pageMarked(int page) const
{
    // The tab colour stands for the mark, so this agrees with the last updateTabMarks.
    return ui->pcFilter->tabBar()->tabTextColor(page) == QColor(Qt::blue);
}

// ---- operations

void TBugFilterFrame::FillFilterLists(TDM &dm)
{
    // The current checks and settings are read first; the lists are then reloaded and shown, so
    // the other controls keep what the user set.
    BugFilter f = filter();
    f.FillFilterLists(dm);
    setFilter(f);
}

QString TBugFilterFrame::GetFilterCondition(TDM &dm) const
{
    return filter().GetFilterCondition(dm);
}

void TBugFilterFrame::LoadFilter(TDM &dm, int filterId)
{
    // The stored filter is loaded over the current one, then shown, and the page it was saved on
    // is made current.
    BugFilter f = filter();
    BugFilterStorage::LoadFilter(dm, f, filterId);
    setFilter(f);
    showPage(f.pageShown);
}

int TBugFilterFrame::SaveFilter(TDM &dm, int filterId, const QString &name)
{
    // The filter saved is the one the controls show now, including the current page.
    return BugFilterStorage::SaveFilter(dm, filter(), filterId, name);
}

void TBugFilterFrame::ClearFilterPage(int page)
{
    // Read, cleared through BugFilter, and shown again, so the clearing rules live in BugFilter
    // alone.
    BugFilter f = filter();
    f.ClearFilterPage(page);
    setFilter(f);
}

void TBugFilterFrame::ClearFilter()
{
    BugFilter f = filter();
    f.ClearFilter();
    setFilter(f);
}
