#pragma once

#include "data/client_data_set.h"

#include <QDialog>
#include <memory>

class TDM;
namespace Ui {
class TEditProjectForm;
}

// The folder dialog: the name, "need export" and "no bug add" of one row of
// bug_folders, new (folder id -1) or existing.
class TEditProjectForm : public QDialog
{
    Q_OBJECT

public:
    // parentId 0 = none. An existing folder that is not found is a lookup error.
    TEditProjectForm(TDM &dm, int parentId, int folderId, QWidget *parent = nullptr);
    ~TEditProjectForm() override;

    // Shows the dialog modally; true when the row was written.
    static bool EditFolder(TDM &dm, int parentId, int folderId, QWidget *parent = nullptr);

    bool isNewFolder() const { return m_folderId == -1; }

public slots:
    // Refuses a blank name (the dialog stays open, nothing is written); otherwise
    // writes the row and closes.
    void btnOKClick();
    void btnCancelClick();

private:
    TDM &m_dm;
    int m_parentId;
    int m_folderId;
    QString m_sql;
    ClientDataSet m_row;
    bool m_loadedNeedExport = false;
    bool m_loadedNoBugAdd = false;
    std::unique_ptr<Ui::TEditProjectForm> ui;
};
