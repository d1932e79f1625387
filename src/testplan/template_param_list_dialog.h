#pragma once

#include <QDialog>
#include <memory>
#include <optional>

class TDM;
class QTextEdit;

namespace Ui {
class TemplateParamListDialog;
}

// "Перечень параметров теста": the parameters of a template. With a target
// editor, "Вставить в текст" writes the current parameter's placeholder at its
// caret and closes the list.
class TemplateParamListDialog : public QDialog
{
    Q_OBJECT

public:
    TemplateParamListDialog(TDM &dm, int templateId, QTextEdit *target = nullptr, QWidget *parent = nullptr);
    ~TemplateParamListDialog() override;

    void LoadData();
    int CurrentParamId() const;
    QString CurrentParamName() const;

    void btnAddClick();
    void btnOpenClick();
    void btnDeleteClick();
    void btnInsertIntoTextClick();

    static void ShowList(TDM &dm, int templateId, QTextEdit *target = nullptr, QWidget *parent = nullptr);

private:
    // "Редактирование параметра теста": nullopt when cancelled or left blank.
    std::optional<QString> editName(const QString &name);

    std::unique_ptr<Ui::TemplateParamListDialog> ui;
    TDM &m_dm;
    int m_templateId;
    QTextEdit *m_target;
};
