/*
 * Edits one bug_folders row: its caption, need_export and no_bug_add. The constructor loads the
 * row by folder id; for a new folder (-1) it appends a row with need_export "Y" and the parent,
 * otherwise it demands exactly one row. OK checks the caption, writes only the columns that
 * changed and applies them with the same SQL; Cancel drops all pending edits.
 */
#include "bugs/edit_project_form.h"

#include "ui_edit_project_form.h"

#include "data/dm.h"
#include "data/du.h"
#include "data/general_routines.h"
#include "data/velmora_exception.h"

namespace {

// False when the column is absent or holds anything but "Y" after trimming, so Null and "N" both
// show unchecked.
bool isYes(const ClientDataSet &row, const QString &column)
{
    return row.indexOf(column) >= 0 && row.FieldText(column).trimmed() == QLatin1String("Y");
}

} // namespace

TEditProjectForm::TEditProjectForm(TDM &dm, int parentId, int folderId, QWidget *parent)
    : QDialog(parent), m_dm(dm), m_parentId(parentId), m_folderId(folderId), ui(new Ui::TEditProjectForm)
{
    ui->setupUi(this);
    connect(ui->btnOK, &QPushButton::clicked, this, &TEditProjectForm::btnOKClick);
    connect(ui->btnCancel, &QPushButton::clicked, this, &TEditProjectForm::btnCancelClick);

    // The same text is later passed to ApplyDataSet to write the row back.
    m_sql = Fmt(QStringLiteral("select * from bug_folders where folder_id = %d"), folderId);
    m_dm.LoadDataSet(m_row, m_sql);
    if (isNewFolder()) {
        m_row.appendRow();
        m_row.SetFieldValue(QStringLiteral("need_export"), QStringLiteral("Y"));
        // parentId 0 leaves parent_folder_id unset here.
        if (parentId != 0)
            m_row.SetFieldValue(QStringLiteral("parent_folder_id"), parentId);
        setWindowTitle(QStringLiteral("Новая Категория"));
    } else {
        // Zero or several rows throw out of the constructor, so EditFolder passes the exception on
        // without showing anything.
        if (m_row.rowCount() != 1)
            throw TVelmoraException(QStringLiteral("Не нашел строго одну запись"));
        m_row.first();
        setWindowTitle(QStringLiteral("Категория «%1»").arg(m_row.FieldText(QStringLiteral("caption"))));
    }
    ui->edCaption->setText(m_row.FieldText(QStringLiteral("caption")));
    // The loaded states let OK tell boxes the user toggled from ones left alone.
    m_loadedNeedExport = isYes(m_row, QStringLiteral("need_export"));
    m_loadedNoBugAdd = isYes(m_row, QStringLiteral("no_bug_add"));
    ui->cbNeedExport->setChecked(m_loadedNeedExport);
    ui->cbNoBugAdd->setChecked(m_loadedNoBugAdd);
}

TEditProjectForm::~TEditProjectForm() = default;

bool TEditProjectForm::EditFolder(TDM &dm, int parentId, int folderId, QWidget *parent)
{
    TEditProjectForm form(dm, parentId, folderId, parent);
    return form.exec() == QDialog::Accepted;
}

void TEditProjectForm::btnOKClick()
{
    const QString caption = ui->edCaption->text().trimmed();
    if (caption.isEmpty()) {
        TDU::Warn(QStringLiteral("Поле Название должно быть заполнено"), ui->edCaption);
        return;
    }
    const auto yesNo = [](bool on) { return on ? QStringLiteral("Y") : QStringLiteral("N"); };
    SetFieldIfChanged(m_row, QStringLiteral("caption"), caption);
    // A check box the user left alone leaves its column as it was (Null included).
    if (ui->cbNeedExport->isChecked() != m_loadedNeedExport || isNewFolder())
        SetFieldIfChanged(m_row, QStringLiteral("need_export"), yesNo(ui->cbNeedExport->isChecked()));
    // For a new folder no_bug_add stays unset unless checked, since the loaded state of the
    // appended row reads as false.
    if (ui->cbNoBugAdd->isChecked() != m_loadedNoBugAdd)
        SetFieldIfChanged(m_row, QStringLiteral("no_bug_add"), yesNo(ui->cbNoBugAdd->isChecked()));
    // A new folder always gets parent_folder_id (written even when it is 0) and status "A".
    if (isNewFolder()) {
        m_row.SetFieldValue(QStringLiteral("parent_folder_id"), m_parentId);
        m_row.SetFieldValue(QStringLiteral("status"), QStringLiteral("A"));
    }
    // An unchanged existing folder sends nothing, yet the dialog is still accepted.
    if (m_row.hasChanges())
        m_dm.ApplyDataSet(m_row, m_sql);
    accept();
}

void TEditProjectForm::btnCancelClick()
{
    // Drops pending edits, including the row appended for a new folder.
    m_row.cancelUpdates();
    reject();
}
