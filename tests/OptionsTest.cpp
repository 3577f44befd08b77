/*
 * Tests TOptions, which reads ocentral_config.ini from the executable's folder when constructed
 * and writes it back when destroyed, unless SaveOnDestroy is cleared. TTempExeDir gives each test
 * its own folder, and each test checks the result either through a later TOptions or by reading
 * the saved file bytes. The cases cover defaults and created folders, how value texts are parsed,
 * the port keys, merging into the file as it is on disk, and keeping order, unknown keys,
 * encoding, permissions and owner. Failures are checked through exceptions, stderr and the
 * activity log, some in a child process run as another user or in the built program itself.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFileInfo>
#include <QProcess>

#include "app/AppOptions.h"
#include "platform/CodePage.h"
#include "platform/Errors.h"
#include "platform/Paths.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/TempExeDir.h"

using orvx::app::TOptions;
using orvx::test::TTempExeDir;

namespace {

// The same name appears as a literal in the older tests; both must stay equal.
const char kConfig[] = "ocentral_config.ini";

// Concatenates every file in the Log subfolder, in QDir's default name order; exeDir must already
// end in a separator, as dir.Path() does, because "Log" is appended directly. A missing Log folder
// gives an empty result.
QByteArray ActivityLogOf(const QString& exeDir) {
    QByteArray all;
    const QDir log(exeDir + "Log");
    for (const QString& name : log.entryList(QDir::Files)) {
        QFile file(log.filePath(name));
        file.open(QIODevice::ReadOnly);
        all += file.readAll();
    }
    return all;
}

// Child: loads the configuration of the folder, sets DataBaseHost and saves at the end, as
// the program does.
int SaveOptionsAs(const QStringList& arguments) {
    // The parent passes the folder as the first argument and the new host as the second; value()
    // yields an empty string for a missing one.
    orvx::platform::SetExeLocationForTests(arguments.value(0), "ocentral_repl_fixer");
    try {
        // The destructor saves when the try block ends; the read-only case below expects exit code
        // 0 even though that save fails, so a failed save must not throw out of here, while a load
        // error exits with 3.
        TOptions options;
        options.DataBaseHost = arguments.value(1);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 3;
    }
    return 0;
}
// Registers the routine under "save-options", the name RunChildUnprivileged is given below.
const orvx::test::TChildRoutineRegistration kSaveOptionsAs("save-options", &SaveOptionsAs);

}  // namespace

// With no file, every field takes its default, FileFound is false, and both work folders are
// created under the temp folder.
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
        EXPECT_EQ(options.FirebirdUserName, "sysdba");
        EXPECT_EQ(options.FirebirdPassword, "quietfern");
        EXPECT_EQ(options.LogKeepDays, 90);
        EXPECT_FALSE(options.SyncChangedRowsOnly);
        EXPECT_FALSE(options.FileFound);
        EXPECT_EQ(options.RarFilesDir, dir.Path() + "Archives/");
        EXPECT_EQ(options.SQLCmdFilesFolder, dir.Path() + "SQLDataPack/");
        // AppDir has no trailing separator, while dir.Path() has one.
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
               "BlockDataServer=0\r\nFirebirdUserName=sysdba\r\nFirebirdPassword=quietfern\r\n"
               "LogKeepDays=90\r\nSyncChangedRowsOnly=0\r\nParallelPharmacies=1\r\n")
                  .toUtf8());
}

// Booleans are true only for "1", surrounding spaces allowed ("yes", "true" and "01" give false).
// Integers accept "0x10" as 16 and keep "-3", while "abc" or an empty text falls back to 100.
// ParallelPharmacies is held within 1..16, so 0 gives 1 and 99 gives 16. Keys a line lacks keep
// their defaults.
TEST(Options, ValueTexts) {
    const struct {
        const char* line;
        bool block;
        int split;
        bool changedRowsOnly;
        int parallel;  // out of its bounds: the nearest bound
    } cases[] = {
        {"BlockDataServer=1\r\nSplitDataRowCount=250\r\nSyncChangedRowsOnly=1\r\n"
         "ParallelPharmacies=4",
         true, 250, true, 4},
        {"BlockDataServer=yes\r\nSplitDataRowCount=abc\r\nSyncChangedRowsOnly=yes\r\n"
         "ParallelPharmacies=abc",
         false, 100, false, 1},
        {"BlockDataServer=true\r\nSplitDataRowCount=0x10\r\nSyncChangedRowsOnly=0\r\n"
         "ParallelPharmacies=0",
         false, 16, false, 1},
        {"BlockDataServer= 1 \r\nSplitDataRowCount=", true, 100, false, 1},
        {"BlockDataServer=01\r\nSplitDataRowCount=-3\r\nSyncChangedRowsOnly= 1 \r\n"
         "ParallelPharmacies=99",
         false, -3, true, 16},
    };
    for (const auto& c : cases) {
        TTempExeDir dir;
        dir.WriteFile("ocentral_config.ini", QByteArray("[Main]\r\n") + c.line + "\r\n");
        TOptions options;
        // The save is switched off, so a case checks only what was read.
        options.SaveOnDestroy = false;
        EXPECT_EQ(options.BlockDataServer, c.block) << c.line;
        EXPECT_EQ(options.SplitDataRowCount, c.split) << c.line;
        EXPECT_EQ(options.ParallelPharmacies, c.parallel) << c.line;
        EXPECT_EQ(options.SyncChangedRowsOnly, c.changedRowsOnly) << c.line;
    }
}

// The port is read from the PTPort1 key but saved under PRPort1.
TEST(Options, PortsAreReadFromPtAndWrittenToPr) {
    TTempExeDir dir;
    dir.WriteFile("ocentral_config.ini", "[Main]\r\nPTPort1=5000\r\n");
    {
        TOptions options;
        EXPECT_EQ(options.PTPort1, 5000);
    }
    // The PR key, missing from the file, is written with the value read from the PT key; a PR
    // key the file already has keeps what someone wrote there.
    QByteArray saved = dir.ReadFile("ocentral_config.ini");
    EXPECT_TRUE(saved.contains("PRPort1=5000\r\n")) << saved.toStdString();
    dir.WriteFile("ocentral_config.ini", "[Main]\r\nPRPort1=5000\r\n");
    {
        const TOptions again;
        // A file that only has PRPort1 leaves PTPort1 at its default of 21, because the PR key is
        // never read.
        EXPECT_EQ(again.PTPort1, 21);
    }
    saved = dir.ReadFile("ocentral_config.ini");
    EXPECT_TRUE(saved.startsWith("[Main]\r\nPRPort1=5000\r\n")) << saved.toStdString();
    // The PT key is never written back, even though the save adds every other missing key.
    EXPECT_FALSE(saved.contains("PTPort1"));
}

// The window program writes, at its end, the keys it changed and the keys the file lacks,
// into the file as it is then: a value someone else changed meanwhile stays.
TEST(Options, ASaveMergesWhatTheProgramChangedIntoTheFileOnDisk) {
    TTempExeDir dir;
    dir.WriteFile("ocentral_config.ini",
                  "[Main]\r\nServerName=central-1\r\nDataBaseHost=old\r\nUserName=u\r\n");
    {
        TOptions options;
        options.DataBaseHost = QStringLiteral("pharmacy-7");
        // The file changes on disk while options is alive: another ServerName and a hand-added
        // key.
        dir.WriteFile("ocentral_config.ini",
                      "[Main]\r\nServerName=central-2\r\nDataBaseHost=old\r\nUserName=u\r\n"
                      "Added=by hand\r\n");
    }
    const QString saved = QString::fromUtf8(dir.ReadFile("ocentral_config.ini"));
    // The result mixes both sides: the disk's ServerName and added key, the program's
    // DataBaseHost, and the keys still missing appended at the end.
    EXPECT_TRUE(
        saved.startsWith("[Main]\r\nServerName=central-2\r\nDataBaseHost=pharmacy-7\r\n"
                         "UserName=u\r\nAdded=by hand\r\n"))
        << saved.toStdString();
    EXPECT_TRUE(saved.contains("\r\nLogKeepDays=90\r\n")) << saved.toStdString();

    // The changed keys only: the address the headless schedule writes.
    dir.WriteFile("ocentral_config.ini", "[Main]\r\nServerName=central-3\r\n");
    {
        TOptions options;
        // With this flag, only DataBaseFolder is written; no defaults are appended, and the
        // ServerName on disk stays as it is.
        options.SaveChangedKeysOnly = true;
        options.DataBaseFolder = QStringLiteral("/data/7/");
    }
    EXPECT_EQ(dir.ReadFile("ocentral_config.ini"),
              QByteArray("[Main]\r\nServerName=central-3\r\nDataBaseFolder=/data/7/\r\n"));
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
    // Existing keys keep their place and are rewritten in place, and unknown keys stay. The
    // missing keys follow at the end of [Main], before the blank line and the [Extra] section,
    // which is kept unchanged.
    EXPECT_TRUE(
        saved.startsWith("[Main]\r\nPassword=secret\r\nCustomKey=keep me\r\n"
                         "DataBaseHost=hostA\r\nRarFilesDir=\r\nSQLCmdFilesFolder=\r\n"
                         "DataBaseFolder=E:\\Base\r\nSplitDataRowCount=100\r\n"))
        << saved.toStdString();
    EXPECT_TRUE(
        saved.endsWith("BlockDataServer=0\r\nFirebirdUserName=sysdba\r\n"
                       "FirebirdPassword=quietfern\r\nLogKeepDays=90\r\nSyncChangedRowsOnly="
                       "0\r\nParallelPharmacies=1\r\n"
                       "\r\n[Extra]\r\nX=1\r\n"))
        << saved.toStdString();
    // Nothing but the file itself is left in the folder by the save.
    EXPECT_EQ(QDir(dir.Path()).entryList(QDir::Files), QStringList{"ocentral_config.ini"});
}

// The name is host + ":" + folder + separator + file name; an empty host drops the colon prefix,
// and an empty folder drops the separator. When one is needed, the folder's last slash or
// backslash is used, so "D:/Data\\Sub" gets a backslash and "/srv\\x/y" a slash.
TEST(Options, PharmacyDatabaseName) {
    TTempExeDir dir;
    // One object serves every case, and the save is off.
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
        {"127.0.0.1", "/srv/pharm", "127.0.0.1:/srv/pharm/Orvenix.gdb"},
        {"pharm7", "D:/Data", "pharm7:D:/Data/Orvenix.gdb"},
        {"pharm7", "D:/Data\\Sub", "pharm7:D:/Data\\Sub\\Orvenix.gdb"},
        {"pharm7", "/srv\\x/y", "pharm7:/srv\\x/y/Orvenix.gdb"},
    };
    for (const auto& c : cases) {
        options.DataBaseHost = c.host;
        options.DataBaseFolder = c.folder;
        EXPECT_EQ(options.GetPharmacyDatabaseName(), c.name);
    }
    // A backslash is added only when the text has no separator at its end; "/srv/x" gets "/"
    // because of its slashes, and an empty text stays empty.
    EXPECT_EQ(orvx::platform::IncludeTrailingBackslash(""), "");
    EXPECT_EQ(orvx::platform::IncludeTrailingBackslash("a"), "a\\");
    EXPECT_EQ(orvx::platform::IncludeTrailingBackslash("a\\"), "a\\");
    EXPECT_EQ(orvx::platform::IncludeTrailingBackslash("/srv/x"), "/srv/x/");
    EXPECT_EQ(orvx::platform::IncludeTrailingBackslash("/srv/x/"), "/srv/x/");
}

TEST(Options, AnUnreadableConfigurationIsReportedAndKept) {
    TTempExeDir dir;
    // A FIFO in the file's place: the constructor must throw EError naming the path rather than
    // load.
    ASSERT_EQ(mkfifo(QFile::encodeName(dir.File(kConfig)).constData(), 0600), 0);
    try {
        TOptions options;
        ADD_FAILURE() << "loaded";
    } catch (const orvx::EError& e) {
        EXPECT_TRUE(e.Message().contains(dir.File(kConfig))) << e.what();
    }

    // The program stops before it opens a window or a database, and leaves the file alone.
    QFile::copy(QStringLiteral(ORVX_PROGRAM_PATH), dir.File("ocentral_repl_fixer"));
    QFile::setPermissions(dir.File("ocentral_repl_fixer"),
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    ASSERT_TRUE(QFile::remove(dir.File(kConfig)));
    // The FIFO is replaced by a symbolic link to /dev/zero.
    ASSERT_TRUE(QFile::link("/dev/zero", dir.File(kConfig)));
    const struct {
        QStringList arguments;
        int exitCode;
    } runs[] = {{{}, 1}, {{"--check", "1"}, 2}};
    for (const auto& run : runs) {
        QProcess program;
        program.start(dir.File("ocentral_repl_fixer"), run.arguments);
        ASSERT_TRUE(program.waitForFinished(60000));
        EXPECT_EQ(program.exitCode(), run.exitCode);
        const QString err = QString::fromUtf8(program.readAllStandardError());
        EXPECT_TRUE(err.contains(dir.File(kConfig))) << err.toStdString();
        // The link still points to /dev/zero, so the program neither saved through it nor replaced
        // it.
        EXPECT_EQ(QFileInfo(dir.File(kConfig)).symLinkTarget(), "/dev/zero");
    }
}

TEST(Options, AFailedSaveIsReported) {
    TTempExeDir dir;
    // Empty folder keys keep the save from creating folders beside the file.
    dir.WriteFile(kConfig, "[Main]\r\nRarFilesDir=\r\nSQLCmdFilesFolder=\r\n");
    testing::internal::CaptureStderr();
    {
        TOptions options;
        // The file turns into a folder while the program runs.
        ASSERT_TRUE(QFile::remove(dir.File(kConfig)));
        // A folder now has the file's name, so the destructor's save fails.
        ASSERT_TRUE(QDir(dir.Path()).mkdir(kConfig));
    }
    const QString err = QString::fromStdString(testing::internal::GetCapturedStderr());
    // The report goes to stderr and, with a leading space after its prefix, into the activity log;
    // nothing is thrown out of the destructor.
    EXPECT_TRUE(err.startsWith("Cannot save file \"" + dir.File(kConfig) + "\". "))
        << err.toStdString();
    const QString log = QString::fromUtf8(ActivityLogOf(dir.Path()));
    EXPECT_TRUE(log.contains(" Cannot save file \"" + dir.File(kConfig) + "\". "))
        << log.toStdString();
}

// A value with a line break (a pharmacy's folder as the central database holds it) would
// break its line and bring keys of its own into the file: its key keeps its old text, the
// rest is saved, and the activity log says so.
TEST(Options, AValueWithALineBreakKeepsTheKeysOldTextAndIsReported) {
    TTempExeDir dir;
    dir.WriteFile(kConfig,
                  "[Main]\r\nDataBaseFolder=D:\\Old\\\r\nRarFilesDir=\r\nSQLCmdFilesFolder=\r\n");
    {
        TOptions options;
        // The text after the CRLF would become its own ServerName line if written as it is.
        options.DataBaseFolder = "E:\\Base\r\nServerName=elsewhere.example";
        options.DataBaseHost = "hostA";
    }
    const QString saved = QString::fromUtf8(dir.ReadFile(kConfig));
    EXPECT_TRUE(saved.startsWith("[Main]\r\nDataBaseFolder=D:\\Old\\\r\n")) << saved.toStdString();
    EXPECT_FALSE(saved.contains("elsewhere")) << saved.toStdString();
    EXPECT_TRUE(saved.contains("\r\nDataBaseHost=hostA\r\n")) << saved.toStdString();
    EXPECT_TRUE(
        saved.endsWith("\r\nBlockDataServer=0\r\nFirebirdUserName=sysdba\r\n"
                       "FirebirdPassword=quietfern\r\nLogKeepDays=90\r\nSyncChangedRowsOnly="
                       "0\r\nParallelPharmacies=1\r\n"))
        << saved.toStdString();
    // 21 line ends: [Main] plus the 20 saved keys, so the value added no line of its own.
    EXPECT_EQ(saved.count('\n'), 21);
    const QString log = QString::fromUtf8(ActivityLogOf(dir.Path()));
    EXPECT_TRUE(log.contains(" The value of \"DataBaseFolder\" was not saved in \"" +
                             dir.File(kConfig) +
                             "\": it contains a line break; the key keeps its old text.\r\n"))
        << log.toStdString();
    // A fresh load confirms the old folder, and ServerName stays at its default because the
    // injected key never reached the file.
    const TOptions again;
    EXPECT_EQ(again.DataBaseFolder, "D:\\Old\\");
    EXPECT_EQ(again.ServerName, "127.0.0.1");
}

TEST(Options, SaveKeepsTheFilesPermissionsAndOwner) {
    TTempExeDir dir;
    dir.WriteFile(kConfig, "[Main]\r\nRarFilesDir=\r\nSQLCmdFilesFolder=\r\n");
    // Mode 0604 and a different owner must both survive the save, so the file is not replaced by a
    // new one.
    ASSERT_EQ(chmod(QFile::encodeName(dir.File(kConfig)).constData(), 0604), 0);
    const orvx::test::TUnprivilegedUser user = orvx::test::UnprivilegedUser();
    ASSERT_EQ(chown(QFile::encodeName(dir.File(kConfig)).constData(), user.Uid, user.Gid), 0);
    {
        TOptions options;
        options.DataBaseHost = "hostA";
    }
    struct stat info {};
    ASSERT_EQ(stat(QFile::encodeName(dir.File(kConfig)).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0604u);
    EXPECT_EQ(info.st_uid, user.Uid);
    EXPECT_EQ(info.st_gid, user.Gid);
    EXPECT_TRUE(dir.ReadFile(kConfig).contains("DataBaseHost=hostA\r\n"));
}

// A user who may write the configuration but not its folder: the file is rewritten in place.
// A user who may not write the file either is told so.
TEST(Options, SaveInAFolderWithoutTheRightToCreateFiles) {
    TTempExeDir dir;
    const orvx::test::TUnprivilegedUser user = orvx::test::UnprivilegedUser();
    const QByteArray exeDir = QFile::encodeName(dir.Path());
    const QByteArray config = QFile::encodeName(dir.File(kConfig));
    const QByteArray log = QFile::encodeName(dir.File("Log"));
    // The file is written in the CP1251 code page with a Cyrillic value and an unknown Cyrillic
    // key; the expected file below is encoded the same way, so the save must keep that encoding.
    const QByteArray before = orvx::platform::ToCp1251(
        QStringLiteral("[Main]\r\nDataBaseHost=стар\r\nRarFilesDir=\r\nSQLCmdFilesFolder=\r\n"
                       "Непознат=ключ\r\n"));
    dir.WriteFile(kConfig, before);
    ASSERT_TRUE(QDir(dir.Path()).mkdir("Log"));
    // The user owns the file and the Log folder, so it can rewrite the one and append to the
    // other.
    for (const QByteArray& path : {config, log}) {
        ASSERT_EQ(chown(path.constData(), user.Uid, user.Gid), 0);
    }
    ASSERT_EQ(chmod(config.constData(), 0640), 0);
    ASSERT_EQ(chmod(exeDir.constData(), 0555), 0);  // no new files, for the user

    // SaveOptionsAs runs as that user and sets DataBaseHost to the new text.
    auto child = orvx::test::RunChildUnprivileged("save-options", {dir.Path(), "нов"});
    if (!child.Started) {
        GTEST_SKIP() << "cannot run as an unprivileged user: " << child.Skipped.toStdString();
    }
    EXPECT_EQ(child.ExitCode, 0) << child.Err.toStdString();
    // The save is done in place: the value is replaced, the unknown key is kept, and the missing
    // keys are appended after it.
    EXPECT_TRUE(dir.ReadFile(kConfig).startsWith(orvx::platform::ToCp1251(
        QStringLiteral("[Main]\r\nDataBaseHost=нов\r\nRarFilesDir=\r\nSQLCmdFilesFolder=\r\n"
                       "Непознат=ключ\r\nDataBaseFolder="))));
    struct stat info {};
    ASSERT_EQ(stat(config.constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0640u);
    // No temporary file is left beside the configuration, and its mode 0640 is kept.
    EXPECT_EQ(QDir(dir.Path()).entryList(QDir::Files), QStringList{kConfig});

    // Now the owner may not write the file either, so the save fails; the child still exits 0 and
    // reports it to stderr and to the log, and the file keeps the value from the previous run.
    ASSERT_EQ(chmod(config.constData(), 0440), 0);
    child = orvx::test::RunChildUnprivileged("save-options", {dir.Path(), "друг"});
    EXPECT_EQ(child.ExitCode, 0) << child.Err.toStdString();
    EXPECT_TRUE(child.Err.contains("Cannot save file \"" + dir.File(kConfig) + "\". "))
        << child.Err.toStdString();
    EXPECT_TRUE(QString::fromUtf8(ActivityLogOf(dir.Path()))
                    .contains(" Cannot save file \"" + dir.File(kConfig) + "\". "));
    EXPECT_TRUE(dir.ReadFile(kConfig).contains(orvx::platform::ToCp1251("DataBaseHost=нов\r\n")));
    // Gives the folder's owner write access back after the 0555 set earlier.
    chmod(exeDir.constData(), 0700);
}
