#pragma once

#include "data/client_data_set.h"
#include "testplan/test_steps.h"

#include <QWidget>
#include <functional>
#include <memory>

class TDM;
class TframeTextEditF;
class QListWidget;
namespace Ui {
class TtestSteps_List;
}

// The steps of a test as cards: in the test editor for planning (add, open,
// delete, with the two texts shared by every step), or in the runner with the
// results recorded in one run.
class TtestSteps_List : public QWidget
{
    Q_OBJECT

public:
    explicit TtestSteps_List(QWidget *parent = nullptr);
    ~TtestSteps_List() override;

    void SetDataModule(TDM *dm);

    // Planning: the shared texts are taken from the record (the test editor's test);
    // an edited one is handed back through MacroChanged. A review-only list offers
    // no add, open or delete.
    void ShowForPlan(int testId, bool reviewOnly, const ClientDataSet &testRecord, bool isTemplate);
    // A run: the shared texts come read-only from the run case record.
    void ShowForRun(int testId, int runCaseId, const ClientDataSet &runCaseRecord);
    void Refresh();
    // The runner's "manual steps only" switch.
    void SetManualOnly(bool on);

    const TestSteps &steps() const { return *m_steps; }
    // The step of the current card, 0 when none.
    int CurrentStepId() const;
    void SetCurrentStep(int stepId);
    // Takes edits still in the shared texts into the record.
    void SaveMacros();

    TframeTextEditF *DescrMacroFrame() const;
    TframeTextEditF *ResultMacroFrame() const;
    QListWidget *List() const;

public slots:
    void btnAddClick();
    void btnOpenClick();
    void btnDeleteClick();
    void btnRefreshClick();
    void cbLastStateClick();

signals:
    // A shared text was edited in planning; the host writes it into the test.
    void MacroChanged(const QString &column, const QVariant &value);

private:
    void fill();
    QWidget *card(int i) const;
    void openStep(int stepId, bool isNew);
    bool requireStep();

    std::unique_ptr<Ui::TtestSteps_List> ui;
    TDM *m_dm = nullptr;
    std::unique_ptr<TestSteps> m_steps;
    bool m_reviewOnly = false;
    bool m_isTemplate = false;
};
