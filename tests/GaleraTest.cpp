// The central database as a three-node MariaDB Galera cluster (scripts/galera.sh): rows on
// every node, a node lost in the middle of a run, one run per pharmacy through any node,
// tables without ID under the cluster's limits, reads that must see the last write, conflicts
// run again, and a write that a busy cluster holds.
#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QThread>
#include <mutex>

#include "db/CentralWaitWatch.h"
#include "db/FBDataModule.h"
#include "replication/DataCheck.h"
#include "replication/SchemaSync.h"
#include "tests/support/GaleraCluster.h"
#include "tests/support/ProgramDir.h"
#include "tests/support/TransferFixture.h"

using namespace orvx;
using namespace orvx::test;

namespace {

// "EXECUTE BLOCK" that fills a table of three columns with rows (N, 'ред N', N / 100) for
// 1..rows.
QString FillRows(const QString& table, int rows) {
    return QStringLiteral(
               "EXECUTE BLOCK AS DECLARE I INTEGER = 1; BEGIN WHILE (I <= %2) DO BEGIN "
               "INSERT INTO %1 VALUES (:I, 'ред ' || :I, :I / 100.0); I = I + 1; END "
               "END")
        .arg(table)
        .arg(rows);
}

// The pharmacy's REPL_TABLES and tables: keyed ones (ID INTEGER NOT NULL PRIMARY KEY) and
// ones without ID (CODE INTEGER), each filled with the given number of rows.
struct TTableRows {
    QString name;
    bool keyed;
    int rows;
};
QStringList PharmacyTables(const std::vector<TTableRows>& tables) {
    QStringList sql{"CREATE TABLE REPL_TABLES (TABLE_NAME VARCHAR(31))"};
    for (const auto& table : tables) {
        sql << (table.keyed ? "CREATE TABLE " + table.name +
                                  " (ID INTEGER NOT NULL PRIMARY KEY, NAME VARCHAR(20), AMOUNT "
                                  "NUMERIC(9,2))"
                            : "CREATE TABLE " + table.name +
                                  " (CODE INTEGER, NAME VARCHAR(20), AMOUNT NUMERIC(9,2))");
    }
    sql << "COMMIT";
    for (const auto& table : tables) {
        sql << "INSERT INTO REPL_TABLES VALUES ('" + table.name + "')"
            << FillRows(table.name, table.rows);
    }
    return sql;
}

// The central counterparts, with a primary key each (ROW_ID for those without ID).
QStringList CentralTables(const std::vector<TTableRows>& tables) {
    QStringList sql;
    for (const auto& table : tables) {
        sql << "DROP TABLE IF EXISTS " + table.name
            << (table.keyed ? "CREATE TABLE " + table.name +
                                  " (ID INT NOT NULL, NAME VARCHAR(20), AMOUNT DECIMAL(9,2), "
                                  "PHARM_ID INT NOT NULL, PRIMARY KEY (ID, PHARM_ID)) "
                                  "ENGINE=InnoDB"
                            : "CREATE TABLE " + table.name +
                                  " (ROW_ID BIGINT NOT NULL AUTO_INCREMENT PRIMARY KEY, CODE INT, "
                                  "NAME VARCHAR(20), AMOUNT DECIMAL(9,2), PHARM_ID INT) "
                                  "ENGINE=InnoDB");
    }
    return sql;
}

// "count\tdistinct\tsum" of 1..rows.
QString Whole(qint64 rows) {
    return QStringLiteral("%1\t%1\t%2").arg(rows).arg(rows * (rows + 1) / 2);
}

// The lines that the cluster's long waits sent while it lives.
class TWaitNotices {
public:
    TWaitNotices() {
        db::SetCentralWaitNotice([this](const QString& line) {
            const std::lock_guard lock(FMutex);
            FLines << line;
        });
    }
    ~TWaitNotices() { db::SetCentralWaitNotice({}); }
    QStringList Lines() const {
        const std::lock_guard lock(FMutex);
        return FLines;
    }

private:
    mutable std::mutex FMutex;
    QStringList FLines;
};

class GaleraTest : public TTransferFixture {
protected:
    void SetUp() override {
        if (const QString reason = galera::Unavailable(); !reason.isEmpty()) {
            GTEST_SKIP() << "Galera cannot run on this machine: " << reason.toStdString();
        }
        ClearClaims(Node(1));
    }

    static db::TCentralSettings Node(int node) { return galera::Settings(galera::Host(node)); }
    static db::TCentralSettings Cluster(std::initializer_list<int> order) {
        return galera::Settings(galera::ServerList(order));
    }

    QString ActivityLog() const {
        return QString::fromUtf8(FDir.ReadFile("Log/ocentral_repl_fixer_261208.log"));
    }
    QString Pane() const { return FView.Lines.join('\n'); }
};

}  // namespace

TEST_F(GaleraTest, ATransferThroughOneNodeArrivesOnEveryNode) {
    const std::vector<TTableRows> tables{{"GC_KEYED", true, 5000}, {"GC_NOID", false, 3000}};
    const TPharmacyDb pharmacy(PharmacyTables(tables));
    CentralExec(Node(1), CentralTables(tables));
    const auto outcome = Run(Local(3, pharmacy), Node(1));
    EXPECT_TRUE(outcome.Succeeded()) << Pane().toStdString();
    EXPECT_FALSE(Pane().contains("първичен ключ")) << Pane().toStdString();
    for (int node = 1; node <= 3; ++node) {
        EXPECT_EQ(galera::Summary(node, "GC_KEYED", "ID", "PHARM_ID = 3"), Whole(5000)) << node;
        EXPECT_EQ(galera::Summary(node, "GC_NOID", "CODE", "PHARM_ID = 3"), Whole(3000)) << node;
    }
}

// The per-pharmacy tables that the scheduled worker makes get a primary key on a cluster,
// so that their rows apply by key on the other nodes.
TEST_F(GaleraTest, PerPharmacyTablesGetAPrimaryKey) {
    const TPharmacyDb pharmacy({"CREATE TABLE PK_KEYED (ID INTEGER, NAME VARCHAR(20))",
                                "CREATE TABLE PK_NOID (CODE INTEGER, NAME VARCHAR(20))",
                                "CREATE TABLE PK_ROWID (ROW_ID INTEGER, NAME VARCHAR(20))"});
    CentralExec(Node(1), {"DROP TABLE IF EXISTS PK_KEYED_3", "DROP TABLE IF EXISTS PK_NOID_3",
                          "DROP TABLE IF EXISTS PK_ROWID_3"});
    db::TFBDM gateway(pharmacy.LocalName());
    const auto settings = Node(1);
    db::TDMBase central(&settings);
    ASSERT_TRUE(central.IsCluster());
    for (const QString table : {"PK_KEYED", "PK_NOID", "PK_ROWID"}) {
        const auto page = gateway.OpenQuery("SELECT FIRST 500 SKIP 0 T.* FROM " + table + " T");
        EXPECT_FALSE(replication::SyncCentralTable(central, *page, table + "_3"));
    }
    const auto keys = [](const QString& table) {
        return galera::Query(3,
                             "SELECT GROUP_CONCAT(CONCAT(COLUMN_NAME, ' ', COLUMN_TYPE, ' ', "
                             "EXTRA) ORDER BY ORDINAL_POSITION) FROM information_schema.COLUMNS "
                             "WHERE TABLE_SCHEMA = DATABASE() AND TABLE_NAME = '" +
                                 table + "' AND COLUMN_KEY = 'PRI'");
    };
    EXPECT_EQ(keys("PK_KEYED_3"), "ID int(11)");
    EXPECT_EQ(keys("PK_NOID_3"), "ROW_ID bigint(20) auto_increment");
    EXPECT_EQ(keys("PK_ROWID_3"), "ORVX_ROW_ID bigint(20) auto_increment");
}

// Node 1 is killed in the middle of a table: the run goes on through node 2, copies that
// table again there and ends complete, without a second copy of any row.
TEST_F(GaleraTest, ARunGoesOnThroughTheNextNodeWhenItsNodeIsLost) {
    const std::vector<TTableRows> tables{{"KILL_KEYED", true, 30000}, {"KILL_NOID", false, 5000}};
    const TPharmacyDb pharmacy(PharmacyTables(tables));
    CentralExec(Node(1), CentralTables(tables));
    CentralExec(Node(1), {"INSERT INTO KILL_NOID (CODE, NAME, PHARM_ID) VALUES (1, 'старо', 4), "
                          "(2, 'старо', 4)"});
    bool killed = false;
    const auto restart = qScopeGuard([&] {
        if (killed) {
            EXPECT_TRUE(galera::Script({"start-node", "1"}));
        }
    });
    FView.OnProgress = [&](const TRecordingView::TProgress& p) {
        if (p.caption == "KILL_KEYED" && p.rowsDone == 12000 && !killed) {
            killed = galera::Script({"kill-node", "1"});
        }
    };
    const auto outcome = Run(Local(4, pharmacy), Cluster({1, 2, 3}));
    EXPECT_TRUE(killed);
    EXPECT_TRUE(outcome.Succeeded()) << Pane().toStdString();
    EXPECT_TRUE(FView.Lines.contains("Централният сървър " + galera::Host(1) +
                                     " не е на разположение; работата продължава през " +
                                     galera::Host(2) + " и таблицата KILL_KEYED се копира отново."))
        << Pane().toStdString();
    for (int node = 2; node <= 3; ++node) {
        EXPECT_EQ(galera::Summary(node, "KILL_KEYED", "ID", "PHARM_ID = 4"), Whole(30000)) << node;
        EXPECT_EQ(galera::Summary(node, "KILL_NOID", "CODE", "PHARM_ID = 4"), Whole(5000)) << node;
        EXPECT_EQ(galera::Query(node, "SELECT COUNT(*) FROM KILL_NOID WHERE NAME = 'старо'"), "0");
    }
}

// A node that is not ready for application use (it answers 1047) is passed over at connect,
// and a run whose node stops being ready goes on through the next.
TEST_F(GaleraTest, ANodeThatIsNotReadyIsPassedOver) {
    const auto ready = qScopeGuard([] {
        galera::Script({"sql", "1", "SET GLOBAL wsrep_reject_queries = NONE"});
    });
    ASSERT_TRUE(galera::Script({"sql", "1", "SET GLOBAL wsrep_reject_queries = ALL"}));
    {
        const auto only = Node(1);
        const db::TDMBase refused(&only);
        EXPECT_FALSE(refused.Connected());
        EXPECT_TRUE(refused.LastConnError().contains("не е готов за работа в клъстера"))
            << refused.LastConnError().toStdString();
        const auto list = Cluster({1, 2, 3});
        const db::TDMBase central(&list);
        EXPECT_TRUE(central.Connected()) << central.LastConnError().toStdString();
        EXPECT_EQ(central.CurrentServer(), galera::Host(2));
    }
    ASSERT_TRUE(galera::Script({"sql", "1", "SET GLOBAL wsrep_reject_queries = NONE"}));

    const std::vector<TTableRows> tables{{"REJ_KEYED", true, 6000}};
    const TPharmacyDb pharmacy(PharmacyTables(tables));
    CentralExec(Node(1), CentralTables(tables));
    bool rejecting = false;
    FView.OnProgress = [&](const TRecordingView::TProgress& p) {
        if (p.caption == "REJ_KEYED" && p.rowsDone == 2000 && !rejecting) {
            rejecting = galera::Script({"sql", "1", "SET GLOBAL wsrep_reject_queries = ALL"});
        }
    };
    const auto outcome = Run(Local(4, pharmacy), Cluster({1, 2, 3}));
    EXPECT_TRUE(rejecting);
    EXPECT_TRUE(outcome.Succeeded()) << Pane().toStdString();
    EXPECT_TRUE(FView.Lines.contains("Централният сървър " + galera::Host(1) +
                                     " не е на разположение; работата продължава през " +
                                     galera::Host(2) + " и таблицата REJ_KEYED се копира отново."))
        << Pane().toStdString();
    EXPECT_EQ(galera::Summary(3, "REJ_KEYED", "ID", "PHARM_ID = 4"), Whole(6000));
}

// Two runs of one pharmacy through two nodes: the second is refused, the table is whole.
TEST_F(GaleraTest, ASecondRunOfThePharmacyThroughAnotherNodeIsRefused) {
    const std::vector<TTableRows> tables{{"CLAIM_NOID", false, 100000}};
    const TPharmacyDb pharmacy(PharmacyTables(tables));
    SeedPharmacies(Node(1), {{5, "Пета", TestHost(), pharmacy.Folder()}});
    CentralExec(Node(1), CentralTables(tables));
    TProgramDir first;
    first.WriteConfig(galera::ServerList({1, 2, 3}));
    TProgramDir second;
    second.WriteConfig(galera::ServerList({2, 3, 1}));
    const auto running = first.Start({"--transfer", "5"});
    ASSERT_TRUE(WaitUntilInTheMiddleOf(*running, "CLAIM_NOID", 120000));
    EXPECT_EQ(second.Run({"--transfer", "5"}), 2);
    EXPECT_TRUE(
        second.Err.startsWith("Аптека 5 се репликира в момента от ocentral_repl_fixer "
                              "--transfer 5 (pid " +
                              QString::number(running->processId())))
        << second.Err.toStdString();
    ASSERT_TRUE(running->waitForFinished(300000));
    EXPECT_EQ(running->exitCode(), 0) << running->readAllStandardOutput().toStdString();
    for (int node = 1; node <= 3; ++node) {
        EXPECT_EQ(galera::Summary(node, "CLAIM_NOID", "CODE", "PHARM_ID = 5"), Whole(100000));
    }
    EXPECT_EQ(galera::Query(2, "SELECT COUNT(*) FROM ORVX_REPL_CLAIMS"), "0");
}

// A table without ID of 20,000 rows is replaced again at once without a wait for the cluster;
// a central table without a primary key is named once.
TEST_F(GaleraTest, ATableWithoutIdIsReplacedAgainWithoutHoldingUpTheCluster) {
    const std::vector<TTableRows> tables{{"AGAIN_NOID", false, 20000}, {"AGAIN_NOKEY", false, 10}};
    const TPharmacyDb pharmacy(PharmacyTables(tables));
    CentralExec(Node(1), CentralTables({tables[0]}));
    CentralExec(Node(1), {"DROP TABLE IF EXISTS AGAIN_NOKEY",
                          "CREATE TABLE AGAIN_NOKEY (CODE INT, NAME VARCHAR(20), AMOUNT "
                          "DECIMAL(9,2), PHARM_ID INT) ENGINE=InnoDB"});
    const TWaitNotices notices;
    const QString warning =
        "Внимание: таблица AGAIN_NOKEY на централната база данни няма първичен ключ.";
    for (int run = 1; run <= 2; ++run) {
        const auto outcome = Run(Local(6, pharmacy), Cluster({1, 2, 3}));
        EXPECT_TRUE(outcome.Succeeded()) << Pane().toStdString();
        // Named in the pane of the program's first run only.
        EXPECT_EQ(FView.Lines.filter(warning).size(), run == 1 ? 1 : 0) << Pane().toStdString();
        EXPECT_TRUE(FView.Lines.filter("AGAIN_NOID на централната").isEmpty());
        for (int node = 1; node <= 3; ++node) {
            EXPECT_EQ(galera::Summary(node, "AGAIN_NOID", "CODE", "PHARM_ID = 6"), Whole(20000))
                << "run " << run << ", node " << node;
        }
    }
    EXPECT_EQ(notices.Lines(), QStringList());
    EXPECT_EQ(ActivityLog().count(warning), 1);
}

// With wsrep_max_ws_rows = 10,000 a table without ID of 20,000 rows is copied and replaced
// whole, through a stage; another pharmacy's rows are left as they were. With 300, keyed
// pages go in parts too.
TEST_F(GaleraTest, ARowLimitOfTheClusterLeavesATableWithoutIdWhole) {
    const auto unlimited =
        qScopeGuard([] { galera::OnEveryNode("SET GLOBAL wsrep_max_ws_rows = 0"); });
    galera::OnEveryNode("SET GLOBAL wsrep_max_ws_rows = 10000");
    const std::vector<TTableRows> tables{{"LIM_NOID", false, 20000}, {"LIM_KEYED", true, 3000}};
    const TPharmacyDb pharmacy(PharmacyTables(tables));
    CentralExec(Node(1), CentralTables(tables));
    CentralExec(Node(1), {"INSERT INTO LIM_NOID (CODE, NAME, PHARM_ID) VALUES (1, 'старо', 6), "
                          "(2, 'старо', 6), (3, 'старо', 6), (1, 'друга', 7), (2, 'друга', 7)"});
    for (int run = 1; run <= 2; ++run) {
        const auto outcome = Run(Local(6, pharmacy), Cluster({1, 2, 3}));
        EXPECT_TRUE(outcome.Succeeded()) << Pane().toStdString();
        for (int node = 1; node <= 3; ++node) {
            EXPECT_EQ(galera::Summary(node, "LIM_NOID", "CODE", "PHARM_ID = 6"), Whole(20000))
                << "run " << run << ", node " << node;
            EXPECT_EQ(galera::Summary(node, "LIM_KEYED", "ID", "PHARM_ID = 6"), Whole(3000));
        }
        EXPECT_EQ(galera::Query(3,
                                "SELECT COUNT(*), SUM(NAME = 'старо') FROM LIM_NOID WHERE "
                                "PHARM_ID <> 6 OR NAME = 'старо'"),
                  "2\t0");
        EXPECT_EQ(galera::Query(2,
                                "SELECT (SELECT COUNT(*) FROM ORVX_REPL_STAGES), (SELECT "
                                "COUNT(*) FROM information_schema.TABLES WHERE TABLE_SCHEMA = "
                                "DATABASE() AND TABLE_NAME LIKE 'orvx\\_stage\\_%')"),
                  "0\t0");
    }

    // A limit below a page: keyed pages, the rows the pharmacy no longer has and the stage
    // all go in parts under it.
    CentralExec(Node(1),
                {"INSERT INTO LIM_KEYED SELECT seq, 'изтрит', 0, 6 FROM seq_3001_to_3600"});
    galera::OnEveryNode("SET GLOBAL wsrep_max_ws_rows = 300");
    const auto outcome = Run(Local(6, pharmacy), Cluster({1, 2, 3}));
    EXPECT_TRUE(outcome.Succeeded()) << Pane().toStdString();
    EXPECT_TRUE(FView.Lines.contains(
        "Изтрити от централната база данни редове, които вече ги няма в аптеката: 600"))
        << Pane().toStdString();
    EXPECT_EQ(galera::Summary(3, "LIM_NOID", "CODE", "PHARM_ID = 6"), Whole(20000));
    EXPECT_EQ(galera::Summary(3, "LIM_KEYED", "ID", "PHARM_ID = 6"), Whole(3000));
}

// A replacement stopped in its switch (deleting the old rows, say: a killed program) is
// finished by the next holder of the pharmacy's claim, here a check through another node;
// one stopped while it was staging leaves its table as it was.
TEST_F(GaleraTest, AStoppedSwitchIsFinishedByTheNextHolderOfTheClaim) {
    const TPharmacyDb pharmacy(
        {"CREATE TABLE REPL_TABLES (TABLE_NAME VARCHAR(31))",
         "CREATE TABLE SW_HALF (CODE INTEGER, NAME VARCHAR(20))",
         "CREATE TABLE SW_STAGED (CODE INTEGER, NAME VARCHAR(20))", "COMMIT",
         "INSERT INTO REPL_TABLES VALUES ('SW_HALF')",
         "INSERT INTO REPL_TABLES VALUES ('SW_STAGED')", "INSERT INTO SW_HALF VALUES (1, 'ново')",
         "INSERT INTO SW_HALF VALUES (2, 'ново')", "INSERT INTO SW_HALF VALUES (3, 'ново')",
         "INSERT INTO SW_HALF VALUES (4, 'ново')", "INSERT INTO SW_STAGED VALUES (1, 'старо')",
         "INSERT INTO SW_STAGED VALUES (2, 'старо')"});
    const auto stage = [](const QString& table) {
        return "orvx_stage_8_" +
               QString::fromLatin1(QCryptographicHash::hash(table.toUtf8(), QCryptographicHash::Md5)
                                       .toHex()
                                       .left(12));
    };
    QStringList sql;
    for (const QString table : {"SW_HALF", "SW_STAGED"}) {
        sql << "DROP TABLE IF EXISTS " + table << "DROP TABLE IF EXISTS " + stage(table)
            << "CREATE TABLE " + table +
                   " (ROW_ID BIGINT NOT NULL AUTO_INCREMENT PRIMARY KEY, CODE INT, NAME "
                   "VARCHAR(20), PHARM_ID INT) ENGINE=InnoDB"
            << "CREATE TABLE " + stage(table) + " LIKE " + table;
    }
    sql << "CREATE TABLE IF NOT EXISTS ORVX_REPL_STAGES (PHARM_ID INT NOT NULL, TABLE_NAME "
           "VARCHAR(64) NOT NULL, TABLE_SQL VARCHAR(200) NOT NULL, STAGE_TABLE VARCHAR(64) NOT "
           "NULL, STAGE_KEY VARCHAR(64) NOT NULL, COLUMN_LIST TEXT NOT NULL, WITH_PHARM_ID "
           "TINYINT NOT NULL, STATE VARCHAR(16) NOT NULL, APPLIED BIGINT NOT NULL, STARTED "
           "DATETIME NOT NULL, PRIMARY KEY (PHARM_ID, TABLE_NAME)) ENGINE=InnoDB"
        << "DELETE FROM ORVX_REPL_STAGES WHERE PHARM_ID = 8"
        // SW_HALF: two of its three old rows deleted when the program stopped; the new copy
        // staged whole.
        << "INSERT INTO SW_HALF (CODE, NAME, PHARM_ID) VALUES (3, 'старо', 8), (9, 'друга', 9)"
        << "INSERT INTO " + stage("SW_HALF") +
               " (CODE, NAME, PHARM_ID) VALUES (1, 'ново', 8), (2, 'ново', 8), (3, 'ново', 8), "
               "(4, 'ново', 8)"
        << "INSERT INTO ORVX_REPL_STAGES VALUES (8, 'SW_HALF', 'SW_HALF', '" + stage("SW_HALF") +
               "', 'ROW_ID', 'CODE, NAME, PHARM_ID', 1, 'deleting', 0, UTC_TIMESTAMP())"
        // SW_STAGED: stopped while staging; its old copy is whole.
        << "INSERT INTO SW_STAGED (CODE, NAME, PHARM_ID) VALUES (1, 'старо', 8), (2, 'старо', 8)"
        << "INSERT INTO " + stage("SW_STAGED") + " (CODE, NAME, PHARM_ID) VALUES (1, 'ново', 8)"
        << "INSERT INTO ORVX_REPL_STAGES VALUES (8, 'SW_STAGED', 'SW_STAGED', '" +
               stage("SW_STAGED") +
               "', 'ROW_ID', 'CODE, NAME, PHARM_ID', 1, 'staging', 0, UTC_TIMESTAMP())";
    CentralExec(Node(1), sql);

    const auto settings = Node(2);
    db::TDMBase central(&settings);
    const auto address = Local(8, pharmacy);
    const auto opener = app::OptionsPharmacyOpener();
    replication::TCheckEngine check(central, FView, opener);
    const auto outcome = check.CheckTables(replication::LoadReplTables(opener, address), address);
    EXPECT_TRUE(outcome.Succeeded()) << Pane().toStdString();
    EXPECT_EQ(FView.Lines,
              QStringList({"Таблица SW_HALF: подмяната на копието ѝ, спряла по средата при "
                           "предишна репликация, е довършена.",
                           "Проверка... SW_HALF -> ОК", "Проверка... SW_STAGED -> ОК"}));
    EXPECT_EQ(galera::Query(3,
                            "SELECT GROUP_CONCAT(CONCAT(CODE, NAME, PHARM_ID) ORDER BY PHARM_ID, "
                            "CODE) FROM SW_HALF"),
              "1ново8,2ново8,3ново8,4ново8,9друга9");
    EXPECT_EQ(galera::Query(3,
                            "SELECT GROUP_CONCAT(CONCAT(CODE, NAME) ORDER BY CODE) FROM "
                            "SW_STAGED"),
              "1старо,2старо");
    EXPECT_EQ(galera::Query(1,
                            "SELECT (SELECT COUNT(*) FROM ORVX_REPL_STAGES), (SELECT "
                            "COUNT(*) FROM information_schema.TABLES WHERE TABLE_SCHEMA = "
                            "DATABASE() AND TABLE_NAME LIKE 'orvx\\_stage\\_8\\_%')"),
              "0\t0");
}

// A check through another node right after a transfer finds the transfer's claim released
// and counts what it wrote.
TEST_F(GaleraTest, ACheckThroughAnotherNodeRightAfterATransferSaysOk) {
    const std::vector<TTableRows> tables{{"CHK_KEYED", true, 5000}, {"CHK_NOID", false, 40000}};
    const TPharmacyDb pharmacy(PharmacyTables(tables));
    CentralExec(Node(1), CentralTables(tables));
    const auto address = Local(7, pharmacy);
    ASSERT_TRUE(Run(address, Node(1)).Succeeded()) << Pane().toStdString();
    {
        // What the check and the claims rely on: a read through a third node at once waits
        // for the transfer's last commit (the table without ID, written last).
        const auto third = Node(3);
        db::TDMBase central(&third);
        const db::TCausalReads causal(central);
        EXPECT_EQ(
            central.SelectValue("SELECT COUNT(*) FROM CHK_NOID WHERE PHARM_ID = 7").toLongLong(),
            40000);
    }
    const auto settings = Node(2);
    db::TDMBase central(&settings);
    const auto opener = app::OptionsPharmacyOpener();
    replication::TCheckEngine check(central, FView, opener);
    const auto outcome = check.CheckTables({"CHK_NOID", "CHK_KEYED"}, address);
    EXPECT_TRUE(outcome.Succeeded()) << Pane().toStdString();
    EXPECT_EQ(FView.Lines,
              QStringList({"Проверка... CHK_NOID -> ОК", "Проверка... CHK_KEYED -> ОК"}));
}

// A transaction that loses to one committed through another node (a certification conflict)
// is run again from its start, and the retry is counted in the activity log.
TEST_F(GaleraTest, ACertificationConflictIsRunAgainAndCounted) {
    CentralExec(Node(1), {"DROP TABLE IF EXISTS CONFLICT_T",
                          "CREATE TABLE CONFLICT_T (ID INT PRIMARY KEY, V INT) ENGINE=InnoDB",
                          "INSERT INTO CONFLICT_T VALUES (1, 0)"});
    const auto first = Node(1);
    const auto second = Node(2);
    db::TDMBase one(&first);
    db::TDMBase two(&second);
    ASSERT_EQ(galera::Query(2, "SELECT V FROM CONFLICT_T"), "0");
    const qint64 before = db::TDMBase::RetryCount();
    int attempts = 0;
    one.RunInTransaction([&] {
        ++attempts;
        one.ExecSQL("UPDATE CONFLICT_T SET V = V + 1 WHERE ID = 1");
        if (attempts == 1) {
            two.ExecSQL("UPDATE CONFLICT_T SET V = V + 10 WHERE ID = 1");
        }
    });
    EXPECT_EQ(attempts, 2);
    EXPECT_EQ(db::TDMBase::RetryCount(), before + 1);
    EXPECT_EQ(galera::Query(3, "SELECT V FROM CONFLICT_T"), "11");
    EXPECT_TRUE(ActivityLog().contains("Централната транзакция се изпълнява отново (опит 2, "))
        << ActivityLog().toStdString();
}

// Flow control holds the cluster (node 2 cannot apply: a table lock there): the waiting
// write is told about as a busy cluster whose node answers, and the run ends complete.
TEST_F(GaleraTest, AWriteThatABusyClusterHoldsIsToldAbout) {
    db::TCentralWaitWatch::SetNoticeAfterForTests(std::chrono::seconds(2));
    const auto restore = qScopeGuard([] {
        db::TCentralWaitWatch::SetNoticeAfterForTests({});
        galera::OnEveryNode("SET GLOBAL wsrep_provider_options = 'gcs.fc_limit=16'");
    });
    galera::OnEveryNode("SET GLOBAL wsrep_provider_options = 'gcs.fc_limit=1'");
    const std::vector<TTableRows> tables{{"FC_KEYED", true, 8000}};
    const TPharmacyDb pharmacy(PharmacyTables(tables));
    CentralExec(Node(1), CentralTables(tables));
    const TWaitNotices notices;
    QProcess lock;
    FView.OnProgress = [&](const TRecordingView::TProgress& p) {
        if (p.caption == "FC_KEYED" && p.rowsDone == 1 && lock.state() == QProcess::NotRunning) {
            lock.start("bash", {ORVX_SOURCE_DIR "/scripts/galera.sh", "sql", "2",
                                "LOCK TABLES WebDivarzArudeze.FC_KEYED WRITE; SELECT SLEEP(8); "
                                "UNLOCK TABLES"});
            // The lock is taken before the first page arrives there.
            QElapsedTimer clock;
            clock.start();
            while (clock.elapsed() < 60000 &&
                   galera::Query(2,
                                 "SELECT COUNT(*) FROM information_schema.PROCESSLIST WHERE "
                                 "INFO LIKE 'SELECT SLEEP(8)%'") != "1") {
                QThread::msleep(100);
            }
        }
    };
    const auto outcome = Run(Local(9, pharmacy), Node(1));
    lock.waitForFinished(60000);
    EXPECT_TRUE(outcome.Succeeded()) << Pane().toStdString();
    const QStringList lines = notices.Lines();
    ASSERT_FALSE(lines.isEmpty());
    EXPECT_TRUE(QRegularExpression("^Клъстерът от централни сървъри е зает: записът чака от \\d+ "
                                   "s \\(flow control\\)\\. Сървърът " +
                                   QRegularExpression::escape(galera::Host(1)) +
                                   " отговаря, връзката не е прекъсната\\.$")
                    .match(lines.first())
                    .hasMatch())
        << lines.join('\n').toStdString();
    EXPECT_TRUE(ActivityLog().contains(lines.first()));
    EXPECT_EQ(galera::Summary(3, "FC_KEYED", "ID", "PHARM_ID = 9"), Whole(8000));
}
