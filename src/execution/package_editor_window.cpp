/*
 * A window over a PackageEditorModel that copies the model's name and description into its editors
 * on load and copies them back through takeFields before any save. Each button's work runs inside
 * GuardedAction, so a raised error ends only that action with a message box and the window stays
 * open. Changes to test links go through the model, after which reloadTests rebinds the grid to
 * the model's test data set. The saved signal carries the package id after each write of the
 * record, including the first save of a new package that happens when tests are added.
 */
#include "execution/package_editor_window.h"
#include "ui_package_editor_window.h"

#include "bugs/edit_memo_form.h"
#include "data/dm.h"
#include "data/du.h"
#include "execution/guarded_action.h"
#include "office/word_export_commands.h"
#include "richtext/rich_text.h"
#include "testplan/plan_tree_window.h"
#include "testplan/test_editor_window.h"
#include "widgets/form_helpers.h"

#include <QPointer>

TtestLabs_EditF::TtestLabs_EditF(TDM &dm, QWidget *parent)
    : QWidget(parent, Qt::Window), ui(std::make_unique<Ui::TtestLabs_EditF>()), m_dm(dm), m_model(dm)
{
    ui->setupUi(this);
    ui->frDescription->SetControlBar(ui->barText);
    ui->grdTests->setKeyColumn(QStringLiteral("lab2case_id"));
    // Default chooser and prompt; both are std::function members, so they can be swapped before
    // any button is pressed.
    packageTestsChooser = [](TDM &d, int packageId, QWidget *p) { return TTestCase_TreeF::EditPackageTests(d, packageId, p); };
    numbersPrompt = [](QWidget *p) {
        return EditMemoText(QStringLiteral("Укажите набор включаемых в группу тестов"), QString(), true, p);
    };
    connect(ui->btnOK, &QPushButton::clicked, this, &TtestLabs_EditF::btnOKClick);
    connect(ui->btnCancel, &QPushButton::clicked, this, &TtestLabs_EditF::btnCancelClick);
    connect(ui->btnRelate, &QPushButton::clicked, this, &TtestLabs_EditF::btnRelateClick);
    connect(ui->btnAddByNumbers, &QPushButton::clicked, this, &TtestLabs_EditF::btnAddByNumbersClick);
    connect(ui->btnDeleteTest, &QPushButton::clicked, this, &TtestLabs_EditF::btnDeleteTestClick);
    connect(ui->btnOpenTest, &QPushButton::clicked, this, &TtestLabs_EditF::btnOpenTestClick);
    connect(ui->btnExport, &QPushButton::clicked, this, &TtestLabs_EditF::btnExportClick);
    // A double-click on a row opens that test, exactly as the Open button does.
    connect(ui->grdTests, &TDataGrid::rowDoubleClicked, this, &TtestLabs_EditF::btnOpenTestClick);
    connect(ui->grdTests, &TDataGrid::currentRowChanged, this, &TtestLabs_EditF::showCurrentDescription);
}

TtestLabs_EditF::~TtestLabs_EditF() = default;

TtestLabs_EditF *TtestLabs_EditF::OpenPackageEditor(TDM &dm, bool isNew, int packageId, int parentId)
{
    // The window deletes itself when closed, but it is deleted here directly if Load throws before
    // it is shown, and the exception is passed on to the caller.
    auto *w = new TtestLabs_EditF(dm);
    w->setAttribute(Qt::WA_DeleteOnClose);
    PrepareNewForm(w);
    try {
        w->Load(isNew, packageId, parentId);
    } catch (...) {
        delete w;
        throw;
    }
    w->show();
    return w;
}

void TtestLabs_EditF::Load(bool isNew, int packageId, int parentId)
{
    // The model must be opened first, because the editors below read name and description from its
    // record.
    m_model.Open(isNew, packageId, parentId);
    ui->edName->setText(m_model.name());
    ui->frDescription->SetData(m_model.record().FieldValue(QStringLiteral("description")));
    reloadTests();
}

void TtestLabs_EditF::reloadTests()
{
    TDataGrid *g = ui->grdTests;
    g->beginReload();
    g->setDataSet(&m_model.tests());
    g->endReload();
    // The visible columns in display order. lab2case_id and description stay loaded but hidden:
    // the first is used for deleting, the second for the description pane.
    const QList<QPair<QString, QString>> captions = {
        {QStringLiteral("number"), QStringLiteral("№ группы")},  {QStringLiteral("test_no"), QStringLiteral("Номер")},
        {QStringLiteral("test_case_id"), QStringLiteral("ID")}, {QStringLiteral("name"), QStringLiteral("Название теста")},
        {QStringLiteral("status"), QStringLiteral("Состояние")},
    };
    QStringList order;
    for (const auto &c : captions) {
        g->setColumnCaption(c.first, c.second);
        order << c.first;
    }
    g->setColumnOrder(order);
    g->setColumnVisible(QStringLiteral("lab2case_id"), false);
    g->setColumnVisible(QStringLiteral("description"), false);
    showCurrentDescription();
}

int TtestLabs_EditF::CurrentTest() const
{
    const int row = ui->grdTests->currentRow();
    // 0 stands for no current row, and callers treat it as nothing to open.
    return row >= 0 ? m_model.tests().value(row, QStringLiteral("test_case_id")).toInt() : 0;
}

void TtestLabs_EditF::showCurrentDescription()
{
    const int row = ui->grdTests->currentRow();
    // The description is stored as rich text; the pane shows its plain text, or is emptied when no
    // row is current.
    ui->memTestDescription->setPlainText(
        row >= 0 ? RichText::plainText(m_model.tests().value(row, QStringLiteral("description"))) : QString());
}

void TtestLabs_EditF::takeFields()
{
    m_model.setName(ui->edName->text());
    // Flushes pending edits in the rich-text editor before its value is read.
    ui->frDescription->SaveIfModified();
    m_model.setDescription(ui->frDescription->Value().toString());
}

void TtestLabs_EditF::save()
{
    takeFields();
    // CheckRequired is called on the empty name field first; the model's Save also rejects an
    // empty name.
    if (m_model.name().trimmed().isEmpty())
        CheckRequired(ui->edName);
    m_model.Save();
    // The id comes from the model after Save, which for a new package is the id it was reopened
    // under.
    emit saved(m_model.packageId());
}

void TtestLabs_EditF::btnOKClick()
{
    GuardedAction([this] {
        save();
        // close runs only when save did not throw, so a failed save keeps the window and its
        // input.
        close();
    });
}

void TtestLabs_EditF::btnCancelClick()
{
    close();
}

void TtestLabs_EditF::btnRelateClick()
{
    GuardedAction([this] {
        // The chooser needs a package id to link tests to, so a new package is saved first, with
        // the same checks as OK.
        if (m_model.isNew())
            save();
        // The chooser's result is ignored; the tests are reloaded either way.
        packageTestsChooser(m_dm, m_model.packageId(), this);
        m_model.LoadTests();
        reloadTests();
    });
}

void TtestLabs_EditF::btnAddByNumbersClick()
{
    GuardedAction([this] {
        // An empty optional means the prompt was cancelled; nothing is taken or saved then.
        const std::optional<QString> text = numbersPrompt(this);
        if (!text)
            return;
        // Read before the add, which may save the package and so clear isNew.
        const bool wasNew = m_model.isNew();
        takeFields();
        // Only a new package is saved by the add, so only then is the name required.
        if (wasNew && m_model.name().trimmed().isEmpty())
            CheckRequired(ui->edName);
        PackageEditorModel::AddResult result;
        try {
            result = m_model.AddTestsByNumbers(*text);
        } catch (...) {
            reloadTests();
            throw;
        }
        if (wasNew)
            emit saved(m_model.packageId());
        reloadTests();
        // The unknown ids are joined with commas, for example "7, 12".
        if (!result.unknown.isEmpty()) {
            QStringList ids;
            for (int id : result.unknown)
                ids << QString::number(id);
            TDU::Warn(QStringLiteral("Тесты с такими номерами не найдены и не добавлены: %1").arg(ids.join(QStringLiteral(", "))));
        }
    });
}

void TtestLabs_EditF::btnDeleteTestClick()
{
    GuardedAction([this] {
        const int row = ui->grdTests->currentRow();
        if (row < 0)
            TDU::WarnAndAbort(QStringLiteral("Выберите запись!"));
        if (!TDU::AskYesNo(QStringLiteral("Удалять текущий тест из пакета?")))
            return;
        // Removes the link row of the current grid row by its lab2case_id, not by test id.
        m_model.RemoveTest(m_model.tests().value(row, QStringLiteral("lab2case_id")).toInt());
        reloadTests();
    });
}

void TtestLabs_EditF::btnExportClick()
{
    // Exports the tests as currently loaded in the model's data set.
    GuardedAction([this] { WordExportCommands::ExportPackage(m_dm, m_model.tests()); });
}

void TtestLabs_EditF::btnOpenTestClick()
{
    GuardedAction([this] {
        const int testId = CurrentTest();
        if (testId == 0)
            TDU::WarnAndAbort(QStringLiteral("Не выбран тест для просмотра!"));
        // The test editor may outlive this window; the QPointer lets its callback skip the reload
        // once this window is gone.
        QPointer<TtestLabs_EditF> self(this);
        // The callback's int argument is ignored. Its reload gets its own GuardedAction because it
        // runs later, outside this action.
        TTestCase_TestEditF::OpenTestEditor(false, testId, 0, [self](int) {
            if (self)
                GuardedAction([&] {
                    self->m_model.LoadTests();
                    self->reloadTests();
                });
        }, this);
    });
}
