#include "app/launcher_commands.h"
#include "app/main_form.h"
#include "app/show_info_form.h"
#include "app/velmora_application.h"
#include "bugs/bug_editor_window.h"
#include "bugs/bug_list_window.h"
#include "data/db_connection.h"
#include "data/dm.h"
#include "data/user_interaction.h"
#include "exchange/exchange_window.h"
#include "exchange/jira_password.h"
#include "office/office_commands.h"
#include "execution/package_tree_window.h"
#include "execution/run_case_runner_window.h"
#include "execution/run_list_window.h"
#include "execution/run_window.h"
#include "office/word_export_commands.h"
#include "security/admin_window.h"
#include "testplan/plan_editors.h"
#include "testplan/plan_tree_window.h"
#include "testplan/step_editor_window.h"
#include "testplan/template_param_list_dialog.h"
#include "testplan/test_editor_window.h"
#include "widgets/widget_interaction.h"

// Starts the program: installs the widget-based user interaction, creates the connection and data
// module, and registers the launcher commands and cross-window openers. It then shows the launcher
// and runs the event loop. Registration must come before the launcher is built and shown, since
// its constructor reads the registry and its first show runs the start-up hooks. After the loop,
// global windows are torn down while dm and connection still exist.
int main(int argc, char **argv)
{
    VelmoraApplication app(argc, argv);
    VelmoraApplication::Prepare();

    WidgetInteraction interaction;
    // The interaction object lives on main's stack, so the instance is cleared again before main
    // returns.
    UserInteraction::setInstance(&interaction);

    QStringList args = QApplication::arguments();
    // Dropping the program name leaves only server, database and the optional login, as
    // Startup::ResolveConnection expects.
    args.removeFirst();

    DbConnection connection(QStringLiteral("Lumdax"));
    app.setConnection(&connection);
    TDM dm(&connection);
    // DM is the global data-module pointer that several openers below read; it points at this
    // stack object for the whole run.
    DM = &dm;
    // "Сервис": the administration window, modal, destroyed when closed.
    LauncherCommands::Register(QStringLiteral("btnAbout"), [&dm](QWidget *launcher) {
        TKorvelAboutForm form(&dm, launcher);
        form.FormShow();
        form.exec();
    });
    LauncherCommands::Register(QStringLiteral("btnBug"), [](QWidget *) { ShowBugList(0, 0); });
    PlanTreeEditors::setInstance(&PlanEditors::programEditors());
    LauncherCommands::Register(QStringLiteral("btnTestPlan"), [&dm](QWidget *) { TTestCase_TreeF::ShowTestPlan(dm); });
    LauncherCommands::Register(QStringLiteral("btnTemplate"), [&dm](QWidget *) { TTestCase_TreeF::ShowTemplateTree(dm); });
    LauncherCommands::Register(QStringLiteral("btnGroup"), [&dm](QWidget *) { TTestLabs_TreeF::ShowPackageTree(dm, false); });
    LauncherCommands::Register(QStringLiteral("btnRun"), [&dm](QWidget *) { TtestRun_ListF::ShowRunList(dm); });
    TtestRuns_RunF::RegisterRunOpener(dm);
    TfrmMain::exchangeOpener = [] { TExportImportToClearQuestF::ShowJiraExchange(*DM, false); };
    TKorvelAboutForm::afterShow = [](TDM &dm) { JiraPassword::OfferMoveToKeyring(dm); };
    OfficeCommands::Install();
    TtestRun_OneCaseF::RegisterOpeners(dm);
    TfrmEditBug::stepEditor() = [](TDM &, int stepId, int testCaseId, QWidget *) {
        TtestStep_EditF::OpenStepEditor(stepId, testCaseId, false, nullptr, nullptr, nullptr, false);
    };
    TTestCase_TestEditF::SetTemplateParamsOpener(
        [](int testId, QWidget *parent) { TemplateParamListDialog::ShowList(*DM, testId, nullptr, parent); });
    TtestStep_EditF::bugListOpener() = [](int newBugStep, int listStep) { ShowBugList(newBugStep, listStep); };
    WordExportCommands::showInfo = [](const QString &text) { ShowInfo(text, true); };
    WordExportCommands::hideInfo = [] { HideInfo(); };
    WordExportCommands::infoCancelled = [] { return InfoCancelled(); };
    TTestCase_TreeF::exportOpener = [&dm](int groupId, const ClientDataSet *rows, QWidget *caller) {
        WordExportCommands::ExportGroup(dm, groupId, rows, caller);
    };
    // The bug list window is created only through RunStartup, which FormFirstShow calls once the
    // connection is open.
    LauncherCommands::RegisterStartup([] { TfrmMain::CreateBugListWindow(*DM); });
    // Built after every registration: its constructor sets each button's tooltip from what is
    // registered.
    TMainForm launcher(&connection, &dm, args);
    // Creates the single information window now, before the event loop starts.
    InfoWindow();
    launcher.show();
    const int rc = app.exec();
    // An exchange still running is stopped and waited for while its database is still there.
    delete TExportImportToClearQuestF::Instance();
    // These global windows are destroyed before the locals they may use (dm, connection,
    // interaction) go out of scope at the end of main.
    TfrmMain::DestroyBugListWindow();
    PlanTreeEditors::setInstance(nullptr);
    delete InfoWindow();
    UserInteraction::setInstance(nullptr);
    return rc;
}
