// Status colours and fonts and the history options: reading the stored texts
// (damaged entries skipped), the look of a list cell, writing the settings in
// their stored forms, and a refused insert that must leave the old setting.

#include "test_database.h"

#include "bugs/change_colors_form.h"
#include "bugs/settings_form.h"
#include "bugs/status_colors.h"
#include "bugs/status_font_form.h"
#include "data/dm.h"
#include "data/general_routines.h"
#include "data/velmora_exception.h"

#include <QApplication>
#include <QCheckBox>
#include <QFontComboBox>
#include <QSpinBox>
#include <QPalette>
#include <QPushButton>
#include <QSqlError>
#include <QSqlQuery>
#include <QTimer>
#include <QTreeWidget>
#include <QtTest>

using Settings = QMap<QString, QString>;

namespace {

// Checks how StatusColors reads, shows and writes the current user's COLOR, FONT, HIST_DESC and
// FIRST_C_HN rows of user_settings, and how the settings, colour and font dialogs drive it. Each
// test builds a ColorsFixture, stores raw rows with putSetting, and calls Load or LoadFromTexts.
// The results are compared as plain strings through stored and lookText. COLOR holds
// blank-separated Key=number entries whose keys drop the blanks of the status name. FONT holds
// semicolon-separated Status=name,size,colour,character-set entries keyed by the exact status
// name. kDefaultFont is the font text a status without an entry of its own reports.
const QString kDefaultFont = QStringLiteral("MS Sans Serif,8,-16777208,204");
// User id that no test acts as; the fixture gives it rows so that every save can be checked to
// have touched only the current user's rows.
constexpr int kOtherUser = 9999;

// Runs a statement on the embedded database as it is (triggers are not T-SQL).
bool native(TestDatabase &db, const QString &sql)
{
    // Goes around TDM straight to the QSqlDatabase; a failure is only logged and reported through
    // the result, and the caller checks it with QVERIFY.
    QSqlQuery q(db.connection().database());
    if (!q.exec(sql)) {
        qWarning() << q.lastError().text();
        return false;
    }
    return true;
}

// Stores a setting row as it is (bound, so even a NUL character arrives).
void putSetting(TestDatabase &db, int user, const QString &name, const QString &value)
{
    QSqlQuery q(db.connection().database());
    // Bound values rather than Fmt text keep quotes and an embedded NUL intact; a failed insert
    // stops the whole run, since every later check would rest on a missing row.
    q.prepare(QStringLiteral("insert into user_settings (user_id, prop_name, prop_data) values (?, ?, ?)"));
    q.addBindValue(user);
    q.addBindValue(name);
    q.addBindValue(value);
    if (!q.exec())
        qFatal("%s", qPrintable(q.lastError().text()));
}

// The user's rows of a setting, "~" standing for none.
QString stored(TDM &dm, const QString &name, int user = 0)
{
    ClientDataSet ds;
    // A user of 0 means the connected user. The name is pasted into the SQL text, so only
    // quote-free setting names belong here.
    dm.LoadDataSet(ds, Fmt(QStringLiteral("select prop_data from user_settings where user_id = %d and prop_name = '%s'"),
                           user ? user : dm.CurrentUserId(), name));
    // One row yields its value alone; several rows are joined with " | ", so a save that adds a
    // second row instead of replacing the first shows up as a mismatch.
    if (ds.rowCount() == 0)
        return QStringLiteral("~");
    QStringList rows;
    for (int r = 0; r < ds.rowCount(); ++r)
        rows << ds.value(r, 0).toString();
    return rows.join(QStringLiteral(" | "));
}

// "colour|font" of a status: "~" for no colour of its own or the default font.
QString lookText(const StatusColors &colors, const QString &status)
{
    // Reads hasColor and hasFont rather than the raw fields, because a status without entries
    // still carries a colour (clWindow) and the default font, as load checks.
    const TBugStatusInfo &info = colors.StatusInfo(status);
    return (info.hasColor ? QString::number(info.color) : QStringLiteral("~")) + QLatin1Char('|')
        + (info.hasFont ? info.font.storedText() : QStringLiteral("~"));
}

// A database whose status table also holds "В работе" and a name with a quote.
struct ColorsFixture
{
    TestDatabase db;
    // Bound to the database's own TDM; db is declared first, so it is built before this reference
    // is taken.
    TDM &dm = db.dm();
    // Set in the constructor to the connected user's id, which is the id putSetting writes under
    // in every test.
    int user = 0;

    ColorsFixture()
    {
        // Two extra statuses: one with a blank, whose COLOR key must drop it, and one with a
        // quote, which the font save must store as it is.
        dm.RunSQL(QStringLiteral("insert into bug_statuses (status) values ('В работе')"));
        dm.RunSQL(QStringLiteral("insert into bug_statuses (status) values ('Don''t fix')"));
        user = dm.CurrentUserId();
        // Another user's rows must survive every write of ours.
        putSetting(db, kOtherUser, QStringLiteral("COLOR"), QStringLiteral("Создан=1"));
        putSetting(db, kOtherUser, QStringLiteral("FONT"), QStringLiteral("Создан=Arial,9,0,0"));
        putSetting(db, kOtherUser, QStringLiteral("HIST_DESC"), QStringLiteral("NO"));
    }

    // Called after each save to prove that its writes were limited to the current user's rows.
    void checkOtherUser()
    {
        QCOMPARE(stored(dm, QStringLiteral("COLOR"), kOtherUser), QStringLiteral("Создан=1"));
        QCOMPARE(stored(dm, QStringLiteral("FONT"), kOtherUser), QStringLiteral("Создан=Arial,9,0,0"));
        QCOMPARE(stored(dm, QStringLiteral("HIST_DESC"), kOtherUser), QStringLiteral("NO"));
    }
};

} // namespace

// Data-driven QtTest suite: each _data slot fills the table that its test slot reads with QFETCH,
// and the test runs once per row.
class TestStatusColors : public QObject
{
    Q_OBJECT

private slots:
    void load_data();
    void load();
    void historyOrder_data();
    void historyOrder();
    void lookFor_data();
    void lookFor();
    void saveSettings_data();
    void saveSettings();
    void saveFonts();
    void failedInsertKeepsSetting_data();
    void failedInsertKeepsSetting();
    void settingsDialogOpening_data();
    void settingsDialogOpening();
    void colorDialogThroughSettings_data();
    void colorDialogThroughSettings();
    void fontDialogOffersWhatIsStored_data();
    void fontDialogOffersWhatIsStored();
    void fontDialogRefusesASeparatorInTheName();
};

void TestStatusColors::load_data()
{
    // Settings maps a setting name to its stored text; each look column is colour|font, as
    // lookText builds it.
    QTest::addColumn<Settings>("settings");
    QTest::addColumn<QString>("created");  // look of "Создан"
    QTest::addColumn<QString>("inWork");   // look of "В работе"

    QTest::newRow("nothing stored") << Settings{} << "~|~" << "~|~";
    QTest::newRow("colour key without blanks")
        << Settings{{"COLOR", "Вработе=255"}} << "~|~" << "255|~";
    // The NUL is dropped rather than treated as a separator: "Вработе=2" and "55" join into 255,
    // while blanks at the edges and in runs are skipped.
    QTest::newRow("blank runs, edges and NUL")
        << Settings{{"COLOR", QStringLiteral("  Создан=65280    Вработе=2")
                                  + QChar(0) + QStringLiteral("55  ")}}
        << "65280|~" << "255|~";
    // A negative number is kept as given and still counts as a colour of its own.
    QTest::newRow("system colour kept") << Settings{{"COLOR", "Создан=-16777211"}} << "-16777211|~" << "~|~";
    // Each bad entry is skipped on its own: a word for a number, an empty key and a key without =
    // all leave Создан's valid entry in force.
    QTest::newRow("malformed colour skipped")
        << Settings{{"COLOR", "Вработе=red Создан=16711680 =5 Передан"}} << "16711680|~" << "~|~";
    QTest::newRow("unknown key ignored") << Settings{{"COLOR", "Нет=5 Вработе=7"}} << "~|~" << "7|~";
    // Entries apply left to right, so the second Создан overwrites the first.
    QTest::newRow("later entry wins") << Settings{{"COLOR", "Создан=1 Создан=2"}} << "2|~" << "~|~";
    QTest::newRow("fonts by exact status name")
        << Settings{{"FONT", "Создан=Arial,10,255,204;В работе=Courier New,12,-16777208,0"}}
        << "~|Arial,10,255,204" << "~|Courier New,12,-16777208,0";
    // Unlike COLOR, FONT keys are compared with the status name unchanged, so the blank-free key
    // finds nothing.
    QTest::newRow("font key without blanks does not match")
        << Settings{{"FONT", "Вработе=Arial,10,255,204"}} << "~|~" << "~|~";
    // A non-numeric size or too few fields leave the entry without a font.
    QTest::newRow("malformed font entries skipped")
        << Settings{{"FONT", "Создан=Arial,x,255,204;В работе=Courier New,12;Передан=Arial,10,1,1"}} << "~|~"
        << "~|~";
    // An entry equal to kDefaultFont gives hasFont false, so it looks the same as having no entry
    // at all.
    QTest::newRow("stored default font is the default look")
        << Settings{{"FONT", "Создан=MS Sans Serif,8,-16777208,204"}} << "~|~" << "~|~";
    // The bad colour of В работе is dropped, while Создан takes its colour and its font from the
    // two separate settings.
    QTest::newRow("font and colour together")
        << Settings{{"FONT", "Создан=Arial,10,255,204"}, {"COLOR", "Создан=65535 Вработе=oops"}}
        << "65535|Arial,10,255,204" << "~|~";
}

void TestStatusColors::load()
{
    QFETCH(Settings, settings);
    QFETCH(QString, created);
    QFETCH(QString, inWork);
    ColorsFixture f;
    // Rows go in under the fixture's user, next to the other user's rows, which Load must ignore.
    for (auto it = settings.cbegin(); it != settings.cend(); ++it)
        putSetting(f.db, f.user, it.key(), it.value());
    StatusColors colors;
    colors.Load(f.dm);
    // Load makes one entry per row of bug_statuses, the two added by the fixture included.
    QCOMPARE(colors.statuses().size(),
             f.dm.GetOneValue(QStringLiteral("select count(*) from bug_statuses")).toInt());
    QCOMPARE(lookText(colors, QStringLiteral("Создан")), created);
    QCOMPARE(lookText(colors, QStringLiteral("В работе")), inWork);
    // A status without a font entry has the stored default font.
    QCOMPARE(colors.StatusInfo(QStringLiteral("Закрыт")).font.storedText(), kDefaultFont);
    // Without a COLOR entry the colour field still holds clWindow, even though hasColor is false.
    QCOMPARE(colors.StatusInfo(QStringLiteral("Закрыт")).color, StatusColors::clWindow);
}

void TestStatusColors::historyOrder_data()
{
    QTest::addColumn<QString>("value"); // "~" = no row
    QTest::addColumn<bool>("newestFirst");

    // Only a missing row, an empty value, or exactly YES or yes give newest first; the last row
    // shows that Yes is not treated like yes.
    QTest::newRow("missing") << "~" << true;
    QTest::newRow("empty") << "" << true;
    QTest::newRow("YES") << "YES" << true;
    QTest::newRow("yes") << "yes" << true;
    QTest::newRow("NO") << "NO" << false;
    QTest::newRow("anything else") << "Yes" << false;
}

void TestStatusColors::historyOrder()
{
    QFETCH(QString, value);
    QFETCH(bool, newestFirst);
    ColorsFixture f;
    if (value != QLatin1String("~")) {
        // Both options get the same text, so one table checks the parsing of each.
        putSetting(f.db, f.user, QStringLiteral("HIST_DESC"), value);
        putSetting(f.db, f.user, QStringLiteral("FIRST_C_HN"), value);
    }
    StatusColors colors;
    colors.Load(f.dm);
    QCOMPARE(colors.historyDescending(), newestFirst);
    QCOMPARE(colors.firstCommentWhenLastEmpty(), newestFirst);
}

void TestStatusColors::lookFor_data()
{
    QTest::addColumn<QString>("status");
    QTest::addColumn<bool>("hasColor");
    QTest::addColumn<QColor>("background");
    QTest::addColumn<bool>("hasFont");
    QTest::addColumn<QColor>("text");

    // Expected colours come from the running application palette, so the rows hold under any
    // style.
    const QPalette pal = QGuiApplication::palette();
    const QColor base = pal.color(QPalette::Base);
    const QColor text = pal.color(QPalette::Text);
    // Windows numbers are 0x00BBGGRR: 255 is red, 16711680 blue.
    QTest::newRow("status with blanks") << "В работе" << true << QColor(255, 0, 0) << false << text;
    // Colour lookups trim, drop blanks and ignore case, so this spelling still finds the Вработе
    // entry.
    QTest::newRow("blank-free, other case") << " вРаботе " << true << QColor(255, 0, 0) << false << text;
    // The negative colour -16777211 is expected to paint with the palette's Base colour; the
    // font's stored colour 16711680 gives blue text.
    QTest::newRow("system colour, own font") << "Создан" << true << base << true << QColor(0, 0, 255);
    QTest::newRow("no entry") << "Закрыт" << false << base << false << text;
    QTest::newRow("unknown status") << "Неизвестный" << false << base << false << text;
    // Empty and numeric text must fall back to the palette without error.
    QTest::newRow("empty status") << "" << false << base << false << text;
    QTest::newRow("status 0") << "0" << false << base << false << text;
}

void TestStatusColors::lookFor()
{
    QFETCH(QString, status);
    QFETCH(bool, hasColor);
    QFETCH(QColor, background);
    QFETCH(bool, hasFont);
    QFETCH(QColor, text);
    StatusColors colors;
    // LoadFromTexts takes the status names, a FONT text and a COLOR text without a database;
    // Закрыт gets neither entry.
    colors.LoadFromTexts({QStringLiteral("Создан"), QStringLiteral("В работе"), QStringLiteral("Закрыт")},
                         QStringLiteral("Создан=Arial,11,16711680,204"),
                         QStringLiteral("Вработе=255 Создан=-16777211"), QString(), QString());
    const StatusLook look = colors.lookFor(status);
    QCOMPARE(look.hasColor, hasColor);
    QCOMPARE(look.background, background);
    QCOMPARE(look.hasFont, hasFont);
    QCOMPARE(look.textColor, text);
    // Without a font of its own the look carries the application font unchanged.
    if (hasFont)
        QCOMPARE(look.font.pointSize(), 11);
    else
        QCOMPARE(look.font, QGuiApplication::font());
}

void TestStatusColors::saveSettings_data()
{
    QTest::addColumn<QString>("existing"); // "~" = no COLOR row yet
    QTest::addColumn<bool>("colorsOn");
    QTest::addColumn<bool>("histDesc");
    QTest::addColumn<bool>("firstComment");
    QTest::addColumn<QString>("color");
    QTest::addColumn<QString>("inWorkAfter");

    // В работе gets 255 and Создан 65280 in this order; an existing list keeps its order.
    QTest::newRow("first colours") << "~" << true << false << true << "Вработе=255 Создан=65280" << "255|~";
    // Existing entries are updated in place, the unknown Отложен is kept, new entries are
    // appended, and the double blank is not preserved.
    QTest::newRow("colours replaced")
        << "Создан=1  Отложен=5" << true << true << false << "Создан=65280 Отложен=5 Вработе=255" << "255|~";
    // With colouring off the COLOR row is removed whatever colours are held, so a reload shows
    // none.
    QTest::newRow("colouring switched off") << "Создан=1" << false << true << true << "~" << "~|~";
    QTest::newRow("off without a row") << "~" << false << false << false << "~" << "~|~";
}

void TestStatusColors::saveSettings()
{
    QFETCH(QString, existing);
    QFETCH(bool, colorsOn);
    QFETCH(bool, histDesc);
    QFETCH(bool, firstComment);
    QFETCH(QString, color);
    QFETCH(QString, inWorkAfter);
    ColorsFixture f;
    if (existing != QLatin1String("~"))
        putSetting(f.db, f.user, QStringLiteral("COLOR"), existing);
    // A YES row is stored first, so the HIST_DESC check proves the old row is replaced rather than
    // joined by a second one.
    putSetting(f.db, f.user, QStringLiteral("HIST_DESC"), QStringLiteral("YES"));
    StatusColors colors;
    colors.Load(f.dm);
    // В работе is set before Создан, which fixes the order in which entries are added to a new
    // COLOR text.
    colors.setStatusColor(QStringLiteral("В работе"), 255);
    colors.setStatusColor(QStringLiteral("Создан"), 65280);
    colors.SaveSettings(f.dm, colorsOn, histDesc, firstComment);

    // SaveSettings must have ended its own transaction before returning.
    QVERIFY(!f.dm.InTransaction());
    QCOMPARE(stored(f.dm, QStringLiteral("COLOR")), color);
    QCOMPARE(stored(f.dm, QStringLiteral("HIST_DESC")), histDesc ? QStringLiteral("YES") : QStringLiteral("NO"));
    QCOMPARE(stored(f.dm, QStringLiteral("FIRST_C_HN")), firstComment ? QStringLiteral("YES") : QStringLiteral("NO"));
    f.checkOtherUser();

    StatusColors again;
    again.Load(f.dm);
    QCOMPARE(lookText(again, QStringLiteral("В работе")), inWorkAfter);
    QCOMPARE(again.historyDescending(), histDesc);
    QCOMPARE(again.firstCommentWhenLastEmpty(), firstComment);
    // Tells whether a COLOR row is present; an empty row counts too, as settingsDialogOpening
    // shows.
    QCOMPARE(StatusColors::ColorSettingExists(f.dm), colorsOn);
}

void TestStatusColors::saveFonts()
{
    ColorsFixture f;
    // Передан already has a stored font, which the save must carry over even though it was not
    // changed.
    putSetting(f.db, f.user, QStringLiteral("FONT"), QStringLiteral("Передан=Arial,14,0,204"));
    StatusColors colors;
    colors.Load(f.dm);
    colors.setStatusFont(QStringLiteral("Создан"), StatusFont{QStringLiteral("Courier New"), 10, 255, 204});
    colors.setStatusFont(QStringLiteral("Don't fix"), StatusFont{QStringLiteral("Arial"), 9, -16777208, 0});
    colors.SaveStatusFonts(f.dm);
    QVERIFY(!f.dm.InTransaction());

    // One entry per status, in the table's order, the quote stored as it is.
    const QString text = stored(f.dm, QStringLiteral("FONT"));
    QStringList expected;
    // Every status gets an entry, the untouched ones kDefaultFont, so the whole text follows from
    // the table's order.
    for (const TBugStatusInfo &info : colors.statuses()) {
        QString font = kDefaultFont;
        if (info.status == QStringLiteral("Создан"))
            font = QStringLiteral("Courier New,10,255,204");
        else if (info.status == QStringLiteral("Don't fix"))
            font = QStringLiteral("Arial,9,-16777208,0");
        else if (info.status == QStringLiteral("Передан"))
            font = QStringLiteral("Arial,14,0,204");
        expected << info.status + QLatin1Char('=') + font;
    }
    // The two statuses added by the fixture plus eleven already in bug_statuses.
    QCOMPARE(expected.size(), 13);
    QCOMPARE(text, expected.join(QLatin1Char(';')));
    f.checkOtherUser();

    StatusColors again;
    again.Load(f.dm);
    QCOMPARE(lookText(again, QStringLiteral("Создан")), QStringLiteral("~|Courier New,10,255,204"));
    QCOMPARE(lookText(again, QStringLiteral("Don't fix")), QStringLiteral("~|Arial,9,-16777208,0"));
    // fontText returns the FONT text as loaded, which must equal what was written.
    QCOMPARE(again.fontText(), text);
}

void TestStatusColors::failedInsertKeepsSetting_data()
{
    QTest::addColumn<QString>("refused");
    QTest::newRow("FONT") << "FONT";
    QTest::newRow("HIST_DESC") << "HIST_DESC";
    QTest::newRow("FIRST_C_HN") << "FIRST_C_HN";
}

void TestStatusColors::failedInsertKeepsSetting()
{
    QFETCH(QString, refused);
    ColorsFixture f;
    putSetting(f.db, f.user, QStringLiteral("FONT"), QStringLiteral("Создан=Arial,10,255,204"));
    putSetting(f.db, f.user, QStringLiteral("HIST_DESC"), QStringLiteral("NO"));
    putSetting(f.db, f.user, QStringLiteral("FIRST_C_HN"), QStringLiteral("NO"));
    // Every setting the saves touch has a known old value, so any partial write would show.
    putSetting(f.db, f.user, QStringLiteral("COLOR"), QStringLiteral("Создан=1"));
    // SQLite trigger that aborts only inserts of the one setting named by the row; raise(abort)
    // makes the statement fail with the message refused.
    QVERIFY(native(f.db, QStringLiteral("create trigger refuse_setting before insert on user_settings "
                                        "when new.prop_name = '%1' begin select raise(abort, 'refused'); end")
                             .arg(refused)));
    StatusColors colors;
    colors.Load(f.dm);
    colors.setStatusColor(QStringLiteral("Создан"), 65280);
    colors.setStatusFont(QStringLiteral("Создан"), StatusFont{QStringLiteral("Courier New"), 12, 0, 0});

    bool failed = false;
    try {
        // FONT is written by SaveStatusFonts; the two history options are written by SaveSettings,
        // which also writes COLOR.
        if (refused == QLatin1String("FONT"))
            colors.SaveStatusFonts(f.dm);
        else
            colors.SaveSettings(f.dm, true, true, true);
    } catch (const DbError &e) {
        failed = true;
        // The DbError must carry the database's own message text.
        QVERIFY2(e.message().contains(QStringLiteral("refused")), qPrintable(e.message()));
    }
    QVERIFY(failed);
    QVERIFY(!f.dm.InTransaction());
    // Every setting keeps its old value: the colour update and a HIST_DESC written
    // before the failing statement are undone with it.
    QCOMPARE(stored(f.dm, QStringLiteral("FONT")), QStringLiteral("Создан=Arial,10,255,204"));
    QCOMPARE(stored(f.dm, QStringLiteral("HIST_DESC")), QStringLiteral("NO"));
    QCOMPARE(stored(f.dm, QStringLiteral("FIRST_C_HN")), QStringLiteral("NO"));
    QCOMPARE(stored(f.dm, QStringLiteral("COLOR")), QStringLiteral("Создан=1"));
    f.checkOtherUser();
}

void TestStatusColors::settingsDialogOpening_data()
{
    QTest::addColumn<Settings>("settings");
    QTest::addColumn<bool>("colorsChecked");
    QTest::addColumn<bool>("histChecked");

    // With nothing stored, colouring is off and history defaults to newest first, matching
    // historyOrder's missing row.
    QTest::newRow("nothing stored") << Settings{} << false << true;
    QTest::newRow("colours stored") << Settings{{"COLOR", "Создан=1"}, {"HIST_DESC", "NO"}} << true << false;
    // An empty COLOR row still means colouring is on.
    QTest::newRow("empty colour row") << Settings{{"COLOR", ""}} << true << true;
}

void TestStatusColors::settingsDialogOpening()
{
    QFETCH(Settings, settings);
    QFETCH(bool, colorsChecked);
    QFETCH(bool, histChecked);
    ColorsFixture f;
    for (auto it = settings.cbegin(); it != settings.cend(); ++it)
        putSetting(f.db, f.user, it.key(), it.value());
    StatusColors colors;
    colors.Load(f.dm);
    TfrmSettings form(f.dm, colors);
    QCOMPARE(form.windowTitle(), QStringLiteral("Параметры"));
    auto *cbColors = form.findChild<QCheckBox *>("cbColors");
    auto *btnColors = form.findChild<QPushButton *>("btnColors");
    auto *cbHistDesc = form.findChild<QCheckBox *>("cbHistDesc");
    auto *cbFirstComment = form.findChild<QCheckBox *>("cbFirstComment");
    QVERIFY(cbColors && btnColors && cbHistDesc && cbFirstComment);
    QCOMPARE(cbColors->isChecked(), colorsChecked);
    QCOMPARE(btnColors->isEnabled(), colorsChecked);
    QCOMPARE(cbHistDesc->isChecked(), histChecked);
    // cbFirstComment exists in the form but stays hidden whatever value is stored.
    QVERIFY(cbFirstComment->isHidden());
    // Toggling the checkbox switches the colour button's enabled state with it.
    cbColors->toggle();
    QCOMPARE(btnColors->isEnabled(), !colorsChecked);
}

void TestStatusColors::colorDialogThroughSettings_data()
{
    QTest::addColumn<bool>("confirm");
    QTest::newRow("settings confirmed") << true;
    QTest::newRow("settings cancelled") << false;
}

void TestStatusColors::colorDialogThroughSettings()
{
    QFETCH(bool, confirm);
    ColorsFixture f;
    putSetting(f.db, f.user, QStringLiteral("COLOR"), QStringLiteral("Вработе=255"));
    StatusColors colors;
    colors.Load(f.dm);

    bool ran = false;
    // ShowSettings runs the settings form modally and returns only once it closes, so the checks
    // run from a zero timer inside its event loop, against the active modal widget.
    QTimer::singleShot(0, [&] {
        auto *settings = qobject_cast<TfrmSettings *>(QApplication::activeModalWidget());
        if (!settings)
            return;
        // ran is checked after ShowSettings returns, to prove that the checks really took place.
        ran = true;
        // The checks sit in their own lambda because a failing QCOMPARE returns from the enclosing
        // function. The settings form below is then still closed, and ShowSettings returns.
        auto body = [&] {
        // The colour form is parented to the settings form, as it is when opened from it.
        TfrmChangeColors form(f.dm, colors, settings);
        QCOMPARE(form.windowTitle(), QStringLiteral("Настройка цветов"));
        auto *list = form.findChild<QTreeWidget *>("lbxStatuses");
        QStringList rows;
        for (int i = 0; i < list->topLevelItemCount(); ++i)
            rows << list->topLevelItem(i)->text(0);
        QVERIFY(rows.contains(QStringLiteral("Вработе"))); // shown without blanks
        const int inWork = int(rows.indexOf(QStringLiteral("Вработе")));
        const int created = int(rows.indexOf(QStringLiteral("Создан")));
        // rowColor gives the colour a row would save, or nothing when the status has no colour of
        // its own.
        QCOMPARE(form.rowColor(inWork), std::optional<qint64>(255));
        QCOMPARE(form.rowColor(created), std::optional<qint64>());

        // chooseColor and chooseFont replace the pickers the form would show; an empty optional
        // acts as a cancelled pick.
        form.chooseColor = [](const QColor &) { return std::optional<QColor>(QColor(0, 0, 255)); };
        // The font picker is offered what is stored (the default for a status without
        // an entry), text colour included, and what it gives back is stored.
        StatusFont offered;
        form.chooseFont = [&offered](const StatusFont &initial) {
            offered = initial;
            return std::optional<StatusFont>(StatusFont{QStringLiteral("Courier New"), 12, 255, 204});
        };
        list->setCurrentItem(list->topLevelItem(created));
        // Blue QColor(0,0,255) becomes 16711680 in the 0x00BBGGRR form, as checked below.
        form.btnColorClick();
        form.btnFontClick();
        QCOMPARE(offered.storedText(), kDefaultFont);
        // A cancelled pick changes nothing.
        list->setCurrentItem(list->topLevelItem(inWork));
        form.chooseColor = [](const QColor &) { return std::optional<QColor>(); };
        form.btnColorClick();
        QCOMPARE(form.rowColor(created), std::optional<qint64>(16711680));
        QCOMPARE(form.rowColor(inWork), std::optional<qint64>(255));
        // Accepting the colour form writes the fonts, as the checks after ShowSettings show; COLOR
        // is left to the settings form's OK.
        form.btnOKClick();
        QCOMPARE(form.result(), int(QDialog::Accepted));
        };
        body();
        // Closing through the buttons covers both the save path and the cancel path of
        // ShowSettings.
        if (confirm)
            settings->findChild<QPushButton *>("btnOK")->click();
        else
            settings->findChild<QPushButton *>("btnCancel")->click();
    });
    // ShowSettings returns true only when OK closed the form.
    QCOMPARE(TfrmSettings::ShowSettings(f.dm, colors), confirm);
    QVERIFY(ran);

    // Fonts are written by the colour dialog at once; colours only by the settings OK.
    QVERIFY(stored(f.dm, QStringLiteral("FONT")).contains(QStringLiteral("Создан=Courier New,12,255,204")));
    QCOMPARE(stored(f.dm, QStringLiteral("COLOR")),
             confirm ? QStringLiteral("Вработе=255 Создан=16711680") : QStringLiteral("Вработе=255"));
    // The table was reloaded after the dialog either way.
    QCOMPARE(lookText(colors, QStringLiteral("Создан")),
             (confirm ? QStringLiteral("16711680") : QStringLiteral("~")) + QStringLiteral("|Courier New,12,255,204"));
    f.checkOtherUser();
}

void TestStatusColors::fontDialogOffersWhatIsStored_data()
{
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QColor>("pick");      // the text colour picked; invalid: none
    QTest::addColumn<int>("size");         // the size set; 0: untouched
    QTest::addColumn<QString>("result");
    // MS Sans Serif may be missing on the machine, yet the form must offer the stored name and
    // return it unchanged.
    QTest::newRow("untouched default, face missing here") << kDefaultFont << QColor() << 0 << kDefaultFont;
    // QColor(0,128,255) is stored as 0xFF8000 = 16744448: blue 255 in the high byte, green 128 in
    // the middle byte and red 0 in the low byte.
    QTest::newRow("colour picked") << kDefaultFont << QColor(0, 128, 255) << 0
                                   << QStringLiteral("MS Sans Serif,8,16744448,204");
    // Changing only the size must keep the stored colour 255 and character set 0.
    QTest::newRow("stored colour and character set kept, size changed")
        << QStringLiteral("Courier New,10,255,0") << QColor() << 14 << QStringLiteral("Courier New,14,255,0");
}

void TestStatusColors::fontDialogOffersWhatIsStored()
{
    QFETCH(QString, stored);
    QFETCH(QColor, pick);
    QFETCH(int, size);
    QFETCH(QString, result);
    // Every stored column here parses, so dereferencing the result is valid.
    const StatusFont font = *StatusFont::parse(stored);
    TfrmStatusFont form(font);
    auto *name = form.findChild<QFontComboBox *>(QStringLiteral("cbFontName"));
    auto *sizeEdit = form.findChild<QSpinBox *>(QStringLiteral("edFontSize"));
    QVERIFY(name && sizeEdit);
    QCOMPARE(name->currentText(), font.name);
    QCOMPARE(sizeEdit->value(), font.size);
    // Nothing the setting cannot keep is offered.
    QVERIFY(form.findChildren<QCheckBox *>().isEmpty());
    // The colour picker starts from the stored text colour.
    QColor initial;
    form.chooseColor = [&](const QColor &c) {
        initial = c;
        return pick.isValid() ? std::optional<QColor>(pick) : std::nullopt;
    };
    form.findChild<QPushButton *>(QStringLiteral("btnFontColor"))->click();
    // toColor turns the stored number into a QColor, so the picker opens on the colour the text is
    // stored with.
    QCOMPARE(initial, StatusColors::toColor(font.color));
    // A size of 0 leaves the spin box at the stored size.
    if (size)
        sizeEdit->setValue(size);
    form.btnOKClick();
    QCOMPARE(form.result(), int(QDialog::Accepted));
    QCOMPARE(form.statusFont().storedText(), result);
}

void TestStatusColors::fontDialogRefusesASeparatorInTheName()
{
    // While scope lives, messages and focus requests go to ScriptedInteraction, so the refusal is
    // recorded instead of shown.
    ScriptedInteraction ui;
    ScopedInteraction scope(&ui);
    TfrmStatusFont form(StatusFont{});
    auto *name = form.findChild<QFontComboBox *>(QStringLiteral("cbFontName"));
    // ; and = are the separators of the FONT text, so such a name would split into extra entries.
    name->setEditText(QStringLiteral("Arial;Создан=x"));
    form.btnOKClick();
    // The form is not accepted, so no bad font text leaves it.
    QCOMPARE(form.result(), 0);
    // Exactly one message, BadNameText's, is shown, and focus is sent back to the name box.
    QCOMPARE(ui.texts(), QStringList{TfrmStatusFont::BadNameText()});
    QCOMPARE(ui.focused, QList<QObject *>{name});
}

QTEST_MAIN(TestStatusColors)
#include "tst_status_colors.moc"
