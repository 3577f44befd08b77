/*
 * Exercises the main window and the program-wide guards: closing with no tray, termination signals
 * across a database attachment, the single-copy mutex and its messages, start-with-system
 * registration, and real copies of the program run as child processes. Before each test, ShellTest
 * resets the terminate request and seeds one pharmacy. It works in a temporary program folder and
 * collects messages and errors in a scripted presenter whose lists the tests compare.
 * ProgramCopyTest starts copies of the built program in folders of their own and reads the mutex
 * lock file to learn which process holds it. StartWithSystemTest adds a temporary configuration
 * folder in which the autostart entry is written.
 */
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QContextMenuEvent>
#include <QDir>
#include <QFile>
#include <QMenu>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <csignal>

#include "app/Application.h"
#include "app/DataModule.h"
#include "app/MainFrm.h"
#include "app/NxOneInstance.h"
#include "components/NxObjectComboBox.h"
#include "components/TrayIcon.h"
#include "db/FBDataModule.h"
#include "platform/DateTimeText.h"
#include "platform/LogFiles.h"
#include "platform/NamedMutex.h"
#include "platform/Paths.h"
#include "platform/Registry.h"
#include "platform/StartWithSystem.h"
#include "platform/TerminationSignals.h"
#include "tests/support/CentralDb.h"
#include "tests/support/PharmacyDb.h"
#include "tests/support/ScriptedPresenter.h"
#include "tests/support/TempConfigHome.h"
#include "tests/support/TempExeDir.h"
#include "tests/support/WaitFor.h"

using namespace orvx;
using namespace orvx::test;
using app::TMainForm;

namespace {

// A failed ASSERT here returns only from this helper, not from the test. The data reaches the file
// when QFile closes at scope end.
void WriteFile(const QString& fileName, const QByteArray& bytes) {
    QFile file(fileName);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// A file that cannot be opened reads as an empty array, so a missing file compares equal to an
// empty one.
QByteArray ReadFile(const QString& fileName) {
    QFile file(fileName);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

class ShellTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The terminate request is program-wide, so it is cleared to keep one test's request out
        // of the next.
        app::ResetTerminateRequest();
        SeedPharmacies({{1, "Аптека", "host1", "D:\\Data\\"}});
    }

    // Runs the message loop with the steps queued in it, then stops it with a code of its
    // own; the loop's result tells whether something ended the program meanwhile.
    static int RunLoop(const std::function<void()>& steps) {
        QTimer::singleShot(0, steps);
        // Code 7 is returned only if nothing else ended the loop within 300 ms; for example, the
        // exit action below ends it with 0.
        QTimer::singleShot(300, [] { QCoreApplication::exit(7); });
        return QApplication::exec();
    }

    // Temporary folder that the program sees as its own; later tests build the expected program
    // path from it.
    TTempExeDir FExeDir;
    TTestOptions FOptions;
    TScriptedPresenter FPresenter;
};

}  // namespace

TEST_F(ShellTest, WithoutATrayTheWindowMinimisesAndStaysInReach) {
    ASSERT_FALSE(components::TTrayIcon::TrayAvailable());  // the offscreen desktop has none
    TMainForm form;
    form.show();
    for (int attempt = 0; attempt < 2; ++attempt) {
        // Each close request is refused, so the loop runs until the timer's code 7.
        EXPECT_EQ(RunLoop([&] { form.close(); }), 7);  // refused every time
        EXPECT_TRUE(form.isVisible());
        EXPECT_TRUE(form.isMinimized());
        EXPECT_FALSE(form.HiddenToTray());
    }
    // The minimise button leaves it minimised too, not hidden.
    form.showNormal();
    form.showMinimized();
    QTest::qWait(20);
    EXPECT_TRUE(form.isVisible());

    // "Изход" is offered by the window's own menu and ends the program.
    form.showNormal();
    // This step is queued ahead of RunLoop's own step. It waits until the menu that the step below
    // opens is shown, then clicks the exit item at the centre of its rectangle.
    QTimer::singleShot(0, [&] {
        ASSERT_TRUE(WaitFor([&] { return form.mnuTray->isVisible(); }));
        QTest::mouseClick(form.mnuTray, Qt::LeftButton, {},
                          form.mnuTray->actionGeometry(form.acExit).center());
    });
    // The result 0, rather than 7, shows that the exit action ended the loop before the timer
    // fired.
    EXPECT_EQ(RunLoop([&] {
                  QContextMenuEvent menuRequest(QContextMenuEvent::Mouse,
                                                form.panBottom->rect().center(),
                                                form.panBottom->mapToGlobal(QPoint(5, 5)));
                  QApplication::sendEvent(form.panBottom, &menuRequest);
              }),
              0);
    EXPECT_TRUE(form.ExitRequested());
    EXPECT_FALSE(form.isVisible());
}

TEST(TerminationSignalsTest, AnAttachmentLeavesTheProgramsHandlersInPlace) {
    const TPharmacyDb pharmacy({"CREATE TABLE SIG_T (ID INTEGER)"});
    platform::TTerminationSignals termination;
    // Records the handler that TTerminationSignals installed for SIGTERM; the test expects it back
    // on all three signals after the attachment.
    struct sigaction ours = {};
    ::sigaction(SIGTERM, nullptr, &ours);
    // The database client library puts handlers of its own over them at an attachment; a
    // library that did so before this one gets its handlers replaced too.
    struct sigaction foreign = {};
    // A no-op handler plays the part of another library's handler that was installed earlier.
    foreign.sa_handler = [](int) {};
    for (const int signalNumber : {SIGTERM, SIGINT, SIGHUP}) {
        ::sigaction(signalNumber, &foreign, nullptr);
    }
    db::TFBDM gateway(pharmacy.LocalName());
    ASSERT_TRUE(gateway.Connected()) << gateway.LastConnError().toStdString();
    for (const int signalNumber : {SIGTERM, SIGINT, SIGHUP}) {
        struct sigaction now = {};
        ::sigaction(signalNumber, nullptr, &now);
        EXPECT_EQ(now.sa_handler, ours.sa_handler) << signalNumber;
    }
    // SIGTERM must arrive as the Received signal within 5 s, and the gateway must still answer a
    // query after it.
    QSignalSpy received(&termination, &platform::TTerminationSignals::Received);
    ::raise(SIGTERM);
    ASSERT_TRUE(received.wait(5000));
    EXPECT_EQ(gateway.GetRecordCount("SIG_T"), 0);  // the connection goes on
}

TEST_F(ShellTest, ASecondCopyTellsTheOperatorAndEnds) {
    const TTempConfigHome configHome;
    // Holding the mutex name here makes the form below behave as a second copy.
    platform::TNamedMutex firstCopy(QStringLiteral("ocentral_repl_fixer"));
    ASSERT_EQ(firstCopy.TryCreate(), platform::TNamedMutex::mrCreated);
    TMainForm form;
    EXPECT_EQ(FPresenter.Messages, QStringList({"Приложението вече е стартирано!"}));
    // The registration stays the running copy's.
    EXPECT_FALSE(QFile::exists(platform::AutostartEntryFileName()));
    EXPECT_TRUE(FPresenter.Errors.isEmpty());
    EXPECT_TRUE(app::TerminateRequested());
    EXPECT_FALSE(form.MainOneInstance->OwnsMutex());
    EXPECT_TRUE(form.MainOneInstance->RaisePriorInstance);
}

TEST_F(ShellTest, TheFirstCopyHoldsTheMutexUntilItsWindowGoes) {
    // The lock file lives in the runtime folder, under the mutex name.
    const QString lockFile = platform::TNamedMutex::RuntimeFolder() + "ocentral_repl_fixer.lock";
    {
        TMainForm form;
        EXPECT_TRUE(form.MainOneInstance->OwnsMutex());
        EXPECT_FALSE(app::TerminateRequested());
        EXPECT_TRUE(QFile::exists(lockFile));
        platform::TNamedMutex secondCopy(QStringLiteral("ocentral_repl_fixer"));
        // While the form exists, the name is taken.
        EXPECT_EQ(secondCopy.TryCreate(), platform::TNamedMutex::mrExists);
        // A copy under another file name has a mutex of its own.
        platform::TNamedMutex renamedCopy(QStringLiteral("ocentral_repl_fixer_2"));
        EXPECT_EQ(renamedCopy.TryCreate(), platform::TNamedMutex::mrCreated);
    }
    // Destroying the form releases the mutex and removes its lock file.
    EXPECT_FALSE(QFile::exists(lockFile));
    EXPECT_TRUE(FPresenter.Messages.isEmpty());
}

TEST_F(ShellTest, TheGuardsOwnSettingsAndReports) {
    // The flag is program-wide, so it is saved here and restored at the end.
    const bool dropping = app::DropEscapedExceptions();
    app::SetDropEscapedExceptions(false);  // as while the main window is being loaded
    platform::TNamedMutex firstCopy(QStringLiteral("ocentral_repl_fixer"));
    ASSERT_EQ(firstCopy.TryCreate(), platform::TNamedMutex::mrCreated);
    QObject owner;
    owner.setObjectName(QStringLiteral("MainForm"));
    // The guard is parented to owner and is deleted with it; Terminate is true by default.
    auto* guard = new app::TNxOneInstance(&owner);
    EXPECT_TRUE(guard->Terminate);
    try {
        // A second guard on the same owner throws, and the message names the owner by its object
        // name.
        new app::TNxOneInstance(&owner);
        ADD_FAILURE() << "a second guard on one owner";
    } catch (const EError& e) {
        EXPECT_EQ(e.Message(), "OneInstance component duplicated in MainForm");
    }

    // With Terminate set, the operator gets an error and the program is asked to end. Without it,
    // the operator gets only a message and no termination is requested. firstCopy still holds the
    // mutex, so each Loaded finds another copy.
    struct {
        bool terminate;
        QStringList errors;
        QStringList messages;
    } const cases[] = {
        {true,
         {"Програмата вече е стартирана. Преди да продължите\r\nтрябва да затворите другите "
          "инстанции на тази програма."},
         {}},
        {false, {}, {"Another instance of this application appears to be running!"}},
    };
    for (const auto& c : cases) {
        app::ResetTerminateRequest();
        FPresenter.Errors.clear();
        FPresenter.Messages.clear();
        // A fresh owner per case keeps one guard per owner; the guard is deleted with it at the
        // end of the iteration.
        QObject dataModule;
        auto* informing = new app::TNxOneInstance(&dataModule);
        informing->InformUser = true;
        informing->Terminate = c.terminate;
        informing->Loaded();
        EXPECT_EQ(FPresenter.Errors, c.errors);
        EXPECT_EQ(FPresenter.Messages, c.messages);
        EXPECT_EQ(app::TerminateRequested(), c.terminate);
    }
    app::SetDropEscapedExceptions(dropping);
}

TEST_F(ShellTest, AMutexThatCannotBeMadeCountsAsAnotherCopy) {
    // No lock file can have a name this long.
    const TTempExeDir longName(QString(300, QLatin1Char('x')));
    const bool dropping = app::DropEscapedExceptions();
    app::SetDropEscapedExceptions(false);
    QObject owner;
    auto* guard = new app::TNxOneInstance(&owner);
    // The mutex cannot be created, so the failure is reported as one error and treated like
    // another copy: the guard owns nothing and termination is requested.
    guard->Loaded();
    app::SetDropEscapedExceptions(dropping);
    ASSERT_EQ(FPresenter.Errors.size(), 1);
    EXPECT_TRUE(FPresenter.Errors[0].startsWith(
        "Unable to verify that Mutex already exists! An Exception was raised with message: "))
        << FPresenter.Errors[0].toStdString();
    EXPECT_FALSE(guard->OwnsMutex());
    EXPECT_TRUE(app::TerminateRequested());
}

namespace {

// Real copies of the program, each in a folder of its own with its configuration and
// tasks file, on the offscreen platform, sharing this test's runtime folder.
class ProgramCopyTest : public ::testing::Test {
protected:
    void SetUp() override { SeedPharmacies({}); }

    // Any copy still running is killed so that it does not outlive the test and keep holding its
    // mutex.
    ~ProgramCopyTest() override {
        for (auto& copy : FCopies) {
            if (copy->state() != QProcess::NotRunning) {
                copy->kill();
                copy->waitForFinished(10000);
            }
        }
    }

    // Places a copy named name in a new folder; returns the folder.
    QString Place(const QString& name) {
        // The QTemporaryDir is kept in FDirs so that the folder lives until the fixture ends.
        FDirs.push_back(std::make_unique<QTemporaryDir>());
        const QString folder = FDirs.back()->path() + QLatin1Char('/');
        QFile::copy(QStringLiteral(ORVX_PROGRAM_PATH), folder + name);
        QFile::setPermissions(folder + name,
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        // The configuration holds only ServerName; the SIGTERM test checks that the missing keys
        // are written on exit.
        WriteFile(folder + "ocentral_config.ini",
                  ("[Main]\r\nServerName=" + TestHost() + "\r\n").toUtf8());
        return folder;
    }

    static QProcessEnvironment Offscreen() {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // The offscreen platform lets the window program run without a display.
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        return environment;
    }

    QProcess& Start(const QString& folder, const QString& name,
                    const QProcessEnvironment& environment = Offscreen()) {
        // Each QProcess is held through a unique_ptr, so the returned reference stays valid when
        // FCopies grows.
        FCopies.push_back(std::make_unique<QProcess>());
        QProcess& copy = *FCopies.back();
        copy.setProcessEnvironment(environment);
        copy.start(folder + name, {});
        EXPECT_TRUE(copy.waitForStarted(10000));
        return copy;
    }

    // The process that holds the mutex of the name; 0 when none does.
    static qint64 MutexHolder(const QString& name) {
        QFile lock(platform::TNamedMutex::RuntimeFolder() + name + ".lock");
        if (!lock.open(QIODevice::ReadOnly)) {
            return 0;
        }
        return lock.readLine().trimmed().toLongLong();
    }

    // Sends SIGTERM and expects a normal exit within 30 s; the exit code is returned for the
    // caller to check.
    static int Terminate(QProcess& copy) {
        ::kill(static_cast<pid_t>(copy.processId()), SIGTERM);
        EXPECT_TRUE(copy.waitForFinished(30000));
        EXPECT_EQ(copy.exitStatus(), QProcess::NormalExit) << copy.readAllStandardError().data();
        return copy.exitCode();
    }

    std::vector<std::unique_ptr<QTemporaryDir>> FDirs;
    std::vector<std::unique_ptr<QProcess>> FCopies;
};

}  // namespace

TEST_F(ProgramCopyTest, SigtermEndsTheWindowProgramAsExitDoes) {
    const QString folder = Place("ocentral_repl_fixer");
    // One well-formed task line and one that is not, to show the file is left exactly as written.
    WriteFile(folder + "ocentral_repl_fixer_tasks.ini", "5;10:30\r\nnot a task\r\n");
    QProcess& copy = Start(folder, "ocentral_repl_fixer");
    // Holding the mutex shows that the copy has got far enough into its start.
    ASSERT_TRUE(WaitFor([&] { return MutexHolder("ocentral_repl_fixer") == copy.processId(); }));
    EXPECT_EQ(Terminate(copy), 0);
    // The configuration was saved on the way out (with the keys it lacked), the tasks file,
    // which nothing changed, left as it was, the mutex released.
    const QByteArray config = ReadFile(folder + "ocentral_config.ini");
    EXPECT_TRUE(config.contains("DataBaseHost=")) << config.data();
    EXPECT_TRUE(config.contains("ServerName=" + TestHost().toUtf8()));
    EXPECT_EQ(ReadFile(folder + "ocentral_repl_fixer_tasks.ini"), "5;10:30\r\nnot a task\r\n");
    // 0 here means the lock file is gone.
    EXPECT_EQ(MutexHolder("ocentral_repl_fixer"), 0);
}

TEST_F(ProgramCopyTest, ACopyUnderAnotherNameIsNotBlockedAndAKilledCopyBlocksNothing) {
    const QString folder = Place("ocentral_repl_fixer");
    QProcess& first = Start(folder, "ocentral_repl_fixer");
    ASSERT_TRUE(WaitFor([&] { return MutexHolder("ocentral_repl_fixer") == first.processId(); }));

    const QString renamedFolder = Place("ocentral_repl_fixer_2");
    // A different file name means a different mutex name, so this copy starts while the first
    // runs.
    QProcess& renamed = Start(renamedFolder, "ocentral_repl_fixer_2");
    ASSERT_TRUE(
        WaitFor([&] { return MutexHolder("ocentral_repl_fixer_2") == renamed.processId(); }));
    EXPECT_EQ(renamed.state(), QProcess::Running);
    EXPECT_EQ(Terminate(renamed), 0);

    // A copy that was killed leaves its lock file behind; the next start takes it over.
    const qint64 killed = first.processId();
    ::kill(static_cast<pid_t>(killed), SIGKILL);
    ASSERT_TRUE(first.waitForFinished(10000));
    // The stale lock file still names the dead process.
    EXPECT_EQ(MutexHolder("ocentral_repl_fixer"), killed);
    QProcess& next = Start(folder, "ocentral_repl_fixer");
    ASSERT_TRUE(WaitFor([&] { return MutexHolder("ocentral_repl_fixer") == next.processId(); }));
    EXPECT_EQ(next.state(), QProcess::Running);
    EXPECT_EQ(Terminate(next), 0);
}

namespace {

// The start-with-system option in a configuration folder of its own.
class StartWithSystemTest : public ShellTest {
protected:
    // Empty when no entry file exists.
    static QString AutostartEntry() {
        QFile file(platform::AutostartEntryFileName());
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }

    // The entry's Exec line, or empty when there is none.
    static QString ExecLine() {
        for (const QString& line : AutostartEntry().split('\n')) {
            if (line.startsWith("Exec=")) {
                return line;
            }
        }
        return {};
    }

    // Tells whether the program's key exists under the local-machine root, which marks that a
    // first start has happened.
    static bool ProductKeyExists() {
        return platform::TRegistry(platform::TRootKey::LocalMachine)
            .KeyExists("Software\\Brenwick\\Orvenix\\OCentralRireRedod");
    }

    TTempConfigHome FConfigHome;
};

}  // namespace

TEST_F(StartWithSystemTest, FirstStartRegistersAndLaterStartsFollowTheEntry) {
    EXPECT_EQ(platform::AutostartEntryFileName(),
              FConfigHome.Path() + "/autostart/OCentralRireRedod.desktop");
    const QString here = "Exec=\"" + FExeDir.Path() + "ocentral_repl_fixer\"";
    {
        // On a first start the box is ticked, the key is created and the entry is written.
        TMainForm form;
        EXPECT_TRUE(form.cbxStartWithWindows->isChecked());
    }
    EXPECT_TRUE(ProductKeyExists());
    EXPECT_EQ(ExecLine(), here);
    EXPECT_TRUE(AutostartEntry().startsWith("[Desktop Entry]\nType=Application\n"));

    // The operator removed the entry: it stays removed and the box unticked.
    ASSERT_TRUE(QFile::remove(platform::AutostartEntryFileName()));
    {
        // The key exists, so this is not a first start and the box follows the missing entry.
        TMainForm form;
        EXPECT_FALSE(form.cbxStartWithWindows->isChecked());
        EXPECT_FALSE(QFile::exists(platform::AutostartEntryFileName()));

        // Ticking writes it with the path of the program now running; unticking deletes it.
        QTest::mouseClick(form.cbxStartWithWindows, Qt::LeftButton);
        EXPECT_TRUE(form.cbxStartWithWindows->isChecked());
        EXPECT_EQ(ExecLine(), here);
        QTest::mouseClick(form.cbxStartWithWindows, Qt::LeftButton);
        EXPECT_FALSE(form.cbxStartWithWindows->isChecked());
        EXPECT_FALSE(QFile::exists(platform::AutostartEntryFileName()));
        QTest::mouseClick(form.cbxStartWithWindows, Qt::LeftButton);
        EXPECT_EQ(ExecLine(), here);
    }

    // Started from another folder: the entry follows the program.
    {
        // While otherFolder exists the program appears to run from it, and the form rewrites the
        // entry for the new path.
        const TTempExeDir otherFolder;
        TMainForm form;
        EXPECT_TRUE(form.cbxStartWithWindows->isChecked());
        EXPECT_EQ(ExecLine(), "Exec=\"" + otherFolder.Path() + "ocentral_repl_fixer\"");
    }
    QTest::qWait(20);
    EXPECT_TRUE(FPresenter.Errors.isEmpty());
    EXPECT_TRUE(FPresenter.Messages.isEmpty());
}

TEST_F(StartWithSystemTest, TheEntryStartsExactlyTheProgramsPath) {
    // The program's file name stands for any path with characters that the command line of
    // a desktop entry reserves.
    const struct {
        QString name;
        QString exec;
    } cases[] = {
        {"repl fixer", "repl fixer"},         {"a\"b`c$HOME", "a\\\\\"b\\\\`c\\\\$HOME"},
        {"back\\slash", "back\\\\\\\\slash"}, {"100% %f", "100%% %%f"},
        {"tab\tand;semi", "tab\\tand;semi"},  {"кирилица", "кирилица"},
    };
    for (const auto& c : cases) {
        const TTempExeDir folder(c.name);
        // Writes the entry directly, without a form, for the folder that the program now appears
        // to run from.
        platform::StartWithSystem().WriteRunValue(platform::ExeDir() + platform::ExeFileName());
        EXPECT_EQ(ExecLine(), "Exec=\"" + folder.Path() + c.exec + "\"") << c.name.toStdString();
    }
}

TEST_F(StartWithSystemTest, AFailedRegistrationIsReportedAndTheStartGoesOn) {
    app::TServicesData servicesData;
    // The operator is told, in Bulgarian, which file could not be written and why.
    const struct {
        bool productKeyPresent;
        QString error;
        bool ticked;  // the box shows whether an entry is there
    } cases[] = {
        {false,
         "Първото стартиране на програмата не можа да бъде записано в "
         "%1/blocker/config/orvx-registry/HKEY_LOCAL_MACHINE.ini\r\n"
         "Failed to create key Software\\Brenwick\\Orvenix\\OCentralRireRedod",
         false},
        {true,
         "Стартирането с Windows не можа да бъде записано в "
         "%1/autostart/OCentralRireRedod.desktop\r\n"
         "Failed to set data for 'OCentralRireRedod'",
         true},
    };
    for (const auto& cc : cases) {
        // Each case gets a fresh configuration home, so nothing carries over between cases.
        const TTempConfigHome home;
        auto c = cc;
        c.error = c.error.arg(home.Path());
        if (c.productKeyPresent) {
            platform::TRegistry(platform::TRootKey::LocalMachine)
                .CreateKey("Software\\Brenwick\\Orvenix\\OCentralRireRedod");
            // The entry is there, but it cannot be written: a folder stands in its place.
            QDir().mkpath(home.Path() + "/autostart/OCentralRireRedod.desktop");
        } else {
            // Nothing can be written below the configuration folder.
            WriteFile(home.Path() + "/blocker", "in the way");
            // The error text shows that the local-machine settings file also lies under this
            // unreachable folder, so the first-start key cannot be created.
            qputenv("XDG_CONFIG_HOME", (home.Path() + "/blocker/config").toLocal8Bit());
        }
        FPresenter.Errors.clear();
        TMainForm form;
        EXPECT_EQ(form.cbxStartWithWindows->isChecked(), c.ticked);
        // The rest of the start-up went on.
        EXPECT_EQ(form.cbxPharmacy->count(), 2);
        EXPECT_TRUE(form.timCheck->isActive());
        // Exactly one error is reported, and the same text is found in today's log file below.
        EXPECT_EQ(FPresenter.Errors, QStringList({c.error}));
        const QString log = QString::fromUtf8(ReadFile(
            app::TServicesData::LogFolder() + platform::DailyLogFileName(QDate::currentDate())));
        EXPECT_TRUE(log.contains(c.error)) << log.toStdString();
    }
}

TEST_F(StartWithSystemTest, ATickThatCannotBeWrittenIsReportedAndUndone) {
    // Creating the key makes this a later start with no entry, so the box starts unticked.
    platform::TRegistry(platform::TRootKey::LocalMachine)
        .CreateKey("Software\\Brenwick\\Orvenix\\OCentralRireRedod");
    TMainForm form;
    ASSERT_FALSE(form.cbxStartWithWindows->isChecked());
    // A plain file at the autostart folder's path keeps the entry from being written.
    WriteFile(FConfigHome.Path() + "/autostart", "in the way");
    QTest::mouseClick(form.cbxStartWithWindows, Qt::LeftButton);
    // The error can arrive after the click has returned, so the test waits for it.
    ASSERT_TRUE(WaitFor([&] { return !FPresenter.Errors.isEmpty(); }));
    EXPECT_EQ(FPresenter.Errors, QStringList({"Стартирането с Windows не можа да бъде записано в " +
                                              FConfigHome.Path() +
                                              "/autostart/OCentralRireRedod.desktop\r\n"
                                              "Failed to set data for 'OCentralRireRedod'"}));
    EXPECT_FALSE(form.cbxStartWithWindows->isChecked());

    // An entry that cannot be removed (a folder stands in its place) says so too.
    ASSERT_TRUE(QFile::remove(FConfigHome.Path() + "/autostart"));
    QTest::mouseClick(form.cbxStartWithWindows, Qt::LeftButton);
    ASSERT_TRUE(form.cbxStartWithWindows->isChecked());
    const QString entry = platform::AutostartEntryFileName();
    ASSERT_TRUE(QFile::remove(entry));
    // A non-empty folder in place of the entry keeps the delete from succeeding, so the box stays
    // ticked.
    ASSERT_TRUE(QDir().mkpath(entry + "/in the way"));
    FPresenter.Errors.clear();
    QTest::mouseClick(form.cbxStartWithWindows, Qt::LeftButton);
    ASSERT_TRUE(WaitFor([&] { return !FPresenter.Errors.isEmpty(); }));
    EXPECT_EQ(FPresenter.Errors,
              QStringList({"Стартирането с Windows не можа да бъде премахнато от " + entry +
                           "\r\nFailed to delete value 'OCentralRireRedod'"}));
    EXPECT_TRUE(form.cbxStartWithWindows->isChecked());
}

TEST_F(ProgramCopyTest, WithoutADesktopTheWindowProgramSaysSoInOneLine) {
    const QString folder = Place("ocentral_repl_fixer");
    const QByteArray config = ReadFile(folder + "ocentral_config.ini");
    QProcessEnvironment noDisplay = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
        noDisplay.remove(QString::fromLatin1(name));
    }
    // A display that is named but cannot be opened.
    QProcessEnvironment deadDisplay = noDisplay;
    // Picks the first display number from 4000 up that has no X socket, so the name points at no
    // server.
    int number = 4000;
    while (QFile::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(number))) {
        ++number;
    }
    deadDisplay.insert(QStringLiteral("DISPLAY"), QStringLiteral(":%1").arg(number));

    for (const QProcessEnvironment& environment : {noDisplay, deadDisplay}) {
        QProcess& copy = Start(folder, "ocentral_repl_fixer", environment);
        ASSERT_TRUE(copy.waitForFinished(30000));
        EXPECT_EQ(copy.exitStatus(), QProcess::NormalExit);
        // Exit code 2, with one line on standard error that names the three command-line options.
        EXPECT_EQ(copy.exitCode(), 2);
        const QString error = QString::fromLocal8Bit(copy.readAllStandardError());
        EXPECT_EQ(error.count('\n'), 1) << error.toStdString();
        EXPECT_TRUE(error.startsWith("ocentral_repl_fixer: the window program needs a desktop"))
            << error.toStdString();
        for (const char* command : {"--transfer", "--check", "--schedule"}) {
            EXPECT_TRUE(error.contains(command)) << error.toStdString();
        }
        // Nothing was read into the program's files or written.
        EXPECT_EQ(ReadFile(folder + "ocentral_config.ini"), config);
        EXPECT_FALSE(QFile::exists(folder + "ocentral_repl_fixer_tasks.ini"));
    }
}
