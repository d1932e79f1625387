/*
 * Builds and runs the plan tree window in its four modes: the plan itself, choosing a template,
 * marking a package's tests, and the use of templates. The constructor wires the model, the view,
 * the filter frame, the context menu and the buttons, and sends most user actions through guarded
 * so errors end in a message box. LoadData reloads the model, applies the filter, restores
 * expanded groups and the scroll position, then focuses m_focusKey; commands set m_focusKey first
 * and call LoadData after. Expanded groups, header layout, geometry and filter settings are
 * written once, when the window is done.
 */
#include "testplan/plan_tree_window.h"

#include "ui_plan_tree_window.h"

#include "data/app_settings.h"
#include "data/dm.h"
#include "data/du.h"
#include "data/store_master_detail.h"
#include "data/velmora_exception.h"
#include "data/wait_cursor.h"
#include "testplan/plan_filter_frame.h"
#include "testplan/plan_tree_commands.h"
#include "testplan/plan_tree_editors.h"
#include "testplan/plan_tree_model.h"
#include "testplan/plan_tree_template_window.h"
#include "testplan/plan_tree_view.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QHeaderView>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QScrollBar>
#include <QSettings>
#include <QShortcut>
#include <QTimer>

namespace {

// QPointer turns null when a window that deletes itself on close is gone, so the next Show call
// builds a new one.
QPointer<TTestCase_TreeF> g_planWindow;
QPointer<TTestCase_TreeF> g_templateWindow;

QList<TTestCase_TreeF *> &openWindows()
{
    // Every live window, so a copy in one window can enable Paste in all of them; the constructor
    // adds each window and the destructor removes it.
    static QList<TTestCase_TreeF *> windows;
    return windows;
}

QPixmap canvas()
{
    // Every drawn picture starts from this transparent 16 by 16 base, the size the tree's icons
    // are set to.
    QPixmap p(16, 16);
    p.fill(Qt::transparent);
    return p;
}

QIcon lockIcon()
{
    QPixmap p = canvas();
    QPainter g(&p);
    g.setRenderHint(QPainter::Antialiasing);
    g.setPen(QPen(QColor(90, 90, 90), 2));
    // The shackle is an arc over two short legs; the body and the keyhole are drawn over its lower
    // end.
    g.drawArc(QRectF(4, 1.5, 8, 9), 0, 180 * 16);
    g.drawLine(QPointF(4, 6), QPointF(4, 8));
    g.drawLine(QPointF(12, 6), QPointF(12, 8));
    g.setPen(QColor(140, 100, 0));
    g.setBrush(QColor(230, 180, 40));
    g.drawRoundedRect(QRectF(2.5, 7.5, 11, 8), 1.5, 1.5);
    g.setPen(Qt::NoPen);
    g.setBrush(QColor(90, 60, 0));
    g.drawEllipse(QRectF(7, 10, 2, 2.5));
    return QIcon(p);
}

// Folders drawn here: the style's own closed and open folders look alike.
QIcon folderIcon(bool open)
{
    QPixmap p = canvas();
    QPainter g(&p);
    g.setRenderHint(QPainter::Antialiasing);
    const QColor edge(170, 120, 20);
    g.setPen(edge);
    g.setBrush(QColor(240, 200, 90));
    QPainterPath back;
    back.moveTo(1.5, 3.5);
    back.lineTo(6, 3.5);
    back.lineTo(7.5, 5);
    back.lineTo(14.5, 5);
    back.lineTo(14.5, 13.5);
    back.lineTo(1.5, 13.5);
    back.closeSubpath();
    g.drawPath(back);
    // The open folder gets a lighter front flap slanting over the back; the closed one only a line
    // across its top.
    if (open) {
        g.setBrush(QColor(255, 228, 140));
        QPainterPath front;
        front.moveTo(1.5, 13.5);
        front.lineTo(4, 7.5);
        front.lineTo(15.5, 7.5);
        front.lineTo(13, 13.5);
        front.closeSubpath();
        g.drawPath(front);
    } else {
        g.setPen(QPen(edge, 1));
        g.drawLine(QPointF(1.5, 6.5), QPointF(14.5, 6.5));
    }
    return QIcon(p);
}

QIcon attachmentIcon()
{
    QPixmap p = canvas();
    QPainter g(&p);
    g.setRenderHint(QPainter::Antialiasing);
    g.setPen(QPen(QColor(60, 80, 130), 1.4, Qt::SolidLine, Qt::RoundCap));
    QPainterPath clip;
    // The clip is one path: down the right side, round the bottom, up the left side and back over
    // the top.
    clip.moveTo(10.5, 4);
    clip.lineTo(10.5, 11.5);
    clip.arcTo(QRectF(5.5, 9, 5, 5), 0, -180);
    clip.lineTo(5.5, 3.5);
    clip.arcTo(QRectF(5.5, 1.5, 3.5, 3.5), 180, -180);
    clip.lineTo(9, 11);
    g.drawPath(clip);
    return QIcon(p);
}

// The pictures of the test states, by the image number the states carry.
QIcon stateIcon(int imageIndex)
{
    QColor c;
    switch (imageIndex) {
    case 8: c = QColor(160, 160, 160); break;  // Draft
    case 9: c = QColor(70, 130, 220); break;   // Designed
    case 11: c = QColor(40, 170, 70); break;   // Ready
    case 13: c = QColor(220, 60, 50); break;   // To be fixed
    case 14: c = QColor(240, 160, 30); break;  // Commented
    case 19: c = QColor(150, 90, 200); break;  // Working
    // Other image numbers get a hue from the number: 10 gives 470 % 360 = 110 degrees.
    default: c = QColor::fromHsv((imageIndex * 47) % 360, 160, 200); break;
    }
    QPixmap p = canvas();
    QPainter g(&p);
    g.setRenderHint(QPainter::Antialiasing);
    g.setPen(c.darker(140));
    g.setBrush(c);
    g.drawEllipse(QRectF(3, 3, 10, 10));
    return QIcon(p);
}

} // namespace

TTestCase_TreeF::TTestCase_TreeF(TDM &dm, PlanTreeMode mode, int packageId, QWidget *parent)
    : QDialog(parent), ui(std::make_unique<Ui::TTestCase_TreeF>()), m_dm(dm), m_mode(mode), m_packageId(packageId)
{
    ui->setupUi(this);
    setWindowFlag(Qt::WindowMaximizeButtonHint, true);
    // Only the two non-modal modes get a minimize button.
    setWindowFlag(Qt::WindowMinimizeButtonHint, mode == PlanTreeMode::Plan || mode == PlanTreeMode::TemplateRelation);
    m_model = new PlanTreeModel(mode, this);
    ui->tvTests->setModel(m_model);
    // Sorting is turned on with no sort column (-1) until a header is clicked.
    ui->tvTests->setSortingEnabled(true);
    ui->tvTests->header()->setSortIndicator(-1, Qt::AscendingOrder);
    ui->tvTests->header()->setSortIndicatorShown(true);
    // Drag and drop are offered only in Plan mode; MoveRow also returns at once in any other mode.
    ui->tvTests->setDragEnabled(mode == PlanTreeMode::Plan);
    ui->tvTests->setAcceptDrops(mode == PlanTreeMode::Plan);
    buildIcons();
    setupMode();
    m_filter = new PlanFilterFrame(m_dm, ui->feTestCaseID, ui->feStepID, this);
    // The filter frame is inserted just above the tree in the main layout.
    ui->layMain->insertWidget(ui->layMain->indexOf(ui->tvTests), m_filter);
    connect(m_filter, &PlanFilterFrame::filterRequested, this, [this] { guarded([this] { ApplyFilter(); }); });

    m_menu = new QMenu(this);
    m_menu->setObjectName(QStringLiteral("pmTree"));
    m_menu->addAction(QStringLiteral("Обновить"), this, [this] { guarded([this] { RefreshTree(); }); });
    m_menu->addSeparator();
    m_menu->addAction(QStringLiteral("Экспорт / сравнение"), this, [this] { guarded([this] { ExportFocused(false); }); });
    m_menu->addAction(QStringLiteral("Экспорт согласно фильтру"), this, [this] { guarded([this] { ExportFocused(true); }); });
    m_menu->addSeparator();
    m_menu->addAction(QStringLiteral("Раскрыть все"), this, [this] { ExpandAll(); });
    m_menu->addAction(QStringLiteral("Схлопнуть все"), this, [this] { CollapseAll(); });
    // State items are added when the menu first opens, so the states are read only once someone
    // asks for the menu.
    connect(m_menu, &QMenu::aboutToShow, this, [this] { guarded([this] { buildStateMenu(); }); });
    ui->tvTests->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(ui->tvTests, &QWidget::customContextMenuRequested, this,
            [this](const QPoint &pos) { m_menu->popup(ui->tvTests->viewport()->mapToGlobal(pos)); });

    connect(ui->btnAddTest, &QToolButton::clicked, this, [this] { guarded([this] { AddTest(); }); });
    connect(ui->btnAddGroup, &QToolButton::clicked, this, [this] { guarded([this] { AddGroup(); }); });
    connect(ui->btnOpen, &QToolButton::clicked, this, [this] { guarded([this] { OpenFocused(); }); });
    connect(ui->btnDelete, &QToolButton::clicked, this, [this] { guarded([this] { DeleteFocused(); }); });
    connect(ui->btnCopy, &QToolButton::clicked, this, [this] { guarded([this] { CopyFocused(); }); });
    connect(ui->btnPaste, &QToolButton::clicked, this, [this] { guarded([this] { PasteIntoFocused(); }); });
    connect(ui->btnMenu, &QToolButton::clicked, this,
            [this] { m_menu->popup(ui->btnMenu->mapToGlobal(QPoint(0, ui->btnMenu->height()))); });
    connect(ui->btnTestID, &QToolButton::clicked, this, [this] { guarded([this] { OpenTestById(); }); });
    connect(ui->btnStepID, &QToolButton::clicked, this, [this] { guarded([this] { OpenStepById(); }); });
    connect(ui->btnOK, &QPushButton::clicked, this, [this] { guarded([this] { btnOKClick(); }); });
    connect(ui->btnCancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(ui->btnClearTemplate, &QPushButton::clicked, this, [this] { btnClearTemplateClick(); });
    // F2 adds a test only while the add button is shown, which setupMode allows in Plan mode only.
    auto *f2 = new QShortcut(QKeySequence(Qt::Key_F2), this);
    connect(f2, &QShortcut::activated, this, [this] {
        if (ui->btnAddTest->isVisible())
            guarded([this] { AddTest(); });
    });

    connect(ui->tvTests, &QTreeView::doubleClicked, this, [this] { guarded([this] { OpenFocused(); }); });
    connect(ui->tvTests, &QTreeView::activated, this, [this](const QModelIndex &) {
        // Enter; a double click arrives as doubleClicked as well.
        if (QApplication::mouseButtons() == Qt::NoButton)
            guarded([this] { OpenFocused(); });
    });
    // The model keeps its own record of expanded nodes; SaveExpandState reads it from there.
    connect(ui->tvTests, &QTreeView::expanded, this,
            [this](const QModelIndex &i) { m_model->setExpanded(m_model->nodeOf(i), true); });
    connect(ui->tvTests, &QTreeView::collapsed, this,
            [this](const QModelIndex &i) { m_model->setExpanded(m_model->nodeOf(i), false); });
    connect(ui->tvTests, &PlanTreeView::rowDropped, this, [this](int moved, int target, bool onTreeArea) {
        guarded([&] { MoveRow(moved, target, onTreeArea); });
    });
    connect(ui->tvTests, &PlanTreeView::findRequested, this, &TTestCase_TreeF::FindText);
    // A changed mark focuses its node so the change stays in view.
    connect(m_model, &PlanTreeModel::markChanged, this, [this](int node) { focusNode(node); });
    connect(ui->tvTests->selectionModel(), &QItemSelectionModel::currentChanged, this, [this] {
        updateStatus();
        updateActions();
    });

    // Grid lines between rows and columns when the administrator chose them.
    bool lines = false;
    // A failed read of the setting leaves the grid lines off instead of stopping the window.
    try {
        lines = m_dm.ReadSysParam(QStringLiteral("INTF"), QStringLiteral("ShowLineTree")) == QLatin1String("Y");
    } catch (const VelmoraError &) {
    }
    if (lines)
        ui->tvTests->setStyleSheet(QStringLiteral("QTreeView::item { border-right: 1px solid #d4d4d4; "
                                                  "border-bottom: 1px solid #d4d4d4; }"));

    // The header layout comes first, then the expanded groups from their file; an unreadable file
    // starts with none expanded.
    restoreLayout();
    if (!m_expandStore.read(PlanTreeExpandStore::FileName()))
        m_expandStore.expanded.clear();
    openWindows().append(this);
    updateActions();
    ui->tvTests->setFocus();
}

TTestCase_TreeF::~TTestCase_TreeF()
{
    openWindows().removeAll(this);
}

PlanTreeView *TTestCase_TreeF::tree() const
{
    return ui->tvTests;
}

void TTestCase_TreeF::buildIcons()
{
    PlanTreeIcons icons;
    icons.test = style()->standardIcon(QStyle::SP_FileIcon);
    icons.groupClosed = folderIcon(false);
    icons.groupOpen = folderIcon(true);
    // Names line up whether or not a row has a lock or attachment mark.
    icons.none = QIcon(canvas());
    icons.lock = lockIcon();
    icons.attachment = attachmentIcon();
    QHash<QString, int> images;
    try {
        ClientDataSet states;
        // State names are trimmed before use as keys, and states with no image number are left out
        // of both maps.
        m_dm.LoadDataSet(states, QStringLiteral("select name, image_index from test_case_states"));
        for (int r = 0; r < states.rowCount(); ++r) {
            const QVariant image = states.value(r, 1);
            if (image.isNull())
                continue;
            images.insert(states.value(r, 0).toString().trimmed(), image.toInt());
            // The model gets pictures by image number and image numbers by state name, so a row's
            // state name leads to its picture.
            icons.states.insert(image.toInt(), stateIcon(image.toInt()));
        }
    } catch (const VelmoraError &) {
        // Without the pictures the states still show by name.
    }
    // The icons are in place before setupMode and the first load.
    m_model->setIcons(std::move(icons));
    m_model->setStateImages(std::move(images));
    ui->tvTests->setIconSize(QSize(16, 16));
}

void TTestCase_TreeF::setupMode()
{
    const bool plan = m_mode == PlanTreeMode::Plan;
    // SelectTemplate and PackageRelation run as modal dialogs with OK and Cancel; Plan and
    // TemplateRelation are tool windows that delete themselves on close.
    const bool modal = m_mode == PlanTreeMode::SelectTemplate || m_mode == PlanTreeMode::PackageRelation;
    ui->pnlTools->setVisible(!modal);
    ui->pnlOK->setVisible(modal);
    ui->btnClearTemplate->setVisible(m_mode == PlanTreeMode::SelectTemplate);
    ui->btnAddTest->setVisible(plan);
    ui->btnAddGroup->setVisible(plan);
    if (m_mode == PlanTreeMode::TemplateRelation)
        setWindowTitle(QStringLiteral("Использование шаблонов"));
    setAttribute(Qt::WA_DeleteOnClose, !modal);
    setModal(modal);
}

void TTestCase_TreeF::guarded(const std::function<void()> &action)
{
    // SilentAbort ends an action quietly after its own warning; the program's errors and standard
    // exceptions become a critical message box.
    try {
        action();
    } catch (const SilentAbort &) {
    } catch (const VelmoraError &e) {
        TDU::ShowMessageBox(e.message(), nullptr, UserInteraction::Critical);
    } catch (const std::exception &e) {
        TDU::ShowMessageBox(QString::fromUtf8(e.what()), nullptr, UserInteraction::Critical);
    }
}

// ---- loading

void TTestCase_TreeF::LoadData()
{
    QTreeView *tv = ui->tvTests;
    // Expanded groups are saved only when a tree is already loaded, so on the first load the state
    // read from file is kept.
    if (m_model->rows().nodeCount() > 0)
        SaveExpandState();
    // The key of the row at the top of the view, so that row can be scrolled back to the top after
    // the reload.
    const QModelIndex top = tv->indexAt(QPoint(1, 1));
    const int topKey = top.isValid() ? top.data(PlanTreeModel::KeyRole).toInt() : 0;
    WaitCursor wait;
    // Repainting stays off during the reload and is turned back on even when loading throws; the
    // error then goes on to the caller.
    tv->setUpdatesEnabled(false);
    try {
        m_model->reload(m_dm, m_packageId);
        // Each load shows the filtered rows at once.
        filterRows();
    } catch (...) {
        tv->setUpdatesEnabled(true);
        throw;
    }
    // Expansion is restored by key once the new rows and the filter are in place.
    RestoreExpandState();
    if (topKey != 0) {
        const int node = m_model->rows().findKey(topKey);
        if (node >= 0)
            tv->scrollTo(m_model->indexOfNode(node), QAbstractItemView::PositionAtTop);
    }
    if (m_focusKey != 0) {
        // A key that is gone focuses nothing, without a word.
        const int node = m_model->rows().findKey(m_focusKey);
        if (node >= 0)
            focusNode(node);
        else
            tv->setCurrentIndex(QModelIndex());
    }
    tv->setUpdatesEnabled(true);
    updateStatus();
    updateActions();
}

void TTestCase_TreeF::filterRows()
{
    // The frame's pending delayed filter is stopped, since the criteria are applied now.
    m_filter->timer()->stop();
    PlanFilter &f = m_filter->filter();
    const PlanTreeRows &rows = m_model->rows();
    f.apply(m_dm, rows, m_filter->criteria());
    // With no active criterion the model's filter is dropped and every row is shown.
    if (f.isActive())
        m_model->setRowFilter([&](int node) { return f.isShown(rows, node); });
    else
        m_model->clearRowFilter();
}

void TTestCase_TreeF::ApplyFilter()
{
    // The current key is taken before filtering so the same row can be focused again afterwards.
    const int current = FocusedKey();
    if (m_model->rows().nodeCount() > 0)
        SaveExpandState();
    QTreeView *tv = ui->tvTests;
    tv->setUpdatesEnabled(false);
    try {
        filterRows();
    } catch (...) {
        tv->setUpdatesEnabled(true);
        throw;
    }
    RestoreExpandState();
    // The current row stays current while it is still shown.
    const int node = current != 0 ? m_model->rows().findKey(current) : -1;
    if (node >= 0 && m_model->isVisible(node))
        focusNode(node);
    tv->setUpdatesEnabled(true);
    updateStatus();
    updateActions();
}

void TTestCase_TreeF::SaveExpandState()
{
    const PlanTreeRows &rows = m_model->rows();
    // Cleared first so groups collapsed since the last save drop out; only expanded non-test nodes
    // are stored, by key.
    m_expandStore.expanded.clear();
    for (int node = 0; node < rows.nodeCount(); ++node)
        if (m_model->isExpanded(node) && !rows.isTest(node))
            m_expandStore.expanded.insert(rows.key(node));
}

void TTestCase_TreeF::RestoreExpandState()
{
    const PlanTreeRows &rows = m_model->rows();
    QTreeView *tv = ui->tvTests;
    for (int node = 0; node < rows.nodeCount(); ++node) {
        // Tests and nodes that no top row reaches are skipped; a node is expanded or collapsed
        // only when the view differs from the stored state.
        if (rows.isTest(node) || !rows.isShown(node))
            continue;
        const bool wanted = m_expandStore.expanded.contains(rows.key(node));
        if (wanted != tv->isExpanded(m_model->indexOfNode(node)))
            tv->setExpanded(m_model->indexOfNode(node), wanted);
    }
}

void TTestCase_TreeF::restoreLayout()
{
    QSettings s(PlanTreeExpandStore::LayoutFileName(m_mode), QSettings::IniFormat);
    // A layout of another version or a damaged one is refused by the header
    // itself; the default layout stays.
    const QByteArray state = s.value(QStringLiteral("Layout/header")).toByteArray();
    if (state.isEmpty() || !ui->tvTests->header()->restoreState(state)) {
        QHeaderView *h = ui->tvTests->header();
        // Default column widths when no saved layout is accepted; the mark column is sized only in
        // PackageRelation mode.
        h->resizeSection(m_model->columnOf(PlanTreeModel::NumberColumn), 150);
        h->resizeSection(m_model->columnOf(PlanTreeModel::NameColumn), 380);
        h->resizeSection(m_model->columnOf(PlanTreeModel::TestIdColumn), 70);
        h->resizeSection(m_model->columnOf(PlanTreeModel::StateColumn), 120);
        if (m_mode == PlanTreeMode::PackageRelation)
            h->resizeSection(m_model->columnOf(PlanTreeModel::MarkColumn), 40);
        h->setSortIndicator(-1, Qt::AscendingOrder);
    }
    // The header layout has a file per mode, while the window geometry is kept under one key for
    // all modes.
    AppSettings a;
    const QByteArray geometry = a.value(QStringLiteral("TTestCase_TreeF/geometry")).toByteArray();
    if (!geometry.isEmpty())
        restoreGeometry(geometry);
}

void TTestCase_TreeF::saveLayout()
{
    QSettings s(PlanTreeExpandStore::LayoutFileName(m_mode), QSettings::IniFormat);
    s.setValue(QStringLiteral("Layout/header"), ui->tvTests->header()->saveState());
    AppSettings a;
    a.setValue(QStringLiteral("TTestCase_TreeF/geometry"), saveGeometry());
}

void TTestCase_TreeF::closeEvent(QCloseEvent *event)
{
    QDialog::closeEvent(event);
}

void TTestCase_TreeF::done(int result)
{
    // Every way out (close button, Escape, OK) keeps the state once.
    if (!m_closed) {
        // The flag keeps a second call, such as reject after accept, from writing the state again.
        m_closed = true;
        SaveExpandState();
        m_expandStore.write(PlanTreeExpandStore::FileName());
        saveLayout();
        m_filter->saveSettings();
    }
    QDialog::done(result);
}

void TTestCase_TreeF::changeEvent(QEvent *event)
{
    // Becoming the active window refreshes the buttons, since another window may have filled the
    // copy buffer meanwhile.
    if (event->type() == QEvent::ActivationChange && isActiveWindow())
        updateActions();
    QDialog::changeEvent(event);
}

// ---- focus, status and actions

int TTestCase_TreeF::focusedNode() const
{
    return m_model->nodeOf(ui->tvTests->currentIndex());
}

int TTestCase_TreeF::FocusedKey() const
{
    const int node = focusedNode();
    return node < 0 ? 0 : m_model->rows().key(node);
}

int TTestCase_TreeF::GroupContext() const
{
    // The group a new row goes into: the focused group itself, or the parent column of a focused
    // test; 0 when nothing is focused.
    const int node = focusedNode();
    if (node < 0)
        return 0;
    const PlanTreeRows &rows = m_model->rows();
    if (!rows.isTest(node))
        return rows.key(node);
    return rows.value(node, PlanTreeRows::cParent).toInt();
}

void TTestCase_TreeF::focusNode(int node)
{
    const QModelIndex index = m_model->indexOfNode(node);
    // A node with no valid index is ignored.
    if (!index.isValid())
        return;
    // Every ancestor is expanded first, so the row can be made current and scrolled to.
    for (QModelIndex p = index.parent(); p.isValid(); p = p.parent())
        ui->tvTests->expand(p);
    ui->tvTests->setCurrentIndex(index);
    ui->tvTests->scrollTo(index);
}

void TTestCase_TreeF::updateStatus()
{
    const int node = focusedNode();
    ui->sbPath->showMessage(node < 0 ? QString() : m_model->rows().breadcrumb(node));
}

void TTestCase_TreeF::updateActions()
{
    const bool any = focusedNode() >= 0;
    ui->btnOpen->setEnabled(any);
    ui->btnDelete->setEnabled(any);
    // Copy is offered only in Plan mode; Paste only there too, and only while the shared copy
    // buffer holds something.
    ui->btnCopy->setEnabled(any && m_mode == PlanTreeMode::Plan);
    ui->btnPaste->setEnabled(m_mode == PlanTreeMode::Plan && PlanTreeCommands::CopyBuffer().loaded());
}

void TTestCase_TreeF::UpdatePasteEverywhere()
{
    for (TTestCase_TreeF *w : std::as_const(openWindows()))
        w->updateActions();
}

// ---- commands

void TTestCase_TreeF::AddTest()
{
    // A new test needs a focused row to take its group from; with none, the message is thrown for
    // guarded to show.
    if (FocusedKey() == 0)
        throw mErrorException(PlanTreeCommands::NoGroupText());
    const int group = GroupContext();
    // CheckEditPlan runs on the group before any editor opens; an exception from it stops the
    // action.
    m_dm.CheckEditPlan(group);
    if (PlanTreeEditors *e = PlanTreeEditors::instance())
        e->OpenTestEditor(true, 0, group, [w = QPointer(this)](int id) { if (w) w->TestEditorDone(id); }, this);
}

void TTestCase_TreeF::AddGroup()
{
    if (PlanTreeEditors *e = PlanTreeEditors::instance())
        e->OpenGroupEditor(true, GroupContext(), this, [w = QPointer(this)](int id) { if (w) w->GroupEditorDone(id); });
}

void TTestCase_TreeF::OpenFocused()
{
    const int node = focusedNode();
    if (node < 0)
        return;
    const PlanTreeRows &rows = m_model->rows();
    // In SelectTemplate mode opening a test chooses it, just as OK would.
    if (m_mode == PlanTreeMode::SelectTemplate && rows.isTest(node)) {
        btnOKClick();
        return;
    }
    PlanTreeEditors *e = PlanTreeEditors::instance();
    if (!e)
        return;
    if (rows.isTest(node)) {
        // In TemplateRelation mode a row below a caller stands for a step; the
        // test it shows is the called template.
        const int testId = rows.value(node, PlanTreeRows::cTestId).toInt();
        e->OpenTestEditor(false, testId, rows.value(node, PlanTreeRows::cParent).toInt(),
                          [w = QPointer(this)](int id) { if (w) w->TestEditorDone(id); }, this);
    } else {
        e->OpenGroupEditor(false, rows.key(node), this, [w = QPointer(this)](int id) { if (w) w->GroupEditorDone(id); });
    }
}

void TTestCase_TreeF::GroupEditorDone(int groupId)
{
    // -1 leaves the tree as it is; any other id reloads and focuses that group.
    if (groupId == -1)
        return;
    m_focusKey = PlanTreeKey::ofGroup(groupId);
    guarded([this] { LoadData(); });
}

void TTestCase_TreeF::TestEditorDone(int testId)
{
    if (testId == -1)
        return;
    // 0 reloads keeping the current focus; a positive id focuses that test, for example 25 becomes
    // key -25.
    m_focusKey = testId == 0 ? FocusedKey() : PlanTreeKey::ofTest(testId);
    guarded([this] { LoadData(); });
}

void TTestCase_TreeF::DeleteFocused()
{
    const int node = focusedNode();
    if (node < 0)
        return;
    const PlanTreeRows &rows = m_model->rows();
    // The key to focus next is taken before deleting, while the node still exists.
    const int next = rows.keyAfterDelete(node);
    // Below a caller in TemplateRelation mode a row is keyed by its step; the
    // test it shows is the called template.
    const int key = rows.isTest(node) ? PlanTreeKey::ofTest(rows.value(node, PlanTreeRows::cTestId).toInt()) : rows.key(node);
    PlanTreeCommands commands(m_dm);
    // When Delete returns false the tree is not reloaded.
    if (!commands.Delete(key))
        return;
    m_focusKey = next;
    LoadData();
}

void TTestCase_TreeF::CopyFocused()
{
    const int key = FocusedKey();
    if (key == 0 || m_mode != PlanTreeMode::Plan)
        return;
    // Copy fills a buffer shared by all windows, so every open window's Paste button is updated.
    PlanTreeCommands(m_dm).Copy(key);
    UpdatePasteEverywhere();
}

void TTestCase_TreeF::PasteIntoFocused()
{
    if (m_mode != PlanTreeMode::Plan)
        return;
    // Paste returns the new row's key; 0 means nothing was pasted and no reload happens.
    const int key = PlanTreeCommands(m_dm).Paste(GroupContext());
    if (key == 0)
        return;
    m_focusKey = key;
    LoadData();
}

void TTestCase_TreeF::RefreshTree()
{
    m_focusKey = FocusedKey();
    LoadData();
}

void TTestCase_TreeF::ExpandAll()
{
    const QModelIndex current = ui->tvTests->currentIndex();
    if (!current.isValid())
        return;
    // Expands only the focused row's subtree, starting from the index in its first column.
    ui->tvTests->expandRecursively(current.sibling(current.row(), 0));
}

void TTestCase_TreeF::CollapseAll()
{
    const int node = focusedNode();
    if (node < 0)
        return;
    std::vector<int> subtree;
    m_model->rows().collectSubtree(node, subtree);
    // Goes from the bottom up, children before their parents, so each inner group is closed as
    // well and not only hidden under its top group.
    for (auto it = subtree.rbegin(); it != subtree.rend(); ++it)
        if (!m_model->rows().children(*it).empty())
            ui->tvTests->collapse(m_model->indexOfNode(*it));
}

// When set, this hook takes exports in place of the editors' ExportGroup.
std::function<void(int, const ClientDataSet *, QWidget *)> TTestCase_TreeF::exportOpener;

void TTestCase_TreeF::ExportFocused(bool byFilter)
{
    const int key = FocusedKey();
    if (key == 0)
        return;
    if (PlanTreeKey::isTest(key)) {
        TDU::Warn(QStringLiteral("Экспорт одного теста пока не сделан. Если надо, то скажите."));
        return;
    }
    // With byFilter the loaded rows go along with the export; without it, null is passed.
    const ClientDataSet *rows = byFilter ? &m_model->rows().rows() : nullptr;
    if (exportOpener)
        exportOpener(key, rows, this);
    else if (PlanTreeEditors *e = PlanTreeEditors::instance())
        e->ExportGroup(key, rows, this);
}

void TTestCase_TreeF::buildStateMenu()
{
    if (m_stateMenuBuilt || m_mode != PlanTreeMode::Plan)
        return;
    // Built once per window and only in Plan mode; the flag is set before the states are read, so
    // a failed read is not tried again.
    m_stateMenuBuilt = true;
    ClientDataSet states;
    m_dm.LoadDataSet(states, QStringLiteral("select name, image_index from test_case_states order by sort_ord, name"));
    m_menu->addSeparator();
    for (int r = 0; r < states.rowCount(); ++r) {
        const QString name = states.value(r, 0).toString().trimmed();
        const QVariant image = states.value(r, 1);
        // Each item holds its own copy of the state name.
        QAction *a = m_menu->addAction(name, this, [this, name] { guarded([&] { ChangeFocusedState(name); }); });
        a->setObjectName(QStringLiteral("miState_") + name);
        if (!image.isNull())
            a->setIcon(stateIcon(image.toInt()));
    }
}

void TTestCase_TreeF::ChangeFocusedState(const QString &stateName)
{
    const int node = focusedNode();
    if (node < 0)
        return;
    PlanTreeCommands commands(m_dm);
    // The state was written before the question about the subtree: show it at once.
    struct Redraw
    {
        PlanTreeModel *m;
        ~Redraw() { m->rowsChanged(); }
    } redraw{m_model};
    // Redraw refreshes the rows when the function leaves, also when ChangeState throws; a true
    // result reloads and keeps the node focused by its key.
    if (commands.ChangeState(m_model->rows(), node, stateName)) {
        m_focusKey = m_model->rows().key(node);
        LoadData();
    }
}

namespace {
// A number typed by the user, or a warning.
int typedId(QLineEdit *edit)
{
    bool ok = false;
    const int id = edit->text().trimmed().toInt(&ok);
    // Surrounding spaces are allowed, so " 42 " gives 42; "0", a negative number or "abc" warns
    // and then throws SilentAbort, so guarded adds no second message.
    if (!ok || id <= 0) {
        TDU::Warn(QStringLiteral("Введите номер (целое число больше нуля)."), edit);
        throw SilentAbort();
    }
    return id;
}
} // namespace

void TTestCase_TreeF::OpenTestById()
{
    const int id = typedId(ui->feTestCaseID);
    if (PlanTreeEditors *e = PlanTreeEditors::instance())
        e->OpenTestEditor(false, id, 0, [w = QPointer(this)](int t) { if (w) w->TestEditorDone(t); }, this);
}

void TTestCase_TreeF::OpenStepById()
{
    const int id = typedId(ui->feStepID);
    if (PlanTreeEditors *e = PlanTreeEditors::instance())
        e->OpenStepEditor(id, this);
}

void TTestCase_TreeF::MoveRow(int movedKey, int targetKey, bool onTreeArea)
{
    if (m_mode != PlanTreeMode::Plan)
        return;
    // Move returns false when the row is not moved; then nothing is reloaded.
    if (!PlanTreeCommands(m_dm).Move(movedKey, targetKey, onTreeArea))
        return;
    // The moved row is focused by its key after the reload.
    m_focusKey = movedKey;
    LoadData();
}

void TTestCase_TreeF::FindText(const QString &text, bool continueHere)
{
    const int current = focusedNode();
    const PlanTreeRows &rows = m_model->rows();
    // A growing text may still match the row already found.
    int from = current;
    if (continueHere && current >= 0) {
        const std::vector<int> order = rows.depthFirst();
        const auto it = std::find(order.begin(), order.end(), current);
        // The search starts after the node before the current one in depth-first order, so the
        // current row is tried first: with order 3, 5, 7 and current 5, from is 3. At the first
        // node, or when the current is not in the order, -1 is passed.
        from = it == order.begin() || it == order.end() ? -1 : *(it - 1);
    }
    const int node = rows.findText(text, from);
    if (node >= 0)
        focusNode(node);
}

void TTestCase_TreeF::ToggleMark(int node)
{
    const QModelIndex index = m_model->indexOfNode(node, m_model->columnOf(PlanTreeModel::MarkColumn));
    // The toggling is left to the model's setData on the mark column's check state role; the value
    // passed is empty.
    m_model->setData(index, QVariant(), Qt::CheckStateRole);
}

void TTestCase_TreeF::btnOKClick()
{
    if (m_mode == PlanTreeMode::SelectTemplate) {
        const int node = focusedNode();
        // Only a test can be chosen, and the result is its test id column, not its key.
        if (node < 0 || !m_model->rows().isTest(node)) {
            TDU::Warn(QStringLiteral("Не допускается выбор ветки дерева тестов!"));
            return;
        }
        m_resultId = m_model->rows().value(node, PlanTreeRows::cTestId).toInt();
        accept();
        return;
    }
    if (m_mode == PlanTreeMode::PackageRelation) {
        // The marks are saved before closing; if saving throws, accept is never reached and the
        // dialog stays open.
        PlanTreeCommands(m_dm).SavePackageMarks(m_model->rows(), m_packageId);
        accept();
        return;
    }
    accept();
}

void TTestCase_TreeF::btnClearTemplateClick()
{
    // Accepting with 0 makes SelectTemplateTest return true and set the template id to 0.
    m_resultId = 0;
    accept();
}

// ---- openers

TTestCase_TreeF *TTestCase_TreeF::ShowTestPlan(TDM &dm)
{
    // An existing plan window is only brought to the front, not reloaded.
    if (!g_planWindow) {
        g_planWindow = new TTestCase_TreeF(dm, PlanTreeMode::Plan);
        TTestCase_TreeF *w = g_planWindow;
        w->guarded([w] { w->LoadData(); });
    }
    g_planWindow->show();
    g_planWindow->raise();
    g_planWindow->activateWindow();
    return g_planWindow;
}

TTestCase_TreeF *TTestCase_TreeF::ShowTemplateTree(TDM &dm)
{
    if (!g_templateWindow) {
        g_templateWindow = new TTestCase_TemplateTreeF(dm);
        TTestCase_TreeF *w = g_templateWindow;
        w->guarded([w] { w->LoadData(); });
    }
    g_templateWindow->show();
    g_templateWindow->raise();
    g_templateWindow->activateWindow();
    return g_templateWindow;
}

bool TTestCase_TreeF::SelectTemplateTest(TDM &dm, int &templateId, QWidget *parent)
{
    // The modal windows live only for the call; the test of the current template is focused on
    // load.
    TTestCase_TreeF w(dm, PlanTreeMode::SelectTemplate, 0, parent);
    w.setFocusKey(PlanTreeKey::ofTest(templateId));
    w.guarded([&w] { w.LoadData(); });
    // A cancelled dialog leaves templateId untouched.
    if (w.exec() != QDialog::Accepted)
        return false;
    templateId = w.resultId();
    return true;
}

bool TTestCase_TreeF::EditPackageTests(TDM &dm, int packageId, QWidget *parent)
{
    TTestCase_TreeF w(dm, PlanTreeMode::PackageRelation, packageId, parent);
    w.guarded([&w] { w.LoadData(); });
    // The marks were already saved by OK when this returns true.
    return w.exec() == QDialog::Accepted;
}
