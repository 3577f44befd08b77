/*
 * Checks the literal text that values take when written as SQL: scaled integers, double and single
 * floats, each column type through ValueText, and the identifier check and progress percentage.
 * Most checks are tables of cases looped through EXPECT_EQ, with the input printed on failure.
 */
#include <gtest/gtest.h>

#include <QDateTime>

#include "db/CentralSql.h"
#include "replication/ReplicationView.h"
#include "replication/ValueText.h"

using namespace orvx::replication;
using orvx::db::IsPlainIdentifier;
using orvx::db::TFBField;
using orvx::db::TFbFieldType;

// The text is value × 10^scale with trailing fractional zeros dropped: 1250 at −2 is 12.50, shown
// as "12.5", and 1200 gives "12". INT64_MIN checks the one value whose magnitude does not fit in
// qint64.
TEST(ValueText, ScaledIntegers) {
    const struct {
        qint64 value;
        int scale;
        const char* text;
    } cases[] = {
        {1250, -2, "12.5"},
        {1200, -2, "12"},
        {-735, -2, "-7.35"},
        {5, -2, "0.05"},
        {-5, -3, "-0.005"},
        {0, -2, "0"},
        {42, 0, "42"},
        {-100, -1, "-10"},
        {123456789012345678LL, -2, "1234567890123456.78"},
        {INT64_MIN, -4, "-922337203685477.5808"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ScaledIntegerText(c.value, c.scale), c.text) << c.value << " " << c.scale;
    }
}

// Mid-range values stay in plain decimals and others use E notation: 0.00001 stays plain, while
// 0.0000099 becomes "9.9E-6".
TEST(ValueText, FloatingValues) {
    const struct {
        double value;
        const char* text;
    } cases[] = {
        {0, "0"},
        {1.5, "1.5"},
        {-2, "-2"},
        {0.1, "0.1"},
        {1e20, "1E20"},
        {1.5e-7, "1.5E-7"},
        {0.00001, "0.00001"},
        {0.0000099, "9.9E-6"},
        {123456789012345.0, "123456789012345"},
        {100.25, "100.25"},
        {-0.025, "-0.025"},
        // Where 15 digits do not hold the value: the shortest text that reads back to it.
        {0.1 + 0.2, "0.30000000000000004"},
        {1234567890123456.0, "1.234567890123456E15"},
        {1.0 / 3.0, "0.3333333333333333"},
        {-1e-7 / 3.0, "-3.3333333333333334E-8"},
        {double(1.1f), "1.100000023841858"},
        {99999999999999.99, "99999999999999.98"},
        {12345678901234.56, "12345678901234.56"},
        {999999999999999.9, "999999999999999.9"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(FloatText(c.value), c.text) << c.value;
        // Every expected text must also read back to exactly the same double.
        EXPECT_EQ(QString(c.text).toDouble(), c.value) << c.text;
    }
    // A FLOAT column: the single-precision value's own shortest text.
    EXPECT_EQ(SingleFloatText(1.1f), "1.1");
    // Uses the float's own shortest digits, so 1.1f gives "1.1", whereas FloatText(double(1.1f))
    // gives "1.100000023841858".
    EXPECT_EQ(SingleFloatText(-3.4028235e38f), "-3.4028235E38");
    EXPECT_EQ(SingleFloatText(1e-7f), "1E-7");
    EXPECT_EQ(SingleFloatText(0.0f), "0");
}

// A null gives NULL for any type. Quotes are doubled and backslashes doubled. A blob of subtype 0
// becomes X'' hex, and one of subtype 1 becomes quoted text. Time drops milliseconds, and a
// Timestamp at midnight, even with 500 ms, shows the date only.
TEST(ValueText, ColumnTexts) {
    auto field = [](TFbFieldType type, int scale = 0, int blobSubType = 0) {
        TFBField f;
        f.Type = type;
        f.Scale = scale;
        f.BlobSubType = blobSubType;
        return f;
    };
    const struct {
        TFBField field;
        QVariant value;
        QString text;
    } cases[] = {
        {field(TFbFieldType::Integer), QVariant(), "NULL"},
        {field(TFbFieldType::VarChar), QVariant(), "NULL"},
        {field(TFbFieldType::SmallInt), qlonglong(-7), "-7"},
        {field(TFbFieldType::BigInt), qlonglong(9000000000000), "9000000000000"},
        {field(TFbFieldType::Numeric, -2), qlonglong(1250), "12.5"},
        {field(TFbFieldType::Decimal, -1), qlonglong(200), "20"},
        {field(TFbFieldType::Double), 0.025, "0.025"},
        {field(TFbFieldType::Float), double(1.1f), "1.1"},
        {field(TFbFieldType::VarChar), QString("O'Neil\\x"), "'O''Neil\\\\x'"},
        {field(TFbFieldType::Char), QString("Текст"), "'Текст'"},
        {field(TFbFieldType::Blob, 0, 1), QString("a\\b'c"), "'a\\\\b''c'"},
        {field(TFbFieldType::Blob, 0, 0), QByteArray("\x00\xFF'", 3), "X'00ff27'"},
        {field(TFbFieldType::Blob, 0, 0), QByteArray(""), "X''"},
        {field(TFbFieldType::Date), QDate(2024, 3, 7), "'2024-03-07'"},
        {field(TFbFieldType::Time), QTime(9, 5, 7, 250), "'09:05:07'"},
        {field(TFbFieldType::Timestamp), QDateTime(QDate(2024, 3, 7), QTime(0, 0, 0)),
         "'2024-03-07'"},
        {field(TFbFieldType::Timestamp), QDateTime(QDate(2024, 3, 7), QTime(0, 0, 0, 500)),
         "'2024-03-07'"},
        {field(TFbFieldType::Timestamp), QDateTime(QDate(2024, 3, 7), QTime(23, 59, 58, 900)),
         "'2024-03-07 23:59:58'"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ValueText(c.field, c.value), c.text) << c.text.toStdString();
    }
}

// An identifier starts with a Latin letter and then takes letters, digits, $ and _. Empty,
// Cyrillic, space and semicolon are refused.
TEST(ValueText, NamesAndProgress) {
    EXPECT_TRUE(IsPlainIdentifier("ARTICLE"));
    EXPECT_TRUE(IsPlainIdentifier("T$1_x"));
    EXPECT_FALSE(IsPlainIdentifier("1T"));
    EXPECT_FALSE(IsPlainIdentifier("_T"));
    EXPECT_FALSE(IsPlainIdentifier("A B"));
    EXPECT_FALSE(IsPlainIdentifier("T;DROP"));
    EXPECT_FALSE(IsPlainIdentifier("Таблица"));
    EXPECT_FALSE(IsPlainIdentifier(""));

    EXPECT_EQ(ProgressPercent(0, 100), 0);
    // The percentage is truncated, not rounded, so 2 of 3 gives 66.
    EXPECT_EQ(ProgressPercent(1, 3), 33);
    EXPECT_EQ(ProgressPercent(2, 3), 66);
    EXPECT_EQ(ProgressPercent(500, 500), 100);
    EXPECT_EQ(ProgressPercent(0, 0), 0);
    EXPECT_EQ(ProgressPercent(3, 0), 100);  // rows arrived after a count of 0
}
