/*
 * Checks the SQL text builders for the central MariaDB server against those for Firebird. It
 * covers string literals, identifiers and the reserved-word set. Each case table pairs one input
 * with the output expected in both dialects, so a change to escaping on one side shows where the
 * two now differ.
 */
#include <gtest/gtest.h>

#include "db/CentralSql.h"
#include "db/FirebirdSql.h"

using namespace orvx::db;

// Both dialects double a single quote. Only the central literal doubles a backslash and writes NUL
// as backslash-zero. For example, a backslash followed by a quote becomes two backslashes and two
// quotes inside the central quotes, but one backslash and two quotes for Firebird.
TEST(CentralSql, Literals) {
    const struct {
        QString text;
        QString central;
        QString firebird;
    } cases[] = {
        {"", "''", "''"},
        {"ARTICLE", "'ARTICLE'", "'ARTICLE'"},
        {"O'Neil", "'O''Neil'", "'O''Neil'"},
        {"''", "''''''", "''''''"},
        {"C:\\Data\\", "'C:\\\\Data\\\\'", "'C:\\Data\\'"},
        {"\\'", "'\\\\'''", "'\\'''"},
        {QString("a") + QChar(0) + "b" + QChar(0), "'a\\0b\\0'",
         QString("'a") + QChar(0) + "b" + QChar(0) + "'"},
        {"Аптека „Здраве“ №7", "'Аптека „Здраве“ №7'", "'Аптека „Здраве“ №7'"},
        {"%1 %2", "'%1 %2'", "'%1 %2'"},
        {"`\"", "'`\"'", "'`\"'"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CentralLiteral(c.text), c.central) << c.text.toStdString();
        EXPECT_EQ(FirebirdLiteral(c.text), c.firebird) << c.text.toStdString();
    }
}

// The predicate upper-cases the name before the lookup, so "order" is quoted like "ORDER" even
// though both count as plain. The cases show that a name starting with a digit or an underscore,
// or holding a space, a semicolon or Cyrillic, is not plain. The central side backquotes such
// names and doubles any backquote. Firebird quotes every name and doubles only the double quote.
TEST(CentralSql, Names) {
    const auto reserved = [](const QString& name) {
        return ReservedWordCandidates().count(name.toUpper()) > 0;
    };
    const struct {
        QString name;
        bool plain;
        QString central;
        QString firebird;
    } cases[] = {
        {"ARTICLE", true, "ARTICLE", "\"ARTICLE\""},
        {"T$1_x", true, "T$1_x", "\"T$1_x\""},
        {"ORDER", true, "`ORDER`", "\"ORDER\""},
        {"order", true, "`order`", "\"order\""},
        {"1T", false, "`1T`", "\"1T\""},
        {"_T", false, "`_T`", "\"_T\""},
        {"A B", false, "`A B`", "\"A B\""},
        {"T;DROP", false, "`T;DROP`", "\"T;DROP\""},
        {"Таблица", false, "`Таблица`", "\"Таблица\""},
        {"A`B", false, "`A``B`", "\"A`B\""},
        {"A\"B", false, "`A\"B`", "\"A\"\"B\""},
        {"", false, "``", "\"\""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(IsPlainIdentifier(c.name), c.plain) << c.name.toStdString();
        EXPECT_EQ(CentralIdentifier(c.name, reserved), c.central) << c.name.toStdString();
        EXPECT_EQ(QuotedFirebirdName(c.name), c.firebird) << c.name.toStdString();
    }
}

// The predicate records each name it is asked about. Only "NAME" is recorded, so names that get
// quoted anyway never reach the reserved-word lookup.
TEST(CentralSql, OnlyPlainNamesAreLookedUpAsReservedWords) {
    QStringList asked;
    const auto reserved = [&asked](const QString& name) {
        asked << name;
        return false;
    };
    EXPECT_EQ(CentralIdentifier("NAME", reserved), "NAME");
    EXPECT_EQ(CentralIdentifier("NA ME", reserved), "`NA ME`");
    EXPECT_EQ(CentralIdentifier("ИМЕ", reserved), "`ИМЕ`");
    EXPECT_EQ(asked, QStringList{"NAME"});
}

// The set holds upper-case words only, which is why lower-case "order" and the empty string are
// absent. Common column names such as ID and NAME must stay out of it, or they would be
// backquoted.
TEST(CentralSql, ReservedWordCandidates) {
    const std::set<QString>& words = ReservedWordCandidates();
    EXPECT_EQ(words.size(), 262u);
    for (const char* word : {"ACCESSIBLE", "ORDER", "SELECT", "KEY", "READ_WRITE", "ZEROFILL"}) {
        EXPECT_EQ(words.count(word), 1u) << word;
    }
    for (const char* word : {"ID", "NAME", "ARTICLE", "PHARM_ID", "order", ""}) {
        EXPECT_EQ(words.count(word), 0u) << word;
    }
}
