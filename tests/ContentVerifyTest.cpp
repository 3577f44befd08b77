// --verify compares the contents of the central copy with the pharmacy's rows as the transfer
// would write them, and --sync repairs what differs and nothing else: the program itself,
// against the real servers.
#include <gtest/gtest.h>

#include <QDir>
#include <cmath>

#include "replication/ValueText.h"
#include "tests/CentralDb.h"
#include "tests/PharmacyDb.h"
#include "tests/ProgramDir.h"

using namespace orvx;
using namespace orvx::test;

namespace {

// 30 rows of every kind of value: Cyrillic text, fixed and floating point, fractions of a
// second, CHAR blanks, BLOBs and NULLs.
TPharmacyDb VerifiedPharmacy() {
    return TPharmacyDb({
        "CREATE TABLE REPL_TABLES (TABLE_NAME VARCHAR(31))",
        "CREATE TABLE VER_T (ID INTEGER NOT NULL PRIMARY KEY, NAME VARCHAR(40), "
        "PRICE NUMERIC(9,2), F FLOAT, DP DOUBLE PRECISION, TS TIMESTAMP, C CHAR(6), "
        "BB BLOB SUB_TYPE 0, NOTE VARCHAR(20))",
        "COMMIT",
        "INSERT INTO REPL_TABLES VALUES ('VER_T')",
        "EXECUTE BLOCK AS DECLARE I INTEGER = 1; BEGIN WHILE (I <= 30) DO BEGIN "
        "INSERT INTO VER_T VALUES (:I, 'Име „' || :I || '“', :I * 1.25, :I / 3.0, :I / 7e0, "
        "DATEADD(:I * 1234 MILLISECOND TO TIMESTAMP '2024-05-06 07:08:09.1234'), "
        "IIF(MOD(:I, 2) = 0, 'ab', 'вг'), IIF(MOD(:I, 4) = 0, NULL, x'00FF275C0A'), "
        "IIF(MOD(:I, 3) = 0, NULL, 'бел. ' || :I)); I = I + 1; END END",
    });
}

class ContentVerifyTest : public ::testing::Test {
protected:
    ContentVerifyTest() : FDir(FProgram.Dir()), Out(FProgram.Out), Err(FProgram.Err) {
        SeedPharmacies({{3, "Сравнявана", "", FPharmacy.Folder()}});
        CentralExec({"DROP TABLE IF EXISTS VER_T", "DROP TABLE IF EXISTS VER_LOG",
                     "CREATE TABLE VER_T (ID INT, NAME VARCHAR(40), PRICE DECIMAL(9,2), F FLOAT, "
                     "DP DOUBLE, TS DATETIME(3), C VARCHAR(6), BB BLOB, NOTE VARCHAR(20), "
                     "PHARM_ID INT, PRIMARY KEY (ID, PHARM_ID)) CHARACTER SET utf8mb4",
                     // Every row written centrally, in order.
                     "CREATE TABLE VER_LOG (SEQ INT AUTO_INCREMENT PRIMARY KEY, K VARCHAR(20))",
                     "CREATE TRIGGER VER_T_I AFTER INSERT ON VER_T FOR EACH ROW INSERT INTO "
                     "VER_LOG (K) VALUES (CONCAT('I', NEW.ID))",
                     "CREATE TRIGGER VER_T_U AFTER UPDATE ON VER_T FOR EACH ROW INSERT INTO "
                     "VER_LOG (K) VALUES (CONCAT('U', NEW.ID))",
                     "CREATE TRIGGER VER_T_D AFTER DELETE ON VER_T FOR EACH ROW INSERT INTO "
                     "VER_LOG (K) VALUES (CONCAT('D', OLD.ID))"});
    }

    // The rows written centrally since the last call.
    static QString Writes() {
        const QString writes =
            MariadbClientQuery("SELECT IFNULL(GROUP_CONCAT(K ORDER BY SEQ), '') FROM VER_LOG");
        CentralExec({"DELETE FROM VER_LOG"});
        return writes;
    }

    QString ErrorLog() const {
        const QStringList logs = QDir(FDir.Path()).entryList({"ocentral_repl_fixer_*.log"});
        return logs.isEmpty() ? QString() : QString::fromUtf8(FDir.ReadFile(logs.first()));
    }

    TPharmacyDb FPharmacy = VerifiedPharmacy();
    TProgramDir FProgram;
    const TTempExeDir& FDir;
    QString& Out;
    QString& Err;
};

}  // namespace

TEST_F(ContentVerifyTest, EachCentralChangeIsReportedAndRepairedAlone) {
    const QString equal = "Сравнение... VER_T -> ОК (редове: 30)\n";
    const QString nextDouble = replication::FloatText(std::nextafter(9 / 7.0, 2.0));
    struct TCase {
        const char* what;
        QString change;
        QString verdict;  // after "Сравнение... VER_T -> "
        QString writes;   // of --sync
    };
    const std::vector<TCase> cases{
        {"a value changed", "UPDATE VER_T SET NAME = 'Име „2“!' WHERE ID = 2",
         "различия: липсващи 0, излишни 0, различни 1 (ID: 2 – NAME)", "D2,I2"},
        {"a row deleted", "DELETE FROM VER_T WHERE ID = 7",
         "различия: липсващи 1 (ID: 7), излишни 0, различни 0", "I7"},
        {"an extra row", "INSERT INTO VER_T (ID, NAME, PHARM_ID) VALUES (99, 'лишен', 3)",
         "различия: липсващи 0, излишни 1 (ID: 99), различни 0", "D99"},
        {"a row of another pharmacy",
         "INSERT INTO VER_T (ID, NAME, PHARM_ID) VALUES (5, 'чужд', 8)", "ОК (редове: 30)", ""},
        {"a BLOB changed in one byte", "UPDATE VER_T SET BB = x'00FE275C0A' WHERE ID = 5",
         "различия: липсващи 0, излишни 0, различни 1 (ID: 5 – BB)", "D5,I5"},
        {"a float changed in its last bit", "UPDATE VER_T SET DP = " + nextDouble + " WHERE ID = 9",
         "различия: липсващи 0, излишни 0, различни 1 (ID: 9 – DP)", "D9,I9"},
        {"a fraction of a second",
         "UPDATE VER_T SET TS = TS + INTERVAL 1000 MICROSECOND WHERE ID = 6",
         "различия: липсващи 0, излишни 0, различни 1 (ID: 6 – TS)", "D6,I6"},
        {"CHAR blanks", "UPDATE VER_T SET C = 'ab' WHERE ID = 4",
         "различия: липсващи 0, излишни 0, различни 1 (ID: 4 – C)", "D4,I4"},
        {"a NULL made non-NULL", "UPDATE VER_T SET NOTE = '' WHERE ID = 3",
         "различия: липсващи 0, излишни 0, различни 1 (ID: 3 – NOTE)", "D3,I3"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(FProgram.Run({"--transfer", "3"}), 0) << Out.toStdString();
        ASSERT_EQ(FProgram.Run({"--verify", "3"}), 0) << Out.toStdString();
        ASSERT_EQ(Out, equal);
        CentralExec({c.change, "DELETE FROM VER_LOG"});
        const QString errorLog = ErrorLog();

        const bool differs = c.verdict != "ОК (редове: 30)";
        EXPECT_EQ(FProgram.Run({"--verify", "3"}), differs ? 1 : 0) << Err.toStdString();
        EXPECT_EQ(Out, "Сравнение... VER_T -> " + c.verdict + "\n");
        EXPECT_TRUE(Err.contains("VER_T 100%")) << Err.toStdString();
        // It wrote nothing anywhere.
        EXPECT_EQ(Writes(), "");
        EXPECT_EQ(ErrorLog(), errorLog);

        EXPECT_EQ(FProgram.Run({"--sync", "3"}), 0) << Out.toStdString();
        EXPECT_EQ(Writes(), c.writes);
        EXPECT_EQ(FProgram.Run({"--verify", "3"}), 0) << Out.toStdString();
        EXPECT_EQ(Out, equal);
        CentralExec({"DELETE FROM VER_T WHERE PHARM_ID <> 3"});
    }
}
