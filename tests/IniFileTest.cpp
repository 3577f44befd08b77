/*
 * Tests of TIniFile and ParseIniInteger. Each TIniFile test writes bytes into a TTempExeDir, opens
 * the file, reads and writes keys, calls Save and compares the exact bytes written. The behaviour
 * checked covers case-insensitive lookup and lines the program does not touch keeping their bytes.
 * It also covers new keys joining their section, and encoding and line ends being kept. Values
 * that would lose spaces or quotes are quoted, line breaks are refused, and files that are not
 * regular or are too large are rejected.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QDir>
#include <QFile>

#include "platform/CodePage.h"
#include "platform/Errors.h"
#include "platform/IniFile.h"
#include "tests/support/TempExeDir.h"

using orvx::platform::ParseIniInteger;
using orvx::platform::TIniFile;
using orvx::test::TTempExeDir;

// Lookup ignores the case of sections and keys, trims spaces around keys and values and strips the
// quotes around a value; an absent key or section gives the default.
TEST(IniFile, ReadsWithoutRegardToCaseAndKeepsWhatItDoesNotKnow) {
    TTempExeDir dir;
    dir.WriteFile(
        "a.ini",
        "; a comment\r\n[Other]\r\nKeep=1\r\n\r\n[MAIN]\r\n  Zeta = z \r\nalpha=\"q\"\r\n");
    TIniFile ini(dir.File("a.ini"));
    EXPECT_EQ(ini.ReadString("main", "ZETA", "d"), "z");
    EXPECT_EQ(ini.ReadString("Main", "alpha", "d"), "q");
    EXPECT_EQ(ini.ReadString("Main", "missing", "d"), "d");
    EXPECT_EQ(ini.ReadString("Missing", "Zeta", "d"), "d");

    // The line is rewritten with the writer's key spelling and no quotes, while the Zeta line
    // keeps its spaces.
    ini.WriteString("Main", "ALPHA", "new");  // in place, spelling of the writer
    // Beta lands after ALPHA, the last key of MAIN; the new section Third follows after a blank
    // line.
    ini.WriteString("main", "Beta", "b");     // appended to its section
    ini.WriteString("Third", "Gamma", "Кирилица");
    ASSERT_TRUE(ini.Save());
    EXPECT_EQ(dir.ReadFile("a.ini"),
              QStringLiteral("; a comment\r\n[Other]\r\nKeep=1\r\n\r\n[MAIN]\r\n  Zeta = z \r\n"
                             "ALPHA=new\r\nBeta=b\r\n\r\n[Third]\r\nGamma=Кирилица\r\n")
                  .toUtf8());
    EXPECT_EQ(TIniFile(dir.File("a.ini")).ReadString("third", "gamma", ""), "Кирилица");
}

// A file that does not exist yet starts empty and is written with CR LF. A file with LF line ends
// gets LF for its new line.
TEST(IniFile, NewFileAndUnixLineEnds) {
    TTempExeDir dir;
    TIniFile fresh(dir.File("new.ini"));
    fresh.WriteString("Main", "A", "1");
    ASSERT_TRUE(fresh.Save());
    EXPECT_EQ(dir.ReadFile("new.ini"), QByteArray("[Main]\r\nA=1\r\n"));

    dir.WriteFile("lf.ini", "[Main]\nA=1\n");
    TIniFile lf(dir.File("lf.ini"));
    lf.WriteString("Main", "B", "2");
    ASSERT_TRUE(lf.Save());
    EXPECT_EQ(dir.ReadFile("lf.ini"), QByteArray("[Main]\nA=1\nB=2\n"));
}

// Decimal values may carry surrounding spaces, and hex is written with 0x, 0X or $. Trailing text,
// fractions, empty text, a bare 0x and decimals above INT32_MAX give no value. Hex is read as a
// 32-bit pattern, so 0xFFFFFFFF gives -1.
TEST(IniFile, IntegerTexts) {
    const struct {
        const char* text;
        std::optional<int> value;
    } cases[] = {
        {"42", 42},         {" -7 ", -7}, {"0x1F", 31},       {"0XfF", 255},
        {"$10", 16},        {"abc", {}},  {"", {}},           {"12abc", {}},
        {"1.5", {}},        {"0x", {}},   {"2147483648", {}}, {"-2147483648", INT32_MIN},
        {"0xFFFFFFFF", -1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ParseIniInteger(c.text), c.value) << c.text;
    }
}

namespace {

// Writes a byte-order mark, then two bytes per QChar: the high byte first for big-endian, the low
// byte first for little-endian.
QByteArray Utf16(const QString& text, bool bigEndian) {
    QByteArray bytes(bigEndian ? "\xFE\xFF" : "\xFF\xFE");
    for (const QChar c : text) {
        const char high = char(c.unicode() >> 8);
        const char low = char(c.unicode() & 0xFF);
        bytes.append(bigEndian ? high : low).append(bigEndian ? low : high);
    }
    return bytes;
}

}  // namespace

// A file keeps its encoding: lines the program does not change keep their bytes, changed
// and new lines are written in the file's encoding.
TEST(IniFile, WritesAFileBackInItsOwnEncoding) {
    // Between before and after, Password changes and DataBaseHost is appended, while the unknown
    // Cyrillic key stays as it is.
    const QString before = QStringLiteral(
        "[Main]\r\nDataBaseFolder=D:\\Данни\\\r\nPassword=таен\r\nНепознат=стойност №1\r\n");
    const QString after = QStringLiteral(
        "[Main]\r\nDataBaseFolder=D:\\Данни\\\r\nPassword=нов\r\nНепознат=стойност №1\r\n"
        "DataBaseHost=аптека\r\n");
    const struct {
        const char* name;
        QByteArray before;
        QByteArray after;
        orvx::platform::TTextEncoding encoding;
    } cases[] = {
        {"cp1251", orvx::platform::ToCp1251(before), orvx::platform::ToCp1251(after),
         orvx::platform::TTextEncoding::Cp1251},
        {"utf-8", before.toUtf8(), after.toUtf8(), orvx::platform::TTextEncoding::Utf8},
        {"utf-8 bom", "\xEF\xBB\xBF" + before.toUtf8(), "\xEF\xBB\xBF" + after.toUtf8(),
         orvx::platform::TTextEncoding::Utf8Bom},
        {"utf-16le", Utf16(before, false), Utf16(after, false),
         orvx::platform::TTextEncoding::Utf16LE},
        {"utf-16be", Utf16(before, true), Utf16(after, true),
         orvx::platform::TTextEncoding::Utf16BE},
    };
    for (const auto& c : cases) {
        TTempExeDir dir;
        dir.WriteFile("a.ini", c.before);
        TIniFile ini(dir.File("a.ini"));
        EXPECT_EQ(ini.Encoding(), c.encoding) << c.name;
        EXPECT_EQ(ini.ReadString("Main", "DataBaseFolder", ""), "D:\\Данни\\") << c.name;
        EXPECT_EQ(ini.ReadString("Main", "Непознат", ""), "стойност №1") << c.name;
        ini.WriteString("Main", "DataBaseFolder", "D:\\Данни\\");  // the same value
        ASSERT_TRUE(ini.Save()) << c.name;
        EXPECT_EQ(dir.ReadFile("a.ini"), c.before) << c.name;
        ini.WriteString("Main", "Password", "нов");
        ini.WriteString("Main", "DataBaseHost", "аптека");
        ASSERT_TRUE(ini.Save()) << c.name;
        EXPECT_EQ(dir.ReadFile("a.ini"), c.after) << c.name;
    }

    // Text that cp1251 cannot hold makes the file UTF-8 rather than lose it.
    TTempExeDir dir;
    // The file is in cp1251; the value written next has characters with no cp1251 byte.
    dir.WriteFile("a.ini", orvx::platform::ToCp1251(before));
    TIniFile ini(dir.File("a.ini"));
    ini.WriteString("Main", "DataBaseHost", "東京");
    ASSERT_TRUE(ini.Save());
    // The whole file is rewritten as UTF-8 without a BOM, including the lines that were not
    // changed.
    EXPECT_EQ(dir.ReadFile("a.ini"), (before + "DataBaseHost=東京\r\n").toUtf8());
}

TEST(IniFile, AcceptsEveryLineEndAndKeepsTheFilesOwn) {
    const struct {
        QByteArray before;
        QByteArray after;
    } cases[] = {
        {"[Main]\rA=1\rB=2\r", "[Main]\rA=1\rB=9\rC=3\r"},
        {"[Main]\nA=1\nB=2\n", "[Main]\nA=1\nB=9\nC=3\n"},
        {"[Main]\r\nA=1\r\nB=2", "[Main]\r\nA=1\r\nB=9\r\nC=3\r\n"},
        // Each line keeps its own end; new lines take the file's first one.
        {"[Main]\rA=1\r\nB=2\n\n[Next]\r\nD=4", "[Main]\rA=1\r\nB=9\nC=3\r\n[Next]\r\nD=4"},
    };
    for (const auto& c : cases) {
        TTempExeDir dir;
        dir.WriteFile("a.ini", c.before);
        TIniFile ini(dir.File("a.ini"));
        EXPECT_EQ(ini.ReadString("Main", "A", ""), "1") << c.before.toStdString();
        EXPECT_EQ(ini.ReadString("Main", "B", ""), "2") << c.before.toStdString();
        ini.WriteString("Main", "B", "9");
        ini.WriteString("Main", "C", "3");
        ASSERT_TRUE(ini.Save());
        EXPECT_EQ(dir.ReadFile("a.ini"), c.after) << c.before.toStdString();
    }
}

// Each value would lose something if written bare: edge spaces, a tab, or surrounding quotes.
// Every one must read back unchanged.
TEST(IniFile, ValuesComeBackAsTheyWereWritten) {
    const QStringList values{" sp ", "sp ",    "\ttab", "\"quoted\"", "'single'", "\"",
                             "'",    "\"half", "half'", " \"both\" ", "a=b;c",    ""};
    TTempExeDir dir;
    TIniFile ini(dir.File("a.ini"));
    for (qsizetype i = 0; i < values.size(); ++i) {
        ini.WriteString("Main", QStringLiteral("K%1").arg(i), values[i]);
    }
    ASSERT_TRUE(ini.Save());
    const TIniFile back(dir.File("a.ini"));
    for (qsizetype i = 0; i < values.size(); ++i) {
        EXPECT_EQ(back.ReadString("Main", QStringLiteral("K%1").arg(i), "missing"), values[i]);
    }
    // Leading and trailing spaces are protected by one pair of quotes around the value.
    EXPECT_TRUE(dir.ReadFile("a.ini").contains("\nK0=\" sp \"\r\n"));
    // A value already in quotes gets a second pair, since the reader strips only one.
    EXPECT_TRUE(dir.ReadFile("a.ini").contains("\nK3=\"\"quoted\"\"\r\n"));
    // A quote at one end only is written bare; reading strips nothing without a quote at both
    // ends.
    EXPECT_TRUE(dir.ReadFile("a.ini").contains("\nK7=\"half\r\n"));

    // A quoted value written by hand reads without its quotes and stays as it was.
    dir.WriteFile("b.ini", "[Main]\r\nPassword=\" sp \"\r\n");
    TIniFile hand(dir.File("b.ini"));
    EXPECT_EQ(hand.ReadString("Main", "Password", ""), " sp ");
    // Writing back the value read keeps the hand-written quotes byte-for-byte.
    hand.WriteString("Main", "Password", " sp ");
    ASSERT_TRUE(hand.Save());
    EXPECT_EQ(dir.ReadFile("b.ini"), QByteArray("[Main]\r\nPassword=\" sp \"\r\n"));
}

// A value with a line break would end its line early and the rest would stand in the file
// as keys of their own: it is refused and its key keeps its text.
TEST(IniFile, AValueWithALineBreakIsRefused) {
    // Line breaks are refused whatever their form (CR LF, LF or CR alone). This holds for an
    // existing key, a new key in an existing section and a new section; WriteString returns false
    // and the file keeps only the later, valid write.
    TTempExeDir dir;
    dir.WriteFile("a.ini", "[Main]\r\nFolder=D:\\Old\r\n");
    TIniFile ini(dir.File("a.ini"));
    for (const QString value : {"E:\\New\r\nServerName=x", "a\nb", "a\r", "\n"}) {
        EXPECT_FALSE(ini.WriteString("Main", "Folder", value));
        EXPECT_FALSE(ini.WriteString("Main", "Missing", value));
        EXPECT_FALSE(ini.WriteString("New", "Key", value));
    }
    EXPECT_TRUE(ini.WriteString("Main", "Other", "ok"));
    ASSERT_TRUE(ini.Save());
    EXPECT_EQ(dir.ReadFile("a.ini"), QByteArray("[Main]\r\nFolder=D:\\Old\r\nOther=ok\r\n"));
}

// Each rejected file makes the constructor throw EError with the path in the message. big.ini is 8
// header bytes over kMaxFileSize. limit.ini is 13 header bytes plus kMaxFileSize − 13, which is
// exactly the limit, and it still reads.
TEST(IniFile, OnlyRegularFilesOfModestSizeAreRead) {
    TTempExeDir dir;
    // A FIFO, a link to an endless device and a directory: none of them is a regular file.
    ASSERT_EQ(mkfifo(QFile::encodeName(dir.File("fifo.ini")).constData(), 0600), 0);
    ASSERT_TRUE(QFile::link("/dev/zero", dir.File("zero.ini")));
    ASSERT_TRUE(QDir(dir.Path()).mkdir("folder.ini"));
    dir.WriteFile("big.ini", "[Main]\r\n" + QByteArray(TIniFile::kMaxFileSize, ';'));
    for (const char* name : {"fifo.ini", "zero.ini", "folder.ini", "big.ini"}) {
        try {
            TIniFile ini(dir.File(name));
            ADD_FAILURE() << "read: " << name;
        } catch (const orvx::EError& e) {
            EXPECT_TRUE(e.Message().contains(dir.File(name))) << e.what();
        }
    }
    dir.WriteFile("limit.ini", "[Main]\r\nA=1\r\n" + QByteArray(TIniFile::kMaxFileSize - 13, ';'));
    EXPECT_EQ(TIniFile(dir.File("limit.ini")).ReadString("Main", "A", ""), "1");
}
