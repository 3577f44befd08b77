/*
 * Checks how the columns of a local query page become central table definitions, and how
 * SyncCentralTable brings a central table in line with them. The fixture builds a local pharmacy
 * database with four tables, then connects a gateway to it and a central module from the test
 * settings. Each test first drops or builds its central tables, then opens an empty page of a
 * local table and calls SyncCentralTable. It reads the outcome back from information_schema.
 * SyncCentralTable returns false when it created the table and true when the table already
 * existed; in the second case it only adds columns that are missing.
 */
#include <gtest/gtest.h>

#include "db/FBDataModule.h"
#include "platform/Errors.h"
#include "replication/CentralStatements.h"
#include "replication/SchemaSync.h"
#include "tests/support/CentralDb.h"
#include "tests/support/PharmacyDb.h"

using namespace orvx;
using namespace orvx::test;
using replication::SyncCentralTable;

namespace {

// Central columns as "name type" pairs, in order.
QString CentralColumns(const QString& table) {
    // GROUP_CONCAT over no matching rows gives NULL, which the client hands back as the text
    // "NULL"; the view case below compares against that.
    return MariadbClientQuery(
        "SELECT GROUP_CONCAT(CONCAT(COLUMN_NAME, ' ', COLUMN_TYPE) ORDER BY ORDINAL_POSITION "
        "SEPARATOR ', ') FROM information_schema.COLUMNS WHERE TABLE_SCHEMA = DATABASE() AND "
        "TABLE_NAME = '" +
        table + "'");
}

class SchemaSyncTest : public ::testing::Test {
protected:
    // TWO_COLS has a column named ID, NO_ID has none, ALL_TYPES has one column per mapped kind in
    // the order TypeMapping expects, and ODD_TYPE's BOOLEAN has no central type. FGateway is built
    // from FPharmacy's name and FCentral from FSettings' address, so the members must stay
    // declared in this order.
    SchemaSyncTest()
        : FPharmacy({"CREATE TABLE TWO_COLS (ID INTEGER, NAME VARCHAR(40))",
                     "CREATE TABLE NO_ID (CODE INTEGER, NAME VARCHAR(40))",
                     "CREATE TABLE ALL_TYPES (C CHAR(5), V VARCHAR(40), S SMALLINT, I INTEGER, "
                     "B BIGINT, N40 NUMERIC(4,0), N90 NUMERIC(9,0), D180 DECIMAL(18,0), "
                     "N41 NUMERIC(4,1), N62 NUMERIC(6,2), D153 DECIMAL(15,3), N186 NUMERIC(18,6), "
                     "F FLOAT, DP DOUBLE PRECISION, DT DATE, TM TIME, TS TIMESTAMP, "
                     "BT BLOB SUB_TYPE TEXT, BB BLOB SUB_TYPE 0)",
                     "CREATE TABLE ODD_TYPE (ID INTEGER, FLAG BOOLEAN)"}),
          FGateway(FPharmacy.LocalName()),
          FSettings(CentralSettings()),
          FCentral(&FSettings) {}

    // Only the field list of the page is used, so the local tables can stay empty.
    std::unique_ptr<db::TFBQuery> Page(const QString& table) {
        return FGateway.OpenQuery("SELECT FIRST 500 SKIP 0 T.* FROM " + table + " T");
    }

    TPharmacyDb FPharmacy;
    db::TFBDM FGateway;
    db::TCentralSettings FSettings;
    db::TDMBase FCentral;
};

}  // namespace

TEST_F(SchemaSyncTest, NewTablesAreCreatedWithTheExactText) {
    // With both tables gone, the sync must create them.
    CentralExec({"DROP TABLE IF EXISTS TWO_COLS_7", "DROP TABLE IF EXISTS NO_ID_7"});
    const auto twoCols = Page("TWO_COLS");  // an empty page has its columns too
    // Lines are joined with CRLF and each column is indented by one space. A PRIMARY KEY clause
    // appears for the column named ID, and NO_ID below gets none.
    EXPECT_EQ(replication::CreateTableSQL("TWO_COLS_7", twoCols->Fields()),
              "CREATE TABLE TWO_COLS_7(\r\n ID int,\r\n NAME varchar(40),\r\nPRIMARY KEY (ID))");
    // False here means the table did not exist and was created.
    EXPECT_FALSE(SyncCentralTable(FCentral, *twoCols, "TWO_COLS_7"));
    // The server reports int with its display width, so the readback says int(11) for the
    // generated int.
    EXPECT_EQ(CentralColumns("TWO_COLS_7"), "ID int(11), NAME varchar(40)");
    EXPECT_EQ(MariadbClientQuery("SELECT COUNT(*) FROM information_schema.KEY_COLUMN_USAGE WHERE "
                                 "TABLE_SCHEMA = DATABASE() AND TABLE_NAME = 'TWO_COLS_7' AND "
                                 "CONSTRAINT_NAME = 'PRIMARY'"),
              "1");

    const auto noId = Page("NO_ID");
    EXPECT_EQ(replication::CreateTableSQL("NO_ID_7", noId->Fields()),
              "CREATE TABLE NO_ID_7(\r\n CODE int,\r\n NAME varchar(40))");
    EXPECT_FALSE(SyncCentralTable(FCentral, *noId, "NO_ID_7"));
    EXPECT_EQ(CentralColumns("NO_ID_7"), "CODE int(11), NAME varchar(40)");
    EXPECT_TRUE(SyncCentralTable(FCentral, *noId, "NO_ID_7"));  // now it exists
}

TEST_F(SchemaSyncTest, ExistingTablesAreWidenedOnly) {
    // Each prepared table tests one rule of widening an existing table.
    CentralExec({"DROP TABLE IF EXISTS TWO_COLS_7", "DROP TABLE IF EXISTS TWO_COLS_8",
                 "DROP TABLE IF EXISTS TWO_COLS_9",
                 "CREATE TABLE TWO_COLS_7 (ID INT, EXTRA INT)",        // lacks NAME
                 "CREATE TABLE TWO_COLS_8 (id INT, name VARCHAR(5))",  // differs in case only
                 "CREATE TABLE TWO_COLS_9 (ID INT, NAME INT)"});       // NAME of another type
    const auto page = Page("TWO_COLS");
    // The missing NAME is appended after EXTRA, and the central-only EXTRA column is kept.
    EXPECT_TRUE(SyncCentralTable(FCentral, *page, "TWO_COLS_7"));
    EXPECT_EQ(CentralColumns("TWO_COLS_7"), "ID int(11), EXTRA int(11), NAME varchar(40)");
    // Names match regardless of case, so nothing is added, and the narrower varchar(5) is not
    // widened.
    EXPECT_TRUE(SyncCentralTable(FCentral, *page, "TWO_COLS_8"));
    EXPECT_EQ(CentralColumns("TWO_COLS_8"), "id int(11), name varchar(5)");
    // An existing column of another type is left with that type.
    EXPECT_TRUE(SyncCentralTable(FCentral, *page, "TWO_COLS_9"));
    EXPECT_EQ(CentralColumns("TWO_COLS_9"), "ID int(11), NAME int(11)");
}

TEST_F(SchemaSyncTest, FailuresOfTheColumnLookupAndOfAlterTable) {
    // A view whose table is gone is listed, but the schema tables know none of its
    // columns: nothing is changed.
    CentralExec({"DROP VIEW IF EXISTS TWO_COLS_5", "DROP TABLE IF EXISTS GONE_T",
                 "CREATE TABLE GONE_T (ID INT)", "CREATE VIEW TWO_COLS_5 AS SELECT ID FROM GONE_T",
                 "DROP TABLE GONE_T"});
    EXPECT_EQ(CentralColumns("TWO_COLS_5"), "NULL");  // no rows
    // The view's name is listed, so the call takes the existing-table path and returns true, and
    // the view stays a view.
    EXPECT_TRUE(SyncCentralTable(FCentral, *Page("TWO_COLS"), "TWO_COLS_5"));
    EXPECT_EQ(MariadbClientQuery("SELECT TABLE_TYPE FROM information_schema.TABLES WHERE "
                                 "TABLE_SCHEMA = DATABASE() AND TABLE_NAME = 'TWO_COLS_5'"),
              "VIEW");

    // An unsupported kind fails its ALTER TABLE silently, and a CREATE TABLE loudly.
    CentralExec({"DROP TABLE IF EXISTS ODD_TYPE_7", "CREATE TABLE ODD_TYPE_7 (ID INT)",
                 "DROP TABLE IF EXISTS ODD_TYPE_8"});
    const auto odd = Page("ODD_TYPE");
    // Adding FLAG fails without an exception, the call still returns true, and the table keeps
    // only ID.
    EXPECT_TRUE(SyncCentralTable(FCentral, *odd, "ODD_TYPE_7"));
    EXPECT_EQ(CentralColumns("ODD_TYPE_7"), "ID int(11)");
    // Creating a table with the unmapped column throws instead.
    EXPECT_THROW(SyncCentralTable(FCentral, *odd, "ODD_TYPE_8"), EDatabaseError);
}

TEST_F(SchemaSyncTest, TypeMapping) {
    const auto page = Page("ALL_TYPES");
    // One entry per ALL_TYPES column, in order. Scale-0 NUMERIC/DECIMAL map by precision: 4
    // becomes smallint, while 9 and 18 become int. Scaled ones keep their scale with the precision
    // raised: (6,2) becomes numeric(9,2) and (15,3) becomes numeric(18,3). (18,6) becomes double
    // precision.
    const QStringList expected{"varchar(5)",
                               "varchar(40)",
                               "smallint",
                               "int",
                               "int",
                               "smallint",
                               "int",
                               "int",
                               "numeric(4,1)",
                               "numeric(9,2)",
                               "numeric(18,3)",
                               "double precision",
                               "double precision",
                               "double precision",
                               "datetime",
                               "datetime",
                               "datetime",
                               "text",
                               "binary"};
    QStringList mapped;
    for (const auto& field : page->Fields()) {
        mapped << replication::CentralColumnType(field);
    }
    EXPECT_EQ(mapped, expected);
    // Field 1 of ODD_TYPE is the BOOLEAN FLAG; its mapping is this text in place of a type name.
    EXPECT_EQ(replication::CentralColumnType(Page("ODD_TYPE")->Field(1)), "unsupported field type");

    // The server accepts every mapped type.
    CentralExec({"DROP TABLE IF EXISTS ALL_TYPES_7"});
    // Creating all 19 columns shows that the server accepts each mapped type text.
    EXPECT_FALSE(SyncCentralTable(FCentral, *page, "ALL_TYPES_7"));
    EXPECT_EQ(MariadbClientQuery("SELECT COUNT(*) FROM information_schema.COLUMNS WHERE "
                                 "TABLE_SCHEMA = DATABASE() AND TABLE_NAME = 'ALL_TYPES_7'"),
              "19");
}
