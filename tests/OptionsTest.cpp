#include <gtest/gtest.h>

#include <QDir>

#include "app/AppOptions.h"
#include "platform/Paths.h"
#include "tests/TempExeDir.h"

using orvx::app::TOptions;
using orvx::test::TTempExeDir;

TEST(Options, MissingFileGivesDefaultsAndFolders) {
    TTempExeDir dir;
    {
        TOptions options;
        EXPECT_EQ(options.DataBaseHost, "127.0.0.1");
        EXPECT_EQ(options.DataBaseFolder, "C:\\Program Files\\Brenwick\\Orvenix\\Data\\");
        EXPECT_EQ(options.ServerName, "127.0.0.1");
        EXPECT_EQ(options.UserName, "WebDivaraUser");
        EXPECT_EQ(options.Password, "PineCobaltRiverOx");
        EXPECT_EQ(options.DataBaseName, "WebDivarzArudeze");
        EXPECT_EQ(options.SplitDataRowCount, 100);
        EXPECT_EQ(options.FileTransferPort, 21);
        EXPECT_EQ(options.PacketInstallCheckPeriodInMins, 10);
        EXPECT_EQ(options.NextDataResponseCheckTimeOut, 180000);
        EXPECT_EQ(options.PTPort1, 21);
        EXPECT_EQ(options.PTPort2, 3053);
        EXPECT_FALSE(options.BlockDataServer);
        EXPECT_EQ(options.RarFilesDir, dir.Path() + "Archives/");
        EXPECT_EQ(options.SQLCmdFilesFolder, dir.Path() + "SQLDataPack/");
        EXPECT_EQ(options.AppDir + "/", dir.Path());
        EXPECT_TRUE(QDir(dir.Path() + "Archives").exists());
        EXPECT_TRUE(QDir(dir.Path() + "SQLDataPack").exists());
    }
    // The destructor saved every key, in the save order.
    EXPECT_EQ(dir.ReadFile("ocentral_config.ini"),
              ("[Main]\r\nDataBaseHost=127.0.0.1\r\n"
               "DataBaseFolder=C:\\Program Files\\Brenwick\\Orvenix\\Data\\\r\n"
               "RarFilesDir=" +
               dir.Path() +
               "Archives/\r\nSplitDataRowCount=100\r\n"
               "ServerName=127.0.0.1\r\nUserName=WebDivaraUser\r\nPassword=PineCobaltRiverOx\r\n"
               "FileTransferPort=21\r\nPacketInstallCheckPeriodInMins=10\r\n"
               "DataBaseName=WebDivarzArudeze\r\nNextDataResponseCheckTimeOut=180000\r\n"
               "SQLCmdFilesFolder=" +
               dir.Path() +
               "SQLDataPack/\r\nPRPort1=21\r\nPRPort2=3053\r\n"
               "BlockDataServer=0\r\n")
                  .toUtf8());
}

TEST(Options, ValueTexts) {
    const struct {
        const char* line;
        bool block;
        int split;
    } cases[] = {
        {"BlockDataServer=1\r\nSplitDataRowCount=250", true, 250},
        {"BlockDataServer=yes\r\nSplitDataRowCount=abc", false, 100},
        {"BlockDataServer=true\r\nSplitDataRowCount=0x10", false, 16},
        {"BlockDataServer= 1 \r\nSplitDataRowCount=", true, 100},
        {"BlockDataServer=01\r\nSplitDataRowCount=-3", false, -3},
    };
    for (const auto& c : cases) {
        TTempExeDir dir;
        dir.WriteFile("ocentral_config.ini", QByteArray("[Main]\r\n") + c.line + "\r\n");
        TOptions options;
        options.SaveOnDestroy = false;
        EXPECT_EQ(options.BlockDataServer, c.block) << c.line;
        EXPECT_EQ(options.SplitDataRowCount, c.split) << c.line;
    }
}

TEST(Options, PortsAreReadFromPtAndWrittenToPr) {
    TTempExeDir dir;
    dir.WriteFile("ocentral_config.ini", "[Main]\r\nPRPort1=5000\r\n");
    {
        TOptions options;
        EXPECT_EQ(options.PTPort1, 21);
    }
    const TOptions again;
    EXPECT_EQ(again.PTPort1, 21);
    const QByteArray saved = dir.ReadFile("ocentral_config.ini");
    EXPECT_TRUE(saved.startsWith("[Main]\r\nPRPort1=21\r\n")) << saved.toStdString();
    EXPECT_FALSE(saved.contains("PTPort1"));
}

TEST(Options, SaveKeepsOrderUnknownKeysAndSections) {
    TTempExeDir dir;
    dir.WriteFile("ocentral_config.ini",
                  "[Main]\r\nPassword=secret\r\nCustomKey=keep me\r\nDataBaseHost=old\r\n"
                  "RarFilesDir=\r\nSQLCmdFilesFolder=\r\n\r\n[Extra]\r\nX=1\r\n");
    {
        TOptions options;
        EXPECT_EQ(options.RarFilesDir, "");  // empty stays empty, nothing is created
        EXPECT_EQ(options.SQLCmdFilesFolder, "");
        options.DataBaseHost = "hostA";
        options.DataBaseFolder = "E:\\Base";
    }
    EXPECT_FALSE(QDir(dir.Path() + "Archives").exists());
    EXPECT_FALSE(QDir(dir.Path() + "SQLDataPack").exists());
    const QString saved = QString::fromUtf8(dir.ReadFile("ocentral_config.ini"));
    EXPECT_TRUE(
        saved.startsWith("[Main]\r\nPassword=secret\r\nCustomKey=keep me\r\n"
                         "DataBaseHost=hostA\r\nRarFilesDir=\r\nSQLCmdFilesFolder=\r\n"
                         "DataBaseFolder=E:\\Base\r\nSplitDataRowCount=100\r\n"))
        << saved.toStdString();
    EXPECT_TRUE(saved.endsWith("BlockDataServer=0\r\n\r\n[Extra]\r\nX=1\r\n"))
        << saved.toStdString();
    // Nothing but the file itself is left in the folder by the save.
    EXPECT_EQ(QDir(dir.Path()).entryList(QDir::Files), QStringList{"ocentral_config.ini"});
}

TEST(Options, PharmacyDatabaseName) {
    TTempExeDir dir;
    TOptions options;
    options.SaveOnDestroy = false;
    const struct {
        const char* host;
        const char* folder;
        const char* name;
    } cases[] = {
        {"pharm7", "D:\\Data", "pharm7:D:\\Data\\Orvenix.gdb"},
        {"pharm7", "D:\\Data\\", "pharm7:D:\\Data\\Orvenix.gdb"},
        {"", "D:\\Data", "D:\\Data\\Orvenix.gdb"},
        {"pharm7", "", "pharm7:Orvenix.gdb"},
        {"", "", "Orvenix.gdb"},
        {"127.0.0.1", "/srv/pharm/", "127.0.0.1:/srv/pharm/Orvenix.gdb"},
    };
    for (const auto& c : cases) {
        options.DataBaseHost = c.host;
        options.DataBaseFolder = c.folder;
        EXPECT_EQ(options.GetPharmacyDatabaseName(), c.name);
    }
    EXPECT_EQ(orvx::platform::IncludeTrailingBackslash(""), "");
    EXPECT_EQ(orvx::platform::IncludeTrailingBackslash("a"), "a\\");
    EXPECT_EQ(orvx::platform::IncludeTrailingBackslash("a\\"), "a\\");
}
