// --verify compares the contents of the central copy with the pharmacy's rows as the transfer
// would write them, and --sync repairs what differs and nothing else: the program itself,
// against the real servers.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <cmath>
#include <cstring>
#include <utility>

#include "db/FbDateTime.h"
#include "replication/CentralValueText.h"
#include "replication/ContentVerify.h"
#include "replication/ValueText.h"
#include "tests/support/CentralDb.h"
#include "tests/support/PharmacyDb.h"
#include "tests/support/ProgramDir.h"
#include "tests/support/TransferFixture.h"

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

// Runs the program for pharmacy 3, whose Firebird database is FPharmacy, against a central VER_T.
// Three triggers on VER_T append 'I', 'U' or 'D' plus the ID to VER_LOG for each insert, update
// and delete, so a test sees exactly which rows a run wrote and in what order.
class ContentVerifyTest : public ::testing::Test {
protected:
    // FDir, Out and Err refer into FProgram. They bind to a built object only because FProgram is
    // declared, and so constructed, before them.
    ContentVerifyTest() : FDir(FProgram.Dir()), Out(FProgram.Out), Err(FProgram.Err) {
        SeedPharmacies({{3, "Сравнявана", "", FPharmacy.Folder()}});
        // The central copy keys rows on (ID, PHARM_ID), so a row of another pharmacy may reuse an
        // ID of pharmacy 3. It holds C as VARCHAR(6), so CHAR blanks are stored as written.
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
        // IFNULL turns the NULL that GROUP_CONCAT gives over an empty log into an empty string. A
        // delete and reinsert of row 2 reads as "D2,I2".
        const QString writes =
            MariadbClientQuery("SELECT IFNULL(GROUP_CONCAT(K ORDER BY SEQ), '') FROM VER_LOG");
        CentralExec({"DELETE FROM VER_LOG"});
        return writes;
    }

    QString ErrorLog() const {
        // Only the first matching file is read, and with none the result is empty. An equal result
        // before and after a run shows the run neither created nor extended such a log.
        const QStringList logs = QDir(FDir.Path()).entryList({"ocentral_repl_fixer_*.log"});
        return logs.isEmpty() ? QString() : QString::fromUtf8(FDir.ReadFile(logs.first()));
    }

    // Every activity log, one after the other.
    QByteArray ActivityLogs() const {
        QByteArray logs;
        // Joining every file lets one comparison catch both a new log file and bytes added to an
        // existing one.
        for (const QString& name : QDir(FDir.Path() + "Log").entryList(QDir::Files)) {
            logs += FDir.ReadFile("Log/" + name);
        }
        return logs;
    }

    TPharmacyDb FPharmacy = VerifiedPharmacy();
    TProgramDir FProgram;
    const TTempExeDir& FDir;
    QString& Out;
    QString& Err;
};

}  // namespace

// Each case makes one central change behind the program's back. --verify must then report exactly
// that change and write nothing, and --sync must rewrite only the affected row.
TEST_F(ContentVerifyTest, EachCentralChangeIsReportedAndRepairedAlone) {
    const QString equal = "Сравнение... VER_T -> ОК (редове: 30)\n";
    // nextafter towards 2.0 gives the double directly above 9/7, the DP of ID 9, so the change
    // touches only the last bit.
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
        // Each case transfers again first, so it starts from the transferred state whatever the
        // previous case left.
        ASSERT_EQ(FProgram.Run({"--transfer", "3"}), 0) << Out.toStdString();
        ASSERT_EQ(FProgram.Run({"--verify", "3"}), 0) << Out.toStdString();
        ASSERT_EQ(Out, equal);
        // Clearing VER_LOG drops the trigger entries the change itself made, so Writes() below
        // sees only the program's writes.
        CentralExec({c.change, "DELETE FROM VER_LOG"});
        const QString errorLog = ErrorLog();
        const QByteArray activityLogs = ActivityLogs();

        // Only the row with PHARM_ID 8 leaves the verdict OK, since it is not pharmacy 3's.
        // --verify exits 1 when it reports differences and 0 otherwise.
        const bool differs = c.verdict != "ОК (редове: 30)";
        EXPECT_EQ(FProgram.Run({"--verify", "3"}), differs ? 1 : 0) << Err.toStdString();
        EXPECT_EQ(Out, "Сравнение... VER_T -> " + c.verdict + "\n");
        EXPECT_TRUE(Err.contains("VER_T 100%")) << Err.toStdString();
        // It wrote nothing anywhere.
        EXPECT_EQ(Writes(), "");
        EXPECT_EQ(ErrorLog(), errorLog);
        EXPECT_EQ(ActivityLogs(), activityLogs);

        // A changed row is written as a delete then an insert ("D2,I2"), a missing row as an
        // insert only, an extra row as a delete only, and the other pharmacy's row not at all.
        EXPECT_EQ(FProgram.Run({"--sync", "3"}), 0) << Out.toStdString();
        EXPECT_EQ(Writes(), c.writes);
        EXPECT_EQ(FProgram.Run({"--verify", "3"}), 0) << Out.toStdString();
        EXPECT_EQ(Out, equal);
        // The sync leaves the PHARM_ID 8 row in place, so it is removed here. Without this it
        // would stay in VER_T for all later cases.
        CentralExec({"DELETE FROM VER_T WHERE PHARM_ID <> 3"});
    }
}

namespace {

// The engine itself: a sync against a transfer from the same central state, and the
// comparison before and after.
class SyncMatchesTransferTest : public TTransferFixture {
protected:
    // What the two runs must agree on: the view's lines, the error log and the central dump text.
    struct TRun {
        QStringList Lines;
        QString ErrorLog;
        QString Central;
    };

    // Recreates the central tables from the given statements, then runs one transfer of pharmacy 3
    // with a fresh view and gateway. The tests pass false for a plain transfer and true for a
    // sync, so both start from identical central data.
    TRun RunFrom(const TPharmacyDb& pharmacy, const QStringList& central, const QString& dump,
                 bool changedRowsOnly) {
        CentralExec(central);
        // Removes a log a previous run may have left, so the error log captured afterwards belongs
        // to this run.
        QFile::remove(FDir.File("ocentral_repl_fixer_261208.log"));
        FView = TRecordingView();
        const auto settings = CentralSettings();
        db::TDMBase gateway(&settings);
        replication::TTransferEngine engine(gateway, FView, app::OptionsPharmacyOpener());
        engine.SetChangedRowsOnly(changedRowsOnly);
        engine.Run(Local(3, pharmacy));
        return {FView.Lines, ErrorLog(), MariadbClientQuery(dump)};
    }

    // Compares pharmacy 3 with the central copy through its own gateway and view, and returns the
    // lines the comparison printed.
    QStringList Verify(const TPharmacyDb& pharmacy) {
        const auto settings = CentralSettings();
        db::TDMBase central(&settings);
        TRecordingView view;
        replication::TVerifyEngine verify(central, view, app::OptionsPharmacyOpener());
        verify.Run(Local(3, pharmacy));
        return view.Lines;
    }
};

}  // namespace

TEST_F(SyncMatchesTransferTest, TextIdsTablesWithoutIdForeignTextFractionsAndSharedTables) {
    struct TScenario {
        const char* name;
        QStringList pharmacy;
        QStringList central;  // the central tables as the run finds them
        QString dump;
        QStringList before;  // the comparison of that state
        QStringList after;   // and of the state both runs leave
    };
    // In the first scenario, 'abc' against 'ABC' and 'x ' against 'x' each count as one missing
    // and one extra, not as equal, and the row with a NULL ID is missing. ('к1', 9) is another
    // pharmacy's row and is ignored. In the second scenario, two copies of (1, 'а') against one
    // give one missing row, and 'в' against 'В' another, while (3, 'В') and (4, 'г') are extra.
    const std::vector<TScenario> scenarios{
        {"IDs of text, as the central collation compares them",
         {"CREATE TABLE REPL_TABLES (TABLE_NAME VARCHAR(31))",
          "CREATE TABLE TXT_T (ID VARCHAR(10), NAME VARCHAR(20))", "COMMIT",
          "INSERT INTO REPL_TABLES VALUES ('TXT_T')", "INSERT INTO TXT_T VALUES ('abc', 'а')",
          "INSERT INTO TXT_T VALUES ('к1', 'б')", "INSERT INTO TXT_T VALUES ('x ', 'интервал')",
          "INSERT INTO TXT_T VALUES (NULL, 'без ID')"},
         {"DROP TABLE IF EXISTS TXT_T",
          "CREATE TABLE TXT_T (ID VARCHAR(10), NAME VARCHAR(20), PHARM_ID INT) CHARACTER SET "
          "utf8mb4 COLLATE utf8mb4_general_ci",
          "INSERT INTO TXT_T VALUES ('ABC', 'а', 3), ('к1', 'б', 3), ('x', 'интервал', 3), "
          "('стар', 'изтрит', 3), ('к1', 'чужд', 9)"},
         "SELECT CONCAT_WS('|', HEX(ID), NAME, PHARM_ID) FROM TXT_T ORDER BY PHARM_ID, HEX(ID)",
         {"Сравнение... TXT_T -> различия: липсващи 3 (ID: 'abc', 'x ', NULL), излишни 3 (ID: "
          "'ABC', 'x', 'стар'), различни 0"},
         {"Сравнение... TXT_T -> ОК (редове: 4)"}},
        {"a table without ID: a multiset of rows",
         {"CREATE TABLE REPL_TABLES (TABLE_NAME VARCHAR(31))",
          "CREATE TABLE NOK_T (CODE INTEGER, NAME VARCHAR(20))", "COMMIT",
          "INSERT INTO REPL_TABLES VALUES ('NOK_T')", "INSERT INTO NOK_T VALUES (1, 'а')",
          "INSERT INTO NOK_T VALUES (1, 'а')", "INSERT INTO NOK_T VALUES (2, 'б')",
          "INSERT INTO NOK_T VALUES (3, 'в')"},
         {"DROP TABLE IF EXISTS NOK_T",
          "CREATE TABLE NOK_T (CODE INT, NAME VARCHAR(20), PHARM_ID INT)",
          "INSERT INTO NOK_T VALUES (1, 'а', 3), (2, 'б', 3), (3, 'В', 3), (4, 'г', 3), "
          "(1, 'чужд', 9)"},
         "SELECT CONCAT_WS('|', CODE, NAME, PHARM_ID) FROM NOK_T ORDER BY PHARM_ID, CODE, NAME",
         {"Сравнение... NOK_T -> различия: липсващи 2, излишни 2 (таблицата няма ID)"},
         {"Сравнение... NOK_T -> ОК (редове: 4)"}},
        {"text the connection cannot carry",
         {"CREATE TABLE REPL_TABLES (TABLE_NAME VARCHAR(31))",
          "CREATE TABLE UTF_T (ID INTEGER, V VARCHAR(10) CHARACTER SET UTF8)",
          "CREATE TABLE UTF_NOID (CODE INTEGER, V VARCHAR(10) CHARACTER SET UTF8)", "COMMIT",
          "INSERT INTO REPL_TABLES VALUES ('UTF_T')", "INSERT INTO REPL_TABLES VALUES ('UTF_NOID')",
          "INSERT INTO UTF_T VALUES (1, 'кирилица')",
          "INSERT INTO UTF_T VALUES (2, _UTF8 x'61F09F9880')",
          "INSERT INTO UTF_T VALUES (3, _UTF8 x'E282AC')",
          "INSERT INTO UTF_NOID VALUES (1, 'добър')",
          "INSERT INTO UTF_NOID VALUES (2, _UTF8 x'F09F9880')"},
         {"DROP TABLE IF EXISTS UTF_T", "DROP TABLE IF EXISTS UTF_NOID",
          "CREATE TABLE UTF_T (ID INT, V VARCHAR(10), PHARM_ID INT) CHARACTER SET utf8mb4",
          "CREATE TABLE UTF_NOID (CODE INT, V VARCHAR(10), PHARM_ID INT) CHARACTER SET utf8mb4",
          "INSERT INTO UTF_T VALUES (1, 'кирилица', 3), (2, 'старо', 3)",
          "INSERT INTO UTF_NOID VALUES (1, 'добър', 3), (2, CONVERT(x'F09F9880' USING utf8mb4), "
          "3)"},
         "SELECT CONCAT_WS('|', ID, V, PHARM_ID) AS R FROM UTF_T UNION ALL SELECT "
         "CONCAT_WS('|', CODE, V, PHARM_ID) FROM UTF_NOID ORDER BY R",
         // A central row that holds what the transfer cannot carry, written some other way, is
         // equal all the same (the transfer and the sync fail on it); another one differs.
         {"Сравнение... UTF_T -> различия: липсващи 1 (ID: 3), излишни 0, различни 1 (ID: 2 – "
          "колоната V съдържа знака \"😀\" (U+1F600))",
          "Сравнение... UTF_NOID -> ОК (редове: 2)"},
         {"Сравнение... UTF_T -> различия: липсващи 0, излишни 0, различни 1 (ID: 2 – колоната V "
          "съдържа знака \"😀\" (U+1F600))",
          "Сравнение... UTF_NOID -> ОК (редове: 2)"}},
        {"fractions of seconds, NULL IDs and a table shared by every pharmacy",
         {"CREATE TABLE REPL_TABLES (TABLE_NAME VARCHAR(31))",
          "CREATE TABLE FRAC_T (ID INTEGER, TS4 TIMESTAMP, TS0 TIMESTAMP, TM4 TIME, D DATE)",
          "CREATE TABLE SHARED_T (ID INTEGER, NAME VARCHAR(20))", "COMMIT",
          "INSERT INTO REPL_TABLES VALUES ('FRAC_T')",
          "INSERT INTO REPL_TABLES VALUES ('SHARED_T')",
          "INSERT INTO FRAC_T VALUES (1, '2024-01-15 00:00:00.5', '2024-01-15 10:11:12.9', "
          "'12:00:00.25', '2024-02-29')",
          "INSERT INTO FRAC_T VALUES (2, '2024-01-15 23:59:59.1239', '2024-01-15 00:00:00', "
          "'00:00:00.0001', NULL)",
          "INSERT INTO FRAC_T VALUES (NULL, NULL, NULL, NULL, '0001-01-01')",
          "INSERT INTO SHARED_T VALUES (1, 'общ')"},
         {"DROP TABLE IF EXISTS FRAC_T", "DROP TABLE IF EXISTS SHARED_T",
          "CREATE TABLE FRAC_T (ID INT, TS4 DATETIME(4), TS0 DATETIME, TM4 TIME(4), D DATE, "
          "PHARM_ID INT)",
          "CREATE TABLE SHARED_T (ID INT, NAME VARCHAR(20))",
          "INSERT INTO FRAC_T VALUES (1, '2024-01-15 00:00:00.5', '2024-01-15 10:11:12', "
          "'12:00:00.25', '2024-02-29', 3), (2, '2024-01-15 23:59:59.1238', '2024-01-15', "
          "'00:00:00.0001', NULL, 3), (NULL, NULL, NULL, NULL, NULL, 3)",
          "INSERT INTO SHARED_T VALUES (1, 'общ'), (77, 'на друга аптека')"},
         "SELECT CONCAT_WS('|', ID, TS4, TS0, TM4, D, PHARM_ID) AS R FROM FRAC_T UNION ALL "
         "SELECT CONCAT_WS('|', ID, NAME) FROM SHARED_T ORDER BY R",
         {"Сравнение... FRAC_T -> различия: липсващи 0, излишни 0, различни 2 (ID: 2 – TS4, NULL – "
          "D)",
          "Сравнение... SHARED_T -> ОК (редове: 1)"},
         {"Сравнение... FRAC_T -> ОК (редове: 3)", "Сравнение... SHARED_T -> ОК (редове: 1)"}},
    };
    // In the last scenario, TS0's .9 against a central whole second is equal, since DATETIME
    // without precision holds no fraction. TS4's .1239 against .1238 differs, and so does the
    // NULL-ID row's date '0001-01-01' against NULL. SHARED_T has no PHARM_ID, so central row 77 is
    // not counted as extra.
    for (const TScenario& s : scenarios) {
        SCOPED_TRACE(s.name);
        const TPharmacyDb pharmacy(s.pharmacy);
        CentralExec(s.central);
        EXPECT_EQ(Verify(pharmacy), s.before);
        // The transfer's lines, error log and dump are the reference the sync must reproduce.
        const TRun transfer = RunFrom(pharmacy, s.central, s.dump, false);
        EXPECT_EQ(Verify(pharmacy), s.after);
        const TRun sync = RunFrom(pharmacy, s.central, s.dump, true);
        // RunFrom re-executed s.central, so the sync started from the same central state as the
        // transfer.
        EXPECT_EQ(sync.Lines, transfer.Lines);
        EXPECT_EQ(sync.ErrorLog, transfer.ErrorLog);
        EXPECT_EQ(sync.Central, transfer.Central);
        EXPECT_EQ(Verify(pharmacy), s.after);
    }
}

// What a row digest's client side foresees of a value is what the central server shows of
// the value the transfer stores: thousands of floating values (powers of ten and their
// neighbours, the edges of the fixed layout, random bits), decimals and fractions of seconds,
// written as the transfer writes them and read back as a digest reads them.
TEST(CentralValueTextTest, TheServersOwnTextsAreForeseen) {
    using db::TFbFieldType;
    // The fixed cases include a sum with a rounding error, the largest double, subnormals such as
    // 4.9e-324 and 1e-320, and values around 1e15 and 1e16.
    std::vector<double> values{
        0.1 + 0.2,          100000.0, 1.0 / 3, 1e15,   1e16,   123456789012345.6,
        1234567890123456.7, 1.5e-15,  1.5e-16, 2.5e-5, 1e-320, 1.7976931348623157e308,
        4.9e-324,           -0.5,     9 / 7.0};
    // Each power of ten from 1e-30 to 1e30 adds itself, its neighbours below and above, and a
    // negative value 1.25 times it. The 61 powers give 244 values.
    for (int e = -30; e <= 30; ++e) {
        const double power = std::pow(10.0, e);
        values.insert(values.end(), {power, std::nextafter(power, 0.0),
                                     std::nextafter(power, 1e300), -power * 1.25});
    }
    // A linear congruential step from a fixed seed yields the same 64-bit patterns on every run,
    // and these are read as doubles. Patterns that are NaN or infinite are skipped.
    quint64 bits = 0x9E3779B97F4A7C15ULL;
    for (int i = 0; i < 1500; ++i) {
        bits = bits * 6364136223846793005ULL + 1442695040888963407ULL;
        double random = 0;
        std::memcpy(&random, &bits, sizeof random);
        if (std::isfinite(random)) {
            values.push_back(random);
        }
    }
    // A Numeric with Scale -3 holds an integer standing for a decimal with three fractional
    // digits, so 25 means 0.025.
    const db::TFBField doubleField{"D", TFbFieldType::Double};
    const db::TFBField floatField{"F", TFbFieldType::Float};
    db::TFBField numericField{"N", TFbFieldType::Numeric};
    numericField.Scale = -3;
    const db::TFBField stampField{"T", TFbFieldType::Timestamp};
    const auto settings = CentralSettings();
    db::TDMBase central(&settings);
    ASSERT_TRUE(central.Connected());
    central.ExecSQL("DROP TABLE IF EXISTS FORESEEN_T");
    central.ExecSQL(
        "CREATE TABLE FORESEEN_T (ID INT, D DOUBLE, F FLOAT, N DECIMAL(18,4), "
        "T DATETIME(6))");
    const std::map<QString, db::TCentralColumn> columns = central.Columns("FORESEEN_T");
    // Each TCentralValueText works from the Firebird field and the central column as the server
    // describes it.
    const replication::TCentralValueText doubleText(doubleField, columns.at("D"), 0, false);
    const replication::TCentralValueText floatText(floatField, columns.at("F"), 0, false);
    const replication::TCentralValueText numericText(numericField, columns.at("N"), 0, false);
    const replication::TCentralValueText stampText(stampField, columns.at("T"), 6, false);
    std::vector<std::string> expected;
    QStringList rows;
    for (std::size_t i = 0; i < values.size(); ++i) {
        const double value = values[i];
        // Single-precision values in range, and decimals of three digits within DECIMAL(18,4).
        const float single = static_cast<float>(value);
        const QVariant floatValue =
            std::isfinite(single) ? QVariant(double(single)) : QVariant(double(1.5f));
        // Scaling by 1e6 and taking the remainder by 1e13 keeps the integer below 1e13, which is
        // under 1e10 with three decimals and fits DECIMAL(18,4). For example, 2.5e-5 becomes 25,
        // that is 0.025. An infinite product gives NaN, which is replaced by 7.
        const double scaled = std::fmod(std::fabs(value) * 1e6, 1e13);
        // The sign is restored afterwards, so -0.5 becomes -500000, that is -500.000.
        const QVariant numeric(qlonglong(std::isfinite(scaled) ? scaled : 7) *
                               (value < 0 ? -1 : 1));
        const QVariant stamp = QVariant::fromValue(db::TFbTimestamp{
            QDate(2024, 1, 1).addDays(qint64(i)), db::TFbTime{quint32(i * 7919 % 864000000)}});
        std::string text;
        using TForeseen = std::pair<const replication::TCentralValueText*, QVariant>;
        for (const TForeseen& column :
             {TForeseen{&doubleText, value}, TForeseen{&floatText, floatValue},
              TForeseen{&numericText, numeric}, TForeseen{&stampText, stamp}}) {
            // Append must produce text for every value. The '|' after each matches the separators
            // the SELECT below places after each column.
            ASSERT_EQ(column.first->Append(column.second, text),
                      replication::TCentralValueText::TResult::Text);
            text += '|';
        }
        expected.push_back(text);
        // The inserted row is written by ValueText, as the transfer writes it, while expected
        // holds what Append foresees.
        rows << QStringLiteral("(%1, %2, %3, %4, %5)")
                    .arg(i)
                    .arg(replication::ValueText(doubleField, value),
                         replication::ValueText(floatField, floatValue),
                         replication::ValueText(numericField, numeric),
                         replication::ValueText(stampField, stamp, 6));
        if (rows.size() == 200 || i + 1 == values.size()) {
            central.ExecSQL("INSERT INTO FORESEEN_T VALUES " + rows.join(", "));
            rows.clear();
        }
    }
    const auto query = central.OpenQuery(
        "SELECT ID, CONCAT(D, '|', F * 1e0, '|', N, '|', T, '|') FROM FORESEEN_T ORDER BY ID");
    std::size_t compared = 0;
    for (; !query->Eof(); query->Next(), ++compared) {
        const std::size_t i = std::size_t(query->Value(0).toLongLong());
        EXPECT_EQ(query->Value(1).toString().toStdString(), expected[i])
            << "value " << replication::FloatText(values[i]).toStdString();
    }
    // The count shows that no inserted row was lost.
    EXPECT_EQ(compared, values.size());
}

// Along an index that begins with PHARM_ID and ID the central rows are read in parts of
// growing size: differences at the edges of the parts, beyond the last and before the first
// are found all the same.
TEST_F(SyncMatchesTransferTest, CentralRowsReadInPartsAlongTheIdsIndex) {
    // Holds 40,000 rows with IDs 3, 6, ..., 120000 and names 'ред ' plus ID/3, plus one row with a
    // NULL ID.
    const TPharmacyDb pharmacy({
        "CREATE TABLE REPL_TABLES (TABLE_NAME VARCHAR(31))",
        "CREATE TABLE PART_T (ID INTEGER, NAME VARCHAR(20))",
        "COMMIT",
        "INSERT INTO REPL_TABLES VALUES ('PART_T')",
        "EXECUTE BLOCK AS DECLARE I INTEGER = 1; BEGIN WHILE (I <= 40000) DO BEGIN "
        "INSERT INTO PART_T VALUES (:I * 3, 'ред ' || :I); I = I + 1; END END",
        "INSERT INTO PART_T VALUES (NULL, 'без ID')",
    });
    CentralExec({"DROP TABLE IF EXISTS PART_T",
                 "CREATE TABLE PART_T (ID INT, NAME VARCHAR(20), PHARM_ID INT, UNIQUE KEY "
                 "(PHARM_ID, ID))"});
    // The dump counts pharmacy 3's rows, those whose NAME matches 'ред ' plus ID DIV 3 (ID 24576
    // needs 'ред 8192'), and those with a NULL ID.
    const QString dump =
        "SELECT COUNT(*), SUM(NAME = CONCAT('ред ', ID DIV 3)), SUM(ID IS NULL) "
        "FROM PART_T WHERE PHARM_ID = 3";
    const TRun first = RunFrom(pharmacy, {}, dump, false);
    ASSERT_EQ(first.Central, "40001\t40000\t1") << first.Lines.join('\n').toStdString();
    // The first part holds 8,192 rows, the second 16,384: IDs 24576 and 24579 lie on either
    // side of their edge, 73728 and 73731 on either side of the next.
    const QStringList changes{
        "UPDATE PART_T SET NAME = 'друго' WHERE ID IN (24576, 24579, 73731, 120000)",
        "UPDATE PART_T SET NAME = 'друго' WHERE ID IS NULL",
        "DELETE FROM PART_T WHERE ID IN (3, 73728)",
        "INSERT INTO PART_T VALUES (1, 'преди първия', 3), (200000, 'след последния', 3)"};
    // Since IDs are 3·i, ID 24576 is the 8,192nd and 73728 the 24,576th. ID 1 lies before the
    // first ID, and 200000 lies beyond the last one, 120000.
    CentralExec(changes);
    EXPECT_EQ(Verify(pharmacy),
              QStringList({"Сравнение... PART_T -> различия: липсващи 2 (ID: 3, 73728), излишни "
                           "2 (ID: 1, 200000), различни 5 (ID: 24576 – NAME, 24579 – NAME, 73731 – "
                           "NAME, 120000 – NAME, NULL – NAME)"}));
    // The sync must restore the first transfer's dump exactly, after which the comparison finds
    // all 40,001 rows equal.
    const TRun sync = RunFrom(pharmacy, {}, dump, true);
    EXPECT_EQ(sync.Central, first.Central);
    EXPECT_EQ(Verify(pharmacy), QStringList({"Сравнение... PART_T -> ОК (редове: 40001)"}));
}
