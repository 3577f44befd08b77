/*
 * Tests the replication task scheduler against a live central MariaDB server and throwaway
 * Firebird pharmacy databases, with time supplied by a test clock. SchedulerTest builds a
 * scheduler over the global task store and a TRecordingHost that records every host call. Each
 * Tick sets the clock and calls the scheduler's timer slot directly. Results are then read from
 * the daily error-log files, the host's records, the central tables and the MariaDB general log.
 * SchedulerWindowTest runs the same scheduling inside the real main window, whose own timer fires.
 * The test changes FNow and waits on the log file.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QPointer>
#include <QProcess>
#include <QRegularExpression>
#include <QTest>
#include <QTimer>
#include <algorithm>

#include <QAction>
#include <QLabel>
#include <QPlainTextEdit>

#include "app/AppOptions.h"
#include "app/Application.h"
#include "app/MainFrm.h"
#include "app/PharmacyAccess.h"
#include "components/NxObjectComboBox.h"
#include "platform/Clock.h"
#include "platform/Errors.h"
#include "platform/LogFiles.h"
#include "replication/TaskEvents.h"
#include "replication/TaskExecutor.h"
#include "tasks/RunStatus.h"
#include "tasks/SchedulerHost.h"
#include "tasks/TaskScheduler.h"
#include "tasks/TaskStore.h"
#include "tests/support/CentralDb.h"
#include "tests/support/PharmacyDb.h"
#include "tests/support/RecordingView.h"
#include "tests/support/ScriptedPresenter.h"
#include "tests/support/TempExeDir.h"

using namespace orvx;
using namespace orvx::test;
using tasks::TTask;

namespace {

// One recorded ShowBalloon call. The tests compare icon and timeout as plain numbers: 1 and 10 for
// the start balloon, 1 after a success and 3 after a failure.
struct TBalloon {
    QString title;
    QString text;
    int icon;
    int timeout;
};

// The scheduler's surroundings without a window: remembers what it was asked to do.
class TRecordingHost : public tasks::ISchedulerHost {
public:
    // WorkerCentral is what the scheduler hands to its workers, while Central is the host's own
    // gateway used for the pharmacy lookup. A test can break the worker's connection alone by
    // changing WorkerCentral.ServerName, and the lookup still works.
    TRecordingHost() : WorkerCentral(test::CentralSettings()) { Reconnect(); }

    // Replaces the gateway with a new TDMBase built from the current test settings; the unique_ptr
    // destroys the previous one.
    void Reconnect() {
        const auto settings = test::CentralSettings();
        Central = std::make_unique<db::TDMBase>(&settings);
    }

    // The id is appended before the possible throw, so a failed selection still shows in Selected.
    // Throwing for ids in FailingSelections makes a launch fail after the lookup has succeeded.
    void SelectPharmacy(int pharmId) override {
        Selected << pharmId;
        if (FailingSelections.contains(pharmId)) {
            throw EError(QStringLiteral("адресът не може да се прочете"));
        }
    }
    // Appended on every call, so tests compare the whole disable/enable sequence: {false, true}
    // for one run, or one pair per task.
    void SetControlsEnabled(bool enabled) override { Enabled << enabled; }
    void ShowSummary(const QString& text) override { Summaries << text; }
    void ShowBalloon(const QString& title, const QString& text, int iconKind,
                     int timeoutSeconds) override {
        Balloons.push_back({title, text, iconKind, timeoutSeconds});
    }
    // Tests set Running to true to stand for a manual check in progress. A scheduled run then
    // waits until it is cleared.
    bool ProcessRunning() const override { return Running; }
    void SetProcessRunning(bool running) override { Running = running; }
    // As the program's hosts do: a lost connection is opened again (or the lookup fails).
    db::TDMBase& CentralGateway() override {
        replication::RequireCentralConnection(*Central);
        return *Central;
    }
    // A probe view installed through OtherView replaces the built-in recording view for the
    // workers created afterwards.
    replication::IReplicationView& ReplicationView() override {
        return OtherView ? *OtherView : View;
    }
    // Returned by value, so a worker gets WorkerCentral as it stands when the worker is created.
    db::TCentralSettings CentralSettings() override { return WorkerCentral; }
    replication::TPharmacyOpener PharmacyOpener() override { return app::OptionsPharmacyOpener(); }
    // Tests raise this to 2 or 3 so that an all-pharmacies task runs that many pharmacies at once.
    int ParallelPharmacies() override { return Parallel; }

    QList<int> Selected;
    int Parallel = 1;
    QList<int> FailingSelections;  // showing these pharmacies fails
    QList<bool> Enabled;
    QStringList Summaries;
    std::vector<TBalloon> Balloons;
    bool Running = false;
    std::unique_ptr<db::TDMBase> Central;
    db::TCentralSettings WorkerCentral;
    TRecordingView View;
    replication::IReplicationView* OtherView = nullptr;
};

// Common prefix of every end-of-run balloon text. A pharmacy's virtual host, when it has one,
// follows it directly before the "\r\nБД: " part.
const QString kHead = "Репликацията на данните на Аптечната програмата с виртуален сървър: ";

// A scheduler with its store, host, clock, configuration and error log in a folder of its
// own.
class SchedulerTest : public ::testing::Test {
protected:
    // Every platform clock read during the test returns FNow, which Tick sets. The lambda reads
    // FNow at call time, not at construction.
    SchedulerTest() {
        platform::SetClockForTests([this] { return FNow; });
    }
    // Puts the real clock back. It also delivers pending deferred deletes, so objects released
    // with deleteLater during the test are destroyed before the fixture's members are.
    ~SchedulerTest() override {
        platform::SetClockForTests({});
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // Tasks are appended in call order. Tasks due in the same minute run in this store order, not
    // in pharmacy-id order.
    void AddTask(int pharmId, int hour, int minute) {
        TTask& task = tasks::GlobalTaskStore->Add();
        task.PharmID = pharmId;
        task.TaskTime = QTime(hour, minute);
    }

    // Calls the timer slot synchronously instead of waiting for the timer. The tests read results
    // straight after a Tick, so the runs it starts have ended by the time it returns.
    void Tick(const QDateTime& now) {
        FNow = now;
        FScheduler->timCheckTimer();
    }
    // The day defaults to the fixture's usual day; passing 9 moves to the following day, which is
    // how the tests check that a task runs again a day later.
    void Tick(int hour, int minute, int second, int day = 8) {
        Tick(QDateTime(QDate(2026, 12, day), QTime(hour, minute, second)));
    }

    // The error log's entries without their time stamps, over every day of the test, but the
    // summaries of the tasks' runs (Summaries()).
    QStringList Entries() const {
        // Drops the summary entries, so each run contributes only its own lines: two for a success
        // (Started, Succeeded), and one or two for a failure.
        QStringList entries = AllEntries();
        entries.erase(std::remove_if(entries.begin(), entries.end(), IsSummary), entries.end());
        return entries;
    }
    // The complement of Entries(): only the per-task summaries, which the tests expect once per
    // finished task run.
    QStringList Summaries() const {
        QStringList entries = AllEntries();
        entries.erase(std::remove_if(entries.begin(), entries.end(),
                                     [](const QString& entry) { return !IsSummary(entry); }),
                      entries.end());
        return entries;
    }
    static bool IsSummary(const QString& entry) { return entry.startsWith("Обобщение на задача "); }
    // The daily log files are read in name order and concatenated, then split on each entry's time
    // stamp and "[TMainForm]" tag. One logical entry may span several CR LF lines, and it stays a
    // single list element.
    QStringList AllEntries() const {
        QString text;
        const QStringList files =
            QDir(FDir.Path()).entryList({"ocentral_repl_fixer_*.log"}, QDir::Files, QDir::Name);
        for (const QString& file : files) {
            text += QString::fromUtf8(FDir.ReadFile(file));
        }
        // The stamp matches only at the start of the text or right after CR LF, so a time inside
        // an entry's own text does not split it.
        static const QRegularExpression stamp(
            "(?:^|\r\n)\\d\\d\\.\\d\\d\\.\\d{4} \\d\\d:\\d\\d:\\d\\d \\[TMainForm\\] ");
        QStringList entries = text.split(stamp);
        // The text before the first stamp is empty and is removed here, as are empty pieces
        // between stamps.
        entries.removeAll(QString());
        // Each entry is followed by CR LF in the file. The pieces between stamps keep it as part
        // of the next separator, but the last entry keeps its own trailing CR LF, which is dropped
        // here.
        if (!entries.isEmpty() && entries.last().endsWith("\r\n")) {
            entries.last().chop(2);
        }
        return entries;
    }

    static QString Started(int id, const QString& path, const QString& host = QString()) {
        // The host fills %2 and the path %3. With the default empty host the line reads
        // "VirtualHost =  Orvx2DataBasePath", with two spaces, as the window tests spell out.
        return QStringLiteral(
                   "Auto Repl Executed: PharmID = %1 VirtualHost = %2 "
                   "Orvx2DataBasePath = %3")
            .arg(id)
            .arg(host, path);
    }
    static QString Succeeded(int id, const QString& path, const QString& host = QString()) {
        return QStringLiteral(
                   "Auto Repl Executed successfully: PharmID = %1 VirtualHost = %2 "
                   "Orvx2DataBasePath = %3")
            .arg(id)
            .arg(host, path);
    }
    // Unlike Started and Succeeded, the failure line ends in CR LF. A reason added with a further
    // "\r\n" therefore follows a blank line, while "No connection to central DB!" is appended
    // directly.
    static QString Failed(int id, const QString& path, const QString& host = QString()) {
        return QStringLiteral(
                   "Auto Repl Execution failed: PharmID = %1 VirtualHost = %2 "
                   "Orvx2DataBasePath = %3\r\n")
            .arg(id)
            .arg(host, path);
    }

    // Members are built in declaration order. The temporary folder, options, error-log lock and
    // task store exist before FHost, and FScheduler is built last from FHost and the global store.
    // They are destroyed in reverse, scheduler first.
    TTempExeDir FDir;
    TTestOptions FOptions;
    platform::TErrorLogLock FErrorLog;
    tasks::TTaskStoreModule FStore;
    TRecordingHost FHost;
    std::unique_ptr<tasks::TTaskScheduler> FScheduler =
        std::make_unique<tasks::TTaskScheduler>(FHost, tasks::GlobalTaskStore);
    // Invalid until the first Tick; the clock lambda returns whatever is here.
    QDateTime FNow;
};

// A pharmacy with one replicated table SCH_T of two rows; the central SCH_T is emptied.
TPharmacyDb SmallPharmacy() {
    // The central SCH_T gets an extra PHARM_ID column. SCH_T_5 is dropped so that pharmacy 5's
    // per-pharmacy table is created anew by the run under test.
    CentralExec({"DROP TABLE IF EXISTS SCH_T", "DROP TABLE IF EXISTS SCH_T_5",
                 "CREATE TABLE SCH_T (ID INT, NAME VARCHAR(20), PHARM_ID INT)"});
    // REPL_TABLES lists the tables to replicate. The COMMIT makes the new Firebird tables usable
    // by the inserts that follow in the same script.
    return TPharmacyDb({"CREATE TABLE REPL_TABLES (TABLE_NAME VARCHAR(31))",
                        "CREATE TABLE SCH_T (ID INTEGER, NAME VARCHAR(20))", "COMMIT",
                        "INSERT INTO REPL_TABLES VALUES ('SCH_T')",
                        "INSERT INTO SCH_T VALUES (1, 'едно')",
                        "INSERT INTO SCH_T VALUES (2, 'две')"});
}

// Statements that reached the central server, from its general log.
class TCentralStatementLog {
public:
    // Routes the general log to the mysql.general_log table and empties it. Only statements sent
    // while this object lives are seen; the destructor turns logging off.
    TCentralStatementLog() {
        CentralExec({"SET GLOBAL log_output = 'TABLE'", "SET GLOBAL general_log = 'ON'",
                     "TRUNCATE TABLE mysql.general_log"});
    }
    ~TCentralStatementLog() { CentralExec({"SET GLOBAL general_log = 'OFF'"}); }

    // The statements that reached the server and match a LIKE pattern, CR and LF written
    // as <CR> and <LF> (the driver sends them without their final semicolon).
    QStringList Matching(const QString& like) const {
        // CR and LF inside a statement become <CR> and <LF>, so every logged statement is one line
        // of the client's output and the split on '\n' below gives one element per statement. The
        // probe's own queries are excluded by the general_log filter, and underscores in patterns
        // are escaped with a backslash because _ is a LIKE wildcard.
        const QString rows = MariadbClientQuery(
            "SELECT REPLACE(REPLACE(CONVERT(argument USING utf8mb4), CHAR(13), '<CR>'), "
            "CHAR(10), '<LF>') FROM mysql.general_log WHERE command_type IN ('Query', "
            "'Execute') AND argument NOT LIKE '%general\\_log%' AND "
            "CONVERT(argument USING utf8mb4) LIKE '" +
            like + "' ORDER BY event_time");
        // An empty result gives an empty list, not a list with one empty string as split would.
        return rows.isEmpty() ? QStringList() : rows.split('\n');
    }
};

}  // namespace

TEST_F(SchedulerTest, ATaskStartsOnceInItsMinuteAndAgainTheNextDay) {
    const TPharmacyDb pharmacy = SmallPharmacy();
    SeedPharmacies({{5, "Аптека Пет", "", pharmacy.Folder()}});
    AddTask(5, 8, 30);

    // One second before the task's minute nothing is logged; the first tick inside 08:30 starts
    // the run.
    Tick(8, 29, 59);
    EXPECT_TRUE(Entries().isEmpty());
    Tick(8, 30, 0);
    const QString path = pharmacy.Folder();
    EXPECT_EQ(Entries(), QStringList({Started(5, path), Succeeded(5, path)}));
    // One balloon when the run starts, naming the task time, the empty virtual host and the
    // database folder, and one when it ends.
    ASSERT_EQ(FHost.Balloons.size(), 2u);
    EXPECT_EQ(FHost.Balloons[0].title, "Репликация");
    EXPECT_EQ(FHost.Balloons[0].text,
              "Час на задача: 08:30:00\r\nВиртуален сървър: \r\nБД: " + path);
    EXPECT_EQ(FHost.Balloons[0].icon, 1);
    EXPECT_EQ(FHost.Balloons[0].timeout, 10);
    EXPECT_EQ(FHost.Balloons[1].text, kHead + "\r\nБД: " + path + "\r\n завърши успешно!");
    EXPECT_EQ(FHost.Balloons[1].icon, 1);
    // Each copied row gains the pharmacy id: ID 1, NAME "едно", PHARM_ID 5 concatenate to
    // "1едно5".
    EXPECT_EQ(MariadbClientQuery("SELECT GROUP_CONCAT(CONCAT(ID, NAME, PHARM_ID) ORDER BY ID) "
                                 "FROM SCH_T"),
              "1едно5,2две5");
    EXPECT_EQ(FHost.Selected, QList<int>({5}));
    EXPECT_EQ(FHost.Enabled, QList<bool>({false, true}));
    EXPECT_FALSE(FHost.Running);
    EXPECT_TRUE(FScheduler->timCheck->isActive());
    EXPECT_FALSE(FScheduler->IsWorkerActive());
    EXPECT_TRUE(FScheduler->WorkerFinished());

    // Further ticks in the same minute and in the next minute must not start the task again: still
    // two entries.
    for (const int second : {1, 30, 59}) {
        Tick(8, 30, second);
    }
    Tick(8, 31, 0);
    EXPECT_EQ(Entries().size(), 2);
    // 08:30:10 on the following day is inside the task's minute again, so a second run adds two
    // more entries.
    Tick(8, 30, 10, 9);  // the next day
    EXPECT_EQ(Entries().size(), 4);
    EXPECT_EQ(Entries().last(), Succeeded(5, path));
}

// A pharmacy that is not known, or whose database folder is missing or relative, is never
// opened: a relative name would open whatever "Orvenix.gdb" lies in the working folder.
TEST_F(SchedulerTest, APharmacyWithoutAFullDatabaseFolderIsRefusedBeforeAnyChange) {
    const TPharmacyDb decoy = SmallPharmacy();
    // The working folder is switched to a real pharmacy folder. A relative database path would
    // then open the decoy's database, and the row count at the end would show it.
    const QString workingFolder = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(decoy.Folder()));
    SeedPharmacies({{4, "Без път", "", QString()}, {6, "Относителен", "", "data/"}});
    // Pharmacy 99 is never seeded; 4 has an empty path and 6 the relative "data/". All three tasks
    // are due at 11:00.
    AddTask(99, 11, 0);
    AddTask(4, 11, 0);
    AddTask(6, 11, 0);
    Tick(11, 0, 0);
    QDir::setCurrent(workingFolder);
    // No Started line for any of them. Each failure names its pharmacy and the refused setting,
    // and the empty or relative path is echoed in the failure line.
    EXPECT_EQ(Entries(),
              QStringList({Failed(99, "") + "\r\nНяма аптека с номер 99",
                           Failed(4, "") + "\r\nАптека 4: настройката \"Orvx2DBPath\" липсва или е "
                                           "празна; базата данни на аптеката не е отворена.",
                           Failed(6, "data/") + "\r\nАптека 6: настройката \"Orvx2DBPath\" "
                                                "(\"data/\") не е пълен път; базата данни на "
                                                "аптеката не е отворена."}));
    // The decoy's two rows never reached the central SCH_T.
    EXPECT_EQ(MariadbClientQuery("SELECT COUNT(*) FROM SCH_T"), "0");
    EXPECT_FALSE(FScheduler->IsWorkerActive());
    EXPECT_FALSE(FHost.Running);
}

// ARRAY columns cannot travel: they are left out of the statements and the per-pharmacy
// table, and their tables (and the tables after them) copy their other columns, by hand and
// on schedule.
TEST_F(SchedulerTest, ArrayColumnsTakeNoPartManualOrScheduled) {
    CentralExec({"DROP TABLE IF EXISTS ARR_T", "DROP TABLE IF EXISTS ARR_T_5",
                 "DROP TABLE IF EXISTS ARR_AFTER", "DROP TABLE IF EXISTS ARR_AFTER_5",
                 "CREATE TABLE ARR_T (ID INT, NAME VARCHAR(20), PHARM_ID INT)",
                 "CREATE TABLE ARR_AFTER (ID INT, PHARM_ID INT)"});
    // LANGS is a three-element integer array between ID and NAME. ARR_AFTER is listed after ARR_T,
    // so its copy shows the run goes on past the array table.
    const TPharmacyDb pharmacy(
        {"CREATE TABLE REPL_TABLES (TABLE_NAME VARCHAR(31))",
         "CREATE TABLE ARR_T (ID INTEGER, LANGS INTEGER[1:3], NAME "
         "VARCHAR(20))",
         "CREATE TABLE ARR_AFTER (ID INTEGER)", "COMMIT",
         "INSERT INTO REPL_TABLES VALUES ('ARR_T')", "INSERT INTO REPL_TABLES VALUES ('ARR_AFTER')",
         "INSERT INTO ARR_T (ID, NAME) VALUES (1, 'пълен')",
         "INSERT INTO ARR_T (ID, NAME) VALUES (2, 'празен')", "INSERT INTO ARR_AFTER VALUES (7)"});
    pharmacy.WriteIntegerArray("ARR_T", "LANGS", "ID = 1", {10, 20, 30});
    ASSERT_EQ(pharmacy.Value("SELECT LANGS[2] FROM ARR_T WHERE ID = 1"), "20");
    const QString path = pharmacy.Folder();
    SeedPharmacies({{5, "Пет", "", path}});

    TRecordingView view;
    // A manual transfer through the engine directly, on the host's central gateway and a separate
    // recording view, with no scheduler involved.
    replication::TTransferEngine manual(*FHost.Central, view, app::OptionsPharmacyOpener());
    EXPECT_TRUE(manual.Run({5, "", path, "", path}).Succeeded())
        << view.Lines.join('\n').toStdString();
    const QString copied =
        "SELECT (SELECT GROUP_CONCAT(CONCAT(ID, NAME, PHARM_ID) ORDER BY ID) "
        "FROM ARR_T), (SELECT GROUP_CONCAT(CONCAT(ID, PHARM_ID)) FROM ARR_AFTER)";
    // ARR_T gives "1пълен5,2празен5". The tab separates the second column, ARR_AFTER's single row
    // 7 with pharmacy 5, which gives "75".
    EXPECT_EQ(MariadbClientQuery(copied), "1пълен5,2празен5\t75");

    // The central rows are emptied, so the scheduled run below must copy them again by itself.
    CentralExec({"DELETE FROM ARR_T", "DELETE FROM ARR_AFTER"});
    AddTask(5, 12, 0);
    Tick(12, 0, 0);
    // The one entry written before the scheduled run is skipped; the run itself logs the usual two
    // lines.
    EXPECT_EQ(Entries().mid(1), QStringList({Started(5, path), Succeeded(5, path)}));
    EXPECT_EQ(MariadbClientQuery(copied), "1пълен5,2празен5\t75");
    // The per-pharmacy table has only ID and NAME, with no column for LANGS.
    EXPECT_EQ(MariadbClientQuery("SELECT GROUP_CONCAT(COLUMN_NAME ORDER BY ORDINAL_POSITION) FROM "
                                 "information_schema.COLUMNS WHERE TABLE_SCHEMA = DATABASE() AND "
                                 "TABLE_NAME = 'arr_t_5'"),
              "ID,NAME");
}

TEST_F(SchedulerTest, TasksOfOneMinuteRunOneAfterTheOtherInStoreOrder) {
    const TPharmacyDb pharmacy = SmallPharmacy();
    SeedPharmacies({{3, "Три", "", pharmacy.Folder()}, {7, "Седем", "", pharmacy.Folder()}});
    // Pharmacy 7 is added before 3 for 09:00; the third task belongs to 09:01 and must not run at
    // the 09:00 tick.
    AddTask(7, 9, 0);
    AddTask(3, 9, 0);
    AddTask(3, 9, 1);
    Tick(9, 0, 0);
    const QString path = pharmacy.Folder();
    // The second started only once the first had ended.
    EXPECT_EQ(Entries(), QStringList({Started(7, path), Succeeded(7, path), Started(3, path),
                                      Succeeded(3, path)}));
    // One disable/enable pair per task, because each one-pharmacy task is its own run.
    EXPECT_EQ(FHost.Enabled, QList<bool>({false, true, false, true}));
    EXPECT_EQ(MariadbClientQuery("SELECT GROUP_CONCAT(DISTINCT PHARM_ID ORDER BY PHARM_ID) FROM "
                                 "SCH_T"),
              "3,7");
}

TEST_F(SchedulerTest, AllPharmaciesTaskReplicatesEachInIdOrderAndKeepsMinusTwo) {
    const TPharmacyDb pharmacy = SmallPharmacy();
    // Seeded out of id order (9, 2, 5). The run still goes 2, 5, 9, as Selected and the entries
    // show.
    SeedPharmacies({{9, "Девет", "", pharmacy.Folder()},
                    {2, "Две", "", pharmacy.Folder()},
                    {5, "Пет", "", pharmacy.Folder()}});
    AddTask(TTask::kAllPharmacies, 10, 0);
    Tick(10, 0, 0);
    const QString path = pharmacy.Folder();
    EXPECT_EQ(Entries(), QStringList({Started(2, path), Succeeded(2, path), Started(5, path),
                                      Succeeded(5, path), Started(9, path), Succeeded(9, path)}));
    EXPECT_EQ(FHost.Balloons.size(), 6u);
    EXPECT_EQ(FHost.Selected, QList<int>({2, 5, 9}));
    // A single disable/enable pair covers the whole all-pharmacies task, unlike separate
    // one-pharmacy tasks.
    EXPECT_EQ(FHost.Enabled, QList<bool>({false, true}));
    EXPECT_EQ(tasks::GlobalTaskStore->Items(0).PharmID, TTask::kAllPharmacies);
    tasks::GlobalTaskStore->Save();
    // After the run the task still carries the all-pharmacies id and is saved as "id;hh:mm" with
    // CR LF, that is "-2;10:00".
    EXPECT_EQ(FDir.ReadFile("ocentral_repl_fixer_tasks.ini"), "-2;10:00\r\n");
    EXPECT_EQ(MariadbClientQuery("SELECT GROUP_CONCAT(DISTINCT PHARM_ID ORDER BY PHARM_ID) FROM "
                                 "SCH_T"),
              "2,5,9");

    // Without pharmacies nothing is launched and the run ends at once.
    SeedPharmacies({});
    Tick(10, 1, 0);
    Tick(10, 0, 0, 9);
    EXPECT_EQ(Entries().size(), 6);
    EXPECT_EQ(FHost.Enabled, QList<bool>({false, true, false, true}));
    EXPECT_FALSE(FHost.Running);
    EXPECT_EQ(tasks::GlobalTaskStore->Items(0).PharmID, TTask::kAllPharmacies);
}

TEST_F(SchedulerTest, FailedOutcomesGiveTheirLinesAndBalloons) {
    // The closed address is used as pharmacy 7's virtual host, and later as the worker's central
    // server, to produce connection failures.
    const QString closed = ClosedAddress();
    const TPharmacyDb pharmacy({
        "CREATE TABLE REPL_TABLES (TABLE_NAME VARCHAR(31))",
        "CREATE TABLE OUT_A (ID INTEGER, NAME VARCHAR(20))",
        "CREATE TABLE OUT_B (ID INTEGER, NAME VARCHAR(20), EXTRA INTEGER)",
        "CREATE TABLE OUT_C (ID INTEGER, NAME VARCHAR(20))",
        "COMMIT",
        "INSERT INTO REPL_TABLES VALUES ('OUT_A')",
        "INSERT INTO REPL_TABLES VALUES ('OUT_B')",
        "INSERT INTO REPL_TABLES VALUES ('OUT_C')",
        "INSERT INTO OUT_A VALUES (1, 'а')",
        "INSERT INTO OUT_B VALUES (1, 'б', 5)",
        "INSERT INTO OUT_C VALUES (1, 'в')",
    });
    QStringList central;
    for (const char* table : {"OUT_A", "OUT_B", "OUT_C"}) {
        // Each of the three central tables gets PHARM_ID but not OUT_B's EXTRA column, so OUT_B's
        // insert is rejected. The _6 tables are dropped so the run creates them.
        central << QStringLiteral("DROP TABLE IF EXISTS %1").arg(table)
                << QStringLiteral("DROP TABLE IF EXISTS %1_6").arg(table)
                << QStringLiteral("CREATE TABLE %1 (ID INT, NAME VARCHAR(20), PHARM_ID INT)")
                       .arg(table);
    }
    CentralExec(central);
    SeedPharmacies({{6, "Шест", "", pharmacy.Folder()},
                    {7, "Недостъпна", closed, "D:\\Data"},
                    {8, "Без централна", "srv8", "E:\\Base\\"}});
    AddTask(6, 11, 0);
    AddTask(7, 11, 1);
    AddTask(8, 11, 2);

    // 2: a rejected row fails the second of three tables; the third is still copied, and
    // the outcome names the failed tables' number.
    Tick(11, 0, 0);
    // The statement, then the server's reason on a line of its own.
    const QString rejected =
        "Грешка при изпълнение на ред: \r\n"
        "INSERT INTO OUT_B (ID, NAME, EXTRA, PHARM_ID) VALUES (1, 'б', 5, 6);\r\n" +
        Entries().value(1).section("\r\n", -2, -2) + "\r\nНеуспешни таблици: 1";
    EXPECT_TRUE(rejected.contains("Unknown column 'EXTRA' in 'INSERT INTO'\r\n"))
        << rejected.toStdString();
    const QString path = pharmacy.Folder();
    EXPECT_EQ(Entries(), QStringList({Started(6, path), Failed(6, path) + "\r\n" + rejected}));
    EXPECT_EQ(FHost.Balloons.back().text,
              kHead + "\r\nБД: " + path + "\r\n бе неуспешна!\r\nГрешка: " + rejected);
    EXPECT_EQ(FHost.Balloons.back().icon, 3);
    EXPECT_EQ(MariadbClientQuery("SELECT (SELECT COUNT(*) FROM OUT_A), (SELECT COUNT(*) FROM "
                                 "OUT_B), (SELECT COUNT(*) FROM OUT_C)"),
              "1\t0\t1");
    // All three per-pharmacy tables were created, also OUT_B_6 whose rows were rejected. The LIKE
    // escapes the underscores, with a single-character wildcard for the table letter.
    EXPECT_EQ(MariadbClientQuery("SELECT GROUP_CONCAT(TABLE_NAME ORDER BY TABLE_NAME) FROM "
                                 "information_schema.tables WHERE TABLE_NAME LIKE 'OUT\\__\\_6'"),
              "out_a_6,out_b_6,out_c_6");
    // The view got one line per table, in REPL_TABLES order, including the failed one.
    EXPECT_EQ(FHost.View.Lines,
              QStringList({"Промяна... OUT_A", "Промяна... OUT_B", "Промяна... OUT_C"}));

    // 1: the pharmacy database does not open.
    Tick(11, 1, 0);
    // Entries 2 and 3 belong to pharmacy 7: its Started line, then the failure checked here.
    ASSERT_EQ(Entries().size(), 4);
    const QString failedLine = Entries()[3];
    const QString noFb = Failed(7, "D:\\Data", closed) + "No connection to FB DB!\r\n";
    ASSERT_TRUE(failedLine.startsWith(noFb)) << failedLine.toStdString();
    // The log's lines end in CR LF; the balloon shows the message as the client gave it.
    const QString connectionError = failedLine.mid(noFb.size()).replace("\r\n", "\n");
    EXPECT_FALSE(connectionError.isEmpty());
    EXPECT_EQ(FHost.Balloons.back().text,
              kHead + closed + "\r\nБД: D:\\Data\\Orvenix.GDB\r\n бе неуспешна поради " +
                  "невъзможност за свързване с базата данни!\r\nГрешка: " + connectionError);
    EXPECT_EQ(FHost.Balloons.back().icon, 3);
    // Pharmacy 7's virtual host was written into the global options for its attempted connection.
    EXPECT_EQ(app::Options->DataBaseHost, closed);

    // 3: the central database does not open; no pharmacy connection is attempted.
    FHost.WorkerCentral.ServerName = closed;
    Tick(11, 2, 0);
    EXPECT_EQ(Entries().mid(4),
              QStringList({Started(8, "E:\\Base\\", "srv8"),
                           Failed(8, "E:\\Base\\", "srv8") + "No connection to central DB!"}));
    EXPECT_EQ(FHost.Balloons.back().text,
              kHead +
                  "srv8\r\nБД: E:\\Base\\\r\n бе неуспешна!\r\nНе може да се осъществи "
                  "връзка с централната база данни!");
    // Pharmacy 8's host "srv8" never reached the options, which shows no pharmacy connection was
    // attempted.
    EXPECT_EQ(app::Options->DataBaseHost, closed);  // still the previous pharmacy's
    // Two balloons for each of the three tasks, and one disable/enable pair each.
    EXPECT_EQ(FHost.Balloons.size(), 6u);
    EXPECT_EQ(FHost.Enabled, QList<bool>({false, true, false, true, false, true}));
    EXPECT_TRUE(FScheduler->timCheck->isActive());
}

namespace {

// Calls its function at every progress update.
class TProgressProbe : public TRecordingView {
public:
    explicit TProgressProbe(std::function<void(qint64 rowsDone)> probe)
        : FProbe(std::move(probe)) {}
    // Records the update like the base view, then hands rowsDone to the test's function. This lets
    // a test stop the run, move the clock or stop the server at a chosen point of a copy.
    void ShowProgress(const QString& caption, qint64 rowsDone, qint64 rowTotal, qint64 tableIndex,
                      qint64 tableCount) override {
        TRecordingView::ShowProgress(caption, rowsDone, rowTotal, tableIndex, tableCount);
        FProbe(rowsDone);
    }

private:
    std::function<void(qint64)> FProbe;
};

}  // namespace

TEST_F(SchedulerTest, AStopEndsTheRunningReplicationAtItsNextPage) {
    // 1200 rows give several progress updates, so the stop at rowsDone 100 lands while the table
    // is still being copied.
    const TPharmacyDb pharmacy(
        {"CREATE TABLE REPL_TABLES (TABLE_NAME VARCHAR(31))",
         "CREATE TABLE STOP_T (ID INTEGER, NAME VARCHAR(20))", "COMMIT",
         "INSERT INTO REPL_TABLES VALUES ('STOP_T')",
         "EXECUTE BLOCK AS DECLARE I INTEGER = 1; BEGIN WHILE (I <= 1200) DO BEGIN "
         "INSERT INTO STOP_T VALUES (:I, 'ред'); I = I + 1; END END"});
    CentralExec({"DROP TABLE IF EXISTS STOP_T", "DROP TABLE IF EXISTS STOP_T_2",
                 "DROP TABLE IF EXISTS STOP_T_3",
                 "CREATE TABLE STOP_T (ID INT, NAME VARCHAR(20), PHARM_ID INT)"});
    SeedPharmacies({{2, "Две", "", pharmacy.Folder()}, {3, "Три", "", pharmacy.Folder()}});
    TProgressProbe probe([this](qint64 rowsDone) {
        // A stop requested from inside the worker's progress callback, while pharmacy 2 of the
        // all-pharmacies task is running.
        if (rowsDone == 100) {
            FScheduler->RequestStop();  // as a termination signal does
        }
    });
    FHost.OtherView = &probe;
    AddTask(TTask::kAllPharmacies, 19, 0);
    Tick(19, 0, 0);
    // The run stops at once, with nothing of the page under way written; the pharmacy that
    // does not start gets its line too.
    const QString stopped = replication::TTransferEngine::StoppedMessage();
    // Pharmacy 2 fails with the stop message and one failed table. Pharmacy 3 was never looked up,
    // so its line has an empty path and only the stop message.
    EXPECT_EQ(Entries(), QStringList({Started(2, pharmacy.Folder()),
                                      Failed(2, pharmacy.Folder()) + "\r\n" + stopped +
                                          "\r\nНеуспешни таблици: 1",
                                      Failed(3, "") + "\r\n" + stopped}));
    // Nothing of pharmacy 2's rows was written centrally.
    EXPECT_EQ(MariadbClientQuery("SELECT COUNT(*) FROM STOP_T"), "0");
    // After a stop the check timer stays off, and a later tick starts nothing: still three
    // entries.
    EXPECT_FALSE(FScheduler->timCheck->isActive());
    EXPECT_FALSE(FHost.Running);
    EXPECT_EQ(tasks::GlobalTaskStore->Items(0).PharmID, TTask::kAllPharmacies);
    Tick(19, 0, 1);
    EXPECT_EQ(Entries().size(), 3);
}

// A stop while pharmacies run at once: the running ones end at their next row with their
// failure lines, and the one not started yet gets its line too.
TEST_F(SchedulerTest, AStopWhilePharmaciesRunAtOnceLeavesALineForEach) {
    // 50000 rows make sure both pharmacies running at once are still copying when the stop
    // arrives.
    const TPharmacyDb pharmacy(
        {"CREATE TABLE REPL_TABLES (TABLE_NAME VARCHAR(31))",
         "CREATE TABLE STOP_T (ID INTEGER, NAME VARCHAR(20))", "COMMIT",
         "INSERT INTO REPL_TABLES VALUES ('STOP_T')",
         "EXECUTE BLOCK AS DECLARE I INTEGER = 1; BEGIN WHILE (I <= 50000) DO BEGIN "
         "INSERT INTO STOP_T VALUES (:I, 'ред'); I = I + 1; END END"});
    CentralExec({"DROP TABLE IF EXISTS STOP_T", "DROP TABLE IF EXISTS STOP_T_2",
                 "DROP TABLE IF EXISTS STOP_T_3", "DROP TABLE IF EXISTS STOP_T_4",
                 "CREATE TABLE STOP_T (ID INT, NAME VARCHAR(20), PHARM_ID INT)"});
    const QString path = pharmacy.Folder();
    SeedPharmacies({{2, "Две", "", path}, {3, "Три", "", path}, {4, "Четири", "", path}});
    FHost.Parallel = 2;
    TProgressProbe probe([this](qint64 rowsDone) {
        // The first update with any row copied, from either running pharmacy, requests the stop.
        if (rowsDone > 0) {
            FScheduler->RequestStop();  // as a termination signal does
        }
    });
    FHost.OtherView = &probe;
    AddTask(TTask::kAllPharmacies, 19, 0);
    Tick(19, 0, 0);
    const QString stopped = replication::TTransferEngine::StoppedMessage();
    const QStringList entries = Entries();
    ASSERT_EQ(entries.size(), 5) << entries.join("\n|").toStdString();
    // With Parallel 2, pharmacies 2 and 3 start together before any outcome. The three failure
    // entries that follow come in no fixed order, so they are checked by content.
    EXPECT_EQ(entries.mid(0, 2), QStringList({Started(2, path), Started(3, path)}));
    EXPECT_EQ(entries.mid(2, 3).filter(stopped + "\r\nНеуспешни таблици: 1").size(), 2)
        << entries.join("\n|").toStdString();
    EXPECT_TRUE(entries.contains(Failed(4, "") + "\r\n" + stopped))
        << entries.join("\n|").toStdString();
    EXPECT_FALSE(FScheduler->IsWorkerActive());
    EXPECT_FALSE(FHost.Running);
    ASSERT_EQ(Summaries().size(), 1);
    // One summary for the task, counting all three pharmacies as failed and none replicated.
    EXPECT_TRUE(Summaries()[0].contains("репликирани аптеки 0, неуспешни 3"))
        << Summaries()[0].toStdString();
}

namespace {

// A worker whose run reports an outcome code that the scheduler does not know.
class TUnknownOutcomeWorker : public replication::TTaskExecutor {
public:
    using TTaskExecutor::TTaskExecutor;

protected:
    // Skips any real replication and only sets an outcome code and text for the scheduler to
    // receive.
    void DoReplicate() override {
        FResultCode = 7;
        FResultText = QStringLiteral("непознат");
    }
};

class TUnknownOutcomeScheduler : public tasks::TTaskScheduler {
public:
    TUnknownOutcomeScheduler(tasks::ISchedulerHost& host)
        : TTaskScheduler(host, tasks::GlobalTaskStore), FHost(host) {}

protected:
    // Builds the worker from the same host pieces the scheduler would use. The last argument
    // returns this scheduler as the object the outcome is sent to.
    replication::TTaskExecutor* CreateWorker() override {
        return new TUnknownOutcomeWorker(FHost.CentralSettings(), FHost.PharmacyOpener(),
                                         FHost.ReplicationView(), [this] { return this; });
    }

private:
    tasks::ISchedulerHost& FHost;
};

}  // namespace

TEST_F(SchedulerTest, AnUnknownOutcomeShowsNothingAndEndsTheWait) {
    SeedPharmacies({{4, "Четири", "h4", "P:\\"}});
    // Assigning destroys the fixture's default scheduler first; the tick below drives only the
    // replacement.
    FScheduler = std::make_unique<TUnknownOutcomeScheduler>(FHost);
    AddTask(4, 12, 0);
    Tick(12, 0, 0);
    // Only the Started line: the unknown code adds neither a success nor a failure entry.
    EXPECT_EQ(Entries(), QStringList({Started(4, "P:\\", "h4")}));
    EXPECT_EQ(FHost.Balloons.size(), 1u);
    // Even so the scheduler treats the run as over: the worker is finished, nothing is running and
    // the controls are enabled again.
    EXPECT_TRUE(FScheduler->WorkerFinished());
    EXPECT_FALSE(FScheduler->IsWorkerActive());
    EXPECT_FALSE(FHost.Running);
    EXPECT_EQ(FHost.Enabled, QList<bool>({false, true}));
}

TEST_F(SchedulerTest, EveryPageWidensThePerPharmacyTableBeforeItIsCopied) {
    QStringList sql{"CREATE TABLE REPL_TABLES (TABLE_NAME VARCHAR(31))",
                    "CREATE TABLE SYN_T (ID INTEGER, NAME VARCHAR(40))",
                    "CREATE TABLE SYN_MISSING (ID INTEGER)",
                    "CREATE TABLE SYN_EMPTY (ID INTEGER, NAME VARCHAR(20))",
                    "COMMIT",
                    "INSERT INTO REPL_TABLES VALUES ('SYN_T')",
                    "INSERT INTO REPL_TABLES VALUES ('SYN_MISSING')",
                    "INSERT INTO REPL_TABLES VALUES ('SYN_EMPTY')",
                    "EXECUTE BLOCK AS DECLARE I INTEGER = 1; BEGIN WHILE (I <= 1000) DO BEGIN "
                    "INSERT INTO SYN_T VALUES (:I, 'ред ' || :I); I = I + 1; END END"};
    const TPharmacyDb pharmacy(sql);
    // SYN_T_5 is dropped so it must be created. SYN_EMPTY_5 exists with ID only, so it must be
    // widened. SYN_MISSING has no central table at all.
    CentralExec({"DROP TABLE IF EXISTS SYN_T", "DROP TABLE IF EXISTS SYN_T_5",
                 "DROP TABLE IF EXISTS SYN_MISSING", "DROP TABLE IF EXISTS SYN_EMPTY",
                 "DROP TABLE IF EXISTS SYN_EMPTY_5",
                 "CREATE TABLE SYN_T (ID INT, NAME VARCHAR(40), PHARM_ID INT)",
                 "CREATE TABLE SYN_EMPTY (ID INT, NAME VARCHAR(20), PHARM_ID INT)",
                 "CREATE TABLE SYN_EMPTY_5 (ID INT)"});
    SeedPharmacies({{5, "Пет", "", pharmacy.Folder()}});
    // A line already in the pane before the run; the run must keep it.
    FHost.View.Lines << "от по-рано";
    AddTask(5, 13, 0);
    {
        const TCentralStatementLog log;
        Tick(13, 0, 0);
        // The per-pharmacy table is looked up once before each page of SYN_T's 1000 rows, three
        // times in all.
        EXPECT_EQ(log.Matching("show tables where %SYN\\_T\\_5%").size(), 3);
        // The created table copies the pharmacy's column types and makes ID its primary key; the
        // driver sends it with CR LF inside.
        EXPECT_EQ(
            log.Matching("CREATE TABLE SYN\\_T\\_5%"),
            QStringList({"CREATE TABLE SYN_T_5(<CR><LF> ID int,<CR><LF> NAME varchar(40),<CR><LF>"
                         "PRIMARY KEY (ID))"}));
        // The only ALTER adds the missing NAME column to the existing SYN_EMPTY_5.
        EXPECT_EQ(log.Matching("ALTER TABLE%"),
                  QStringList({"ALTER TABLE SYN_EMPTY_5 ADD NAME varchar(20)"}));
        EXPECT_EQ(log.Matching("show tables where %SYN\\_EMPTY\\_5%").size(), 1);
        // No statement mentions a per-pharmacy table for SYN_MISSING.
        EXPECT_TRUE(log.Matching("%SYN\\_MISSING\\_5%").isEmpty());
    }
    EXPECT_EQ(Entries().last(), Succeeded(5, pharmacy.Folder()));
    EXPECT_EQ(MariadbClientQuery("SELECT COUNT(*), COUNT(DISTINCT ID), MIN(PHARM_ID) FROM SYN_T"),
              "1000\t1000\t5");
    // The rows end up in SYN_T with PHARM_ID 5, while the per-pharmacy table stays empty.
    EXPECT_EQ(MariadbClientQuery("SELECT COUNT(*) FROM SYN_T_5"), "0");
    // The pane is not cleared and gets only the tables' lines; a table missing centrally
    // shows a full bar; the bars stay where the run left them.
    EXPECT_EQ(FHost.View.Lines,
              QStringList({"от по-рано", "Промяна... SYN_T", "Промяна... SYN_EMPTY"}));
    const auto& last = FHost.View.Progress.back();
    // The last progress belongs to SYN_MISSING and shows a full row bar, though nothing was copied
    // for it.
    EXPECT_EQ(last.caption, "SYN_MISSING");
    EXPECT_EQ(replication::ProgressPercent(last.rowsDone, last.rowTotal), 100);
    EXPECT_EQ(replication::ProgressPercent(last.tableIndex, last.tableCount), 66);
    const auto& lastRow = FHost.View.Progress[FHost.View.Progress.size() - 2];
    EXPECT_EQ(lastRow.caption, "SYN_T");
    EXPECT_EQ(lastRow.rowsDone, 1000);
}

TEST_F(SchedulerTest, WithSyncChangedRowsOnlyAScheduledRunWritesOnlyWhatDiffers) {
    const TPharmacyDb pharmacy({"CREATE TABLE REPL_TABLES (TABLE_NAME VARCHAR(31))",
                                "CREATE TABLE SCH_S (ID INTEGER, NAME VARCHAR(40))", "COMMIT",
                                "INSERT INTO REPL_TABLES VALUES ('SCH_S')",
                                "EXECUTE BLOCK AS DECLARE I INTEGER = 1; BEGIN WHILE (I <= 1200) "
                                "DO BEGIN INSERT INTO SCH_S VALUES (:I, 'ред ' || :I); I = I + 1; "
                                "END END"});
    SeedPharmacies({{5, "Пет", "", pharmacy.Folder()}});
    // MARK, a column of the central table alone, goes back to 0 in every row written.
    CentralExec(
        {"DROP TABLE IF EXISTS SCH_S", "DROP TABLE IF EXISTS SCH_S_5",
         "CREATE TABLE SCH_S (ID INT, NAME VARCHAR(40), PHARM_ID INT, MARK INT DEFAULT 0)"});
    AddTask(5, 13, 0);
    Tick(13, 0, 0);
    // 13:01 is not the task's minute; it only moves the clock on before the central table is
    // changed behind the run's back.
    Tick(13, 1, 0);
    // After this, names of rows 7 and 700 differ from the pharmacy, row 1100 is missing, and every
    // row has MARK 1.
    CentralExec({"UPDATE SCH_S SET MARK = 1",
                 "UPDATE SCH_S SET NAME = 'старо' WHERE ID IN (7, 700)",
                 "DELETE FROM SCH_S WHERE ID = 1100"});
    app::Options->SyncChangedRowsOnly = true;
    {
        const TCentralStatementLog log;
        Tick(13, 0, 0, 9);
        // The per-pharmacy table is looked at before every page as ever.
        EXPECT_EQ(log.Matching("show tables where %SCH\\_S\\_5%").size(), 4);
    }
    EXPECT_EQ(Entries().size(), 4);
    EXPECT_EQ(Entries().last(), Succeeded(5, pharmacy.Folder()));
    // Every row again has the pharmacy's name, and the count is back to 1200 with row 1100
    // restored.
    EXPECT_EQ(MariadbClientQuery("SELECT COUNT(*), SUM(NAME = CONCAT('ред ', ID)) FROM SCH_S"),
              "1200\t1200");
    // Only the two changed rows and the restored row were written, so only they have MARK back at
    // 0.
    EXPECT_EQ(MariadbClientQuery("SELECT GROUP_CONCAT(ID ORDER BY ID) FROM SCH_S WHERE MARK = 0"),
              "7,700,1100");
}

TEST_F(SchedulerTest, TableNamesAreCheckedAndQuotedAlsoForThePerPharmacyTable) {
    // TABLE_NAME is CHAR(31) here, which gives the name blank-padded to 31 characters. The name
    // also contains a space, and one column is the reserved word SELECT.
    const TPharmacyDb pharmacy({"CREATE TABLE REPL_TABLES (TABLE_NAME CHAR(31))",
                                "CREATE TABLE \"Order Lines\" (ID INTEGER, \"SELECT\" VARCHAR(10))",
                                "COMMIT", "INSERT INTO REPL_TABLES VALUES ('Order Lines')",
                                "INSERT INTO \"Order Lines\" VALUES (1, 'избор')"});
    CentralExec({"DROP TABLE IF EXISTS `Order Lines`", "DROP TABLE IF EXISTS `Order Lines_5`",
                 "CREATE TABLE `Order Lines` (ID INT, `SELECT` VARCHAR(10), PHARM_ID INT)"});
    SeedPharmacies({{5, "Пет", "", pharmacy.Folder()}});
    AddTask(5, 14, 0);
    AddTask(5, 14, 1);
    {
        const TCentralStatementLog log;
        Tick(14, 0, 0);
        // The per-pharmacy table's name and the reserved column are quoted with backticks in the
        // CREATE statement.
        EXPECT_EQ(log.Matching("CREATE TABLE%"),
                  QStringList({"CREATE TABLE `Order Lines_5`(<CR><LF> ID int,<CR><LF> `SELECT` "
                               "varchar(10),<CR><LF>PRIMARY KEY (ID))"}));
    }
    EXPECT_EQ(Entries().last(), Succeeded(5, pharmacy.Folder()));
    EXPECT_EQ(MariadbClientQuery("SELECT CONCAT(`SELECT`, PHARM_ID) FROM `Order Lines`"), "избор5");

    // The program's own central tables are never replicated, nor widened.
    pharmacy.Exec({"DELETE FROM REPL_TABLES", "INSERT INTO REPL_TABLES VALUES ('PHARMACY')"});
    {
        const TCentralStatementLog log;
        Tick(14, 1, 0);
        // No statement for a PHARMACY_5 table reached the server.
        EXPECT_TRUE(log.Matching("%PHARMACY\\_5%").isEmpty());
    }
    EXPECT_EQ(Entries().last(),
              Failed(5, pharmacy.Folder()) +
                  "\r\nТаблицата PHARMACY е служебна таблица на централната база данни и не се "
                  "репликира\r\nНеуспешни таблици: 1");
}

TEST_F(SchedulerTest, AFailedLookupFreesTheWorkerAndLaterTasksRun) {
    const TPharmacyDb pharmacy = SmallPharmacy();
    SeedPharmacies({{5, "Пет", "", pharmacy.Folder()}});
    // Without the central PHARMACY_SETTINGS table the pharmacy lookup fails before any launch.
    CentralExec({"DROP TABLE PHARMACY_SETTINGS"});
    AddTask(5, 15, 0);
    AddTask(5, 15, 1);
    Tick(15, 0, 0);
    ASSERT_EQ(Entries().size(), 1);
    // Failure line with an empty path, followed by a non-empty reason, as the size check below
    // requires.
    EXPECT_TRUE(Entries()[0].startsWith(Failed(5, "") + "\r\n")) << Entries()[0].toStdString();
    EXPECT_GT(Entries()[0].size(), Failed(5, "").size() + 2);
    // The pharmacy that was not replicated gets its balloon too.
    ASSERT_EQ(FHost.Balloons.size(), 1u);
    // The balloon uses the same layout as other failures, with an empty virtual host and database.
    EXPECT_TRUE(FHost.Balloons[0].text.startsWith(kHead + "\r\nБД: \r\n бе неуспешна!\r\nГрешка: "))
        << FHost.Balloons[0].text.toStdString();
    EXPECT_FALSE(FScheduler->IsWorkerActive());
    EXPECT_FALSE(FHost.Running);
    EXPECT_EQ(FHost.Enabled, QList<bool>({false, true}));
    EXPECT_TRUE(FScheduler->timCheck->isActive());

    // Seeding again creates the settings table, so the 15:01 task succeeds: the failed lookup left
    // nothing locked.
    SeedPharmacies({{5, "Пет", "", pharmacy.Folder()}});
    Tick(15, 1, 0);
    EXPECT_EQ(Entries().mid(1),
              QStringList({Started(5, pharmacy.Folder()), Succeeded(5, pharmacy.Folder())}));

    // The next day's failed lookup names no address of the day before.
    CentralExec({"DROP TABLE PHARMACY_SETTINGS"});
    Tick(15, 2, 0);
    Tick(15, 0, 30, 9);
    ASSERT_EQ(Entries().size(), 4);
    // The failure line again has an empty path, not the folder found in the previous day's
    // successful lookup.
    EXPECT_TRUE(Entries()[3].startsWith(Failed(5, "") + "\r\n")) << Entries()[3].toStdString();
}

// A launch that fails after the lookup leaves no started line behind for the next task.
TEST_F(SchedulerTest, AFailedLaunchPostsNoStartedMessageForTheNextTask) {
    const TPharmacyDb pharmacy = SmallPharmacy();
    SeedPharmacies({{5, "Пет", "", pharmacy.Folder()}, {6, "Шест", "", pharmacy.Folder()}});
    AddTask(5, 15, 0);
    AddTask(6, 15, 0);
    // The host throws when pharmacy 5 is selected, which fails that launch after its lookup.
    FHost.FailingSelections = {5};
    Tick(15, 0, 0);
    const QString path = pharmacy.Folder();
    // Pharmacy 5 gets only a failure line carrying the thrown message and no Started line.
    // Pharmacy 6 follows normally.
    EXPECT_EQ(Entries(), QStringList({Failed(5, path) + "\r\nадресът не може да се прочете",
                                      Started(6, path), Succeeded(6, path)}));
    EXPECT_EQ(FHost.Balloons.size(), 3u);  // the failure's own, then the two of pharmacy 6
    EXPECT_FALSE(FScheduler->IsWorkerActive());
}

TEST_F(SchedulerTest, ATaskDueDuringAManualCheckStartsOnceWhenTheCheckEnds) {
    const TPharmacyDb pharmacy = SmallPharmacy();
    SeedPharmacies({{5, "Пет", "", pharmacy.Folder()}});
    AddTask(5, 16, 30);
    AddTask(5, 17, 0);

    // The check lasts beyond the task's minute.
    FHost.Running = true;
    for (const QTime time : {QTime(16, 30, 0), QTime(16, 30, 40), QTime(16, 31, 5)}) {
        Tick(QDateTime(QDate(2026, 12, 8), time));
    }
    EXPECT_TRUE(Entries().isEmpty());
    FHost.Running = false;
    // The first tick after the check ends starts the overdue 16:30 task once; the ticks at
    // 16:31:07 and 16:32 add nothing.
    Tick(16, 31, 6);
    EXPECT_EQ(Entries().size(), 2);
    Tick(16, 31, 7);
    Tick(16, 32, 0);
    EXPECT_EQ(Entries().size(), 2);

    // The check ends within the task's minute.
    FHost.Running = true;
    // This time the check ends inside 17:00. The 17:00:20 tick starts the task and 17:00:40 does
    // not repeat it.
    Tick(17, 0, 0);
    FHost.Running = false;
    Tick(17, 0, 20);
    Tick(17, 0, 40);
    EXPECT_EQ(Entries().size(), 4);
    EXPECT_EQ(FHost.Selected, QList<int>({5, 5}));
}

// A task whose minute passes while another run goes on starts once, as soon as that run
// ends, in the order of its time.
TEST_F(SchedulerTest, TasksDueDuringALongRunStartOnceWhenItEnds) {
    const TPharmacyDb pharmacy = SmallPharmacy();
    SeedPharmacies({{1, "Едно", "", pharmacy.Folder()},
                    {2, "Две", "", pharmacy.Folder()},
                    {3, "Три", "", pharmacy.Folder()}});
    AddTask(TTask::kAllPharmacies, 3, 16);
    AddTask(3, 3, 16);
    AddTask(1, 3, 17);
    // Pharmacy 2 takes two minutes.
    TProgressProbe probe([this](qint64) {
        if (FHost.Selected.last() == 2) {
            FNow = QDateTime(QDate(2026, 12, 8), QTime(3, 18, 30));
        }
    });
    FHost.OtherView = &probe;
    Tick(3, 16, 0);
    // The all-pharmacies task selects 1, 2 and 3, then pharmacy 3's own 03:16 task runs; the 03:17
    // task has not started yet.
    EXPECT_EQ(FHost.Selected, QList<int>({1, 2, 3, 3}));
    // The first tick after the long run starts the missed 03:17 task for pharmacy 1. The ticks at
    // 03:18:40, 03:18:50 and 03:19 do not repeat it.
    Tick(3, 18, 31);
    EXPECT_EQ(FHost.Selected, QList<int>({1, 2, 3, 3, 1}));
    for (const int second : {40, 50}) {
        Tick(3, 18, second);
    }
    Tick(3, 19, 0);
    EXPECT_EQ(FHost.Selected, QList<int>({1, 2, 3, 3, 1}));
    // Five runs of two lines each, and one summary for each of the three tasks.
    EXPECT_EQ(Entries().size(), 10);
    EXPECT_EQ(Summaries().size(), 3);
}

// The clocks go forward: a task in the skipped hour starts at the first minute after it.
// They go back: a task in the repeated hour starts once.
TEST_F(SchedulerTest, ClockChangesStartATaskOnceADay) {
    const TPharmacyDb pharmacy = SmallPharmacy();
    SeedPharmacies({{5, "Пет", "", pharmacy.Folder()}});
    AddTask(5, 2, 30);
    Tick(1, 59, 50);
    // The tick jumps from 01:59:50 to 03:00:01, so the 02:30 task runs at the first tick after its
    // skipped minute.
    Tick(3, 0, 1);  // 02:00 became 03:00
    EXPECT_EQ(Entries().size(), 2);
    EXPECT_EQ(Entries().last(), Succeeded(5, pharmacy.Folder()));

    // On the following day 02:30 is passed, the clock falls back from 03:00 to 02:00, and 02:30
    // comes round again. Only the first pass runs the task: two more entries and one more
    // selection.
    for (const QTime time : {QTime(2, 29, 59), QTime(2, 30, 0), QTime(2, 59, 59),
                             QTime(2, 0, 0) /* 03:00 became 02:00 */, QTime(2, 29, 59),
                             QTime(2, 30, 0), QTime(2, 31, 0), QTime(3, 0, 0)}) {
        Tick(QDateTime(QDate(2026, 12, 9), time));
    }
    EXPECT_EQ(Entries().size(), 4);
    EXPECT_EQ(FHost.Selected, QList<int>({5, 5}));
}

// The headless schedule reads its tasks file again when someone changed it.
TEST_F(SchedulerTest, AChangedTasksFileIsReadAgain) {
    const TPharmacyDb pharmacy = SmallPharmacy();
    SeedPharmacies({{5, "Пет", "", pharmacy.Folder()}});
    // With reloading on, the scheduler reads the tasks file again after it has been changed.
    FScheduler->SetReloadChangedTasksFile(true);
    Tick(3, 59, 0);
    // Written between ticks: one valid task for pharmacy 5 at 04:00 and a second line that is not
    // a task.
    FDir.WriteFile("ocentral_repl_fixer_tasks.ini", "5;04:00\r\nне е задача\r\n");
    Tick(4, 0, 0);
    EXPECT_EQ(Entries().mid(1),
              QStringList({Started(5, pharmacy.Folder()), Succeeded(5, pharmacy.Folder())}));
    // The line that is no task is reported with its number, once per reading.
    EXPECT_TRUE(Entries()[0].startsWith("Ред 2 на файла със задачите "))
        << Entries()[0].toStdString();
    EXPECT_TRUE(
        Entries()[0].endsWith(" не е задача и не се изпълнява (остава във файла): не е задача"));
    // Only the valid line became a task; the bad one stays in the file but not in the store.
    EXPECT_EQ(tasks::GlobalTaskStore->Count(), 1);
}

// The central server is down for 40 s in the middle of an all-pharmacies task: the pharmacy
// it interrupted fails and is tried again 5 minutes later; the others wait for the server
// and go on; every pharmacy gets its lines, the summary counts them and the status file
// records the last run of each.
TEST_F(SchedulerTest, APharmacyLostToACentralOutageIsTriedAgain) {
    QStringList sql{"CREATE TABLE REPL_TABLES (TABLE_NAME VARCHAR(31))",
                    "CREATE TABLE SCH_T (ID INTEGER, NAME VARCHAR(20))", "COMMIT",
                    "INSERT INTO REPL_TABLES VALUES ('SCH_T')",
                    "EXECUTE BLOCK AS DECLARE I INTEGER = 1; BEGIN WHILE (I <= 1200) DO BEGIN "
                    "INSERT INTO SCH_T VALUES (:I, 'ред'); I = I + 1; END END"};
    const TPharmacyDb pharmacy(sql);
    CentralExec({"DROP TABLE IF EXISTS SCH_T", "DROP TABLE IF EXISTS SCH_T_2",
                 "DROP TABLE IF EXISTS SCH_T_3", "DROP TABLE IF EXISTS SCH_T_4",
                 "CREATE TABLE SCH_T (ID INT, NAME VARCHAR(20), PHARM_ID INT, KEY (ID))"});
    SeedPharmacies({{2, "Две", "", pharmacy.Folder()},
                    {3, "Три", "", pharmacy.Folder()},
                    {4, "Четири", "", pharmacy.Folder()}});
    const QString path = pharmacy.Folder();
    AddTask(TTask::kAllPharmacies, 3, 0);
    bool down = false;
    TProgressProbe probe([&](qint64 rowsDone) {
        // std::exchange sets down to true and returns the old value, so the server is stopped and
        // restarted only once: at the 600-row update while pharmacy 2 copies.
        if (FHost.Selected.last() == 2 && rowsDone == 600 && !std::exchange(down, true)) {
            ServicesCommand("stop-mariadb");
            ServicesCommand("start-mariadb", 40);
        }
    });
    FHost.OtherView = &probe;
    Tick(3, 0, 0);
    ASSERT_TRUE(down);
    QStringList entries = Entries();
    ASSERT_EQ(entries.size(), 6) << entries.join("\n|").toStdString();
    EXPECT_EQ(entries[0], Started(2, path));
    // Pharmacy 2 fails from the outage, while 3 and 4 start and succeed after it.
    EXPECT_TRUE(entries[1].startsWith(Failed(2, path))) << entries[1].toStdString();
    EXPECT_EQ(entries.mid(2), QStringList({Started(3, path), Succeeded(3, path), Started(4, path),
                                           Succeeded(4, path)}));
    // No summary yet, because the task's run is still open for pharmacy 2's retry.
    EXPECT_TRUE(Summaries().isEmpty());  // its run goes on with the try again

    // 03:04 is too early for the retry; 03:05:30 runs pharmacy 2 again and it succeeds.
    Tick(3, 4, 0);
    EXPECT_EQ(Entries().size(), 6);
    Tick(3, 5, 30);
    EXPECT_EQ(Entries().mid(6), QStringList({Started(2, path), Succeeded(2, path)}));
    ASSERT_EQ(Summaries().size(), 1);
    // The summary counts three replicated, none failed and one retried.
    EXPECT_TRUE(
        Summaries()[0].startsWith("Обобщение на задача 03:00:00, всички аптеки: "
                                  "репликирани аптеки 3, неуспешни 0, опитани повторно "
                                  "1; копирани редове "))
        << Summaries()[0].toStdString();
    // 1200 rows per pharmacy, so the interrupted attempt left no duplicates for pharmacy 2.
    EXPECT_EQ(MariadbClientQuery("SELECT PHARM_ID, COUNT(*) FROM SCH_T GROUP BY PHARM_ID"),
              "2\t1200\n3\t1200\n4\t1200");
    // The status file keeps one record per pharmacy for its last run, with the retry's success for
    // pharmacy 2.
    const auto status = tasks::TRunStatusFile::Read();
    ASSERT_EQ(status.size(), 3u);
    for (const auto& entry : status) {
        EXPECT_TRUE(entry.Succeeded) << entry.PharmId;
        EXPECT_EQ(entry.Rows, 1200) << entry.PharmId;
    }
}

// With ParallelPharmacies an all-pharmacies task runs that many pharmacies at once: each has
// its error log lines, balloons, status and summary as one at a time would, its pane lines
// come together under its number, and every row arrives.
TEST_F(SchedulerTest, AllPharmaciesRunSeveralAtOnceEachWithItsOwnLines) {
    QStringList sql{"CREATE TABLE REPL_TABLES (TABLE_NAME VARCHAR(31))",
                    "CREATE TABLE SCH_T (ID INTEGER, NAME VARCHAR(20))",
                    "CREATE TABLE SCH_U (ID INTEGER, NAME VARCHAR(20))",
                    "COMMIT",
                    "INSERT INTO REPL_TABLES VALUES ('SCH_T')",
                    "INSERT INTO REPL_TABLES VALUES ('SCH_U')",
                    "EXECUTE BLOCK AS DECLARE I INTEGER = 1; BEGIN WHILE (I <= 20000) DO BEGIN "
                    "INSERT INTO SCH_T VALUES (:I, 'ред ' || :I); I = I + 1; END END",
                    "INSERT INTO SCH_U VALUES (1, 'единствен')"};
    const TPharmacyDb pharmacy(sql);
    // SCH_T's primary key on (ID, PHARM_ID) would reject a row copied twice for the same pharmacy.
    CentralExec({"DROP TABLE IF EXISTS SCH_T", "DROP TABLE IF EXISTS SCH_U",
                 "CREATE TABLE SCH_T (ID INT, NAME VARCHAR(20), PHARM_ID INT, "
                 "PRIMARY KEY (ID, PHARM_ID))",
                 "CREATE TABLE SCH_U (ID INT, NAME VARCHAR(20), PHARM_ID INT)"});
    for (const int id : {2, 3, 4, 6, 7}) {
        CentralExec({QStringLiteral("DROP TABLE IF EXISTS SCH_T_%1").arg(id),
                     QStringLiteral("DROP TABLE IF EXISTS SCH_U_%1").arg(id)});
    }
    const QString path = pharmacy.Folder();
    // Pharmacy 5 has a relative path and is refused at launch. The other five share one database.
    SeedPharmacies({{2, "Две", "", path},
                    {3, "Три", "", path},
                    {4, "Четири", "", path},
                    {5, "Пет", "", "data/"},
                    {6, "Шест", "", path},
                    {7, "Седем", "", path}});
    FHost.Parallel = 3;
    AddTask(TTask::kAllPharmacies, 4, 0);
    Tick(4, 0, 0);

    // 2, 3 and 4 start together; 5 is refused at its launch; each ends with its own line.
    const QStringList entries = Entries();
    // Eleven entries: a Started and a Succeeded line for each of 2, 3, 4, 6 and 7, plus pharmacy
    // 5's single failure line.
    ASSERT_EQ(entries.size(), 11) << entries.join("\n|").toStdString();
    EXPECT_EQ(entries.mid(0, 3),
              QStringList({Started(2, path), Started(3, path), Started(4, path)}));
    // Running at once interleaves the lines, so each success is only checked to come after its own
    // Started line.
    for (const int id : {2, 3, 4, 6, 7}) {
        const qsizetype started = entries.indexOf(Started(id, path));
        EXPECT_GE(started, 0) << id;
        EXPECT_GT(entries.indexOf(Succeeded(id, path)), started) << id;
    }
    EXPECT_TRUE(entries.contains(Failed(5, "data/") +
                                 "\r\nАптека 5: настройката \"Orvx2DBPath\" (\"data/\") не е "
                                 "пълен път; базата данни на аптеката не е отворена."));
    // Two balloons for each of the five successes and one for pharmacy 5's refusal make eleven.
    EXPECT_EQ(FHost.Balloons.size(), 11u);
    EXPECT_EQ(FHost.Enabled, QList<bool>({false, true}));
    EXPECT_FALSE(FHost.Running);
    EXPECT_FALSE(FScheduler->IsWorkerActive());
    ASSERT_EQ(Summaries().size(), 1);
    // Five replicated pharmacies with 20001 rows each (20000 in SCH_T and 1 in SCH_U) give 5 ×
    // 20001 = 100005 copied rows.
    EXPECT_TRUE(Summaries()[0].startsWith(
        "Обобщение на задача 04:00:00, всички аптеки: репликирани аптеки 5, неуспешни 1, "
        "опитани повторно 0; копирани редове 100005; време "))
        << Summaries()[0].toStdString();

    // Each pharmacy's pane lines come whole, under its number.
    const QStringList& lines = FHost.View.Lines;
    QList<int> blocks;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        // A pharmacy header in the pane starts with the seven-character "Аптека ". Cutting that
        // prefix and the header's last character leaves the pharmacy number.
        if (lines[i].startsWith("Аптека ")) {
            blocks << lines[i].mid(7).chopped(1).toInt();
            ASSERT_LT(i + 2, lines.size());
            // Both table lines must follow the header directly, so one pharmacy's lines are never
            // split by another's.
            EXPECT_EQ(lines.mid(i + 1, 2), QStringList({"Промяна... SCH_T", "Промяна... SCH_U"}));
        }
    }
    std::sort(blocks.begin(), blocks.end());
    EXPECT_EQ(blocks, QList<int>({2, 3, 4, 6, 7})) << lines.join("\n|").toStdString();
    // The progress names every running pharmacy.
    EXPECT_TRUE(std::any_of(FHost.View.Progress.begin(), FHost.View.Progress.end(),
                            [](const TRecordingView::TProgress& progress) {
                                return progress.caption.contains("Аптека 2: SCH_T") &&
                                       progress.caption.contains("Аптека 3: SCH_T");
                            }));

    // For each pharmacy, IDs 1 to 20000 sum to 20000 × 20001 / 2 = 200010000, and every name
    // matches its id.
    EXPECT_EQ(MariadbClientQuery("SELECT PHARM_ID, COUNT(*), SUM(ID), "
                                 "SUM(NAME = CONCAT('ред ', ID)) FROM SCH_T GROUP BY PHARM_ID"),
              "2\t20000\t200010000\t20000\n3\t20000\t200010000\t20000\n"
              "4\t20000\t200010000\t20000\n6\t20000\t200010000\t20000\n"
              "7\t20000\t200010000\t20000");
    EXPECT_EQ(MariadbClientQuery("SELECT GROUP_CONCAT(PHARM_ID ORDER BY PHARM_ID), "
                                 "COUNT(DISTINCT NAME) FROM SCH_U"),
              "2,3,4,6,7\t1");
    const auto status = tasks::TRunStatusFile::Read();
    ASSERT_EQ(status.size(), 6u);
    for (const auto& entry : status) {
        // Pharmacy 5's record shows failure and 0 rows; the others show success and 20001 rows.
        EXPECT_EQ(entry.Succeeded, entry.PharmId != 5) << entry.PharmId;
        EXPECT_EQ(entry.Rows, entry.PharmId == 5 ? 0 : 20001) << entry.PharmId;
    }

    // A task of one pharmacy runs as ever.
    AddTask(3, 4, 1);
    Tick(4, 1, 0);
    EXPECT_EQ(Entries().mid(11), QStringList({Started(3, path), Succeeded(3, path)}));
}

namespace {

// Receives a worker's outcome.
class TOutcomeReceiver : public QObject {
public:
    // Takes only the task-finished event and records its code and text. Returning true marks it
    // handled; any other event goes to QObject.
    bool event(QEvent* event) override {
        if (event->type() != replication::WM_TASK_FINISHED) {
            return QObject::event(event);
        }
        const auto* finished = static_cast<replication::TTaskFinishedEvent*>(event);
        Codes << finished->WParam;
        Texts << finished->Text;
        return true;
    }
    QList<int> Codes;
    QStringList Texts;
};

}  // namespace

TEST(TaskExecutorTest, AFailureAroundTheGatewaysIsAFailedRun) {
    TTestOptions options;
    TRecordingView view;
    TOutcomeReceiver receiver;
    ClearClaims();
    // The pharmacy opener throws as soon as it is called, so the failure arises inside the
    // worker's thread around its connections.
    auto* worker = new replication::TTaskExecutor(
        CentralSettings(),
        [](const QString&, const QString&) -> std::unique_ptr<db::TFBDM> {
            throw EError(QStringLiteral("отказан достъп"));
        },
        view, [&receiver] { return &receiver; });
    worker->SetPharmID(5);
    worker->SetPharmacy(QStringLiteral("Аптека 5"), QString(), QStringLiteral("/no/such/"));
    // The worker deletes itself when its thread finishes; the QPointer below turns null once that
    // has happened.
    QObject::connect(worker, &QThread::finished, worker, &QObject::deleteLater);
    const QPointer<replication::TTaskExecutor> alive(worker);
    worker->start();
    // qWaitFor keeps the event loop running, which delivers the worker's posted outcome to the
    // receiver.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !receiver.Codes.isEmpty(); }, 30000));
    // The thrown message becomes the outcome text with the failed code.
    EXPECT_EQ(receiver.Codes, QList<int>({replication::kTaskFailed}));
    EXPECT_EQ(receiver.Texts, QStringList({"отказан достъп"}));
    ASSERT_TRUE(QTest::qWaitFor([&] { return alive.isNull(); }, 30000));  // it freed itself
}

namespace {

// The scheduler inside the main window, its timer running on a clock the test sets.
class SchedulerWindowTest : public ::testing::Test {
protected:
    SchedulerWindowTest() {
        // Clears any termination request left by an earlier test, so the window's runs are not
        // stopped at once.
        app::ResetTerminateRequest();
        platform::SetClockForTests([this] { return FNow; });
    }
    ~SchedulerWindowTest() override { platform::SetClockForTests({}); }

    // Counts the run lines in the log file of FNow's day; the tests wait until it reaches the
    // number a run leaves.
    int ErrorLogEntries() const {
        const QString name = platform::DailyLogFileName(FNow.date());
        if (!QFile::exists(FDir.File(name))) {
            return 0;
        }
        // The runs' own lines, not the summaries of the tasks' runs.
        return QString::fromUtf8(FDir.ReadFile(name))
            .count(QRegularExpression("\\d\\d:\\d\\d:\\d\\d \\[TMainForm\\] Auto Repl "));
    }

    TTempExeDir FDir;
    TTestOptions FOptions;
    TScriptedPresenter FPresenter;
    platform::TErrorLogLock FErrorLog;
    tasks::TTaskStoreModule FStore;
    // 18:00, the minute of the first window test's first task; later minutes are reached by
    // setting FNow.
    QDateTime FNow{QDate(2026, 12, 8), QTime(18, 0, 0)};
};

}  // namespace

TEST_F(SchedulerWindowTest, AScheduledRunHoldsTheControlsAndGivesThemBack) {
    const TPharmacyDb pharmacy = SmallPharmacy();
    SeedPharmacies({{5, "Пет", "", pharmacy.Folder()}, {8, "Недостъпна", "", "/no/such/"}});
    for (const auto& [id, minute] : {std::pair{5, 0}, std::pair{8, 1}}) {
        TTask& task = tasks::GlobalTaskStore->Add();
        task.PharmID = id;
        task.TaskTime = QTime(18, minute);
    }
    // The form is built after the tasks are added, so its scheduler starts with both in the store.
    app::TMainForm form;
    form.show();
    form.memLog->appendPlainText("от по-рано");

    // While a worker is active: what the operator sees and what the manual actions do.
    struct TSeen {
        bool panTop, cbxPharmacy, transfer, check, editTasks, timer;
    };
    std::vector<TSeen> seen;
    // A zero-interval timer fires on each pass of the event loop and samples the controls while a
    // worker is active, up to 50 times.
    QTimer probe;
    probe.setInterval(0);
    QObject::connect(&probe, &QTimer::timeout, [&] {
        if (!form.IsWorkerActive() || seen.size() >= 50) {
            return;
        }
        seen.push_back({form.panTop->isEnabled(), form.cbxPharmacy->isEnabled(),
                        form.acTransfer->isEnabled(), form.acCheckData->isEnabled(),
                        form.acEditTasks->isEnabled(), form.timCheck->isActive()});
        if (seen.size() == 1) {
            // Even an action that is enabled some other way refuses.
            for (QAction* action : {form.acTransfer, form.acCheckData}) {
                action->setEnabled(true);
                action->trigger();
                action->setEnabled(false);
            }
        }
    });
    probe.start();

    for (const int run : {0, 1}) {
        seen.clear();
        FNow = QDateTime(QDate(2026, 12, 8), QTime(18, run, 0));
        // Run 0 leaves Started and Succeeded, two lines. Run 1 adds Started and Failed for the
        // missing folder, reaching 2 × (1 + 1) = 4.
        ASSERT_TRUE(QTest::qWaitFor([&] { return ErrorLogEntries() == 2 * (run + 1); }, 30000));
        ASSERT_TRUE(QTest::qWaitFor([&] { return !form.ProcessRunning(); }, 30000));
        ASSERT_FALSE(seen.empty());
        for (const TSeen& s : seen) {
            EXPECT_FALSE(s.panTop || s.cbxPharmacy || s.transfer || s.check || s.editTasks ||
                         s.timer);
        }
        // Everything is back, also after the failed second run.
        EXPECT_TRUE(form.panTop->isEnabled());
        EXPECT_TRUE(form.cbxPharmacy->isEnabled());
        EXPECT_TRUE(form.acEditTasks->isEnabled());
        EXPECT_TRUE(form.acTransfer->isEnabled());
        EXPECT_TRUE(form.acCheckData->isEnabled());
        EXPECT_TRUE(form.timCheck->isActive());
        EXPECT_FALSE(form.IsWorkerActive());
    }
    // Every forced action met the same message about a process already started.
    EXPECT_EQ(FPresenter.Errors, QStringList(4, "Вече съществува започнат процес!"));
    // The window shows the pharmacy of the last run; its pane kept the earlier lines.
    EXPECT_EQ(form.cbxPharmacy->KeyValue(), 8);
    EXPECT_EQ(form.lblOrvx2DataBasePathData->text(), "/no/such/");
    // The earlier line is kept. Only the first run reached a table; the second failed before
    // copying.
    EXPECT_EQ(form.memLog->toPlainText(), "от по-рано\nПромяна... SCH_T");
    EXPECT_EQ(MariadbClientQuery("SELECT COUNT(*) FROM SCH_T WHERE PHARM_ID = 5"), "2");
}

// The window's own central connection, lost as a restart of the central server loses it, is
// opened again for a scheduled run's pharmacy lookup; when it cannot be, the run's failure
// line says so and nothing stays locked.
TEST_F(SchedulerWindowTest, ALostCentralConnectionIsOpenedAgainForTheLookup) {
    const TPharmacyDb pharmacy = SmallPharmacy();
    SeedPharmacies({{5, "Пет", "", pharmacy.Folder()}});
    for (const int minute : {1, 2}) {
        TTask& task = tasks::GlobalTaskStore->Add();
        task.PharmID = 5;
        task.TaskTime = QTime(18, minute);
    }
    const TCentralUser user;
    user.UseInOptions();
    app::TMainForm form;
    form.show();
    // A failure line with an empty host and path, with the reason after a blank line, as a failed
    // lookup writes it.
    const QString failed =
        "Auto Repl Execution failed: PharmID = 5 VirtualHost =  "
        "Orvx2DataBasePath = \r\n\r\n";

    // The window's central connection is cut before the 18:01 task; the lookup must reconnect and
    // the run succeeds.
    user.KillConnections();
    FNow = QDateTime(QDate(2026, 12, 8), QTime(18, 1, 0));
    ASSERT_TRUE(QTest::qWaitFor([&] { return ErrorLogEntries() == 2; }, 30000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !form.ProcessRunning(); }, 30000));
    const auto log = [&] {
        return QString::fromUtf8(FDir.ReadFile(platform::DailyLogFileName(FNow.date())));
    };
    EXPECT_TRUE(
        log().contains("Auto Repl Executed successfully: PharmID = 5 VirtualHost =  "
                       "Orvx2DataBasePath = " +
                       pharmacy.Folder()))
        << log().toStdString();
    EXPECT_FALSE(log().contains(failed));

    user.KillConnections();
    // Cut and locked, so reconnecting fails; the wait is longer because the lookup keeps trying
    // before it gives up.
    user.Lock();
    FNow = QDateTime(QDate(2026, 12, 8), QTime(18, 2, 0));
    // The connection is tried again for 30 s before the lookup gives up.
    ASSERT_TRUE(QTest::qWaitFor([&] { return ErrorLogEntries() == 3; }, 60000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !form.ProcessRunning(); }, 30000));
    EXPECT_TRUE(log().contains(failed + "Връзката с централната база данни е прекъсната и не "
                                        "може да се възстанови: "))
        << log().toStdString();
    EXPECT_FALSE(form.IsWorkerActive());
    EXPECT_TRUE(form.timCheck->isActive());
    EXPECT_TRUE(form.panTop->isEnabled());
    // The failure is only logged; no error was shown to the operator.
    EXPECT_TRUE(FPresenter.Errors.isEmpty()) << FPresenter.Errors.join('\n').toStdString();
}
