/*
 * Shows the package tree as a single shared window over a PackageTree. LoadData reloads the rows
 * and rebuilds the tree widget from PackageTree::children, keeping collapsed nodes, the filter and
 * the focused package across the rebuild. Buttons act on the focused package and reload after a
 * change. Editors opened from here report saves through their saved signal, which also reloads the
 * tree. In run-start mode a double-click starts a run instead of opening the editor. Drags inside
 * the tree are handled in the viewport's event filter and become MovePackage calls.
 */
#include "execution/package_tree_window.h"
#include "ui_package_tree_window.h"

#include "data/dm.h"
#include "data/du.h"
#include "execution/guarded_action.h"
#include "execution/package_editor_window.h"
#include "execution/package_run.h"
#include "richtext/rich_text.h"
#include "widgets/form_helpers.h"

#include <QDropEvent>
#include <QHash>
#include <QPointer>
#include <QStyle>

namespace {
// Item data role, one past Qt::UserRole, that holds the package id on column 0.
enum { KeyRole = Qt::UserRole + 1 };
// The QPointer becomes null once the window is deleted on close.
QPointer<TTestLabs_TreeF> s_window;
}

TTestLabs_TreeF::TTestLabs_TreeF(TDM &dm, QWidget *parent)
    : QWidget(parent, Qt::Window), ui(std::make_unique<Ui::TTestLabs_TreeF>()), m_dm(dm), m_tree(dm)
{
    ui->setupUi(this);
    // The filter is installed on the viewport because drag and drop events arrive there.
    ui->tvPackages->viewport()->installEventFilter(this);
    connect(ui->btnAdd, &QPushButton::clicked, this, &TTestLabs_TreeF::btnAddClick);
    connect(ui->btnEdit, &QPushButton::clicked, this, &TTestLabs_TreeF::btnEditClick);
    connect(ui->btnDelete, &QPushButton::clicked, this, &TTestLabs_TreeF::btnDeleteClick);
    connect(ui->btnStart, &QPushButton::clicked, this, &TTestLabs_TreeF::btnStartClick);
    // Toggling the archive box reloads the list with or without archived packages.
    connect(ui->cbDeleted, &QCheckBox::toggled, this, [this] { GuardedAction([this] { LoadData(); }); });
    connect(ui->edFilter, &QLineEdit::textChanged, this, &TTestLabs_TreeF::applyFilter);
    connect(ui->tvPackages, &QTreeWidget::itemDoubleClicked, this, [this] {
        if (m_runStart)
            btnStartClick();
        else
            btnEditClick();
    });
    connect(ui->tvPackages, &QTreeWidget::itemExpanded, this, &TTestLabs_TreeF::updateIcon);
    connect(ui->tvPackages, &QTreeWidget::itemCollapsed, this, &TTestLabs_TreeF::updateIcon);
}

TTestLabs_TreeF::~TTestLabs_TreeF() = default;

TTestLabs_TreeF *TTestLabs_TreeF::ShowPackageTree(TDM &dm, bool runStart)
{
    TTestLabs_TreeF *w = CreateFormOnce(s_window, false, dm);
    w->setAttribute(Qt::WA_DeleteOnClose);
    // Each call sets run-start mode and reloads, then brings the window to the front.
    w->setRunStart(runStart);
    // A failed load shows its message, and the window is still shown.
    GuardedAction([w] { w->LoadData(); });
    w->show();
    w->raise();
    w->activateWindow();
    return w;
}

void TTestLabs_TreeF::setRunStart(bool on)
{
    m_runStart = on;
    ui->btnStart->setDefault(on);
}

void TTestLabs_TreeF::updateIcon(QTreeWidgetItem *item)
{
    // The closed-folder icon is used only for a collapsed node with children; a leaf always gets
    // the open icon.
    const bool closed = item->childCount() > 0 && !item->isExpanded();
    item->setIcon(0, style()->standardIcon(closed ? QStyle::SP_DirClosedIcon : QStyle::SP_DirOpenIcon));
}

void TTestLabs_TreeF::LoadData()
{
    // Focus and collapsed nodes are recorded by package id, because clear() below deletes the
    // items; they are then applied to the new items.
    const int focused = FocusedPackage();
    QSet<int> collapsed;
    for (QTreeWidgetItemIterator it(ui->tvPackages); *it; ++it)
        if (!(*it)->isExpanded() && (*it)->childCount() > 0)
            collapsed.insert((*it)->data(0, KeyRole).toInt());

    m_tree.Load(ui->cbDeleted->isChecked());
    QTreeWidget *tv = ui->tvPackages;
    tv->clear();
    // fill recurses through children() starting from 0, and each item keeps its package id under
    // KeyRole for later lookups.
    std::function<void(QTreeWidgetItem *, int)> fill = [&](QTreeWidgetItem *parentItem, int parentId) {
        for (int id : m_tree.children(parentId)) {
            // Never -1 here, because children() returns only loaded ids.
            const PackageRow &row = m_tree.rows()[m_tree.indexOf(id)];
            const QString preview = RichText::plainText(row.description).simplified();
            // Null dates format to empty cells.
            QStringList cells{row.name, preview, row.userId,
                              row.luTime.toDateTime().toString(QStringLiteral("dd.MM.yyyy HH:mm")),
                              QString::number(row.runCount),
                              row.lastRunEnd.toDateTime().toString(QStringLiteral("dd.MM.yyyy HH:mm"))};
            auto *item = parentItem ? new QTreeWidgetItem(parentItem, cells) : new QTreeWidgetItem(tv, cells);
            item->setData(0, KeyRole, id);
            item->setToolTip(0, preview);
            // Archived packages are drawn in the disabled text color in every column.
            if (row.archived)
                for (int c = 0; c < cells.size(); ++c)
                    item->setForeground(c, palette().color(QPalette::Disabled, QPalette::Text));
            fill(item, id);
        }
    };
    fill(nullptr, 0);
    for (QTreeWidgetItemIterator it(tv); *it; ++it) {
        (*it)->setExpanded(!collapsed.contains((*it)->data(0, KeyRole).toInt()));
        updateIcon(*it);
    }
    for (int c = 0; c < tv->columnCount(); ++c)
        tv->resizeColumnToContents(c);
    applyFilter();
    if (focused)
        FocusPackage(focused);
}

void TTestLabs_TreeF::applyFilter()
{
    // A package shows when its name holds the text, or one below it does.
    const QString text = ui->edFilter->text().trimmed();
    // Every child is visited before the parent's own name is tested, so hidden state is set on the
    // whole subtree. For example, with the filter "smoke", a grandchild named "Smoke tests" keeps
    // its parent and grandparent visible.
    std::function<bool(QTreeWidgetItem *)> apply = [&](QTreeWidgetItem *item) {
        bool anyChild = false;
        for (int i = 0; i < item->childCount(); ++i)
            anyChild = apply(item->child(i)) || anyChild;
        const bool shown = text.isEmpty() || anyChild || item->text(0).contains(text, Qt::CaseInsensitive);
        item->setHidden(!shown);
        return shown;
    };
    for (int i = 0; i < ui->tvPackages->topLevelItemCount(); ++i)
        apply(ui->tvPackages->topLevelItem(i));
}

int TTestLabs_TreeF::FocusedPackage() const
{
    QTreeWidgetItem *item = ui->tvPackages->currentItem();
    // 0 stands for no current item.
    return item ? item->data(0, KeyRole).toInt() : 0;
}

bool TTestLabs_TreeF::FocusPackage(int id)
{
    for (QTreeWidgetItemIterator it(ui->tvPackages); *it; ++it)
        if ((*it)->data(0, KeyRole).toInt() == id) {
            ui->tvPackages->setCurrentItem(*it);
            return true;
        }
    return false;
}

int TTestLabs_TreeF::requireFocused() const
{
    const int id = FocusedPackage();
    if (id == 0)
        TDU::WarnAndAbort(QStringLiteral("Выберите запись!"));
    return id;
}

void TTestLabs_TreeF::btnAddClick()
{
    GuardedAction([this] {
        // The focused package becomes the new package's parent; 0 puts it at the top.
        TtestLabs_EditF *editor = TtestLabs_EditF::OpenPackageEditor(m_dm, true, 0, FocusedPackage());
        // On each save the tree reloads and then focuses the package, so its new item already
        // exists when it is searched for.
        connect(editor, &TtestLabs_EditF::saved, this, [this](int id) {
            GuardedAction([this] { LoadData(); });
            FocusPackage(id);
        });
    });
}

void TTestLabs_TreeF::btnEditClick()
{
    GuardedAction([this] {
        TtestLabs_EditF *editor = TtestLabs_EditF::OpenPackageEditor(m_dm, false, requireFocused(), 0);
        // The tree reloads after each save of the edited package.
        connect(editor, &TtestLabs_EditF::saved, this, [this] { GuardedAction([this] { LoadData(); }); });
    });
}

void TTestLabs_TreeF::btnDeleteClick()
{
    GuardedAction([this] {
        // DeletePackage has already reloaded the rows; LoadData reloads them again and rebuilds
        // the widget, keeping focus and collapsed nodes.
        if (m_tree.DeletePackage(requireFocused(), ui->cbDeleted->isChecked()))
            LoadData();
    });
}

void TTestLabs_TreeF::btnStartClick()
{
    GuardedAction([this] {
        // 0 means the user declined; otherwise the reload shows the new run count.
        if (PackageRun::StartPackageRun(m_dm, requireFocused()) != 0)
            LoadData();
    });
}

void TTestLabs_TreeF::DropPackage(int movedId, int targetId, bool onTreeArea)
{
    GuardedAction([&] {
        // A zero id, from no current item, skips the move.
        if (movedId != 0 && targetId != 0 && m_tree.MovePackage(movedId, targetId, onTreeArea, ui->cbDeleted->isChecked())) {
            LoadData();
            FocusPackage(movedId);
        }
    });
}

bool TTestLabs_TreeF::eventFilter(QObject *watched, QEvent *event)
{
    // Drops are judged here, not by the view, so a refused move changes nothing shown.
    if (watched == ui->tvPackages->viewport()) {
        // Only drags that began in this same tree are accepted, and only as moves.
        if (event->type() == QEvent::DragEnter || event->type() == QEvent::DragMove) {
            auto *e = static_cast<QDropEvent *>(event);
            if (e->source() == ui->tvPackages) {
                e->setDropAction(Qt::MoveAction);
                e->accept();
                return true;
            }
        } else if (event->type() == QEvent::Drop) {
            auto *e = static_cast<QDropEvent *>(event);
            const QPoint pos = e->position().toPoint();
            QTreeWidgetItem *target = ui->tvPackages->itemAt(pos);
            // The drop is accepted with IgnoreAction so the view moves no item itself. The tree
            // changes only through MovePackage and the reload.
            e->setDropAction(Qt::IgnoreAction);
            e->accept();
            if (target && e->source() == ui->tvPackages) {
                const QRect content = ui->tvPackages->visualItemRect(target);
                // A point left of the item's rectangle, over the indent or expander, counts as the
                // tree area, so the target's parent becomes the new parent.
                const bool onTreeArea = pos.x() < content.left();
                // The moved package is taken as the tree's current item.
                DropPackage(FocusedPackage(), target->data(0, KeyRole).toInt(), onTreeArea);
            }
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}
