/*
 * Runs the administration dialog, which shows the grids of AdminModel and passes the user's
 * actions on to it. setupGrid gives each view its model, a delegate that picks the editor by
 * column kind or tag, a key filter, a popup menu and signal connections. A row being edited in a
 * grid that posts each row is written when the current row leaves it, when focus leaves the grid,
 * when the tab changes and before the dialog closes. A refused post puts the user back on that
 * row. m_restoring marks the window's own moves of the current row, so those moves do not post
 * again. Changing the current group or role reloads the members or rights grid inside refresh(),
 * so its view is reset around the reload.
 */
#include "security/admin_window.h"

#include "data/dm.h"
#include "data/du.h"
#include "data/velmora_exception.h"
#include "security/windows_color.h"
#include "ui_admin_window.h"
#include "widgets/lookup_combo.h"

#include <QAction>
#include <QApplication>
#include <QColorDialog>
#include <QComboBox>
#include <QPushButton>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QStyledItemDelegate>
#include <QTimer>

#ifndef VELMORA_VERSION
// Without a build-supplied version this is empty, and FormShow then keeps the initial version
// label.
#define VELMORA_VERSION ""
#endif

namespace {

// Editors of the grid cells by the kind of their column.
class GridDelegate : public QStyledItemDelegate
{
public:
    // The connection is needed for the lookup combos, which load their lists themselves.
    GridDelegate(TDM *dm, QObject *parent) : QStyledItemDelegate(parent), m_dm(dm) {}

    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &, const QModelIndex &index) const override
    {
        const DataSetColumn &col = columnOf(index);
        // The tag is tested before the kind, because password and colour columns share the Custom
        // kind, which would otherwise get no editor.
        if (col.tag == AdminModel::PasswordColumn) {
            auto *edit = new QLineEdit(parent);
            edit->setEchoMode(QLineEdit::Password);
            edit->setPlaceholderText(QStringLiteral("новый пароль"));
            return edit;
        }
        switch (col.kind) {
        case DataSetColumn::Lookup: {
            // Every time the editor opens, the combo reloads its items from the column's choice
            // list SQL.
            auto *combo = new TVXTADOLookupCombo(parent);
            combo->setObjectName(QStringLiteral("cb_") + col.field);
            combo->setConnection(m_dm->Lumdax);
            combo->LookupSQL = col.lookup->sql;
            combo->LookupField = col.lookup->keyField;
            combo->LookupDisplay = col.lookup->displayField;
            combo->loadList();
            // The empty item sits at index 0 with Null data, which is what setEditorData picks for
            // a Null value.
            if (col.nullable)
                combo->insertItem(0, QString(), QVariant());
            return combo;
        }
        case DataSetColumn::Choice: {
            auto *combo = new QComboBox(parent);
            if (col.nullable)
                combo->addItem(QString());
            combo->addItems(col.choices);
            return combo;
        }
        case DataSetColumn::ReadOnly:
        case DataSetColumn::Flag:
        case DataSetColumn::Custom: // the colour, chosen with the picker
            // Returning nullptr means no editor opens. Flags are toggled by their check box, and
            // colours are set through the picker.
            return nullptr;
        default:
            return new QLineEdit(parent);
        }
    }

    void setEditorData(QWidget *editor, const QModelIndex &index) const override
    {
        const QVariant v = index.data(Qt::EditRole);
        if (auto *combo = qobject_cast<QComboBox *>(editor)) {
            int i = -1;
            if (columnOf(index).kind == DataSetColumn::Lookup) {
                // Picks the first item whose data matches the value, trimmed and ignoring case;
                // for example, "Open " matches item data "open". A Null value matches no item
                // here.
                for (int k = 0; k < combo->count() && i < 0; ++k) {
                    const QVariant d = combo->itemData(k);
                    if (!v.isNull() && !d.isNull()
                        && d.toString().trimmed().compare(v.toString().trimmed(), Qt::CaseInsensitive) == 0)
                        i = k;
                }
                // A Null value selects the empty item of a nullable list. Otherwise an unmatched
                // value leaves no selection (-1).
                if (i < 0 && v.isNull() && columnOf(index).nullable)
                    i = 0;
            } else {
                // Fixed choices match on exact trimmed text. For a Null value this finds the
                // leading empty item when there is one.
                i = combo->findText(v.toString().trimmed());
            }
            combo->setCurrentIndex(i);
        } else if (auto *edit = qobject_cast<QLineEdit *>(editor)) {
            edit->setText(v.isNull() ? QString() : v.toString());
        }
    }

    void setModelData(QWidget *editor, QAbstractItemModel *model, const QModelIndex &index) const override
    {
        const DataSetColumn &col = columnOf(index);
        if (auto *combo = qobject_cast<QComboBox *>(editor)) {
            if (col.kind == DataSetColumn::Lookup)
                model->setData(index, combo->currentIndex() < 0 ? QVariant() : combo->currentData());
            else
                model->setData(index, combo->currentText().isEmpty() ? QVariant() : QVariant(combo->currentText()));
        } else if (auto *edit = qobject_cast<QLineEdit *>(editor)) {
            // An empty cell is Null (a password left empty keeps the stored one).
            if (col.tag == AdminModel::PasswordColumn)
                model->setData(index, edit->text());
            else
                model->setData(index, edit->text().isEmpty() ? QVariant() : QVariant(edit->text()));
        }
    }

private:
    static const DataSetColumn &columnOf(const QModelIndex &index)
    {
        // The cast relies on setupGrid giving every grid a DataSetModel.
        return static_cast<const DataSetModel *>(index.model())->column(index.column());
    }
    TDM *m_dm;
};

// Also true for a pop-up of a cell editor (the list of a drop-down): it is a window
// of its own, but its parent chain leads back into the grid.
bool isInside(const QWidget *w, const QWidget *grid)
{
    // Walks the parent chain upwards from w. A null w is never inside.
    for (; w; w = w->parentWidget())
        if (w == grid)
            return true;
    return false;
}

QString displayText(const char *text)
{
    return QString::fromUtf8(text);
}

} // namespace

TKorvelAboutForm::TKorvelAboutForm(TDM *dm, QWidget *parent)
    : QDialog(parent), ui(std::make_unique<Ui::TKorvelAboutForm>()), m_dm(dm), m_model(dm)
{
    ui->setupUi(this);
    setWindowTitle(QStringLiteral("О программе - ") + TDM::AppTitle());
    ui->lbTitle->setText(TDM::AppTitle());
    QFont titleFont = ui->lbTitle->font();
    // The title is drawn 1.6 times the normal size and bold.
    titleFont.setPointSizeF(titleFont.pointSizeF() * 1.6);
    titleFont.setBold(true);
    ui->lbTitle->setFont(titleFont);
    ui->mmHotKeys->setPlainText(AdminModel::HotKeys().join(QLatin1Char('\n')));
    ui->lbActionsNote->setText(displayText(
        "Перевод состояний.\nПри нажатии на кнопку \"Наименование кнопки2\" ошибка из состояния \"Состояние2\" перейдет в "
        "состояние \"Состояние1\".\nПри условии что для текущего пользователя есть полномочия на нажатие кнопки "
        "\"Наименование кнопки2\".\nПолномочия на нажатие кнопок описываются на закладке \"Роли\"."));
    ui->lbRolesNote->setText(displayText(
        "Для настройки изменения состояния ошибок нужно:\n1) выше выбрать \"Роль\".\n2) В таблицу ниже добавить строку и "
        "заполнить поле \"Наименование кнопки\".\nЭто будет означать что Пользователь с описанной ролью сможет нажимать на "
        "кнопку \"Наименование кнопки\"."));
    ui->lbVersion->setText(AdminModel::InitialVersionLabel());
    ui->btnRoleStore->setEnabled(false);
    ui->bbClose->button(QDialogButtonBox::Close)->setText(QStringLiteral("Закрыть"));

    // Kept as a replaceable function; pickColor does nothing when it is empty.
    chooseColor = [](const QColor &initial, QWidget *parent) {
        return QColorDialog::getColor(initial, parent, QStringLiteral("Цвет"));
    };

    // setupGrid fills m_models and m_grids, and the connections below use those slots, so these
    // calls must come first.
    setupGrid(AdminModel::TestStates, ui->grdTestStates);
    setupGrid(AdminModel::BugStates, ui->grdBugStates);
    setupGrid(AdminModel::BugActions, ui->grdBugActions);
    setupGrid(AdminModel::BugActionsOldStat, ui->grdBugActionsOldStat);
    setupGrid(AdminModel::Levels, ui->grdLevels);
    setupGrid(AdminModel::Users, ui->grdUsers);
    setupGrid(AdminModel::Groups, ui->grdGroups);
    setupGrid(AdminModel::UserRoles, ui->grdUserRoles);
    setupGrid(AdminModel::Roles, ui->grdRoles);
    setupGrid(AdminModel::RolesPerm, ui->grdRolesPerm);
    setupGrid(AdminModel::PermObj, ui->grdPermObj);
    setupGrid(AdminModel::Permission, ui->grdPermission);

    connect(ui->cbShowLine, &QCheckBox::clicked, this, &TKorvelAboutForm::cbShowLineClick);
    connect(ui->Button1, &QPushButton::clicked, this, &TKorvelAboutForm::Button1Click);
    connect(ui->btnRoleStore, &QPushButton::clicked, this, &TKorvelAboutForm::btnRoleStoreClick);
    connect(ui->bbClose, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // The store button becomes available at the first edit of the rights. Storing them or changing
    // the role turns it off again.
    connect(m_models[AdminModel::RolesPerm], &DataSetModel::edited, this, [this] { ui->btnRoleStore->setEnabled(true); });
    connect(qApp, &QApplication::focusChanged, this, &TKorvelAboutForm::focusChanged);
    connect(ui->pcMain, &QTabWidget::currentChanged, this, [this] {
        // If a grid refuses its post, postAll has already switched back to that grid's page, so
        // the reload is skipped.
        if (!postAll())
            return;
        // Choices entered on another tab (a new group, role or state) show at once.
        try {
            m_model.ReloadLookups();
        } catch (const VelmoraError &e) {
            showError(e.message(), ui->pcMain);
        }
        for (QTableView *view : m_grids)
            view->viewport()->update();
    });
}

TKorvelAboutForm::~TKorvelAboutForm()
{
    // Disconnected before the base destructors delete the child widgets, because removing them can
    // move focus, and focusChanged would then run on a half-destroyed window.
    disconnect(qApp, &QApplication::focusChanged, this, nullptr);
}

void TKorvelAboutForm::setupGrid(AdminModel::Grid g, QTableView *view)
{
    DataSetModel *model = &m_model.table(g);
    m_models[g] = model;
    m_grids[g] = view;
    view->setModel(model);
    // The view is the delegate's parent, so the view deletes it.
    view->setItemDelegate(new GridDelegate(m_dm, view));
    // Rows are the font's line height plus 8 pixels tall.
    view->verticalHeader()->setDefaultSectionSize(view->fontMetrics().height() + 8);
    view->verticalHeader()->setMinimumWidth(18);
    view->horizontalHeader()->setStretchLastSection(true);
    view->horizontalHeader()->setMinimumSectionSize(70);
    // The window's event filter handles the Insert, Ctrl+Del, Esc, Enter and F2 keys of each grid.
    view->installEventFilter(this);
    connect(view->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this, g](const QModelIndex &current, const QModelIndex &previous) { currentRowChanged(g, current, previous); });
    connect(model, &DataSetModel::refused, this, [this, view](const QString &message) { showError(message, view); });
    // pickColor returns at once for cells outside colour columns, so double-clicking other cells
    // does nothing here.
    connect(view, &QTableView::doubleClicked, this, [this, g](const QModelIndex &index) { pickColor(g, index); });
    // The row commands on the grid's popup menu too, for those who work with the mouse.
    if (g != AdminModel::UserRoles) {
        view->setContextMenuPolicy(Qt::ActionsContextMenu);
        // The text after the tab character only shows the shortcut in the menu; the keys
        // themselves are handled in eventFilter.
        auto action = [this, view](const char *name, const QString &text, auto command) {
            auto *a = new QAction(text, view);
            a->setObjectName(QString::fromLatin1(name));
            connect(a, &QAction::triggered, this, command);
            view->addAction(a);
        };
        action("acInsertRow", QStringLiteral("Добавить строку\tInsert"), [this, g] { insertRow(g); });
        action("acDeleteRow", QStringLiteral("Удалить строку\tCtrl+Del"), [this, g] { deleteRow(g); });
        action("acCancelRow", QStringLiteral("Отменить изменения строки\tEsc"), [this, g] { cancelRow(g); });
    }
}

void TKorvelAboutForm::FormShow()
{
    // Every model is reset before and after Open(), which runs inside the TestStates refresh. The
    // views drop their indexes before the data sets change and read them anew afterwards. If
    // Open() throws, the models are reset again before the exception goes on.
    for (DataSetModel *model : m_models)
        model->refresh([] {});
    try {
        m_models[AdminModel::TestStates]->refresh([this] { m_model.Open(); });
    } catch (...) {
        for (DataSetModel *model : m_models)
            model->refresh([] {});
        throw;
    }
    for (DataSetModel *model : m_models)
        model->refresh([] {});
    for (int g = 0; g < AdminModel::GridCount; ++g) {
        m_grids[g]->resizeColumnsToContents();
        // Every grid starts on its first row, keeping the current column when it has one.
        setCurrentRow(AdminModel::Grid(g), 0);
    }
    ui->cbShowLine->setChecked(m_model.ShowLineTree());
    // The application's version is preferred, with the build macro as the fallback. If both are
    // empty, the initial label stays.
    QString version = QCoreApplication::applicationVersion();
    if (version.isEmpty())
        version = QStringLiteral(VELMORA_VERSION);
    if (!version.isEmpty())
        ui->lbVersion->setText(AdminModel::VersionLabel(version));
    // An optional static hook that runs with the data module after the window has been filled.
    if (afterShow)
        afterShow(*m_dm);
}

std::function<void(TDM &dm)> TKorvelAboutForm::afterShow;

void TKorvelAboutForm::showError(const QString &message, QWidget *control)
{
    TDU::ShowMessageBox(message, control, UserInteraction::Critical);
}

void TKorvelAboutForm::setCurrentRow(AdminModel::Grid g, int row)
{
    // For an empty grid this does nothing. Otherwise the row is clamped and the current column
    // kept, or column 0 is used when there is none. With 3 rows, asking for row 5 selects row 2.
    QTableView *view = m_grids[g];
    const int rows = m_models[g]->rowCount();
    if (rows == 0)
        return;
    row = qBound(0, row, rows - 1);
    const int column = qMax(0, view->currentIndex().column());
    view->setCurrentIndex(m_models[g]->index(row, column));
}

QVariant TKorvelAboutForm::currentKey(AdminModel::Grid g, const QString &field) const
{
    const QModelIndex current = m_grids[g]->currentIndex();
    // With no current row the key is a Null QVariant, which the group and role handlers treat as
    // no key.
    if (!current.isValid())
        return {};
    return m_models[g]->rawValue(current.row(), field);
}

bool TKorvelAboutForm::postGrid(AdminModel::Grid g)
{
    DataSetModel &table = m_model.table(g);
    // Batch grids are written only by their own buttons, so they always count as posted here.
    if (table.writeRule() != DataSetModel::WriteRule::PostEachRow)
        return true;
    const int row = table.editRow();
    if (row < 0)
        return true;
    // Read before the post, because posting clears the row's state. A blank inserted row is
    // dropped rather than posted, so it does not count.
    const bool inserted = table.dataSet()->rowState(row) == ClientDataSet::Inserted && !table.blankInsert(row);
    const int current = m_grids[g]->currentIndex().row();
    // The current row and the row count are captured first, because dropping a blank row resets
    // the view.
    const int rowsBefore = m_models[g]->rowCount();
    if (!m_models[g]->post()) {
        // The row stays in edit: back to it, so the user corrects or cancels it.
        const int back = table.editRow();
        // The move back is deferred until the current signal handling has finished. m_restoring
        // keeps currentRowChanged from posting again during that move.
        QTimer::singleShot(0, this, [this, g, back] {
            m_restoring = true;
            setCurrentRow(g, back);
            m_restoring = false;
        });
        return false;
    }
    // A changed row count means the blank new row was dropped and the view reset.
    if (m_models[g]->rowCount() != rowsBefore) {
        // A blank new row was dropped and the view was reset: keep the place.
        m_restoring = true;
        setCurrentRow(g, current);
        m_restoring = false;
    }
    // A new group has its key now: the members ticked for it belong to it.
    if (g == AdminModel::Groups && inserted && m_model.MembersGroupId().isNull())
        m_model.AdoptMembersGroup(m_models[g]->rawValue(row, QStringLiteral("group_id")));
    return true;
}

bool TKorvelAboutForm::postAll()
{
    // Grids are posted in Grid order, and the loop stops at the first refused one.
    for (int g = 0; g < AdminModel::GridCount; ++g) {
        if (!postGrid(AdminModel::Grid(g))) {
            // Show the grid whose row was refused.
            for (QWidget *w = m_grids[g]; w; w = w->parentWidget()) {
                const int page = ui->pcMain->indexOf(w);
                if (page >= 0) {
                    const QSignalBlocker block(ui->pcMain);
                    ui->pcMain->setCurrentIndex(page);
                    break;
                }
            }
            m_grids[g]->setFocus();
            return false;
        }
    }
    return true;
}

void TKorvelAboutForm::currentRowChanged(AdminModel::Grid g, const QModelIndex &current, const QModelIndex &previous)
{
    // Moves the window makes itself, to restore or keep a place, are ignored.
    if (m_restoring)
        return;
    DataSetModel &table = m_model.table(g);
    const int editRow = table.editRow();
    if (table.writeRule() == DataSetModel::WriteRule::PostEachRow && editRow >= 0 && current.row() != editRow) {
        // A refused post has already scheduled the move back, so the group or role reload is
        // skipped.
        if (!postGrid(g))
            return;
    }
    // A move within the same row, between columns only, changes nothing further.
    if (previous.isValid() && current.row() == previous.row())
        return;
    if (g == AdminModel::Groups)
        groupBecameCurrent(currentKey(g, QStringLiteral("group_id")));
    else if (g == AdminModel::Roles)
        roleBecameCurrent(currentKey(g, QStringLiteral("role_id")));
}

void TKorvelAboutForm::groupBecameCurrent(const QVariant &groupId)
{
    const QVariant shown = m_model.MembersGroupId();
    // The same key as shown means no reload; a Null on either side always reloads.
    if (!shown.isNull() && !groupId.isNull() && shown.toLongLong() == groupId.toLongLong())
        return;
    try {
        // ChangeGroup saves changed ticks before loading. If it fails, the error is shown and the
        // previous group's members stay.
        m_models[AdminModel::UserRoles]->refresh([&] { m_model.ChangeGroup(groupId); });
    } catch (const VelmoraError &e) {
        showError(e.message(), m_grids[AdminModel::Groups]);
    }
    setCurrentRow(AdminModel::UserRoles, 0);
}

void TKorvelAboutForm::roleBecameCurrent(const QVariant &roleId)
{
    const QVariant shown = m_model.PermsRoleId();
    if (!shown.isNull() && !roleId.isNull() && shown.toLongLong() == roleId.toLongLong())
        return;
    try {
        // Unstored rights of the previous role are dropped by the load.
        m_models[AdminModel::RolesPerm]->refresh([&] { m_model.LoadRolePerms(roleId); });
    } catch (const VelmoraError &e) {
        showError(e.message(), m_grids[AdminModel::Roles]);
    }
    // The button is turned off even after a failed load.
    ui->btnRoleStore->setEnabled(false);
    setCurrentRow(AdminModel::RolesPerm, 0);
}

void TKorvelAboutForm::focusChanged(QWidget *old, QWidget *now)
{
    // A Null new focus, as when the application loses focus, is ignored, as are the window's own
    // moves and changes while it is hidden.
    if (!now || m_restoring || !isVisible())
        return;
    for (int g = 0; g < AdminModel::GridCount; ++g) {
        QTableView *view = m_grids[g];
        // Posts a grid with a row in edit once focus leaves it. Because isInside follows parents,
        // moving into the grid's own editors or drop-down lists does not count as leaving.
        if (isInside(old, view) && !isInside(now, view) && m_model.table(AdminModel::Grid(g)).editRow() >= 0) {
            // If the post is refused, focus is handed back to the grid after the current focus
            // change has finished.
            if (!postGrid(AdminModel::Grid(g)))
                QTimer::singleShot(0, view, [view] { view->setFocus(); });
        }
    }
}

void TKorvelAboutForm::insertRow(AdminModel::Grid g)
{
    QTableView *view = m_grids[g];
    if (g == AdminModel::UserRoles)
        return; // one line per user; users are added on their own tab
    const int row = m_models[g]->insertRow();
    if (row < 0)
        return;
    setCurrentRow(g, row);
    // Opens the editor in the first editable column of the new row, skipping flag, read-only and
    // colour columns.
    for (int c = 0; c < m_models[g]->columnCount(); ++c) {
        if (m_models[g]->flags(m_models[g]->index(row, c)) & Qt::ItemIsEditable) {
            view->setCurrentIndex(m_models[g]->index(row, c));
            view->edit(m_models[g]->index(row, c));
            break;
        }
    }
}

void TKorvelAboutForm::deleteRow(AdminModel::Grid g)
{
    if (g == AdminModel::UserRoles)
        return;
    const QModelIndex current = m_grids[g]->currentIndex();
    if (!current.isValid())
        return;
    // Saved users go through deleteUser, which checks references and asks first. A user row not
    // yet saved is deleted like any other row.
    if (g == AdminModel::Users && m_model.table(g).dataSet()->rowState(current.row()) != ClientDataSet::Inserted) {
        deleteUser(current.row());
        return;
    }
    m_models[g]->deleteRow(current.row());
    // The row at the same place, clamped, becomes current. The group or role grids then reload
    // their dependent grid for it, which is skipped when the key is unchanged.
    setCurrentRow(g, current.row());
    if (g == AdminModel::Groups)
        groupBecameCurrent(currentKey(g, QStringLiteral("group_id")));
    else if (g == AdminModel::Roles)
        roleBecameCurrent(currentKey(g, QStringLiteral("role_id")));
}

void TKorvelAboutForm::deleteUser(int row)
{
    QTableView *view = m_grids[AdminModel::Users];
    // A user row in edit is written first; if that is refused, nothing is deleted.
    if (!postGrid(AdminModel::Users))
        return;
    const QString name = m_model.UserName(row);
    // Refusals are checked before the question, so the user is not asked about a deletion that
    // cannot happen.
    if (const QString refusal = m_model.UserDeleteRefusal(row); !refusal.isEmpty()) {
        TDU::Warn(refusal, view);
        return;
    }
    if (!TDU::AskYesNo(QStringLiteral("Удалить пользователя «%1»?").arg(name), view))
        return;
    QString refusal;
    // DeleteUser rereads the users table, so it runs inside a reset of the users model.
    m_models[AdminModel::Users]->refresh([&] { refusal = m_model.DeleteUser(row); });
    if (!refusal.isEmpty())
        TDU::Warn(refusal, view);
    setCurrentRow(AdminModel::Users, row);
}

void TKorvelAboutForm::cancelRow(AdminModel::Grid g)
{
    // Batch grids have no row-level cancel.
    if (m_model.table(g).writeRule() != DataSetModel::WriteRule::PostEachRow)
        return;
    const int row = m_grids[g]->currentIndex().row();
    m_models[g]->cancel();
    // Cancelling can remove an inserted row, so the same place is selected again, clamped to the
    // rows that remain.
    setCurrentRow(g, row);
}

void TKorvelAboutForm::pickColor(AdminModel::Grid g, const QModelIndex &index)
{
    if (!index.isValid() || m_models[g]->column(index.column()).tag != AdminModel::ColorColumn || !chooseColor)
        return;
    const QVariant stored = m_models[g]->rawValue(index.row(), m_models[g]->column(index.column()).field);
    // The picker starts at white for a default value, or when the stored number converts to an
    // invalid colour.
    QColor initial = WindowsColor::isDefault(stored) ? QColor(Qt::white) : WindowsColor::toQColor(stored.toLongLong());
    if (!initial.isValid())
        initial = Qt::white;
    const QColor chosen = chooseColor(initial, this);
    // A cancelled dialog returns an invalid colour, and then nothing is stored.
    if (chosen.isValid())
        m_models[g]->setData(index, chosen, Qt::EditRole);
}

bool TKorvelAboutForm::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::KeyPress) {
        for (int g = 0; g < AdminModel::GridCount; ++g) {
            if (watched != m_grids[g])
                continue;
            const auto *key = static_cast<QKeyEvent *>(event);
            const auto grid = AdminModel::Grid(g);
            if (key->key() == Qt::Key_Insert && key->modifiers() == Qt::NoModifier) {
                insertRow(grid);
                return true;
            }
            if (key->key() == Qt::Key_Delete && key->modifiers() == Qt::ControlModifier) {
                deleteRow(grid);
                return true;
            }
            // Esc is taken only while a row is in edit. Otherwise it passes on to the dialog as
            // usual.
            if (key->key() == Qt::Key_Escape && m_model.table(grid).editRow() >= 0) {
                cancelRow(grid);
                return true;
            }
            const QModelIndex current = m_grids[g]->currentIndex();
            // Enter, Return and F2 in a colour column open the picker instead of an editor.
            if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter || key->key() == Qt::Key_F2)
                && current.isValid() && m_models[g]->column(current.column()).tag == AdminModel::ColorColumn) {
                pickColor(grid, current);
                return true;
            }
        }
    }
    return QDialog::eventFilter(watched, event);
}

void TKorvelAboutForm::cbShowLineClick(bool checked)
{
    try {
        // On failure the error is shown, but the check box keeps the state the user clicked.
        m_model.SetShowLineTree(checked);
    } catch (const VelmoraError &e) {
        showError(e.message(), ui->cbShowLine);
    }
}

void TKorvelAboutForm::Button1Click()
{
    // Both grids are posted first, because reopening them discards any row still in edit.
    if (!postGrid(AdminModel::BugActions) || !postGrid(AdminModel::BugStates))
        return;
    try {
        // The refresh calls are nested so both views are reset around the one reload.
        m_models[AdminModel::BugActions]->refresh([this] {
            m_models[AdminModel::BugStates]->refresh([this] { m_model.ReopenBugActions(); });
        });
    } catch (const VelmoraError &e) {
        showError(e.message(), ui->Button1);
    }
    // The old-status grid shows names through the reloaded lists, so it is repainted.
    m_grids[AdminModel::BugActionsOldStat]->viewport()->update();
    setCurrentRow(AdminModel::BugActions, 0);
    setCurrentRow(AdminModel::BugStates, 0);
}

void TKorvelAboutForm::btnRoleStoreClick()
{
    // A role row in edit is written first, and a refusal stops the store.
    if (!postGrid(AdminModel::Roles))
        return;
    try {
        m_models[AdminModel::RolesPerm]->refresh([this] { m_model.StoreRolePerms(); });
        // Turned off only after a successful store; after a failure the button stays on so the
        // user can try again.
        ui->btnRoleStore->setEnabled(false);
    } catch (const VelmoraError &e) {
        showError(e.message(), ui->btnRoleStore);
    }
}

void TKorvelAboutForm::done(int result)
{
    // A row in edit is written before the window goes; a refused one keeps it open.
    // The member ticks of the group shown are saved as moving to another group saves
    // them; when that fails the user chooses between staying and dropping them.
    // Unstored rights of a role are dropped, as moving to another role drops them.
    if (!postAll())
        return;
    if (m_model.MembersChanged()) {
        QString failure;
        try {
            m_models[AdminModel::UserRoles]->refresh([this] { m_model.SaveMembers(); });
        } catch (const VelmoraError &e) {
            failure = e.message();
        }
        // If the save failed, answering no keeps the dialog open; answering yes closes it and the
        // ticks are lost.
        if (!failure.isEmpty()
            && !TDU::AskYesNo(QStringLiteral("Участники группы не сохранены:\n%1\n\nЗакрыть окно без сохранения?").arg(failure),
                              m_grids[AdminModel::UserRoles]))
            return;
    }
    QDialog::done(result);
}
