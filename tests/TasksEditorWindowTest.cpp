// The tasks editor opened from the main window: the scheduler's timer, the pharmacies of the
// central database, a manual run meanwhile.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <QTest>
#include <QTimer>
#include <functional>
#include <optional>

#include "app/Application.h"
#include "app/MainFrm.h"
#include "components/NxBitBtn.h"
#include "components/NxObjectComboBox.h"
#include "platform/Clock.h"
#include "platform/LogFiles.h"
#include "tasks/TaskStore.h"
#include "tasks/TasksEditFrm.h"
#include "tests/support/CentralDb.h"
#include "tests/support/PharmacyDb.h"
#include "tests/support/ScriptedPresenter.h"
#include "tests/support/TasksEditorKeys.h"
#include "tests/support/TempConfigHome.h"
#include "tests/support/TempExeDir.h"
#include "tests/support/WaitFor.h"

using namespace orvx;
using namespace orvx::test;
using tasks::TTasksEditForm;

namespace {

// The editor opened from the main window, with the scheduler's timer on a clock the test sets.
class TasksEditorWindowTest : public ::testing::Test {
protected:
    // The tasks file is written before the store is built, so the store reads this one row when it
    // is created; each test that needs other rows must reset and rebuild the store.
    TasksEditorWindowTest() {
        app::ResetTerminateRequest();
        // The lambda reads FNow on every call, so the scheduler and the daily log name both follow
        // the test's fixed time rather than the real clock.
        platform::SetClockForTests([this] { return FNow; });
        FExeDir.WriteFile(kTasksFile, "-2;07:15\r\n");
        FStore.emplace();
    }
    // An empty function is passed back so that code run after this fixture no longer sees the
    // fixed time.
    ~TasksEditorWindowTest() override { platform::SetClockForTests({}); }

    // Clicks the tasks button; the script acts in the editor, which it must close.
    void EditTasks(app::TMainForm& window, const std::function<void(TTasksEditForm&)>& script) {
        bool ran = false;
        // A zero-delay timer queued before the click fires only once an event loop runs, which
        // here is the editor's modal loop, so the script sees the open dialog.
        QTimer::singleShot(0, [&] {
            auto* form = qobject_cast<TTasksEditForm*>(QApplication::activeModalWidget());
            if (!form) {
                ADD_FAILURE() << "the editor is not shown";
                return;
            }
            EXPECT_TRUE(QTest::qWaitForWindowActive(form));
            EXPECT_EQ(form->parentWidget(), &window);
            EXPECT_FALSE(window.timCheck->isActive());  // no task starts meanwhile
            script(*form);
            ran = true;
            // Rejecting a dialog the script left open lets the click return instead of blocking
            // the test forever.
            if (form->isVisible()) {
                ADD_FAILURE() << "the editor is still open";
                form->done(QDialog::Rejected);
            }
        });
        QTest::mouseClick(window.btnEditTasks, Qt::LeftButton);
        // ran stays false when no editor was found, so this catches an editor that never opened.
        EXPECT_TRUE(ran);
    }

    // Returns an empty string while today's log does not exist yet, so a contains check simply
    // stays false until the run writes it.
    QString ErrorLog() const {
        const QString name = platform::DailyLogFileName(FNow.date());
        return QFile::exists(FExeDir.File(name)) ? QString::fromUtf8(FExeDir.ReadFile(name))
                                                 : QString();
    }

    test::TTempExeDir FExeDir;
    test::TTempConfigHome FConfigHome;
    test::TTestOptions FOptions;
    test::TScriptedPresenter FPresenter;
    platform::TErrorLogLock FErrorLog;
    // Held in an optional so a test can destroy the store, rewrite its file and create it again.
    std::optional<tasks::TTaskStoreModule> FStore;
    // 18:00 is the minute the first test schedules its task for, so that task falls due at once.
    QDateTime FNow{QDate(2026, 12, 8), QTime(18, 0, 0)};
};

}  // namespace

TEST_F(TasksEditorWindowTest, ATaskAddedForThisMinuteIsWrittenAndStartsAtTheNextTimerEvent) {
    test::SeedPharmacies({{8, "Осем", "", "/no/such/"}});
    app::TMainForm window;
    window.show();
    ASSERT_TRUE(window.timCheck->isActive());
    EditTasks(window, [&](TTasksEditForm& form) {
        EXPECT_EQ(form.dgrTasks->Columns(0).PickList,
                  QStringList({"Изберете обект...", "Всички", "Осем"}));
        // The new row for pharmacy 8 at 18:00 matches FNow, so it is due in the current minute.
        AddRow(form, "8", "18:00");
        Key(Qt::Key_Return, Qt::ControlModifier);
    });
    // The new row is appended after the existing one, in the same semicolon form with CRLF
    // endings.
    EXPECT_EQ(FExeDir.ReadFile(kTasksFile), QByteArray("-2;07:15\r\n8;18:00\r\n"));
    ASSERT_EQ(tasks::GlobalTaskStore->Count(), 2);
    EXPECT_FALSE(tasks::GlobalTaskStore->Items(1).IsPassedLastMinute);
    EXPECT_TRUE(window.timCheck->isActive());
    EXPECT_TRUE(FPresenter.Errors.isEmpty());

    // The first timer event starts it: the pharmacy cannot be reached, so the run ends at once.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return ErrorLog().contains("Auto Repl Execution failed: PharmID = 8"); }, 30000))
        << ErrorLog().toStdString();
    EXPECT_TRUE(
        ErrorLog().contains("Auto Repl Executed: PharmID = 8 VirtualHost =  "
                            "Orvx2DataBasePath = /no/such/"));
    EXPECT_TRUE(tasks::GlobalTaskStore->Items(1).IsPassedLastMinute);
}

TEST_F(TasksEditorWindowTest, OpenedWithItsShortcutTheEditorSelectsOnlyTheCurrentRow) {
    FStore.reset();  // (it saves its file)
    // Written only after the reset, because destroying the store saves its file and would
    // otherwise overwrite these four rows.
    FExeDir.WriteFile(kTasksFile, "-2;07:15\r\n-2;09:00\r\n-2;11:00\r\n-2;13:00\r\n");
    FStore.emplace();
    test::SeedPharmacies({{8, "Осем", "", "/no/such/"}});
    app::TMainForm window;
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    bool ran = false;
    QTimer watch;  // the key arrives through the window system: the editor opens a little later
    watch.setInterval(10);
    // Each tick returns until a visible modal editor exists; only the first tick that finds one
    // stops the watch and runs the checks.
    QObject::connect(&watch, &QTimer::timeout, [&] {
        auto* form = qobject_cast<TTasksEditForm*>(QApplication::activeModalWidget());
        if (!form || !form->isVisible()) {
            return;
        }
        watch.stop();
        ran = true;
        // Shift is still held while the rows load.
        EXPECT_TRUE(QGuiApplication::keyboardModifiers() & Qt::ShiftModifier);
        EXPECT_EQ(form->mtblTasks->RecordCount(), 4);
        // With four rows loaded, the current row is the first, and each selected cell must lie in
        // that row alone.
        EXPECT_EQ(form->mtblTasks->RecNo(), 0);
        for (const QModelIndex& selected : form->dgrTasks->selectionModel()->selectedIndexes()) {
            EXPECT_EQ(selected.row(), 0) << selected.column();
        }
        form->done(QDialog::Rejected);
    });
    watch.start();
    const Qt::KeyboardModifiers held = Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier;
    QTest::keyPress(window.windowHandle(), Qt::Key_F7, held);
    EXPECT_TRUE(test::WaitFor([&] { return ran; }));
    // The key is released only after the checks have run, which is what keeps Shift held while the
    // rows load.
    QTest::keyRelease(window.windowHandle(), Qt::Key_F7, held);
}

TEST_F(TasksEditorWindowTest, TheEditorLeavesTheTimerAsItFoundItAndWaitsForAManualRun) {
    const test::TPharmacyDb pharmacy(
        {"CREATE TABLE REPL_TABLES (TABLE_NAME VARCHAR(31))", "CREATE TABLE ED_T (ID INTEGER)",
         "COMMIT", "INSERT INTO REPL_TABLES VALUES ('ED_T')", "INSERT INTO ED_T VALUES (1)"});
    test::SeedPharmacies({{4, "Аптека", "", pharmacy.Folder()}});
    // The central table is dropped and created again, so rows left by an earlier run do not carry
    // over.
    test::CentralExec({"DROP TABLE IF EXISTS ED_T", "CREATE TABLE ED_T (ID INT, PHARM_ID INT)"});
    app::TMainForm window;
    window.show();
    // The timer is stopped first, so the check below shows the editor restores the earlier state
    // rather than always starting the timer.
    window.timCheck->stop();
    EditTasks(window, [&](TTasksEditForm&) { Key(Qt::Key_Escape); });
    EXPECT_FALSE(window.timCheck->isActive());  // left as it was found
    // Closing with Escape leaves the tasks file as it was.
    EXPECT_EQ(FExeDir.ReadFile(kTasksFile), QByteArray("-2;07:15\r\n"));
    window.timCheck->start();

    // During a manual transfer (which holds the timer off) the editor does not open, and the
    // timer stays off until the transfer ends.
    window.cbxPharmacy->setFocus();
    QTest::keyClick(window.cbxPharmacy, Qt::Key_Down);
    bool tried = false;
    // With the window as its context, this runs inside the transfer's click while the transfer is
    // still in progress.
    QTimer::singleShot(0, &window, [&] {
        tried = true;
        EXPECT_TRUE(window.ProcessRunning());
        window.acEditTasks->trigger();
        EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
        EXPECT_FALSE(window.timCheck->isActive());
    });
    QTest::mouseClick(window.btnTransfer, Qt::LeftButton);
    EXPECT_TRUE(tried);
    EXPECT_TRUE(window.timCheck->isActive());
    // Triggering the editor during the transfer is expected to produce exactly this one error
    // message.
    EXPECT_EQ(FPresenter.Errors, QStringList({"Вече съществува започнат процес!"}));
}
