/*
 * Exercises the Firebird gateway TFBDM against pharmacy databases built for each test from lists
 * of SQL statements, with COMMIT separating table creation from inserts. It covers record counts
 * through the embedded client (LocalName) and through the server (RemoteName), connection failures
 * reported through LastConnError, the description and value of each column type, and reusing one
 * query with new SQL to page through a table. The last test checks that exceptions raised inside
 * the client library while reading add nothing to the activity log, while a failed connection logs
 * only EDatabaseError entries.
 */
#include <gtest/gtest.h>

#include <QDateTime>

#include "app/DataModule.h"
#include "app/ExceptionLogger.h"
#include "db/FBDataModule.h"
#include "platform/Errors.h"
#include "tests/support/CentralDb.h"
#include "tests/support/LogFixture.h"
#include "tests/support/PharmacyDb.h"

using namespace orvx;
using namespace orvx::test;
using db::TFBDM;
using db::TFbFieldType;

namespace {

// ITEMS gets three rows, the last with a NULL name. EMPTY_ONE stays empty.
QStringList TwoTables() {
    return {"CREATE TABLE ITEMS (ID INTEGER, NAME VARCHAR(40))",
            "CREATE TABLE EMPTY_ONE (ID INTEGER)",
            "COMMIT",
            "INSERT INTO ITEMS VALUES (1, 'Аспирин')",
            "INSERT INTO ITEMS VALUES (2, 'Йод')",
            "INSERT INTO ITEMS VALUES (3, NULL)"};
}

}  // namespace

TEST(FBDM, CountsEmbeddedAndThroughTheServer) {
    const TPharmacyDb pharmacy(TwoTables());
    // The same counts must come back whether the file is opened embedded or through the server on
    // the test host.
    for (const QString& name : {pharmacy.LocalName(), pharmacy.RemoteName()}) {
        TFBDM gateway(name);
        ASSERT_TRUE(gateway.Connected())
            << name.toStdString() << ": " << gateway.LastConnError().toStdString();
        EXPECT_EQ(gateway.LastConnError(), "");
        EXPECT_EQ(gateway.GetRecordCount("ITEMS"), 3);
        EXPECT_EQ(gateway.GetRecordCount("EMPTY_ONE"), 0);
        // A missing table raises EDatabaseError whose message carries the server's "Table unknown"
        // text and the table name.
        try {
            gateway.GetRecordCount("NO_SUCH_TABLE");
            ADD_FAILURE() << "a missing table must raise";
        } catch (const EDatabaseError& e) {
            EXPECT_TRUE(e.Message().contains("Table unknown")) << e.what();
            EXPECT_TRUE(e.Message().contains("NO_SUCH_TABLE")) << e.what();
        }
        // The transaction stays usable after a failed query.
        EXPECT_EQ(gateway.GetRecordCount("ITEMS"), 3);
    }
}

TEST(FBDM, ConnectionFailuresLandInLastConnError) {
    const struct {
        QString name;
    } cases[] = {{ClosedAddress() + ":/nowhere/Orvenix.gdb"},  // no server there
                 {"/nonexistent/folder/Orvenix.gdb"},          // embedded, no such file
                 {TestHost() + ":/nonexistent/folder/Orvenix.gdb"}};
    for (const auto& c : cases) {
        auto gateway = std::make_unique<TFBDM>(c.name);
        EXPECT_FALSE(gateway->Connected()) << c.name.toStdString();
        EXPECT_FALSE(gateway->LastConnError().isEmpty()) << c.name.toStdString();
        // Creating a query on an unconnected gateway does not throw; only opening it does.
        auto query = gateway->CreateQuery("SELECT TABLE_NAME FROM REPL_TABLES;");
        EXPECT_THROW(query->Open(), EDatabaseError);  // the first query fails
        gateway.reset();                              // freed cleanly, nothing to commit
    }
}

// The expected descriptions show how scaled columns are stored. NUMERIC(4,1) uses SmallInt, while
// DECIMAL(3,2) already uses Integer. Precision 6 and 9 use Integer, and 15 and 18 use BigInt.
// Scale is minus the number of decimal digits. Length is set only for CHAR and VARCHAR, and
// BlobSubType is 1 only for the text blob.
TEST(FBDM, ColumnDescriptionsAndValues) {
    const TPharmacyDb pharmacy(
        {"CREATE TABLE ALL_TYPES (S SMALLINT, I INTEGER, B BIGINT, N4 NUMERIC(4,1), "
         "N9 NUMERIC(6,2), N18 NUMERIC(15,3), D4 DECIMAL(3,2), D9 DECIMAL(9,4), D18 DECIMAL(18,2), "
         "F FLOAT, DP DOUBLE PRECISION, DT DATE, TM TIME, TS TIMESTAMP, C CHAR(5), "
         "V VARCHAR(30), BT BLOB SUB_TYPE TEXT, BB BLOB SUB_TYPE 0)",
         "COMMIT",
         "INSERT INTO ALL_TYPES VALUES (-7, 100000, 9000000000000, 123.4, -1234.56, "
         "123456789012.345, 1.25, 12345.6789, 1234567890123456.78, 1.5, 0.1, '2024-03-07', "
         "'10:11:12.345', '2024-03-07 23:59:58', 'ab', 'Текст O''Neil\\x', "
         "'Дълъг текст', x'00FF10')",
         "INSERT INTO ALL_TYPES (S) VALUES (NULL)"});
    TFBDM gateway(pharmacy.LocalName());
    ASSERT_TRUE(gateway.Connected()) << gateway.LastConnError().toStdString();
    auto query = gateway.OpenQuery("SELECT FIRST 500 SKIP 0 T.* FROM ALL_TYPES T");

    const struct {
        const char* name;
        TFbFieldType type;
        int length;
        int scale;
        TFbFieldType storage;
        int blobSubType;
    } expected[] = {
        {"S", TFbFieldType::SmallInt, 0, 0, TFbFieldType::Other, 0},
        {"I", TFbFieldType::Integer, 0, 0, TFbFieldType::Other, 0},
        {"B", TFbFieldType::BigInt, 0, 0, TFbFieldType::Other, 0},
        {"N4", TFbFieldType::Numeric, 0, -1, TFbFieldType::SmallInt, 0},
        {"N9", TFbFieldType::Numeric, 0, -2, TFbFieldType::Integer, 0},
        {"N18", TFbFieldType::Numeric, 0, -3, TFbFieldType::BigInt, 0},
        {"D4", TFbFieldType::Decimal, 0, -2, TFbFieldType::Integer, 0},
        {"D9", TFbFieldType::Decimal, 0, -4, TFbFieldType::Integer, 0},
        {"D18", TFbFieldType::Decimal, 0, -2, TFbFieldType::BigInt, 0},
        {"F", TFbFieldType::Float, 0, 0, TFbFieldType::Other, 0},
        {"DP", TFbFieldType::Double, 0, 0, TFbFieldType::Other, 0},
        {"DT", TFbFieldType::Date, 0, 0, TFbFieldType::Other, 0},
        {"TM", TFbFieldType::Time, 0, 0, TFbFieldType::Other, 0},
        {"TS", TFbFieldType::Timestamp, 0, 0, TFbFieldType::Other, 0},
        {"C", TFbFieldType::Char, 5, 0, TFbFieldType::Other, 0},
        {"V", TFbFieldType::VarChar, 30, 0, TFbFieldType::Other, 0},
        {"BT", TFbFieldType::Blob, 0, 0, TFbFieldType::Other, 1},
        {"BB", TFbFieldType::Blob, 0, 0, TFbFieldType::Other, 0},
    };
    // Field(i) lines up with expected[i] because T.* returns the columns in declaration order.
    ASSERT_EQ(query->FieldCount(), static_cast<int>(std::size(expected)));
    for (int i = 0; i < query->FieldCount(); ++i) {
        const auto& field = query->Field(i);
        const auto& e = expected[i];
        EXPECT_EQ(field.Name, e.name);
        EXPECT_EQ(field.Type, e.type) << e.name;
        EXPECT_EQ(field.Length, e.length) << e.name;
        EXPECT_EQ(field.Scale, e.scale) << e.name;
        EXPECT_EQ(field.StorageType, e.storage) << e.name;
        EXPECT_EQ(field.BlobSubType, e.blobSubType) << e.name;
    }

    ASSERT_FALSE(query->Eof());
    EXPECT_EQ(query->FieldByName("S").toLongLong(), -7);
    EXPECT_EQ(query->FieldByName("B").toLongLong(), 9000000000000LL);
    EXPECT_EQ(query->FieldByName("N9").toLongLong(), -123456);  // exact scaled integer
    // Scaled values come back as unscaled integers. For example, 123456789012.345 at scale -3
    // gives 123456789012345, and D18's 1234567890123456.78 at scale -2 gives 123456789012345678.
    EXPECT_EQ(query->FieldByName("N18").toLongLong(), 123456789012345LL);
    EXPECT_EQ(query->FieldByName("D18").toLongLong(), 123456789012345678LL);
    EXPECT_EQ(query->FieldByName("F").toDouble(), 1.5);
    EXPECT_EQ(query->FieldByName("DP").toDouble(), 0.1);
    EXPECT_EQ(query->FieldByName("DT").toDate(), QDate(2024, 3, 7));
    EXPECT_EQ(query->FieldByName("TM").toTime(), QTime(10, 11, 12, 345));
    // The timestamp is compared as a UTC date-time.
    EXPECT_EQ(query->FieldByName("TS").toDateTime(),
              QDateTime(QDate(2024, 3, 7), QTime(23, 59, 58), Qt::UTC));
    // CHAR(5) holding 'ab' comes back padded with three spaces to its declared length.
    EXPECT_EQ(query->FieldByName("C").toString(), "ab   ");
    // The doubled quote in the INSERT arrives as one quote, and the backslash is kept as a plain
    // character.
    EXPECT_EQ(query->FieldByName("V").toString(), QStringLiteral("Текст O'Neil\\x"));
    EXPECT_EQ(query->FieldByName("BT").toString(), QStringLiteral("Дълъг текст"));
    EXPECT_EQ(query->FieldByName("BB").toByteArray(), QByteArray("\x00\xFF\x10", 3));
    query->Next();
    ASSERT_FALSE(query->Eof());
    // The second row set only S, and to NULL, so every column of it is null.
    for (int i = 0; i < query->FieldCount(); ++i) {
        EXPECT_TRUE(query->IsNull(i)) << i;
    }
    query->Next();
    EXPECT_TRUE(query->Eof());
}

// Pages of two rows at offsets 0, 2 and 4 read 2, then 1, then 0 rows, and the empty page ends the
// loop. The NULL name of row 3 reads as an empty string.
TEST(FBDM, QueryIsReusedWithANewText) {
    const TPharmacyDb pharmacy(TwoTables());
    TFBDM gateway(pharmacy.RemoteName());
    auto query = gateway.CreateQuery("SELECT FIRST 2 SKIP 0 T.* FROM ITEMS T");
    QStringList seen;
    for (int offset = 0;; offset += 2) {
        // The query is not open on the first pass, since CreateQuery does not open it. On later
        // passes it must be closed before its text is replaced.
        if (query->Active()) {
            query->Close();
        }
        query->SetSQL(QStringLiteral("SELECT FIRST 2 SKIP %1 T.* FROM ITEMS T").arg(offset));
        query->Open();
        if (query->Eof()) {
            break;
        }
        for (; !query->Eof(); query->Next()) {
            seen << query->FieldByName("NAME").toString();
        }
    }
    EXPECT_EQ(seen, QStringList({"Аспирин", "Йод", ""}));
}

// The Firebird client library throws and catches exceptions inside itself while it works;
// only what the program itself throws is an entry.
TEST_F(LogTest, ExceptionsInsideTheDatabaseClientAreNotEntries) {
    // 2000 rows are read in full through both the server and the embedded client before the log is
    // checked.
    const TPharmacyDb pharmacy(
        {"CREATE TABLE ITEMS (ID INTEGER, NAME VARCHAR(40))", "COMMIT",
         "EXECUTE BLOCK AS DECLARE I INTEGER = 0; BEGIN WHILE (I < 2000) DO BEGIN "
         "INSERT INTO ITEMS VALUES (:I, 'Аспирин'); I = I + 1; END END"});
    app::TExceptionLogger logger;
    app::TServicesData services;
    for (const QString& name : {pharmacy.RemoteName(), pharmacy.LocalName()}) {
        db::TFBDM gateway(name);
        ASSERT_TRUE(gateway.Connected()) << gateway.LastConnError().toStdString();
        auto query = gateway.OpenQuery("SELECT ID, NAME FROM ITEMS");
        int rows = 0;
        for (; !query->Eof(); query->Next()) {
            ++rows;
        }
        EXPECT_EQ(rows, 2000);
    }
    // Reading through both connection kinds adds nothing to the day's activity log.
    EXPECT_EQ(ActivityLog("261208"), QByteArray());

    // A failed connection: the entries are the program's own errors, nothing else.
    db::TFBDM failed(TestHost() + ":/nonexistent/folder/Orvenix.gdb");
    ASSERT_FALSE(failed.Connected());
    // Each logged system error header must name EDatabaseError, so no exception from inside the
    // client library appears among them.
    const QStringList headers =
        QString::fromUtf8(ActivityLog("261208")).split("\r\n").filter("СИСТЕМНА ГРЕШКА");
    ASSERT_FALSE(headers.isEmpty());
    for (const QString& header : headers) {
        EXPECT_TRUE(header.startsWith("08.12.2026 14:05:09 СИСТЕМНА ГРЕШКА!! EDatabaseError "))
            << header.toStdString();
    }
}
