#pragma once

#include "security/admin_model.h"

#include <QColor>
#include <QDialog>
#include <functional>
#include <memory>

class DataSetModel;
class QTableView;
class QModelIndex;

namespace Ui {
class TKorvelAboutForm;
}

// The administration window: reference tables, users, groups and their members,
// roles and their rights, permission objects and grants, the tree-lines setting,
// the hot keys and the version. Every edit goes to the database as a row is left.
class TKorvelAboutForm : public QDialog
{
    Q_OBJECT

public:
    explicit TKorvelAboutForm(TDM *dm, QWidget *parent = nullptr);
    ~TKorvelAboutForm() override;

    // Reads the tables; called before the window is shown.
    void FormShow();
    // Run at the end of FormShow: offers of other parts of the program that need an
    // administrator (set by the program; tests leave it empty).
    static std::function<void(TDM &dm)> afterShow;

    AdminModel &model() { return m_model; }
    DataSetModel *gridModel(AdminModel::Grid g) const { return m_models[g]; }
    QTableView *grid(AdminModel::Grid g) const { return m_grids[g]; }

    // The colour picker (replaced by tests); an invalid colour means cancelled.
    std::function<QColor(const QColor &initial, QWidget *parent)> chooseColor;

    // Grid commands, also bound to the keys Insert, Ctrl+Delete and Escape.
    void insertRow(AdminModel::Grid g);
    void deleteRow(AdminModel::Grid g);
    void cancelRow(AdminModel::Grid g);
    // Writes the row in edit of a table grid; false (after the message) when refused.
    bool postGrid(AdminModel::Grid g);
    void pickColor(AdminModel::Grid g, const QModelIndex &index);

public slots:
    void cbShowLineClick(bool checked);
    void Button1Click();
    void btnRoleStoreClick();
    void done(int result) override;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void setupGrid(AdminModel::Grid g, QTableView *view);
    void currentRowChanged(AdminModel::Grid g, const QModelIndex &current, const QModelIndex &previous);
    // Asks first; a user that other rows name is refused with what names them.
    void deleteUser(int row);
    void groupBecameCurrent(const QVariant &groupId);
    void roleBecameCurrent(const QVariant &roleId);
    void focusChanged(QWidget *old, QWidget *now);
    void showError(const QString &message, QWidget *control);
    void setCurrentRow(AdminModel::Grid g, int row);
    QVariant currentKey(AdminModel::Grid g, const QString &field) const;
    bool postAll();

    std::unique_ptr<Ui::TKorvelAboutForm> ui;
    TDM *m_dm;
    AdminModel m_model;
    DataSetModel *m_models[AdminModel::GridCount] = {};
    QTableView *m_grids[AdminModel::GridCount] = {};
    bool m_restoring = false;
};
