// Stored bug filters: saved and loaded back field by field, files written here
// stream by stream with the compound-file library (as another installation
// would write them), and damaged data.

// glib's headers before Qt's.
#include <gsf/gsf-infile-msole.h>
#include <gsf/gsf-infile.h>
#include <gsf/gsf-input-memory.h>
#include <gsf/gsf-outfile-msole.h>
#include <gsf/gsf-outfile.h>
#include <gsf/gsf-output-memory.h>
#include <gsf/gsf-utils.h>

#include "bug_fixture.h"
#include "test_database.h"

#include "bugs/bug_filter.h"
#include "bugs/bug_filter_storage.h"
#include "data/clock.h"
#include "data/velmora_exception.h"

#include <QRandomGenerator>
#include <QtEndian>
#include <QtTest>
#include <cstring>

namespace {

using Streams = QList<QPair<QByteArray, QByteArray>>;

// A compound file made directly with the library, one stream after another.
QByteArray compoundFile(const Streams &streams)
{
    // Initialises the library before any of its objects are made, since building a compound file
    // may be the first library call in a test.
    gsf_init();
    GsfOutput *sink = gsf_output_memory_new();
    // The compound-file writer sends everything it writes into the memory sink, which is read back
    // only after the root is closed.
    GsfOutfile *root = gsf_outfile_msole_new(sink);
    for (const auto &s : streams) {
        // FALSE makes each child a plain stream rather than a storage. Streams are created in list
        // order, so the layout follows the order of the Streams list.
        GsfOutput *child = gsf_outfile_new_child(root, s.first.constData(), FALSE);
        gsf_output_write(child, size_t(s.second.size()), reinterpret_cast<const guint8 *>(s.second.constData()));
        // Each child is closed before the next one is opened, so its bytes are complete in the
        // file.
        gsf_output_close(child);
        g_object_unref(child);
    }
    // The header and directory go to the sink only when the root is closed, so the sink is read
    // after this call and not before.
    gsf_output_close(GSF_OUTPUT(root));
    g_object_unref(root);
    // The bytes are copied into a QByteArray before the sink is released, because the memory they
    // come from belongs to the sink.
    const QByteArray bytes(reinterpret_cast<const char *>(gsf_output_memory_get_bytes(GSF_OUTPUT_MEMORY(sink))),
                           qsizetype(gsf_output_size(sink)));
    g_object_unref(sink);
    return bytes;
}

// The bytes of one stream of a compound file; empty when it is missing.
QByteArray streamOf(const QByteArray &file, const char *name, bool *found = nullptr)
{
    // FALSE means the input does not free the buffer, so the caller's array must outlive the
    // input. It does, because both live only inside this call.
    GsfInput *in = gsf_input_memory_new(reinterpret_cast<const guint8 *>(file.constData()), file.size(), FALSE);
    // Gives null for bytes that are not a compound file. The error is not looked at, so such input
    // simply reads as a file without streams.
    GsfInfile *root = gsf_infile_msole_new(in, nullptr);
    QByteArray bytes;
    // A file that cannot be opened and a stream that is missing both leave found false and return
    // an empty array.
    GsfInput *child = root ? gsf_infile_child_by_name(root, name) : nullptr;
    if (found)
        *found = child != nullptr;
    if (child) {
        // The array is sized to the whole stream and then filled in one read, so the result is the
        // complete stream.
        bytes.resize(qsizetype(gsf_input_size(child)));
        gsf_input_read(child, size_t(bytes.size()), reinterpret_cast<guint8 *>(bytes.data()));
        g_object_unref(child);
    }
    if (root)
        g_object_unref(root);
    g_object_unref(in);
    return bytes;
}

// Four little-endian bytes, the form used for counts, ids and string lengths in the streams. For
// example, i32(300) gives 2C 01 00 00.
QByteArray i32(qint32 v)
{
    char b[4];
    qToLittleEndian(v, b);
    return QByteArray(b, 4);
}

// An 8-byte little-endian double that holds a day count. In writesTheStreamsByteForByte, day(0) is
// what an unset date is written as.
QByteArray day(double days)
{
    char b[8];
    qToLittleEndian(days, b);
    return QByteArray(b, 8);
}

// A length-prefixed string: the byte count as i32, then the raw cp1251 bytes with no terminator.
// str(kOkno) is therefore 4 + 4 = 8 bytes.
QByteArray str(const QByteArray &cp1251)
{
    return i32(qint32(cp1251.size())) + cp1251;
}

// Six flag bytes with at most one set to 1, at index chosen. A negative chosen leaves all six at
// zero. The writer shows a Range period as flags(5).
QByteArray flags(int chosen)
{
    QByteArray b(6, '\0');
    if (chosen >= 0)
        b[chosen] = 1;
    return b;
}

// cp1251 bytes of the names used below.
const QByteArray kPeredan("\xCF\xE5\xF0\xE5\xE4\xE0\xED");   // Передан
const QByteArray kZakryt("\xC7\xE0\xEA\xF0\xFB\xF2");         // Закрыт
const QByteArray kVysokiy("\xC2\xFB\xF1\xEE\xEA\xE8\xE9");     // Высокий
const QByteArray kUdalen("\xD3\xE4\xE0\xEB\xB8\xED");          // Удалён
const QByteArray kOkno("\xEE\xEA\xED\xEE");                    // окно

// A complete file as another installation writes it: page 3 shown; page 0 from
// 2026-02-01 (46054) to 2026-02-10; page 1 "За неделю"; page 2 "Полностью".
Streams writtenElsewhere(int version, qint32 tester, qint32 developer)
{
    // Each stream is named with a bracketed number before its name, and the streams are added in
    // the order given here.
    Streams s;
    // The options stream holds the version byte, then the shown page. The loader turns the 3 into
    // pageShown == 3.
    s << qMakePair(QByteArray("[0]Options"), QByteArray(1, char(version)) + QByteArray(1, 3));
    // 46063 is 46054 + 9, which is 2026-02-10, the end of the Range period that the test expects.
    s << qMakePair(QByteArray("[1]First Page"), flags(5) + day(46054) + day(46063));
    // flags(3) loads as Week. The loader ignores these two stored days and takes dates from today.
    s << qMakePair(QByteArray("[2]Second Page"), flags(3) + day(40000) + day(40006));
    // flags(0) loads as Whole, and the loaded dates are invalid whatever days are stored.
    s << qMakePair(QByteArray("[3]Third Page"), flags(0) + day(0) + day(0));
    if (version == 2)
        s << qMakePair(QByteArray("[4]Fourth Page"), QByteArray("\x01\x02", 2) + str(kOkno) + str("O'Brien"));
    // Text lists store a count, then length-prefixed cp1251 names that are matched against the
    // list items.
    s << qMakePair(QByteArray("[1]Priorities"), i32(1) + str(kVysokiy));
    // A status that no longer exists is skipped; names match in any letter case.
    s << qMakePair(QByteArray("[1]Statuses"), i32(2) + str(kUdalen) + str(QByteArray("\xEF\xE5\xF0\xE5\xE4\xE0\xED")));
    // Id lists store a count, then i32 ids. 9999 is not a fixture user, so only the tester comes
    // out checked.
    s << qMakePair(QByteArray("[1]Testers"), i32(2) + i32(9999) + i32(tester));
    s << qMakePair(QByteArray("[2]EnterPerson"), i32(1) + i32(developer));
    s << qMakePair(QByteArray("[3]PassedStatuses"), i32(1) + str(kZakryt));
    // Both ids are listed, so the test expects two checked changed persons.
    s << qMakePair(QByteArray("[3]ChangedPerson"), i32(2) + i32(tester) + i32(developer));
    return s;
}

// Works on a copy taken by value, so the good layout stays unchanged for the other rows. Every
// stream with that name gets the new bytes; a name that is not there changes nothing.
Streams replaced(Streams s, const QByteArray &name, const QByteArray &bytes)
{
    for (auto &p : s)
        if (p.first == name)
            p.second = bytes;
    return s;
}

Streams without(Streams s, const QByteArray &name)
{
    // Removes every stream with that name, and leaves the others in their order.
    s.removeIf([&](const auto &p) { return p.first == name; });
    return s;
}

// Every field of the filter as text, so a comparison names the field that differs.
QStringList fields(const BugFilter &f)
{
    QStringList out;
    for (int p = 0; p < 3; ++p)
        out << QStringLiteral("period%1=%2 %3 %4")
                   .arg(p)
                   .arg(int(f.periods[p].choice))
                   .arg(f.periods[p].from.toString(Qt::ISODate), f.periods[p].to.toString(Qt::ISODate));
    // Lists only the checked items, as text#id in list order, so two filters differ here only in
    // what is checked.
    auto list = [&](const char *name, const BugFilterList &l) {
        QStringList checked;
        for (const auto &i : l.items)
            if (i.checked)
                checked << i.text + QLatin1Char('#') + QString::number(i.id);
        out << QLatin1String(name) + QLatin1Char('=') + checked.join(QLatin1Char('|'));
    };
    list("statuses", f.statuses);
    list("testers", f.testers);
    list("priorities", f.priorities);
    list("severities", f.severities);
    list("enterPersons", f.enterPersons);
    list("changedPersons", f.changedPersons);
    list("passedStatuses", f.passedStatuses);
    out << QStringLiteral("whereImResponsible=%1").arg(f.whereImResponsible);
    out << QStringLiteral("testStepId=") + f.testStepId;
    out << QStringLiteral("keywordChoice=%1").arg(f.keywordChoice);
    out << QStringLiteral("keywords=") + f.keywords;
    out << QStringLiteral("page=%1").arg(f.pageShown);
    return out;
}

// A test database with its bug fixture. The extra status added in the constructor has an
// apostrophe in its name, so quoting is exercised when a filter is saved and loaded.
struct StorageData
{
    TestDatabase db;
    // Declared after db and so built after it, because it needs db.dm(). Swapping the two members
    // would hand it a database that is not yet built.
    BugFixture f{db.dm()};
    StorageData()
    {
        db.dm().RunSQL(QStringLiteral("insert into bug_statuses (status) values ('Отложен d''Arc')"));
    }
    // A fresh filter whose lists are filled from the database, so checkText and checkId have items
    // to find.
    BugFilter filled()
    {
        BugFilter bf;
        bf.FillFilterLists(db.dm());
        return bf;
    }
};

} // namespace

class TstBugFilterStorage : public QObject
{
    Q_OBJECT

private slots:
    // Each test runs at 2026-03-04 12:00, so the relative periods get known dates. cleanup sets an
    // invalid date-time after each test.
    void init() { Clock::setFixed(QDateTime(QDate(2026, 3, 4), QTime(12, 0))); }
    void cleanup() { Clock::setFixed(QDateTime()); }
    void savedAndLoadedBack();
    void readsFilesWrittenElsewhere_data();
    void readsFilesWrittenElsewhere();
    void writesTheStreamsByteForByte();
    void damagedDataChangesNothing_data();
    void damagedDataChangesNothing();
    void unknownVersionOnlyClears_data();
    void unknownVersionOnlyClears();
    void damagedDataNeverCrashes();
    void storesAtMost255KeywordLines();
    void savingOverDamagedDataStoresNothing();
    void keepsStreamsItDoesNotWrite();
};

void TstBugFilterStorage::savedAndLoadedBack()
{
    StorageData d;
    BugFilter bf = d.filled();
    bf.pageShown = 2;
    bf.SetPeriod(0, BugFilter::Range);
    bf.periods[0].from = QDate(2026, 1, 15);
    bf.periods[0].to = QDate(2026, 2, 28);
    bf.SetPeriod(1, BugFilter::Range);
    // Only the end is set for period 1; its start stays as SetPeriod left it, and the round trip
    // must keep it that way.
    bf.periods[1].to = QDate(2025, 12, 31);
    bf.SetPeriod(2, BugFilter::Month);
    bf.statuses.checkText(QStringLiteral("Отложен d'Arc"));
    bf.statuses.checkText(QStringLiteral("Закрыт"));
    bf.priorities.checkText(QStringLiteral("Высокий"));
    bf.testers.checkId(d.f.tester);
    bf.enterPersons.checkId(d.f.developer);
    bf.changedPersons.checkId(d.f.tester);
    bf.changedPersons.checkId(d.f.developer);
    bf.passedStatuses.checkText(QStringLiteral("Передан"));
    bf.keywordChoice = 1;
    // The key words include an empty line, an apostrophe and a percent sign. The comparison below
    // requires all of them to come back unchanged.
    bf.keywords = QStringLiteral("окно\nO'Brien 100%\n\nпоследняя");

    // An id of -1 makes SaveFilter insert a new row; it returns the new filter_id.
    const int id = BugFilterStorage::SaveFilter(d.db.dm(), bf, -1, QStringLiteral("Мой фильтр d'Arc"));
    QCOMPARE(d.db.dm().GetOneValueFmt(QStringLiteral("select caption from bug_filters where filter_id = %d"), id).toString(),
             QStringLiteral("Мой фильтр d'Arc"));
    QCOMPARE(d.db.dm().GetOneValueFmt(QStringLiteral("select user_id from bug_filters where filter_id = %d"), id).toInt(),
             d.db.dm().CurrentUserId());

    // Severities, "where I am responsible" and the test step are not stored.
    BugFilter loaded = d.filled();
    // Different text is set beforehand, so a load that skipped the key words would fail the
    // comparison.
    loaded.keywords = QStringLiteral("прежний текст");
    BugFilterStorage::LoadFilter(d.db.dm(), loaded, id);
    // Both filters were filled the same way, so the fields that are not stored compare equal too.
    QCOMPARE(fields(loaded), fields(bf));
    QVERIFY(d.db.ui.messages.isEmpty());

    // Overwritten under the same id; relative periods are computed again on loading.
    bf.ClearFilter();
    bf.SetPeriod(1, BugFilter::Week);
    bf.keywords.clear();
    // Saving with an existing id updates that row. The count of 1 shows that no second row was
    // inserted.
    QCOMPARE(BugFilterStorage::SaveFilter(d.db.dm(), bf, id, QString()), id);
    QCOMPARE(d.db.dm().GetOneValue(QStringLiteral("select count(*) from bug_filters")).toInt(), 1);
    // The clock moves to 2026-03-10, so Week must give 03-04 to 03-10 and not the dates current at
    // saving time.
    Clock::setFixed(QDateTime(QDate(2026, 3, 10), QTime(9, 0)));
    BugFilterStorage::LoadFilter(d.db.dm(), loaded, id);
    QCOMPARE(loaded.periods[1].choice, BugFilter::Week);
    QCOMPARE(loaded.periods[1].from, QDate(2026, 3, 4));
    QCOMPARE(loaded.periods[1].to, QDate(2026, 3, 10));
    // Loading clears the checks that the earlier load left in place.
    QVERIFY(!loaded.statuses.anyChecked());
    QVERIFY(loaded.keywords.isEmpty());
}

void TstBugFilterStorage::readsFilesWrittenElsewhere_data()
{
    QTest::addColumn<int>("version");
    QTest::newRow("version 2") << 2;
    // No key word page: the key words stay as they were.
    QTest::newRow("version 1") << 1;
}

void TstBugFilterStorage::readsFilesWrittenElsewhere()
{
    QFETCH(int, version);
    StorageData d;
    // The row is made first and its filter_data set through a bound parameter, so the binary
    // compound file is stored byte for byte.
    const int id = d.f.insert(QStringLiteral("insert into bug_filters (user_id, caption, shared) values (1, 'чужой', 1)"));
    d.db.connection().executeBound(QStringLiteral("update bug_filters set filter_data = ? where filter_id = ?"),
                                   {compoundFile(writtenElsewhere(version, d.f.tester, d.f.developer)), id});

    BugFilter bf = d.filled();
    bf.keywords = QStringLiteral("было");
    bf.statuses.checkText(QStringLiteral("Закрыт")); // cleared before loading
    BugFilterStorage::LoadFilter(d.db.dm(), bf, id);

    // This comes from the second byte of the options stream.
    QCOMPARE(bf.pageShown, 3);
    QCOMPARE(bf.periods[0].choice, BugFilter::Range);
    QCOMPARE(bf.periods[0].from, QDate(2026, 2, 1));
    QCOMPARE(bf.periods[0].to, QDate(2026, 2, 10));
    // A relative period takes today's dates, not the stored ones.
    QCOMPARE(bf.periods[1].choice, BugFilter::Week);
    // With the clock at 2026-03-04, Week starts six days earlier, on 2026-02-26.
    QCOMPARE(bf.periods[1].from, QDate(2026, 2, 26));
    QCOMPARE(bf.periods[2].choice, BugFilter::Whole);
    QVERIFY(!bf.periods[2].from.isValid());
    // The status is matched whatever its letter case, while the name that no longer exists is
    // dropped.
    QCOMPARE(bf.statuses.checkedTexts(), QStringList{QStringLiteral("Передан")});
    QCOMPARE(bf.priorities.checkedTexts(), QStringList{QStringLiteral("Высокий")});
    QCOMPARE(bf.testers.checkedIds(), QList<int>{d.f.tester});
    QCOMPARE(bf.enterPersons.checkedIds(), QList<int>{d.f.developer});
    QCOMPARE(bf.passedStatuses.checkedTexts(), QStringList{QStringLiteral("Закрыт")});
    QCOMPARE(bf.changedPersons.checkedIds().size(), 2);
    if (version == 2) {
        QCOMPARE(bf.keywordChoice, 1);
        QCOMPARE(bf.KeywordLines(), (QStringList{QStringLiteral("окно"), QStringLiteral("O'Brien")}));
    } else {
        QCOMPARE(bf.keywords, QStringLiteral("было"));
    }
    QVERIFY(d.db.ui.messages.isEmpty());
}

void TstBugFilterStorage::writesTheStreamsByteForByte()
{
    // A filter built without a database, with items added by hand, so Write can be checked on its
    // own.
    BugFilter bf;
    bf.statuses.add(QStringLiteral("Закрыт"));
    bf.statuses.add(QStringLiteral("Передан"));
    bf.statuses.checkText(QStringLiteral("Передан"));
    bf.testers.add(QStringLiteral("Иванова"), 7);
    bf.testers.add(QStringLiteral("Петров"), 300);
    bf.testers.checkId(7);
    bf.testers.checkId(300);
    bf.pageShown = 1;
    bf.SetPeriod(0, BugFilter::Range);
    bf.periods[0].from = QDate(2026, 2, 1);
    // The trailing CRLF yields a single stored line, as the fourth page checked below shows.
    bf.keywords = QStringLiteral("окно\r\n");
    const QByteArray file = BugFilterStorage::Write(bf);

    // Version 2, then pageShown 1.
    QCOMPARE(streamOf(file, "[0]Options"), QByteArray("\x02\x01", 2));
    // Range written as flags(5); from is 2026-02-01 (46054), and the unset end is written as
    // day(0).
    QCOMPARE(streamOf(file, "[1]First Page"), flags(5) + day(46054) + day(0));
    // An untouched period is written as flags(0) with two zero days.
    QCOMPARE(streamOf(file, "[2]Second Page"), flags(0) + day(0) + day(0));
    // Choice 0 and one line: the key words are stored as lines without their line breaks.
    QCOMPARE(streamOf(file, "[4]Fourth Page"), QByteArray("\x00\x01", 2) + str(kOkno));
    // Only the checked status is written, with its name converted to cp1251.
    QCOMPARE(streamOf(file, "[1]Statuses"), i32(1) + str(kPeredan));
    QCOMPARE(streamOf(file, "[1]Testers"), i32(2) + i32(7) + i32(300));
    // An empty selection is still written, as a zero count.
    QCOMPARE(streamOf(file, "[1]Priorities"), i32(0));
    QCOMPARE(streamOf(file, "[3]ChangedPerson"), i32(0));
}

void TstBugFilterStorage::damagedDataChangesNothing_data()
{
    QTest::addColumn<QByteArray>("data");
    // The ids 3 and 4 need no users, because Read only decodes bytes and does not look them up in
    // the database.
    const Streams good = writtenElsewhere(2, 3, 4);
    const QByteArray whole = compoundFile(good);
    QTest::newRow("empty") << QByteArray();
    QTest::newRow("text") << QByteArray("фильтр");
    QTest::newRow("zeros") << QByteArray(4096, '\0');
    QTest::newRow("compound file cut short") << whole.left(1024);
    QTest::newRow("compound header only") << whole.left(512);
    QTest::newRow("options empty") << compoundFile(replaced(good, "[0]Options", {}));
    QTest::newRow("options without the page") << compoundFile(replaced(good, "[0]Options", "\x02"));
    QTest::newRow("page without its dates") << compoundFile(replaced(good, "[2]Second Page", flags(1) + day(1)));
    QTest::newRow("status count larger than the stream")
        << compoundFile(replaced(good, "[1]Statuses", i32(5) + str(kPeredan)));
    // The count claims far more ids than the stream holds, so reading must stop at the end of the
    // stream.
    QTest::newRow("huge count") << compoundFile(replaced(good, "[1]Testers", i32(0x7fffffff) + i32(1)));
    QTest::newRow("negative count") << compoundFile(replaced(good, "[3]ChangedPerson", i32(-1)));
    QTest::newRow("string longer than the stream")
        << compoundFile(replaced(good, "[3]PassedStatuses", i32(1) + i32(1000) + kZakryt));
    QTest::newRow("negative string length") << compoundFile(replaced(good, "[1]Priorities", i32(1) + i32(-4)));
    QTest::newRow("key word lines missing")
        << compoundFile(replaced(good, "[4]Fourth Page", QByteArray("\x00\x03", 2) + str(kOkno)));
    QTest::newRow("not a number as a date")
        << compoundFile(replaced(good, "[1]First Page", flags(5) + day(std::nan("")) + day(0)));
    QTest::newRow("missing list stream") << compoundFile(without(good, "[1]Testers"));
    // The version byte says 2, but the page that version requires is absent.
    QTest::newRow("version 2 without the key word page") << compoundFile(without(good, "[4]Fourth Page"));
}

void TstBugFilterStorage::damagedDataChangesNothing()
{
    QFETCH(QByteArray, data);
    // A filter with a checked status, a Month period and key words. Read must throw and leave all
    // of them as they were.
    BugFilter bf;
    bf.statuses.add(QStringLiteral("Закрыт"));
    bf.statuses.checkText(QStringLiteral("Закрыт"));
    bf.SetPeriod(1, BugFilter::Month);
    bf.keywords = QStringLiteral("окно");
    const QStringList before = fields(bf);
    QString warning;
    try {
        BugFilterStorage::Read(bf, data, &warning);
        QFAIL("damaged data was accepted");
    } catch (const TVelmoraException &e) {
        QVERIFY(e.message().startsWith(QStringLiteral("Сохранённый фильтр не удалось прочитать: ")));
    }
    // Nothing changed, so Read decodes everything before it writes any field.
    QCOMPARE(fields(bf), before);
}

void TstBugFilterStorage::unknownVersionOnlyClears_data()
{
    QTest::addColumn<int>("version");
    QTest::newRow("0") << 0;
    QTest::newRow("3") << 3;
    QTest::newRow("255") << 255;
}

void TstBugFilterStorage::unknownVersionOnlyClears()
{
    QFETCH(int, version);
    StorageData d;
    const int id = d.f.insert(QStringLiteral("insert into bug_filters (user_id, caption, shared) values (1, 'новый', 1)"));
    // Only the options stream: nothing after the version may be read.
    d.db.connection().executeBound(QStringLiteral("update bug_filters set filter_data = ? where filter_id = ?"),
                                   {compoundFile({qMakePair(QByteArray("[0]Options"), QByteArray(1, char(version)))}), id});
    BugFilter bf = d.filled();
    bf.statuses.checkText(QStringLiteral("Закрыт"));
    bf.keywords = QStringLiteral("окно");
    BugFilterStorage::LoadFilter(d.db.dm(), bf, id);
    // Exactly one message, naming the refused version.
    QCOMPARE(d.db.ui.texts(), QStringList{QStringLiteral("Неизвестная версия формата фильтра (%1)").arg(version)});
    // LoadFilter clears the checks even when the version is refused. The key words are left as
    // they were.
    QVERIFY(!bf.statuses.anyChecked());
    QCOMPARE(bf.keywords, QStringLiteral("окно"));
}

void TstBugFilterStorage::damagedDataNeverCrashes()
{
    // Bytes changed at random in a good file: each load either succeeds or is refused.
    const QByteArray good = compoundFile(writtenElsewhere(2, 3, 4));
    // A fixed seed, so every run makes the same 400 damaged files.
    QRandomGenerator random(20260304);
    // The library logs every defect it meets; here they are expected.
    const GLogFunc previous = g_log_set_default_handler([](const gchar *, GLogLevelFlags, const gchar *, gpointer) {}, nullptr);
    int refused = 0;
    for (int round = 0; round < 400; ++round) {
        QByteArray data = good;
        // One to eight bytes are changed, each at a random position and set to a random value.
        const int changes = 1 + random.bounded(8);
        for (int c = 0; c < changes; ++c)
            data[random.bounded(int(data.size()))] = char(random.bounded(256));
        // Every fifth round also cuts the data to a random length shorter than the whole.
        if (round % 5 == 0)
            data.truncate(random.bounded(int(data.size())));
        BugFilter bf;
        QString warning;
        try {
            // Any exception other than TVelmoraException, or a crash, ends the test. A refusal is
            // simply counted.
            BugFilterStorage::Read(bf, data, &warning);
        } catch (const TVelmoraException &) {
            ++refused;
        }
    }
    g_log_set_default_handler(previous, nullptr);
    // At least one refusal shows that the damage reached data the reader checks.
    QVERIFY(refused > 0);
}

void TstBugFilterStorage::storesAtMost255KeywordLines()
{
    StorageData d;
    BugFilter bf;
    QStringList lines;
    for (int i = 1; i <= 300; ++i)
        lines << QStringLiteral("слово %1").arg(i);
    bf.keywords = lines.join(QLatin1Char('\n'));
    const int id = BugFilterStorage::SaveFilter(d.db.dm(), bf, -1, QStringLiteral("длинный"));
    // 300 lines were given, so the save reports that only the first 255 were kept.
    QCOMPARE(d.db.ui.texts(), QStringList{QStringLiteral("Сохранены только первые 255 строк ключевых слов из 300.")});
    BugFilter loaded;
    BugFilterStorage::LoadFilter(d.db.dm(), loaded, id);
    QCOMPARE(loaded.KeywordLines(), lines.mid(0, 255));
}

void TstBugFilterStorage::savingOverDamagedDataStoresNothing()
{
    StorageData d;
    const int id = d.f.insert(QStringLiteral("insert into bug_filters (user_id, caption, shared) values (1, 'битый', 1)"));
    d.db.connection().executeBound(QStringLiteral("update bug_filters set filter_data = ? where filter_id = ?"),
                                   {QByteArray("not a compound file"), id});
    BugFilter bf;
    bf.keywords = QStringLiteral("окно");
    // Saving writes into the stored file (see keepsStreamsItDoesNotWrite), so unreadable stored
    // bytes make the save throw, and the check below finds them unchanged.
    QVERIFY_THROWS_EXCEPTION(TVelmoraException, BugFilterStorage::SaveFilter(d.db.dm(), bf, id, QString()));
    QCOMPARE(d.db.dm().GetOneValueFmt(QStringLiteral("select filter_data from bug_filters where filter_id = %d"), id)
                 .toByteArray(),
             QByteArray("not a compound file"));
    // An empty stored value starts a new file.
    d.db.dm().RunSQLFmt(QStringLiteral("update bug_filters set filter_data = null where filter_id = %d"), id);
    BugFilterStorage::SaveFilter(d.db.dm(), bf, id, QString());
    BugFilter loaded;
    BugFilterStorage::LoadFilter(d.db.dm(), loaded, id);
    QCOMPARE(loaded.keywords, QStringLiteral("окно"));
}

void TstBugFilterStorage::keepsStreamsItDoesNotWrite()
{
    Streams s = writtenElsewhere(2, 3, 4);
    // A stream the filter code does not write.
    s << qMakePair(QByteArray("[5]Extra"), QByteArray("\x01\x02\x03", 3));
    BugFilter bf;
    bf.keywords = QStringLiteral("новое");
    // Write with an existing file keeps its other streams and replaces the ones it writes.
    const QByteArray file = BugFilterStorage::Write(bf, compoundFile(s));
    QCOMPARE(streamOf(file, "[5]Extra"), QByteArray("\x01\x02\x03", 3));
    // The page is rewritten with choice 0 and a count of 1, holding only the new key word.
    QCOMPARE(streamOf(file, "[4]Fourth Page"), QByteArray("\x00\x01", 2) + str("\xED\xEE\xE2\xEE\xE5"));
}

QTEST_MAIN(TstBugFilterStorage)
#include "tst_bug_filter_storage.moc"
