/*
 * Exercises the central gateway TDMBase against a real server. The tests cover connecting with the
 * configured settings and a cp1251 character set, round-tripping Cyrillic, and refusing text
 * cp1251 cannot hold. They also check that connection failures are recorded in LastConnError while
 * ExecSQL throws, and how the connection string quotes a password. Catalogue lookups, query
 * navigation and typed values, pharmacy info, and a query outliving its gateway are covered as
 * well. Each test builds its settings with CentralSettings and prepares its own central tables
 * with CentralExec.
 */
#include <gtest/gtest.h>

#include <QDateTime>

#include "db/DMBaseUnit.h"
#include "platform/Errors.h"
#include "tests/support/CentralDb.h"

using namespace orvx;
using namespace orvx::test;
using db::TDMBase;

TEST(DMBase, ConnectsWithTheConfigurationDefaults) {
    const auto settings = CentralSettings();
    TDMBase central(&settings);
    ASSERT_TRUE(central.Connected()) << central.LastConnError().toStdString();
    EXPECT_EQ(central.LastConnError(), "");
    // The database name is compared in upper case, so its letter case on the server does not
    // matter.
    EXPECT_EQ(central.SelectValue("SELECT DATABASE()").toString().toUpper(), "WEBDIVARZARUDEZE");
    // All three character set variables are cp1251.
    EXPECT_EQ(central
                  .SelectValue("SELECT CONCAT(@@character_set_client, '/', "
                               "@@character_set_connection, '/', @@character_set_results)")
                  .toString(),
              "cp1251/cp1251/cp1251");
}

TEST(DMBase, CyrillicRoundTrip) {
    CentralExec({"DROP TABLE IF EXISTS RT_TEXT",
                 "CREATE TABLE RT_TEXT (ID INT, NAME VARCHAR(100)) CHARACTER SET utf8mb4"});
    const auto settings = CentralSettings();
    TDMBase central(&settings);
    const QString text = QStringLiteral("Аптека „Здраве“ №5 — ёЁ");
    central.ExecSQL("INSERT INTO RT_TEXT VALUES (1, '" + text + "')");
    // Reading back through a separate client shows the text was stored as written, not merely
    // converted consistently in both directions by the gateway.
    EXPECT_EQ(MariadbClientQuery("SELECT NAME FROM RT_TEXT WHERE ID = 1"), text);
    EXPECT_EQ(central.SelectValue("SELECT NAME FROM RT_TEXT").toString(), text);
    // Text that cp1251 cannot hold is refused, not altered.
    EXPECT_THROW(central.ExecSQL("INSERT INTO RT_TEXT VALUES (2, '中')"), EDatabaseError);
    // The count staying at 1 shows the refused insert left no row behind.
    EXPECT_EQ(MariadbClientQuery("SELECT COUNT(*) FROM RT_TEXT"), "1");
}

TEST(DMBase, ConnectionFailuresLandInLastConnError) {
    auto wrongPassword = CentralSettings();
    wrongPassword.Password = "wrong";
    TDMBase refused(&wrongPassword);
    EXPECT_FALSE(refused.Connected());
    EXPECT_TRUE(refused.LastConnError().contains("Access denied"))
        << refused.LastConnError().toStdString();
    EXPECT_THROW(refused.ExecSQL("SELECT 1"), EDatabaseError);

    auto noServer = CentralSettings();
    noServer.ServerName = ClosedAddress();
    TDMBase unreachable(&noServer);
    EXPECT_FALSE(unreachable.Connected());
    EXPECT_FALSE(unreachable.LastConnError().isEmpty());

    // A null settings pointer is rejected with EAssertionFailed at construction.
    EXPECT_THROW(TDMBase(nullptr), EAssertionFailed);
}

TEST(DMBase, PasswordWithSeparatorsConnects) {
    const QString password = QStringLiteral("a;b}c{d");
    CentralExec({"DROP USER IF EXISTS 'odd_user'@'127.0.0.1'",
                 "CREATE USER 'odd_user'@'127.0.0.1' IDENTIFIED BY '" + password + "'",
                 "GRANT ALL ON WebDivarzArudeze.* TO 'odd_user'@'127.0.0.1'"});
    auto settings = CentralSettings();
    settings.UserName = "odd_user";
    settings.Password = password;
    TDMBase central(&settings);
    EXPECT_TRUE(central.Connected()) << central.LastConnError().toStdString();
    // Inside braces ';' does not split the string, and '}' is doubled, so a;b}c{d becomes
    // {a;b}}c{d}.
    EXPECT_EQ(db::CentralConnectionString(settings),
              "DRIVER={MySQL ODBC 3.51 Driver};PORT=3306;OPTION=3;SERVER=" + TestHost() +
                  ";UID=odd_user;Password={a;b}}c{d};DATABASE=WebDivarzArudeze;CHARSET=cp1251;"
                  "CONN_TIMEOUT=15;READ_TIMEOUT=300;WRITE_TIMEOUT=300");
}

TEST(DMBase, CatalogueTests) {
    CentralExec({"DROP TABLE IF EXISTS PHARMACY_SETTINGS", "DROP TABLE IF EXISTS PHARMACYXSETTINGS",
                 "DROP VIEW IF EXISTS V_PHARM", "CREATE DATABASE IF NOT EXISTS other_schema",
                 "CREATE TABLE IF NOT EXISTS other_schema.ONLY_ELSEWHERE (ID INT)",
                 "CREATE TABLE PHARMACY_SETTINGS (PHARM_ID INT, SETTING_NAME VARCHAR(50), "
                 "SETTING_VALUE VARCHAR(255))",
                 "CREATE TABLE PHARMACYXSETTINGS (ID INT)",
                 "CREATE VIEW V_PHARM AS SELECT 1 AS X"});
    const auto settings = CentralSettings();
    TDMBase central(&settings);
    EXPECT_TRUE(central.TableExists("pharmacy_settings"));
    EXPECT_TRUE(central.TableExists("Pharmacy_Settings"));
    EXPECT_TRUE(central.TableExists("v_pharm"));
    EXPECT_FALSE(central.TableExists("ONLY_ELSEWHERE"));  // another schema
    EXPECT_FALSE(central.TableExists("PHARMACY_SETTING"));
    EXPECT_TRUE(central.HasPharmIdColumn("pharmacy_settings"));
    EXPECT_FALSE(central.HasPharmIdColumn("PHARMACYXSETTINGS"));  // "_" is no wildcard
    EXPECT_FALSE(central.HasPharmIdColumn("NO_SUCH_TABLE"));
}

TEST(DMBase, QueriesAndValues) {
    CentralExec({"DROP TABLE IF EXISTS QV",
                 "CREATE TABLE QV (ID INT, D DATE, T DATETIME, N DECIMAL(9,2), F DOUBLE, "
                 "S VARCHAR(20), B VARBINARY(10))",
                 "INSERT INTO QV VALUES (1, '2024-03-07', '2024-03-07 10:11:12', 12.50, 1.5, "
                 "'Текст', X'00FF10')",
                 "INSERT INTO QV VALUES (2, NULL, NULL, NULL, NULL, NULL, NULL)"});
    const auto settings = CentralSettings();
    TDMBase central(&settings);
    EXPECT_TRUE(central.SelectValue("SELECT ID FROM QV WHERE ID = 99").isNull());
    // ExecSQL returns true even when the statement changes no row.
    EXPECT_TRUE(central.ExecSQL("DELETE FROM QV WHERE ID = 99"));  // changes no row

    auto query = central.OpenQuery("SELECT * FROM QV ORDER BY ID");
    ASSERT_FALSE(query->Eof());
    EXPECT_EQ(query->FieldCount(), 7);
    // FieldIndex matches names regardless of case and counts from zero, so "s" finds the sixth
    // column, S, at 5.
    EXPECT_EQ(query->FieldIndex("s"), 5);
    EXPECT_EQ(query->FieldByName("ID").toLongLong(), 1);
    EXPECT_EQ(query->FieldByName("D").toDate(), QDate(2024, 3, 7));
    EXPECT_EQ(query->FieldByName("T").toDateTime(),
              QDateTime(QDate(2024, 3, 7), QTime(10, 11, 12)));
    // The decimal reads as the string "12.50", keeping its two-digit scale.
    EXPECT_EQ(query->FieldByName("N").toString(), "12.50");
    EXPECT_EQ(query->FieldByName("F").toDouble(), 1.5);
    EXPECT_EQ(query->FieldByName("S").toString(), QStringLiteral("Текст"));
    EXPECT_EQ(query->FieldByName("B").toByteArray(), QByteArray("\x00\xFF\x10", 3));
    query->Next();
    ASSERT_FALSE(query->Eof());
    // Columns 1 to 6 are NULL in row 2, while ID at index 0 is not.
    for (int i = 1; i < 7; ++i) {
        EXPECT_TRUE(query->IsNull(i)) << i;
    }
    query->Next();
    EXPECT_TRUE(query->Eof());
    EXPECT_THROW(central.OpenQuery("SELECT * FROM NO_SUCH_TABLE"), EDatabaseError);
}

TEST(DMBase, PharmacyInfo) {
    SeedPharmacies({{3, "Аптека Три", "host3", "D:\\Data3"},
                    {4, "Без път", "host4", QString()},
                    {5, "Без нищо", QString(), QString()}});
    const auto settings = CentralSettings();
    TDMBase central(&settings);
    db::TPharmacyInfo info;
    EXPECT_TRUE(central.GetPharmacyInfo(3, info));
    EXPECT_EQ(info.Name, "Аптека Три");
    EXPECT_EQ(info.VirtualHost, "host3");
    EXPECT_EQ(info.DataBaseFolder, "D:\\Data3");

    // Pharmacy 4 has no folder. The call returns false yet fills Name and VirtualHost, and it
    // leaves DataBaseFolder as it was.
    db::TPharmacyInfo partial{"", "untouched", ""};
    EXPECT_FALSE(central.GetPharmacyInfo(4, partial));
    EXPECT_EQ(partial.Name, "Без път");
    EXPECT_EQ(partial.VirtualHost, "host4");
    EXPECT_EQ(partial.DataBaseFolder, "untouched");

    db::TPharmacyInfo none;
    // An unknown pharmacy returns false and leaves the fields empty.
    EXPECT_FALSE(central.GetPharmacyInfo(99, none));
    EXPECT_EQ(none.Name, "");
}

TEST(DMBase, QueryOutlivingItsGatewayFailsCleanly) {
    auto settings = CentralSettings();
    auto central = std::make_unique<TDMBase>(&settings);
    // The query is created while the gateway exists and opened only after it is destroyed, which
    // must throw EDatabaseError.
    auto query = central->CreateQuery("SELECT 1");
    central.reset();
    EXPECT_THROW(query->Open(), EDatabaseError);
}
