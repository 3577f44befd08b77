/*
 * Checks the conversions between QString and Windows-1251 bytes. It covers an exact round trip
 * over all 256 byte values, one byte per Cyrillic or punctuation character, and how the strict,
 * lenient and probing functions treat a character the code page cannot hold.
 */
#include <gtest/gtest.h>

#include "platform/CodePage.h"

using namespace orvx::platform;

// The round trip only returns the same 256 bytes if decoding maps every byte, the undefined one
// included, to its own character.
TEST(CodePage, EveryByteSurvivesARoundTrip) {
    QByteArray all;
    for (int b = 0; b < 256; ++b) {
        all.append(static_cast<char>(b));
    }
    const QString text = FromCp1251(all);
    EXPECT_EQ(text.size(), 256);
    EXPECT_EQ(ToCp1251Strict(text), all);
    EXPECT_EQ(text[0x98].unicode(), 0x0098);  // the byte cp1251 leaves undefined
}

TEST(CodePage, CyrillicAndPunctuation) {
    const QString text = QStringLiteral("Аптека №1 „Здраве“ – ёЁ ґҐ €");
    const QByteArray bytes = ToCp1251(text);
    EXPECT_EQ(bytes.size(), text.size());
    EXPECT_EQ(static_cast<unsigned char>(bytes[0]), 0xC0);  // А
    EXPECT_EQ(FromCp1251(bytes), text);
}

// The strict conversion gives no value, the lenient one writes '?' for the Chinese character, and
// the probe returns that first unmappable character.
TEST(CodePage, UnmappableCharacters) {
    const QString text = QStringLiteral("abc 中 d");
    EXPECT_FALSE(ToCp1251Strict(text).has_value());
    EXPECT_EQ(ToCp1251(text), QByteArray("abc ? d"));
    EXPECT_EQ(FirstUnmappableCp1251(text), QChar(0x4E2D));
    EXPECT_FALSE(FirstUnmappableCp1251(QStringLiteral("Аптека")).has_value());
}
