#include <gtest/gtest.h>

#include "platform/IniFile.h"
#include "tests/TempExeDir.h"

using orvx::platform::ParseIniInteger;
using orvx::platform::TIniFile;
using orvx::test::TTempExeDir;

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

    ini.WriteString("Main", "ALPHA", "new");  // in place, spelling of the writer
    ini.WriteString("main", "Beta", "b");     // appended to its section
    ini.WriteString("Third", "Gamma", "Кирилица");
    ASSERT_TRUE(ini.Save());
    EXPECT_EQ(dir.ReadFile("a.ini"),
              QStringLiteral("; a comment\r\n[Other]\r\nKeep=1\r\n\r\n[MAIN]\r\n  Zeta = z \r\n"
                             "ALPHA=new\r\nBeta=b\r\n\r\n[Third]\r\nGamma=Кирилица\r\n")
                  .toUtf8());
    EXPECT_EQ(TIniFile(dir.File("a.ini")).ReadString("third", "gamma", ""), "Кирилица");
}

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
