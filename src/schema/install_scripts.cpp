/*
 * Holds the base schema twice, as one SQL Server script and one SQLite script with the same
 * tables, columns and constraint names. Each is handed out in the form its backend runs: the
 * server text cut into batches at its GO lines, the SQLite text whole. seedStatements adds
 * reference rows in plain SQL that both backends accept, and baseTables names the 31 tables in the
 * order both scripts create them. A caller must run a schema script before the seed inserts,
 * because the inserts fill tables the script creates. Ids such as severity 5 and user 1 depend on
 * those tables being new.
 */
#include "schema/install_scripts.h"

namespace {

// Batches are separated by a line holding only "GO", as in the server's own tools.
const char *const kMsSqlScript = R"SQL(
CREATE TABLE dbo.users (
	user_id int NOT NULL IDENTITY (1, 1),
	login varchar(50) NULL,
	name varchar(100) NULL,
	user_type char(1) NULL,
	password varchar(128) NULL,
	CONSTRAINT PK_users PRIMARY KEY CLUSTERED (user_id)
) ON [PRIMARY];
CREATE TABLE dbo.sys_params (
	system_id varchar(10) NOT NULL,
	var_name varchar(50) NOT NULL,
	var_value varchar(255) NULL,
	description varchar(255) NULL
) ON [PRIMARY];
CREATE TABLE dbo.user_settings (
	user_id int NOT NULL,
	prop_name varchar(50) NOT NULL,
	prop_data text NULL
) ON [PRIMARY] TEXTIMAGE_ON [PRIMARY];
CREATE TABLE dbo.log_events (
	log_event_id int NOT NULL IDENTITY (1, 1),
	table_name varchar(20) NULL,
	operation char(1) NULL,
	table_key int NOT NULL,
	lu_time datetime NULL,
	user_id varchar(20) NULL,
	CONSTRAINT PK_log_events PRIMARY KEY CLUSTERED (log_event_id)
) ON [PRIMARY];
CREATE TABLE dbo.log_event_dtl (
	log_event_dtl_id int NOT NULL IDENTITY (1, 1),
	log_event_id int NULL,
	field_name char(20) NULL,
	old_value text NULL,
	new_value text NULL,
	CONSTRAINT PK_log_event_dtl PRIMARY KEY CLUSTERED (log_event_dtl_id),
	CONSTRAINT FK_log_event_dtl_log_events FOREIGN KEY (log_event_id) REFERENCES dbo.log_events (log_event_id)
) ON [PRIMARY] TEXTIMAGE_ON [PRIMARY];
CREATE TABLE dbo.test_case_states (
	test_case_state_id int NOT NULL IDENTITY (1, 1),
	name varchar(30) NOT NULL,
	color int NULL,
	description varchar(200) NOT NULL,
	CONSTRAINT PK_test_case_states PRIMARY KEY CLUSTERED (test_case_state_id)
) ON [PRIMARY];
CREATE TABLE dbo.test_case_tree (
	test_case_tree_id int NOT NULL IDENTITY (1, 1),
	parent_tree_id int NULL,
	number varchar(50) NULL,
	name varchar(255) NULL,
	description text NULL,
	is_archive char(1) NULL,
	user_id varchar(50) NULL,
	lu_time datetime NULL,
	CONSTRAINT PK_test_case_tree PRIMARY KEY CLUSTERED (test_case_tree_id)
) ON [PRIMARY] TEXTIMAGE_ON [PRIMARY];
CREATE TABLE dbo.test_cases (
	test_case_id int NOT NULL IDENTITY (1, 1),
	test_case_tree_id int NULL,
	test_no varchar(10) NULL,
	name varchar(250) NULL,
	description text NULL,
	test_case_state_id int NULL,
	is_template char(1) NULL,
	is_archive char(1) NULL,
	locked char(1) NULL,
	locked_user varchar(50) NULL,
	version int NULL,
	coverage_sort char(1) NULL,
	comment text NULL,
	user_id varchar(50) NULL,
	lu_time datetime NULL,
	CONSTRAINT PK_test_cases PRIMARY KEY CLUSTERED (test_case_id),
	CONSTRAINT FK_test_cases_test_case_states FOREIGN KEY (test_case_state_id) REFERENCES dbo.test_case_states (test_case_state_id)
) ON [PRIMARY] TEXTIMAGE_ON [PRIMARY];
CREATE TABLE dbo.test_steps (
	test_step_id int NOT NULL IDENTITY (1, 1),
	test_case_id int NULL,
	step_no varchar(20) NULL,
	name varchar(250) NULL,
	description text NULL,
	result text NULL,
	comment text NULL,
	external_id int NULL,
	test_template_id int NULL,
	is_archive char(1) NULL,
	user_id varchar(50) NULL,
	lu_time datetime NULL,
	CONSTRAINT PK_test_steps PRIMARY KEY CLUSTERED (test_step_id)
) ON [PRIMARY] TEXTIMAGE_ON [PRIMARY];
CREATE TABLE dbo.test_params (
	test_param_id int NOT NULL IDENTITY (1, 1),
	test_case_id int NULL,
	param_name varchar(50) NULL,
	user_id varchar(50) NULL,
	lu_time datetime NULL,
	CONSTRAINT PK_test_params PRIMARY KEY CLUSTERED (test_param_id)
) ON [PRIMARY];
CREATE TABLE dbo.test_step_par_value (
	par_value_id int NOT NULL IDENTITY (1, 1),
	test_step_id int NULL,
	param_name varchar(50) NULL,
	par_value varchar(1000) NULL,
	user_id varchar(50) NULL,
	lu_time datetime NULL,
	CONSTRAINT PK_test_step_par_value PRIMARY KEY CLUSTERED (par_value_id)
) ON [PRIMARY];
CREATE TABLE dbo.test_labs (
	test_lab_id int NOT NULL IDENTITY (1, 1),
	parent_lab_id int NULL,
	name varchar(250) NULL,
	description text NULL,
	is_archive char(1) NULL,
	user_id varchar(20) NULL,
	lu_time datetime NULL,
	CONSTRAINT PK_test_labs PRIMARY KEY CLUSTERED (test_lab_id)
) ON [PRIMARY] TEXTIMAGE_ON [PRIMARY];
CREATE TABLE dbo.test_lab2case (
	lab2case_id int NOT NULL IDENTITY (1, 1),
	test_lab_id int NULL,
	test_case_id int NULL,
	user_id varchar(50) NULL,
	lu_time datetime NULL,
	CONSTRAINT PK_test_lab2case PRIMARY KEY CLUSTERED (lab2case_id)
) ON [PRIMARY];
CREATE TABLE dbo.runs (
	test_run_id int NOT NULL IDENTITY (1, 1),
	test_lab_id int NULL,
	start_run datetime NULL,
	end_run datetime NULL,
	state varchar(10) NULL,
	comment text NULL,
	user_id varchar(20) NULL,
	lu_time datetime NULL,
	CONSTRAINT PK_runs PRIMARY KEY CLUSTERED (test_run_id)
) ON [PRIMARY] TEXTIMAGE_ON [PRIMARY];
CREATE TABLE dbo.run_cases (
	run_case_id int NOT NULL IDENTITY (1, 1),
	test_run_id int NULL,
	test_case_id int NULL,
	template_run_step_id int NULL,
	state varchar(4) NULL,
	user_id varchar(50) NULL,
	lu_time datetime NULL,
	CONSTRAINT PK_run_cases PRIMARY KEY CLUSTERED (run_case_id)
) ON [PRIMARY];
CREATE TABLE dbo.run_steps (
	run_step_id int NOT NULL IDENTITY (1, 1),
	run_case_id int NULL,
	test_step_id int NULL,
	run_state varchar(10) NULL,
	run_time datetime NULL,
	comment text NULL,
	user_id varchar(20) NULL,
	lu_time datetime NULL,
	CONSTRAINT PK_run_steps PRIMARY KEY CLUSTERED (run_step_id)
) ON [PRIMARY] TEXTIMAGE_ON [PRIMARY];
CREATE TABLE dbo.bug_folders (
	folder_id int NOT NULL IDENTITY (1, 1),
	parent_folder_id int NULL,
	caption varchar(128) NULL,
	status char(1) NULL,
	CONSTRAINT PK_bug_folders PRIMARY KEY CLUSTERED (folder_id)
) ON [PRIMARY];
CREATE TABLE dbo.bug_statuses (
	status varchar(20) NOT NULL,
	CONSTRAINT PK_bug_statuses PRIMARY KEY CLUSTERED (status)
) ON [PRIMARY];
CREATE TABLE dbo.bug_categories (
	category_id int NOT NULL IDENTITY (1, 1),
	caption varchar(128) NULL,
	status char(1) NULL,
	CONSTRAINT PK_bug_categories PRIMARY KEY CLUSTERED (category_id)
) ON [PRIMARY];
CREATE TABLE dbo.bug_severities (
	severity_id int NOT NULL IDENTITY (1, 1),
	caption varchar(128) NULL,
	status char(1) NULL,
	CONSTRAINT PK_bug_severities PRIMARY KEY CLUSTERED (severity_id)
) ON [PRIMARY];
CREATE TABLE dbo.priorities (
	priority nvarchar(12) NOT NULL,
	sort_order int NULL,
	CONSTRAINT PK_priorities PRIMARY KEY CLUSTERED (priority)
) ON [PRIMARY];
CREATE TABLE dbo.bugs (
	bug_id int NOT NULL IDENTITY (1, 1),
	caption nvarchar(128) NULL,
	version nvarchar(12) NULL,
	bug_type nvarchar(1) NULL,
	folder_id int NULL,
	category_id int NULL,
	severity_id int NULL,
	developer_id int NULL,
	tester_id int NULL,
	priority_dev nvarchar(12) NULL,
	priority_test nvarchar(12) NULL,
	change_date datetime NULL,
	test_step_id int NULL,
	rel_bug_id int NULL,
	external_id varchar(20) NULL,
	external_date datetime NULL,
	CONSTRAINT PK_bugs PRIMARY KEY CLUSTERED (bug_id)
) ON [PRIMARY];
CREATE TABLE dbo.bug_events (
	bug_events_id int NOT NULL IDENTITY (1, 1),
	bug_id int NULL,
	user_id int NULL,
	status varchar(20) NULL,
	date_event datetime NULL,
	is_current char(1) NULL,
	description text NULL,
	ReplicationState char(1) NULL,
	CONSTRAINT PK_bug_events PRIMARY KEY CLUSTERED (bug_events_id)
) ON [PRIMARY] TEXTIMAGE_ON [PRIMARY];
CREATE INDEX bug_events_bug ON dbo.bug_events (bug_id);
CREATE TABLE dbo.bug_notes (
	bug_note_id int NOT NULL IDENTITY (1, 1),
	bug_id int NULL,
	parent_note_id int NULL,
	note text NULL,
	user_id int NULL,
	status char(1) NULL,
	ReplicationState char(1) NULL,
	create_date datetime NULL,
	CONSTRAINT PK_bug_notes PRIMARY KEY CLUSTERED (bug_note_id)
) ON [PRIMARY] TEXTIMAGE_ON [PRIMARY];
CREATE INDEX bug_notes_bug ON dbo.bug_notes (bug_id);
CREATE TABLE dbo.bug_read_notes (
	bug_note_id int NOT NULL,
	user_id int NOT NULL,
	CONSTRAINT PK_bug_read_notes PRIMARY KEY CLUSTERED (bug_note_id, user_id)
) ON [PRIMARY];
CREATE TABLE dbo.bug_filters (
	filter_id int NOT NULL IDENTITY (1, 1),
	user_id int NULL,
	caption varchar(128) NULL,
	shared int NULL,
	filter_data image NULL,
	CONSTRAINT PK_bug_filters PRIMARY KEY CLUSTERED (filter_id)
) ON [PRIMARY] TEXTIMAGE_ON [PRIMARY];
CREATE TABLE dbo.screenshots (
	screenshot_id int NOT NULL IDENTITY (1, 1),
	bug_id int NULL,
	screenshot image NULL,
	ReplicationState char(1) NULL,
	CONSTRAINT PK_screenshots PRIMARY KEY CLUSTERED (screenshot_id)
) ON [PRIMARY] TEXTIMAGE_ON [PRIMARY];
CREATE TABLE dbo.attachments (
	attach_id int NOT NULL IDENTITY (1, 1),
	external_type char(4) NULL,
	external_id int NULL,
	file_name varchar(128) NULL,
	file_body2 image NULL,
	user_id varchar(20) NULL,
	lu_time datetime NULL,
	ReplicationState char(1) NULL,
	CONSTRAINT PK_attachments PRIMARY KEY CLUSTERED (attach_id)
) ON [PRIMARY] TEXTIMAGE_ON [PRIMARY];
CREATE INDEX attachments_owner ON dbo.attachments (external_id, external_type);
CREATE TABLE dbo.requrements (
	requrement_id int NOT NULL IDENTITY (1, 1),
	name varchar(250) NULL,
	description text NULL,
	CONSTRAINT PK_requrements PRIMARY KEY CLUSTERED (requrement_id)
) ON [PRIMARY] TEXTIMAGE_ON [PRIMARY];
CREATE TABLE dbo.req_change_base_on (
	req_change_id int NOT NULL IDENTITY (1, 1),
	requrement_id int NULL,
	base_requrement_id int NULL,
	CONSTRAINT PK_req_change_base_on PRIMARY KEY CLUSTERED (req_change_id)
) ON [PRIMARY];
CREATE TABLE dbo.test_case_coverage (
	coverage_id int NOT NULL IDENTITY (1, 1),
	test_case_id int NULL,
	requrement_id int NULL,
	CONSTRAINT PK_test_case_coverage PRIMARY KEY CLUSTERED (coverage_id)
) ON [PRIMARY];
GO
CREATE FUNCTION dbo.sp_has_unread_notes (@bug_id int, @user_id int)
RETURNS int
AS
BEGIN
	IF EXISTS (SELECT * FROM bug_notes n
	           WHERE n.bug_id = @bug_id AND isnull(n.status, 'A') <> 'D'
	             AND NOT EXISTS (SELECT * FROM bug_read_notes rn
	                             WHERE rn.bug_note_id = n.bug_note_id AND rn.user_id = @user_id))
		RETURN 1
	RETURN 0
END
GO
CREATE PROCEDURE dbo.del_all_date
AS
set nocount on
delete from log_event_dtl
delete from log_events
delete from screenshots
delete from bug_read_notes
delete from bug_notes
delete from bug_filters
delete from bug_events
delete from bugs
delete from bug_categories
delete from bug_folders
delete from attachments
delete from run_steps
delete from run_cases
delete from runs
delete from test_lab2case
delete from test_labs
delete from test_steps
delete from test_cases
delete from test_case_tree
delete from user_settings where user_id > 1
delete from users where user_id > 1
return
)SQL";

// The same tables for the embedded backend. Declared types are the server's, so
// values read alike; every text column compares without regard to case.
const char *const kSqliteScript = R"SQL(
create table users (
	user_id integer constraint PK_users primary key autoincrement,
	login varchar(50) null collate VNOCASE,
	name varchar(100) null collate VNOCASE,
	user_type char(1) null collate VNOCASE,
	password varchar(128) null collate VNOCASE
);
create table sys_params (
	system_id varchar(10) not null collate VNOCASE,
	var_name varchar(50) not null collate VNOCASE,
	var_value varchar(255) null collate VNOCASE,
	description varchar(255) null collate VNOCASE
);
create table user_settings (
	user_id int not null,
	prop_name varchar(50) not null collate VNOCASE,
	prop_data text null collate VNOCASE
);
create table log_events (
	log_event_id integer constraint PK_log_events primary key autoincrement,
	table_name varchar(20) null collate VNOCASE,
	operation char(1) null collate VNOCASE,
	table_key int not null,
	lu_time datetime null,
	user_id varchar(20) null collate VNOCASE
);
create table log_event_dtl (
	log_event_dtl_id integer constraint PK_log_event_dtl primary key autoincrement,
	log_event_id int null constraint FK_log_event_dtl_log_events references log_events (log_event_id),
	field_name char(20) null collate VNOCASE,
	old_value text null collate VNOCASE,
	new_value text null collate VNOCASE
);
create index log_event_dtl_event on log_event_dtl (log_event_id);
create table test_case_states (
	test_case_state_id integer constraint PK_test_case_states primary key autoincrement,
	name varchar(30) not null collate VNOCASE,
	color int null,
	description varchar(200) not null collate VNOCASE
);
create table test_case_tree (
	test_case_tree_id integer constraint PK_test_case_tree primary key autoincrement,
	parent_tree_id int null,
	number varchar(50) null collate VNOCASE,
	name varchar(255) null collate VNOCASE,
	description text null collate VNOCASE,
	is_archive char(1) null collate VNOCASE,
	user_id varchar(50) null collate VNOCASE,
	lu_time datetime null
);
create table test_cases (
	test_case_id integer constraint PK_test_cases primary key autoincrement,
	test_case_tree_id int null,
	test_no varchar(10) null collate VNOCASE,
	name varchar(250) null collate VNOCASE,
	description text null collate VNOCASE,
	test_case_state_id int null constraint FK_test_cases_test_case_states references test_case_states (test_case_state_id),
	is_template char(1) null collate VNOCASE,
	is_archive char(1) null collate VNOCASE,
	locked char(1) null collate VNOCASE,
	locked_user varchar(50) null collate VNOCASE,
	version int null,
	coverage_sort char(1) null collate VNOCASE,
	comment text null collate VNOCASE,
	user_id varchar(50) null collate VNOCASE,
	lu_time datetime null
);
create index test_cases_tree on test_cases (test_case_tree_id);
create table test_steps (
	test_step_id integer constraint PK_test_steps primary key autoincrement,
	test_case_id int null,
	step_no varchar(20) null collate VNOCASE,
	name varchar(250) null collate VNOCASE,
	description text null collate VNOCASE,
	result text null collate VNOCASE,
	comment text null collate VNOCASE,
	external_id int null,
	test_template_id int null,
	is_archive char(1) null collate VNOCASE,
	user_id varchar(50) null collate VNOCASE,
	lu_time datetime null
);
create index test_steps_case on test_steps (test_case_id);
create table test_params (
	test_param_id integer constraint PK_test_params primary key autoincrement,
	test_case_id int null,
	param_name varchar(50) null collate VNOCASE,
	user_id varchar(50) null collate VNOCASE,
	lu_time datetime null
);
create index test_params_case on test_params (test_case_id);
create table test_step_par_value (
	par_value_id integer constraint PK_test_step_par_value primary key autoincrement,
	test_step_id int null,
	param_name varchar(50) null collate VNOCASE,
	par_value varchar(1000) null collate VNOCASE,
	user_id varchar(50) null collate VNOCASE,
	lu_time datetime null
);
create index test_step_par_value_step on test_step_par_value (test_step_id);
create table test_labs (
	test_lab_id integer constraint PK_test_labs primary key autoincrement,
	parent_lab_id int null,
	name varchar(250) null collate VNOCASE,
	description text null collate VNOCASE,
	is_archive char(1) null collate VNOCASE,
	user_id varchar(20) null collate VNOCASE,
	lu_time datetime null
);
create table test_lab2case (
	lab2case_id integer constraint PK_test_lab2case primary key autoincrement,
	test_lab_id int null,
	test_case_id int null,
	user_id varchar(50) null collate VNOCASE,
	lu_time datetime null
);
create table runs (
	test_run_id integer constraint PK_runs primary key autoincrement,
	test_lab_id int null,
	start_run datetime null,
	end_run datetime null,
	state varchar(10) null collate VNOCASE,
	comment text null collate VNOCASE,
	user_id varchar(20) null collate VNOCASE,
	lu_time datetime null
);
create table run_cases (
	run_case_id integer constraint PK_run_cases primary key autoincrement,
	test_run_id int null,
	test_case_id int null,
	template_run_step_id int null,
	state varchar(4) null collate VNOCASE,
	user_id varchar(50) null collate VNOCASE,
	lu_time datetime null
);
create index run_cases_run on run_cases (test_run_id);
create table run_steps (
	run_step_id integer constraint PK_run_steps primary key autoincrement,
	run_case_id int null,
	test_step_id int null,
	run_state varchar(10) null collate VNOCASE,
	run_time datetime null,
	comment text null collate VNOCASE,
	user_id varchar(20) null collate VNOCASE,
	lu_time datetime null
);
create index run_steps_case on run_steps (run_case_id);
create table bug_folders (
	folder_id integer constraint PK_bug_folders primary key autoincrement,
	parent_folder_id int null,
	caption varchar(128) null collate VNOCASE,
	status char(1) null collate VNOCASE
);
create table bug_statuses (
	status varchar(20) not null collate VNOCASE constraint PK_bug_statuses primary key
);
create table bug_categories (
	category_id integer constraint PK_bug_categories primary key autoincrement,
	caption varchar(128) null collate VNOCASE,
	status char(1) null collate VNOCASE
);
create table bug_severities (
	severity_id integer constraint PK_bug_severities primary key autoincrement,
	caption varchar(128) null collate VNOCASE,
	status char(1) null collate VNOCASE
);
create table priorities (
	priority nvarchar(12) not null collate VNOCASE constraint PK_priorities primary key,
	sort_order int null
);
create table bugs (
	bug_id integer constraint PK_bugs primary key autoincrement,
	caption nvarchar(128) null collate VNOCASE,
	version nvarchar(12) null collate VNOCASE,
	bug_type nvarchar(1) null collate VNOCASE,
	folder_id int null,
	category_id int null,
	severity_id int null,
	developer_id int null,
	tester_id int null,
	priority_dev nvarchar(12) null collate VNOCASE,
	priority_test nvarchar(12) null collate VNOCASE,
	change_date datetime null,
	test_step_id int null,
	rel_bug_id int null,
	external_id varchar(20) null collate VNOCASE,
	external_date datetime null
);
create index bugs_folder on bugs (folder_id);
create table bug_events (
	bug_events_id integer constraint PK_bug_events primary key autoincrement,
	bug_id int null,
	user_id int null,
	status varchar(20) null collate VNOCASE,
	date_event datetime null,
	is_current char(1) null collate VNOCASE,
	description text null collate VNOCASE,
	ReplicationState char(1) null collate VNOCASE
);
create index bug_events_bug on bug_events (bug_id);
create table bug_notes (
	bug_note_id integer constraint PK_bug_notes primary key autoincrement,
	bug_id int null,
	parent_note_id int null,
	note text null collate VNOCASE,
	user_id int null,
	status char(1) null collate VNOCASE,
	ReplicationState char(1) null collate VNOCASE,
	create_date datetime null
);
create index bug_notes_bug on bug_notes (bug_id);
create table bug_read_notes (
	bug_note_id int not null,
	user_id int not null,
	constraint PK_bug_read_notes primary key (bug_note_id, user_id)
);
create table bug_filters (
	filter_id integer constraint PK_bug_filters primary key autoincrement,
	user_id int null,
	caption varchar(128) null collate VNOCASE,
	shared int null,
	filter_data image null
);
create table screenshots (
	screenshot_id integer constraint PK_screenshots primary key autoincrement,
	bug_id int null,
	screenshot image null,
	ReplicationState char(1) null collate VNOCASE
);
create table attachments (
	attach_id integer constraint PK_attachments primary key autoincrement,
	external_type char(4) null collate VNOCASE,
	external_id int null,
	file_name varchar(128) null collate VNOCASE,
	file_body2 image null,
	user_id varchar(20) null collate VNOCASE,
	lu_time datetime null,
	ReplicationState char(1) null collate VNOCASE
);
create index attachments_owner on attachments (external_id, external_type);
create table requrements (
	requrement_id integer constraint PK_requrements primary key autoincrement,
	name varchar(250) null collate VNOCASE,
	description text null collate VNOCASE
);
create table req_change_base_on (
	req_change_id integer constraint PK_req_change_base_on primary key autoincrement,
	requrement_id int null,
	base_requrement_id int null
);
create table test_case_coverage (
	coverage_id integer constraint PK_test_case_coverage primary key autoincrement,
	test_case_id int null,
	requrement_id int null
);
)SQL";

} // namespace

namespace InstallScripts {

// Cuts the embedded server script into batches the way the server's tools do, because a CREATE
// FUNCTION or CREATE PROCEDURE must start its own batch. Traced on the script as it stands: the
// first GO closes the block of CREATE TABLE and CREATE INDEX statements and the second closes the
// function. The procedure has no GO after it, so the flush after the loop returns it, giving three
// batches in script order. The procedure deletes child tables before their parents, log_event_dtl
// before log_events, so the foreign key holds, and it keeps user 1.
QStringList msSqlBatches()
{
    // current gathers the lines of the batch being read. It is emptied at each separator, so no
    // text crosses a GO and each batch holds only what lies between two separators.
    QStringList batches;
    QString current;
    // Splitting on a bare newline leaves the empty line that opens the raw string as the first
    // entry. It only adds whitespace to the first batch, which the trimming below removes before
    // the batch is stored.
    const QStringList lines = QString::fromUtf8(kMsSqlScript).split(QLatin1Char('\n'));
    for (const QString &line : lines) {
        // A line is a separator when, with surrounding spaces removed, it is exactly GO in any
        // case. So "go" and " GO " qualify, but "GO 2" or "GOTO x" do not and stay in the batch as
        // SQL text. The separator line itself is never added to any batch.
        if (line.trimmed().compare(QLatin1String("GO"), Qt::CaseInsensitive) == 0) {
            // A batch that is empty after trimming is dropped, so a GO at the very start of the
            // script or two GO lines in a row yield no blank batch for the server to run.
            if (!current.trimmed().isEmpty())
                batches << current.trimmed();
            current.clear();
        } else {
            // Every kept line is rejoined with CRLF, the last one included; that trailing break is
            // cut by trimmed() when the batch is stored. Statements reach the server line by line
            // as written, so a line comment still ends at its own line.
            current += line + QStringLiteral("\r\n");
        }
    }
    // The text after the last GO, here the del_all_date procedure, has no separator to close it,
    // so without this flush it would be lost. The same emptiness test keeps a script that ends in
    // GO from adding an empty batch.
    if (!current.trimmed().isEmpty())
        batches << current.trimmed();
    return batches;
}

// Returned as one text holding many statements and index definitions. The installer hands it to
// SqliteNative::run rather than to a single query. Every text column names the VNOCASE collation,
// which is not one of SQLite's built-in collations, so the connection running this script must
// already have it registered or the CREATE TABLE statements fail.
QString sqliteScript()
{
    // fromUtf8 keeps any non-ASCII text intact; the script as it stands is plain ASCII, so the
    // conversion only changes its type.
    return QString::fromUtf8(kSqliteScript);
}

// Builds plain insert statements in the order the rows must be created. Ids come from IDENTITY (1,
// 1) on the server and from integer primary key autoincrement in SQLite, so on new tables the
// first row inserted into each gets id 1 and the rest follow in insert order. That is why the
// order of each list below matters: test state Draft becomes state 1, severity Среднее becomes id
// 5 and dbo becomes user 1. Values are pasted into the text with arg() rather than bound, so each
// statement is complete and runs as it is on either backend.
QStringList seedStatements()
{
    // s collects the statements in execution order; the installer runs them one by one through
    // RunSQL inside its transaction.
    QStringList s;
    // Test states: the names the upgrade steps give pictures and defaults to.
    const char *const states[][2] = {
        {"Draft", "Черновик"},       {"Designed", "Разработан"},      {"Ready", "Готов"},
        {"Commented", "Есть замечания"}, {"To be fixed", "На исправлении"}, {"Working", "В работе"},
    };
    // The first half of each pair goes into name and the second into description, and color starts
    // at 0 for all six states. Traced, the first pass yields insert into test_case_states (name,
    // color, description) values ('Draft', 0, 'Черновик'). The Cyrillic texts are UTF-8 in the
    // source, which is why both halves are converted with fromUtf8.
    for (const auto &st : states)
        s << QStringLiteral("insert into test_case_states (name, color, description) values ('%1', 0, '%2')")
                 .arg(QString::fromUtf8(st[0]), QString::fromUtf8(st[1]));
    // Bug statuses: one per status that a bug action can set.
    for (const char *status : {"Создан", "Передан", "Принят", "Отложен", "Для сборки", "Отменим?", "Закрыт",
                               "Дубль", "Снят", "Установлен", "Open"})
        s << QStringLiteral("insert into bug_statuses (status) values ('%1')").arg(QString::fromUtf8(status));
    // Priorities, 1 = highest; new bugs get "Средний".
    const char *const priorities[] = {"Критический", "Высокий", "Средний", "Низкий"};
    // The loop bound 4 matches the four entries of priorities, and sort_order is the position plus
    // one: Критический gets 1, Высокий 2, Средний 3 and Низкий 4. The first arg() fills %1 with
    // the name, and the chained second one fills the lowest remaining marker, %2, with the
    // integer.
    for (int i = 0; i < 4; ++i)
        s << QStringLiteral("insert into priorities (priority, sort_order) values ('%1', %2)")
                 .arg(QString::fromUtf8(priorities[i]))
                 .arg(i + 1);
    // Severities: new bugs default to id 5, so the ordinary one is inserted fifth.
    for (const char *caption : {"Блокирующее", "Критическое", "Значительное", "Незначительное", "Среднее"})
        s << QStringLiteral("insert into bug_severities (caption, status) values ('%1', 'A')")
                 .arg(QString::fromUtf8(caption));
    // "dbo" first: it is user 1, the one a database cleanup keeps.
    s << QStringLiteral("insert into users (login, name) values ('dbo', 'dbo')");
    // The list holds 6 states, 11 statuses, 4 priorities, 5 severities and the dbo user, 27
    // statements in all. The installer may add one more user after them, and that user then gets
    // id 2.
    return s;
}

// Gives the table names only, without the indexes the scripts also create, and keeps the schema's
// own spelling, requrements, which must match the scripts for any lookup by name to find the
// table. The order is that of the CREATE TABLE statements in both scripts, users first and
// test_case_coverage last. A caller walking it therefore meets log_events before log_event_dtl and
// test_case_states before test_cases, the referenced table before the one holding the foreign key.
QStringList baseTables()
{
    // Exactly 31 names, one for each CREATE TABLE in each of the two scripts.
    return {QStringLiteral("users"),          QStringLiteral("sys_params"),        QStringLiteral("user_settings"),
            QStringLiteral("log_events"),     QStringLiteral("log_event_dtl"),     QStringLiteral("test_case_states"),
            QStringLiteral("test_case_tree"), QStringLiteral("test_cases"),        QStringLiteral("test_steps"),
            QStringLiteral("test_params"),    QStringLiteral("test_step_par_value"), QStringLiteral("test_labs"),
            QStringLiteral("test_lab2case"),  QStringLiteral("runs"),              QStringLiteral("run_cases"),
            QStringLiteral("run_steps"),      QStringLiteral("bug_folders"),       QStringLiteral("bug_statuses"),
            QStringLiteral("bug_categories"), QStringLiteral("bug_severities"),    QStringLiteral("priorities"),
            QStringLiteral("bugs"),           QStringLiteral("bug_events"),        QStringLiteral("bug_notes"),
            QStringLiteral("bug_read_notes"), QStringLiteral("bug_filters"),       QStringLiteral("screenshots"),
            QStringLiteral("attachments"),    QStringLiteral("requrements"),       QStringLiteral("req_change_base_on"),
            QStringLiteral("test_case_coverage")};
}

} // namespace InstallScripts
