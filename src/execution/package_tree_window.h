#pragma once

#include "execution/package_tree.h"

#include <QWidget>
#include <memory>

class QTreeWidgetItem;
class TDM;
namespace Ui {
class TTestLabs_TreeF;
}

// The package tree ("Пакеты тестов"), one per program run: kept up from the
// launcher, or in run-start use from the list of runs, where a double-click
// starts a run of the package.
class TTestLabs_TreeF : public QWidget
{
    Q_OBJECT

public:
    TTestLabs_TreeF(TDM &dm, QWidget *parent = nullptr);
    ~TTestLabs_TreeF() override;

    // Opens the one window (or re-reads and shows it) and sets its use.
    static TTestLabs_TreeF *ShowPackageTree(TDM &dm, bool runStart);

    bool runStart() const { return m_runStart; }
    void setRunStart(bool on);
    void LoadData();
    const PackageTree &packages() const { return m_tree; }
    int FocusedPackage() const;
    bool FocusPackage(int id);
    // A drop of one package on another (onTreeArea: left of the target's content).
    void DropPackage(int movedId, int targetId, bool onTreeArea);

public slots:
    void btnAddClick();
    void btnEditClick();
    void btnDeleteClick();
    void btnStartClick();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    int requireFocused() const;
    void applyFilter();
    void updateIcon(QTreeWidgetItem *item);

    std::unique_ptr<Ui::TTestLabs_TreeF> ui;
    TDM &m_dm;
    PackageTree m_tree;
    bool m_runStart = false;
};
