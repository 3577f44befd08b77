// Runs beside each other and runs that stop: one run per pharmacy, pharmacies side by side,
// a program killed in the middle of a table without ID, and a central server that restarts
// under a run.
#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QMap>
#include <QProcess>
#include <QRegularExpression>
#include <csignal>

#include "tests/support/ProgramDir.h"
#include "tests/support/TransferFixture.h"

using namespace orvx;
using namespace orvx::test;

namespace {

// "EXECUTE BLOCK" that fills the table with rows (ID, 'ред ID', ID / 100) for 1..rows.
QString FillRows(const QString& table, int rows) {
    // The table fills %1 and the row count fills %2. Dividing by 100.0 keeps the decimals, so row
    // 150 gets AMOUNT 1.50.
    return QStringLiteral(
               "EXECUTE BLOCK AS DECLARE I INTEGER = 1; BEGIN WHILE (I <= %2) DO BEGIN "
               "INSERT INTO %1 VALUES (:I, 'ред ' || :I, :I / 100.0); I = I + 1; END "
               "END")
        .arg(table)
        .arg(rows);
}

class ConcurrentRunsTest : public ::testing::Test {
protected:
    // ClearClaims runs in the constructor, before every test body starts any program.
    ConcurrentRunsTest() { ClearClaims(); }

    // Start returns a running process, while Run waits for the exit code and leaves the output in
    // Out and Err.
    TProgramDir FProgram;
};

}  // namespace

// Claims are per pharmacy. A second run of pharmacy 5 is refused with code 2 while pharmacy 6 goes
// on beside it. A run killed with SIGKILL keeps its claim until its heartbeat is pushed back past
// the three-minute limit the message names.
TEST_F(ConcurrentRunsTest, ASecondRunOfThePharmacyIsRefusedAndAKilledOnesClaimIsTakenOver) {
    const TPharmacyDb pharmacy({"CREATE TABLE REPL_TABLES (TABLE_NAME VARCHAR(31))",
                                "CREATE TABLE CLAIM_NOID (CODE INTEGER, NAME VARCHAR(20), "
                                "AMOUNT NUMERIC(9,2))",
                                "COMMIT", "INSERT INTO REPL_TABLES VALUES ('CLAIM_NOID')",
                                FillRows("CLAIM_NOID", 60000)});
    // Both pharmacies read the same Firebird folder, so each copies the same 60,000 rows under its
    // own PHARM_ID.
    SeedPharmacies(
        {{5, "Пета", TestHost(), pharmacy.Folder()}, {6, "Шеста", TestHost(), pharmacy.Folder()}});
    // Pharmacy 5 starts with two old rows, which the copy must replace rather than add to.
    CentralExec({"DROP TABLE IF EXISTS CLAIM_NOID",
                 "CREATE TABLE CLAIM_NOID (CODE INT, NAME VARCHAR(20), AMOUNT DECIMAL(9,2), "
                 "PHARM_ID INT) ENGINE=InnoDB",
                 "INSERT INTO CLAIM_NOID VALUES (1, 'старо', 1, 5), (2, 'старо', 2, 5)"});

    // A second run of pharmacy 5 while the first copies; pharmacy 6 goes on beside it.
    const auto first = FProgram.Start({"--transfer", "5"});
    // Waiting until the first run is inside CLAIM_NOID ensures its claim is held when the second
    // run of pharmacy 5 starts.
    ASSERT_TRUE(WaitUntilInTheMiddleOf(*first, "CLAIM_NOID"));
    const auto other = FProgram.Start({"--transfer", "6"});
    // The message names the first run's pid, which shows the refusal came from that run's live
    // claim.
    EXPECT_EQ(FProgram.Run({"--transfer", "5"}), 2);
    EXPECT_TRUE(
        FProgram.Err.startsWith("Аптека 5 се репликира в момента от ocentral_repl_fixer "
                                "--transfer 5 (pid " +
                                QString::number(first->processId())))
        << FProgram.Err.toStdString();
    EXPECT_TRUE(FProgram.Err.contains("втора репликация на същата аптека не се започва."));
    ASSERT_TRUE(first->waitForFinished(120000));
    ASSERT_TRUE(other->waitForFinished(120000));
    EXPECT_EQ(first->exitCode(), 0);
    EXPECT_EQ(other->exitCode(), 0);
    // Each pharmacy ends with exactly 60,000 rows and 60,000 distinct codes, so pharmacy 5's two
    // old rows did not survive beside the new copy.
    EXPECT_EQ(MariadbClientQuery("SELECT PHARM_ID, COUNT(*), COUNT(DISTINCT CODE) FROM CLAIM_NOID "
                                 "GROUP BY PHARM_ID ORDER BY PHARM_ID"),
              "5\t60000\t60000\n6\t60000\t60000");

    // Killed in the middle of the table: its old copy stays whole, and its claim keeps the
    // pharmacy until the heartbeat is minutes old.
    CentralExec({"DELETE FROM CLAIM_NOID WHERE PHARM_ID = 5",
                 "INSERT INTO CLAIM_NOID VALUES (1, 'старо', 1, 5), (2, 'старо', 2, 5)"});
    // The two old rows are put back so the killed run has something that must stay whole.
    const auto killed = FProgram.Start({"--transfer", "5"});
    ASSERT_TRUE(WaitUntilInTheMiddleOf(*killed, "CLAIM_NOID"));
    ::kill(static_cast<pid_t>(killed->processId()), SIGKILL);
    ASSERT_TRUE(killed->waitForFinished(30000));
    // Only the two old rows are visible after the kill, so a half-done copy of this table without
    // ID never shows.
    EXPECT_EQ(MariadbClientQuery("SELECT GROUP_CONCAT(CONCAT(CODE, NAME) ORDER BY CODE) FROM "
                                 "CLAIM_NOID WHERE PHARM_ID = 5"),
              "1старо,2старо");
    // The dead run's claim is still fresh, so a new run is refused the same way as beside a live
    // one.
    EXPECT_EQ(FProgram.Run({"--transfer", "5"}), 2);
    // Moving every heartbeat back ten minutes makes the claim older than the three-minute limit
    // without waiting.
    CentralExec({"UPDATE ORVX_REPL_CLAIMS SET HEARTBEAT = HEARTBEAT - INTERVAL 10 MINUTE"});
    EXPECT_EQ(FProgram.Run({"--transfer", "5"}), 0) << FProgram.Err.toStdString();
    // The take-over line must name the dead claim's command line, pid and user. With
    // MultilineOption, ^ and $ match a single line of Out.
    EXPECT_TRUE(FProgram.Out.contains(
        QRegularExpression("^Аптека 5: репликацията на ocentral_repl_fixer --transfer 5 \\(pid "
                           "\\d+, потребител [^)]*\\) на .* не дава знак за живот от повече от 3 "
                           "минути; нейното право над аптеката е поето.$",
                           QRegularExpression::MultilineOption)))
        << FProgram.Out.toStdString();
    // A zero sum of old names shows that the take-over replaced the old rows.
    EXPECT_EQ(MariadbClientQuery("SELECT COUNT(*), COUNT(DISTINCT CODE), SUM(NAME = 'старо') FROM "
                                 "CLAIM_NOID WHERE PHARM_ID = 5"),
              "60000\t60000\t0");
    // A run that finishes, including one that took over a claim, leaves no claim row.
    EXPECT_EQ(MariadbClientQuery("SELECT COUNT(*) FROM ORVX_REPL_CLAIMS"), "0");
}

// Ten pharmacies of 100,000 rows, four at a time, into one empty central table, twice: every
// row arrives, whichever pages meet in the central table.
TEST_F(ConcurrentRunsTest, TenPharmaciesFourAtATimeLoseNoPage) {
    // Each pharmacy copies IDs 1 to 100,000, whose sum is 100000·100001/2 = 5,000,050,000.
    const TPharmacyDb pharmacy({"CREATE TABLE REPL_TABLES (TABLE_NAME VARCHAR(31))",
                                "CREATE TABLE PAR_T (ID INTEGER NOT NULL PRIMARY KEY, NAME "
                                "VARCHAR(20), AMOUNT NUMERIC(9,2))",
                                "COMMIT", "INSERT INTO REPL_TABLES VALUES ('PAR_T')",
                                FillRows("PAR_T", 100000)});
    std::vector<TPharmacyRow> pharmacies;
    for (int id = 1; id <= 10; ++id) {
        pharmacies.push_back(
            {id, QStringLiteral("Аптека %1").arg(id), TestHost(), pharmacy.Folder()});
    }
    SeedPharmacies(pharmacies);
    // Each round recreates the central table empty, so pages from different pharmacies meet in an
    // empty table both times.
    for (int round = 1; round <= 2; ++round) {
        CentralExec({"DROP TABLE IF EXISTS PAR_T",
                     "CREATE TABLE PAR_T (ID INT NOT NULL, NAME VARCHAR(20), AMOUNT "
                     "DECIMAL(9,2), PHARM_ID INT NOT NULL, PRIMARY KEY (ID, PHARM_ID)) "
                     "ENGINE=InnoDB"});
        // At most four programs run at once. The oldest is waited for before the next one starts.
        std::vector<std::unique_ptr<QProcess>> running;
        QStringList failures;
        // A run that did not end normally with code 0 adds its standard output to failures, so the
        // check after the round shows what it printed.
        const auto finish = [&](std::unique_ptr<QProcess>& run) {
            run->waitForFinished(300000);
            if (run->exitStatus() != QProcess::NormalExit || run->exitCode() != 0) {
                failures << QString::fromUtf8(run->readAllStandardOutput());
            }
        };
        for (int id = 1; id <= 10; ++id) {
            // Trace: pharmacies 1 to 4 start at once, starting 5 waits for 1, starting 6 waits for
            // 2, and so on. When the loop ends, 7 to 10 are still running and are drained below.
            if (running.size() == 4) {
                finish(running.front());
                running.erase(running.begin());
            }
            running.push_back(FProgram.Start({"--transfer", QString::number(id)}));
        }
        for (auto& run : running) {
            finish(run);
        }
        EXPECT_EQ(failures, QStringList()) << "round " << round;
        // The inner query counts rows and sums IDs per pharmacy. Equal minimum and maximum across
        // 10 pharmacies mean each has 100,000 rows summing to 5,000,050,000, with no page lost or
        // doubled.
        EXPECT_EQ(MariadbClientQuery("SELECT COUNT(DISTINCT PHARM_ID), MIN(rows_), MAX(rows_), "
                                     "MIN(sum_), MAX(sum_) FROM (SELECT PHARM_ID, COUNT(*) rows_, "
                                     "SUM(ID) sum_ FROM PAR_T GROUP BY PHARM_ID) T"),
                  "10\t100000\t100000\t5000050000\t5000050000")
            << "round " << round;
    }
}

// One program, four pharmacies at once ([Main] ParallelPharmacies=4), each big table written
// by two connections, into empty tables, twice: every row arrives with its values, each
// pharmacy's lines come together, and a pharmacy that is not known fails alone.
TEST_F(ConcurrentRunsTest, FourPharmaciesAtOnceInOneProgramLoseNoRow) {
    // PAR_T is keyed and holds 30,000 rows. PAR_NOID has no key and holds 3,000 rows.
    const TPharmacyDb pharmacy({"CREATE TABLE REPL_TABLES (TABLE_NAME VARCHAR(31))",
                                "CREATE TABLE PAR_T (ID INTEGER NOT NULL PRIMARY KEY, NAME "
                                "VARCHAR(20), AMOUNT NUMERIC(9,2))",
                                "CREATE TABLE PAR_NOID (CODE INTEGER, NAME VARCHAR(20), "
                                "AMOUNT NUMERIC(9,2))",
                                "COMMIT", "INSERT INTO REPL_TABLES VALUES ('PAR_T')",
                                "INSERT INTO REPL_TABLES VALUES ('PAR_NOID')",
                                FillRows("PAR_T", 30000), FillRows("PAR_NOID", 3000)});
    std::vector<TPharmacyRow> pharmacies;
    for (int id = 1; id <= 4; ++id) {
        pharmacies.push_back(
            {id, QStringLiteral("Аптека %1").arg(id), TestHost(), pharmacy.Folder()});
    }
    SeedPharmacies(pharmacies);
    // The configuration lines, separated by CRLF, name the server and let one program run four
    // pharmacies at once.
    FProgram.WriteConfigLines("ServerName=" + TestHost() + "\r\nParallelPharmacies=4");
    // Exit code 2 comes from the unknown pharmacy 99, while the four known ones must still finish
    // fully.
    for (int round = 1; round <= 2; ++round) {
        CentralExec({"DROP TABLE IF EXISTS PAR_T", "DROP TABLE IF EXISTS PAR_NOID",
                     "CREATE TABLE PAR_T (ID INT NOT NULL, NAME VARCHAR(20), AMOUNT "
                     "DECIMAL(9,2), PHARM_ID INT NOT NULL, PRIMARY KEY (ID, PHARM_ID)) "
                     "ENGINE=InnoDB",
                     "CREATE TABLE PAR_NOID (CODE INT, NAME VARCHAR(20), AMOUNT DECIMAL(9,2), "
                     "PHARM_ID INT NOT NULL) ENGINE=InnoDB"});
        // The pharmacy that is not known comes first, then in the middle.
        EXPECT_EQ(FProgram.Run({"--transfer", round == 1 ? "99,1,2,3,4" : "1,2,99,3,4"}), 2)
            << FProgram.Err.toStdString();
        // Each pharmacy's lines, whole, under its number.
        QMap<int, QStringList> blocks;
        // Lines are grouped under the last "Аптека N:" heading. Touching blocks[current] at a
        // heading creates the entry even when no line follows, which is how 99 appears with an
        // empty block. A line before any heading would go under key 0 and fail the key check.
        int current = 0;
        for (const QString& line : FProgram.Out.split('\n', Qt::SkipEmptyParts)) {
            const auto heading = QRegularExpression("^Аптека (\\d+):$").match(line);
            if (heading.hasMatch()) {
                current = heading.captured(1).toInt();
                blocks[current];
            } else {
                blocks[current] << line;
            }
        }
        // QMap sorts its keys, so this list holds whatever order the pharmacies ran in. The
        // absence of 0 shows that no line was printed outside a block.
        EXPECT_EQ(blocks.keys(), QList<int>({1, 2, 3, 4, 99})) << FProgram.Out.toStdString();
        for (const int id : {1, 2, 3, 4}) {
            ASSERT_EQ(blocks[id].size(), 6) << FProgram.Out.toStdString();
            EXPECT_TRUE(blocks[id][0].startsWith("Стартиране на процеса. "));
            EXPECT_EQ(blocks[id].mid(1, 2),
                      QStringList({"Промяна... PAR_T", "Промяна... PAR_NOID"}));
            EXPECT_EQ(blocks[id][5], "Процесът приключи успешно. ");
        }
        // The unknown pharmacy prints only its heading on standard output. Its error goes to
        // standard error.
        EXPECT_TRUE(blocks[99].isEmpty());
        EXPECT_TRUE(FProgram.Err.contains("Няма аптека с номер 99")) << FProgram.Err.toStdString();
        // 450,015,000 is 30000·30001/2. The amount sum is read from Firebird as text to match the
        // client's decimal output. The last 30000 counts names equal to 'ред ' plus the ID, so
        // every name arrived unchanged.
        const QString keyed = "30000\t450015000\t" +
                              pharmacy.Value("SELECT CAST(SUM(AMOUNT) AS VARCHAR(30)) FROM PAR_T") +
                              "\t30000";
        EXPECT_EQ(MariadbClientQuery("SELECT PHARM_ID, COUNT(*), SUM(ID), SUM(AMOUNT), "
                                     "SUM(NAME = CONCAT('ред ', ID)) FROM PAR_T GROUP BY PHARM_ID"),
                  "1\t" + keyed + "\n2\t" + keyed + "\n3\t" + keyed + "\n4\t" + keyed)
            << "round " << round;
        // PAR_NOID has no key, so as many distinct codes as rows shows that no row was copied
        // twice.
        const QString noId =
            "3000\t3000\t" +
            pharmacy.Value("SELECT CAST(SUM(AMOUNT) AS VARCHAR(30)) FROM PAR_NOID");
        EXPECT_EQ(MariadbClientQuery("SELECT PHARM_ID, COUNT(*), COUNT(DISTINCT CODE), "
                                     "SUM(AMOUNT) FROM PAR_NOID GROUP BY PHARM_ID"),
                  "1\t" + noId + "\n2\t" + noId + "\n3\t" + noId + "\n4\t" + noId)
            << "round " << round;
    }
    // Two rounds of four parallel pharmacies, one failing each time, leave no claim behind.
    EXPECT_EQ(MariadbClientQuery("SELECT COUNT(*) FROM ORVX_REPL_CLAIMS"), "0");
}

// A transfer of several pharmacies that a termination signal stops: the running one ends in
// order, and each one not started yet gets its line, on standard error and in the error log.
TEST_F(ConcurrentRunsTest, AStoppedTransferOfSeveralPharmaciesNamesThoseNotStarted) {
    // 100,000 rows keep pharmacy 1 busy long enough for the signal to land inside its table.
    const TPharmacyDb pharmacy({"CREATE TABLE REPL_TABLES (TABLE_NAME VARCHAR(31))",
                                "CREATE TABLE PAR_T (ID INTEGER NOT NULL PRIMARY KEY, NAME "
                                "VARCHAR(20), AMOUNT NUMERIC(9,2))",
                                "COMMIT", "INSERT INTO REPL_TABLES VALUES ('PAR_T')",
                                FillRows("PAR_T", 100000)});
    SeedPharmacies({{1, "Първа", TestHost(), pharmacy.Folder()},
                    {2, "Втора", TestHost(), pharmacy.Folder()},
                    {3, "Трета", TestHost(), pharmacy.Folder()}});
    CentralExec({"DROP TABLE IF EXISTS PAR_T",
                 "CREATE TABLE PAR_T (ID INT NOT NULL, NAME VARCHAR(20), AMOUNT DECIMAL(9,2), "
                 "PHARM_ID INT NOT NULL, PRIMARY KEY (ID, PHARM_ID)) ENGINE=InnoDB"});
    const auto run = FProgram.Start({"--transfer", "1,2,3"});
    ASSERT_TRUE(WaitUntilInTheMiddleOf(*run, "Аптека 1: PAR_T"));
    ::kill(static_cast<pid_t>(run->processId()), SIGTERM);
    ASSERT_TRUE(run->waitForFinished(60000));
    // A run stopped by SIGTERM ends with code 1, unlike the code 2 of a refused or unknown
    // pharmacy.
    EXPECT_EQ(run->exitCode(), 1);
    const QString out = QString::fromUtf8(run->readAllStandardOutput());
    // Pharmacies 2 and 3 still get their headings, back to back with nothing under them, and none
    // of them reports success.
    EXPECT_TRUE(out.contains("Аптека 2:\nАптека 3:\n")) << out.toStdString();
    EXPECT_FALSE(out.contains("Процесът приключи успешно")) << out.toStdString();
    // The error log is found by name pattern in the program folder, and exactly one must exist.
    const QStringList logs =
        QDir(FProgram.Dir().Path()).entryList({"ocentral_repl_fixer_*.log"}, QDir::Files);
    ASSERT_EQ(logs.size(), 1);
    const QString errorLog = QString::fromUtf8(FProgram.Dir().ReadFile(logs.first()));
    // Each pharmacy that never started gets its own log line quoting the full command line.
    for (const int id : {2, 3}) {
        EXPECT_TRUE(errorLog.contains(
            QStringLiteral("--transfer 1,2,3 could not start: Аптека %1: Репликацията е "
                           "прекъсната: програмата спира.")
                .arg(id)))
            << errorLog.toStdString();
    }
    // Only pharmacy 1 wrote to PAR_T before the stop.
    EXPECT_EQ(MariadbClientQuery("SELECT COUNT(DISTINCT PHARM_ID) FROM PAR_T"), "1");
}

// Killed in the middle of a keyed table written by two connections: every page is whole,
// its old rows or its new ones, never a row lost between a page's delete and its inserts;
// the next run makes the table equal to the pharmacy.
TEST_F(ConcurrentRunsTest, AKeyedTableKilledMidPageLosesNoRow) {
    const TPharmacyDb pharmacy({"CREATE TABLE REPL_TABLES (TABLE_NAME VARCHAR(31))",
                                "CREATE TABLE PAR_T (ID INTEGER NOT NULL PRIMARY KEY, NAME "
                                "VARCHAR(20), AMOUNT NUMERIC(9,2))",
                                "COMMIT", "INSERT INTO REPL_TABLES VALUES ('PAR_T')",
                                FillRows("PAR_T", 100000)});
    SeedPharmacies({{5, "Пета", TestHost(), pharmacy.Folder()}});
    // seq_1_to_100000 is a table of MariaDB's Sequence engine. It gives pharmacy 5 old rows for
    // the same 100,000 IDs, each with AMOUNT 0.
    CentralExec({"DROP TABLE IF EXISTS PAR_T",
                 "CREATE TABLE PAR_T (ID INT NOT NULL, NAME VARCHAR(20), AMOUNT DECIMAL(9,2), "
                 "PHARM_ID INT NOT NULL, PRIMARY KEY (ID, PHARM_ID)) ENGINE=InnoDB",
                 "INSERT INTO PAR_T SELECT seq, 'старо', 0, 5 FROM seq_1_to_100000"});
    const auto killed = FProgram.Start({"--transfer", "5"});
    ASSERT_TRUE(WaitUntilInTheMiddleOf(*killed, "PAR_T"));
    ::kill(static_cast<pid_t>(killed->processId()), SIGKILL);
    ASSERT_TRUE(killed->waitForFinished(30000));
    // The pharmacy's amount sum is read as text for the final comparison after the rerun.
    const QString amounts = pharmacy.Value("SELECT CAST(SUM(AMOUNT) AS VARCHAR(30)) FROM PAR_T");
    // Each ID once; each row old or new, whole; some pages new, some still old.
    EXPECT_EQ(MariadbClientQuery("SELECT COUNT(*), COUNT(DISTINCT ID), SUM(NAME = 'старо') > 0, "
                                 "SUM(NAME <> 'старо') > 0 FROM PAR_T WHERE PHARM_ID = 5"),
              "100000\t100000\t1\t1");
    // A row counts here only if it is neither wholly old (old name and 0) nor wholly new (its name
    // matches its ID). Zero means that no row mixes the two.
    EXPECT_EQ(MariadbClientQuery("SELECT COUNT(*) FROM PAR_T WHERE PHARM_ID = 5 AND NOT "
                                 "((NAME = 'старо' AND AMOUNT = 0) OR NAME = CONCAT('ред ', ID))"),
              "0");
    // Ageing the heartbeat lets the next run take over the killed run's claim at once.
    CentralExec({"UPDATE ORVX_REPL_CLAIMS SET HEARTBEAT = HEARTBEAT - INTERVAL 10 MINUTE"});
    EXPECT_EQ(FProgram.Run({"--transfer", "5"}), 0) << FProgram.Err.toStdString();
    // After the rerun every row carries its new name, and the amounts equal the pharmacy's sum.
    EXPECT_EQ(MariadbClientQuery("SELECT COUNT(*), COUNT(DISTINCT ID), SUM(NAME = CONCAT('ред ', "
                                 "ID)), SUM(AMOUNT) FROM PAR_T WHERE PHARM_ID = 5"),
              "100000\t100000\t100000\t" + amounts);
}

namespace {

// TTransferFixture runs the transfer inside the test process, so FView's progress callback can act
// in the middle of a table.
class CentralRestartTest : public TTransferFixture {};

}  // namespace

// The central server goes down in the middle of a table and comes back a few seconds later:
// the run waits for it, copies that table again and ends complete.
TEST_F(CentralRestartTest, ARunSurvivesARestartOfTheCentralServer) {
    const TPharmacyDb pharmacy({"CREATE TABLE REPL_TABLES (TABLE_NAME VARCHAR(31))",
                                "CREATE TABLE RST_1 (ID INTEGER, NAME VARCHAR(20), AMOUNT "
                                "NUMERIC(9,2))",
                                "CREATE TABLE RST_2 (ID INTEGER, NAME VARCHAR(20), AMOUNT "
                                "NUMERIC(9,2))",
                                "COMMIT", "INSERT INTO REPL_TABLES VALUES ('RST_1')",
                                "INSERT INTO REPL_TABLES VALUES ('RST_2')", FillRows("RST_1", 5000),
                                FillRows("RST_2", 10)});
    CentralExec({"DROP TABLE IF EXISTS RST_1", "DROP TABLE IF EXISTS RST_2",
                 "CREATE TABLE RST_1 (ID INT, NAME VARCHAR(20), AMOUNT DECIMAL(9,2), PHARM_ID INT)",
                 "CREATE TABLE RST_2 (ID INT, NAME VARCHAR(20), AMOUNT DECIMAL(9,2), PHARM_ID "
                 "INT)"});
    // std::exchange returns false only the first time and sets the flag, so the server is
    // restarted once even if 1,200 rows is reported again after the recopy.
    bool restarted = false;
    FView.OnProgress = [&](const TRecordingView::TProgress& p) {
        // RST_1 has 5,000 rows, so at 1,200 the server goes down in the middle of that table.
        if (p.caption == "RST_1" && p.rowsDone == 1200 && !std::exchange(restarted, true)) {
            ServicesCommand("stop-mariadb");
            ServicesCommand("start-mariadb", 1);
        }
    };
    // Local is given pharmacy number 4, and the final query looks for PHARM_ID = 4.
    const auto outcome = Run(Local(4, pharmacy));
    EXPECT_TRUE(restarted);
    EXPECT_TRUE(outcome.Succeeded()) << FView.Lines.join('\n').toStdString();
    EXPECT_TRUE(FView.Lines.contains(
        "Връзката с централната база данни е възстановена; таблицата RST_1 се копира отново."))
        << FView.Lines.join('\n').toStdString();
    // 5,000 distinct IDs in 5,000 rows of RST_1 show that the rows written before the restart did
    // not stay beside the recopy. RST_2's 10 rows show the run went on to the next table.
    EXPECT_EQ(MariadbClientQuery("SELECT (SELECT COUNT(*) FROM RST_1 WHERE PHARM_ID = 4), "
                                 "(SELECT COUNT(DISTINCT ID) FROM RST_1), (SELECT COUNT(*) FROM "
                                 "RST_2)"),
              "5000\t5000\t10");
}
