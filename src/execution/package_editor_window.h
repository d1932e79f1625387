#pragma once

#include "execution/package_editor_model.h"

#include <QWidget>
#include <memory>

class TDM;
namespace Ui {
class TtestLabs_EditF;
}

// The package editor ("Пакет тестов"): modeless, freed on close. Its package's
// name and description, and the tests it holds.
class TtestLabs_EditF : public QWidget
{
    Q_OBJECT

public:
    TtestLabs_EditF(TDM &dm, QWidget *parent = nullptr);
    ~TtestLabs_EditF() override;

    // A new package (packageId 0) goes under parentId.
    static TtestLabs_EditF *OpenPackageEditor(TDM &dm, bool isNew, int packageId, int parentId);
    void Load(bool isNew, int packageId, int parentId);

    PackageEditorModel &model() { return m_model; }
    int CurrentTest() const;

    // Chooses the package's tests in the plan tree; replaceable by tests.
    std::function<bool(TDM &dm, int packageId, QWidget *parent)> packageTestsChooser;
    // Asks for the ids to add; replaceable by tests.
    std::function<std::optional<QString>(QWidget *parent)> numbersPrompt;

public slots:
    void btnOKClick();
    void btnCancelClick();
    void btnRelateClick();
    void btnAddByNumbersClick();
    void btnDeleteTestClick();
    void btnOpenTestClick();
    void btnExportClick();

signals:
    // The package was written (its id).
    void saved(int packageId);

private:
    void takeFields();
    void save();
    void reloadTests();
    void showCurrentDescription();

    std::unique_ptr<Ui::TtestLabs_EditF> ui;
    TDM &m_dm;
    PackageEditorModel m_model;
};
