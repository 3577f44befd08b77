/*
 * Drives the main window against a seeded central database and checks what an operator would see.
 * The fixture gives each test a temporary executable directory, test options and a scripted
 * presenter whose Errors list collects the messages that would otherwise appear as boxes. Open
 * shows the window and focuses the pharmacy combo box, and SelectRow then moves the selection with
 * key presses. The tests cover how the pharmacy list is filtered and ordered, and how a chosen
 * pharmacy's host and path reach the labels and switch the transfer and check actions on or off.
 * They also cover lost or unreachable central connections, layout and eliding, and full manual
 * transfers with their log lines and error-log entry.
 */
#include <gtest/gtest.h>

#include <QAction>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QRegularExpression>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include "app/AppOptions.h"
#include "app/Application.h"
#include "app/MainFrm.h"
#include "components/ElidedLabel.h"
#include "components/NxBitBtn.h"
#include "components/NxObjectComboBox.h"
#include "platform/Errors.h"
#include "platform/LogFiles.h"
#include "tasks/TaskScheduler.h"
#include "tasks/TaskStore.h"
#include "tests/support/CentralDb.h"
#include "tests/support/PharmacyDb.h"
#include "tests/support/ScriptedPresenter.h"
#include "tests/support/TempExeDir.h"

using namespace orvx;
using namespace orvx::test;
using app::TMainForm;

namespace {

// Members are built in declaration order, so the executable directory and options exist before the
// presenter, and the presenter outlives nothing it depends on.
class MainFormTest : public ::testing::Test {
protected:
    // A test that ends the program sets the terminate request, so it is cleared here before every
    // test and cannot leak into the next one.
    void SetUp() override { app::ResetTerminateRequest(); }

    // The combo box gets the focus so that the key clicks sent by SelectRow reach it and trigger
    // the same handlers an operator's keys would.
    std::unique_ptr<TMainForm> Open() {
        auto form = std::make_unique<TMainForm>();
        form->show();
        form->cbxPharmacy->setFocus();
        return form;
    }

    // Moves the selection as an operator does, with the keyboard.
    static void SelectRow(TMainForm& form, int row) {
        // Moving from index 0 to row 3 sends three Down keys, and moving from 3 to 2 sends one Up
        // key. Selecting the row that is already current sends nothing, so no change handler runs.
        const int steps = row - form.cbxPharmacy->currentIndex();
        for (int i = 0; i < std::abs(steps); ++i) {
            QTest::keyClick(form.cbxPharmacy, steps > 0 ? Qt::Key_Down : Qt::Key_Up);
        }
    }

    TTempExeDir FExeDir;
    TTestOptions FOptions;
    TScriptedPresenter FPresenter;
};

}  // namespace

TEST_F(MainFormTest, ListsPharmaciesInIdOrderAndShowsTheChosenAddress) {
    // Ids 0 and -1 are seeded to show they are left out of the list. The remaining names are
    // deliberately out of alphabetical order, so the expected list proves that ordering is by id
    // (3, 7, 12).
    SeedPharmacies({{12, "Аптека Дванадесет", "host12", "D:\\Data12\\"},
                    {0, "Нулева", "x", "x"},
                    {-1, "Отрицателна", "x", "x"},
                    {3, "Я последна по име", "host3", "E:\\Base"},
                    {7, "Аптека O'Neil", QString(), QString()}});
    auto form = Open();
    EXPECT_TRUE(FPresenter.Errors.isEmpty());
    // The placeholder always comes first and has key 0, which is why the expected keys below start
    // with "0".
    EXPECT_EQ(form->cbxPharmacy->Items(), QStringList({"Изберете обект...", "Я последна по име",
                                                       "Аптека O'Neil", "Аптека Дванадесет"}));
    EXPECT_EQ(form->cbxPharmacy->KeyValues(), QStringList({"0", "3", "7", "12"}));
    EXPECT_EQ(form->cbxPharmacy->currentIndex(), 0);
    EXPECT_EQ(form->lblVirtualHostData->text(), "...");
    EXPECT_EQ(form->VirtualHost(), "0.0.0.0");
    EXPECT_FALSE(form->btnTransfer->isEnabled());
    EXPECT_FALSE(form->btnCheckData->isEnabled());
    EXPECT_TRUE(form->timCheck->isActive());

    // Row 3 is id 12, the last one by id.
    SelectRow(*form, 3);
    EXPECT_EQ(form->cbxPharmacy->KeyValue(), 12);
    EXPECT_EQ(form->lblVirtualHostData->text(), "host12");
    EXPECT_EQ(form->lblOrvx2DataBasePathData->text(), "D:\\Data12\\");
    EXPECT_TRUE(form->btnTransfer->isEnabled());
    EXPECT_TRUE(form->btnCheckData->isEnabled());

    SelectRow(*form, 2);  // no settings at all: empty texts, no error
    EXPECT_EQ(form->lblVirtualHostData->text(), "");
    EXPECT_EQ(form->lblOrvx2DataBasePathData->text(), "");
    EXPECT_TRUE(form->acTransfer->isEnabled());

    SelectRow(*form, 0);
    EXPECT_EQ(form->cbxPharmacy->KeyValue(), 0);
    EXPECT_EQ(form->lblVirtualHostData->text(), "0.0.0.0");
    EXPECT_EQ(form->lblOrvx2DataBasePathData->text(), "");
    EXPECT_FALSE(form->acTransfer->isEnabled());
    EXPECT_FALSE(form->acCheckData->isEnabled());
    EXPECT_TRUE(FPresenter.Errors.isEmpty());

    // While a scheduled run holds the top panel, the actions stay off.
    SelectRow(*form, 1);
    // The action state is recomputed only when UpdateActionState is called, so the test calls it
    // after each change to panTop.
    form->panTop->setEnabled(false);
    form->UpdateActionState();
    EXPECT_FALSE(form->acTransfer->isEnabled());
    form->panTop->setEnabled(true);
    form->UpdateActionState();
    EXPECT_TRUE(form->acTransfer->isEnabled());
}

TEST_F(MainFormTest, OnlyThePlaceholderWhenNoPharmacyIsListed) {
    // Id 0 is filtered out, which leaves no real pharmacy, so only the placeholder is listed and
    // nothing can be transferred.
    SeedPharmacies({{0, "Нулева", "x", "x"}});
    auto form = Open();
    EXPECT_EQ(form->cbxPharmacy->Items(), QStringList({"Изберете обект..."}));
    EXPECT_FALSE(form->acTransfer->isEnabled());
    EXPECT_FALSE(form->acCheckData->isEnabled());
}

TEST_F(MainFormTest, MissingSettingsTableGivesTheErrorBoxAndThePlaceholder) {
    SeedPharmacies({{5, "Аптека", "host5", "F:\\"}});
    // Dropping the settings table makes the lookup for the chosen pharmacy fail. The choice is
    // then undone to the placeholder, and exactly one error is reported.
    CentralExec({"DROP TABLE PHARMACY_SETTINGS"});
    auto form = Open();
    SelectRow(*form, 1);
    EXPECT_EQ(FPresenter.Errors,
              QStringList({"Не са намерени метаданни за допълнителни настройки за обектите!"}));
    EXPECT_EQ(form->cbxPharmacy->currentIndex(), 0);
    EXPECT_EQ(form->lblVirtualHostData->text(), "...");  // the labels keep what they showed
    EXPECT_FALSE(form->acTransfer->isEnabled());
}

// The window's own central connection, lost as a restart of the central server loses it, is
// opened again for the next choice of a pharmacy; when it cannot be, the operator is told
// and the address of the pharmacy chosen before is never taken for the new one.
TEST_F(MainFormTest, ALostCentralConnectionIsOpenedAgainOrTheChoiceIsUndone) {
    SeedPharmacies({{5, "Пет", "host5", "F:\\Five"}, {6, "Шест", "host6", "G:\\Six"}});
    // The window connects as this separate central user, so the test can kill that user's sessions
    // and later lock the account without touching its own seeding connection.
    const TCentralUser user;
    user.UseInOptions();
    auto form = Open();
    // The connection is killed after the window has opened, so the first choice has to reconnect.
    // No error reaches the presenter when that succeeds.
    user.KillConnections();
    SelectRow(*form, 1);
    EXPECT_TRUE(FPresenter.Errors.isEmpty()) << FPresenter.Errors.join('\n').toStdString();
    EXPECT_EQ(form->lblVirtualHostData->text(), "host5");
    EXPECT_EQ(form->VirtualHost(), "host5");
    EXPECT_TRUE(form->acTransfer->isEnabled());
    // A session opened afresh, with its own settings pinned again.
    QStringList mode =
        form->DMBase()->SelectValue("SELECT @@SESSION.sql_mode").toString().split(',');
    // The session modes are compared as sorted lists, because the server may report the same flags
    // in another order.
    QStringList pinned = QString::fromLatin1(db::kCentralSqlMode).split(',');
    mode.sort();
    pinned.sort();
    EXPECT_EQ(mode, pinned);
    EXPECT_EQ(form->DMBase()->SelectValue("SELECT @@character_set_connection").toString(),
              "cp1251");

    user.KillConnections();
    // With the account locked, reconnecting cannot succeed. The single error then starts with the
    // fixed prefix, and the host, path and key all fall back to the placeholder's values instead
    // of keeping host5.
    user.Lock();
    SelectRow(*form, 2);
    ASSERT_EQ(FPresenter.Errors.size(), 1);
    EXPECT_TRUE(FPresenter.Errors[0].startsWith(
        "Връзката с централната база данни е прекъсната и не може да се възстанови: "))
        << FPresenter.Errors[0].toStdString();
    EXPECT_EQ(form->cbxPharmacy->currentIndex(), 0);
    EXPECT_EQ(form->cbxPharmacy->KeyValue(), 0);
    EXPECT_EQ(form->VirtualHost(), "0.0.0.0");
    EXPECT_EQ(form->Orvx2DBPath(), "");
    EXPECT_EQ(form->lblVirtualHostData->text(), "0.0.0.0");
    EXPECT_FALSE(form->acTransfer->isEnabled());
    EXPECT_FALSE(form->acCheckData->isEnabled());
}

TEST_F(MainFormTest, UnreachableCentralServerEndsTheProgram) {
    // The server name points at an address nothing listens on. Opening then reports one error that
    // carries details after the fixed first line, asks the program to terminate, and leaves the
    // check timer stopped.
    app::Options->ServerName = ClosedAddress();
    auto form = Open();
    ASSERT_EQ(FPresenter.Errors.size(), 1);
    EXPECT_TRUE(FPresenter.Errors[0].startsWith("Грешка при свързването с БД!\r\n"));
    EXPECT_GT(FPresenter.Errors[0].size(), QString("Грешка при свързването с БД!\r\n").size());
    EXPECT_TRUE(app::TerminateRequested());
    EXPECT_FALSE(form->timCheck->isActive());
}

TEST_F(MainFormTest, LayoutAndActions) {
    SeedPharmacies({});
    // The task store module stays alive for the whole test and exists before the window opens. The
    // check below reads the notify handle the window left on it.
    tasks::TTaskStoreModule taskStore;
    auto form = Open();
    // The scheduler is the target of its own workers' messages.
    EXPECT_EQ(tasks::GlobalTaskStore->NotifyHandle.data(),
              static_cast<QObject*>(form->Scheduler()));
    EXPECT_EQ(form->windowTitle(), "Мениджър на репл. данни");
    // The size, panel heights and combo width are pinned exactly. The eliding test relies on the
    // window staying at 870 by 640.
    EXPECT_EQ(form->size(), QSize(870, 640));
    EXPECT_EQ(form->panTop->height(), 113);
    EXPECT_EQ(form->panBottom->height(), 42);
    EXPECT_EQ(form->cbxPharmacy->width(), 257);
    EXPECT_EQ(form->btnTransfer->text(), "Трансфер");
    EXPECT_EQ(form->btnCheckData->text(), "Проверка");
    EXPECT_EQ(form->acRestoreWindow->text(), "Покажи");
    EXPECT_EQ(form->acExit->text(), "Изход");
    EXPECT_EQ(form->acEditTasks->toolTip(), "Редактирай репликационните задачи");
    EXPECT_EQ(form->acEditTasks->shortcut(),
              QKeySequence(Qt::SHIFT | Qt::CTRL | Qt::ALT | Qt::Key_F7));
    EXPECT_EQ(form->btnEditTasks->Action(), form->acEditTasks);
    EXPECT_EQ(form->btnEditTasks->Glyph().size(), QSize(16, 16));
    EXPECT_EQ(form->btnEditTasks->toolTip(), "Редактирай репликационните задачи");
    EXPECT_EQ(form->timCheck->interval(), 1000);
    EXPECT_EQ(form->lblTableNameData->text(), "...");
}

TEST_F(MainFormTest, LongValuesAreElidedAndNeverWidenTheWindow) {
    // The host is 120 characters plus a suffix. The folder grows from "D:\" one segment at a time
    // until it reaches at least 220 characters, and every segment ends in "Младост\", so the
    // expected ending holds whatever the final length.
    const QString host = QString(120, QLatin1Char('h')) + ".pharmacies.example";
    QString folder = "D:\\";
    while (folder.size() < 220) {
        folder += "Аптеки\\Младост\\";
    }
    SeedPharmacies({{1, "Аптека Младост", host, folder}});
    auto form = Open();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    SelectRow(*form, 1);
    // A 300-character table name is shown through ShowProgress so that the table label is elided
    // too.
    form->ShowProgress(QString(300, QLatin1Char('T')), 1, 2, 0, 1);
    QTest::qWait(20);  // the layout settles
    EXPECT_EQ(form->size(), QSize(870, 640));
    EXPECT_LE(form->minimumSizeHint().width(), 870);
    // Both buttons must stay visible and fully inside the window rectangle, mapped from their own
    // coordinates into the window's.
    for (const QToolButton* button : {form->btnCheckData, form->btnTransfer}) {
        EXPECT_TRUE(button->isVisible());
        const QRect inWindow(button->mapTo(form.get(), QPoint(0, 0)), button->size());
        EXPECT_TRUE(form->rect().contains(inWindow)) << button->text().toStdString();
    }
    const struct {
        components::TElidedLabel* label;
        QString text;
    } values[] = {{form->lblVirtualHostData, host},
                  {form->lblOrvx2DataBasePathData, folder},
                  {form->lblTableNameData, QString(300, QLatin1Char('T'))}};
    for (const auto& value : values) {
        EXPECT_EQ(value.label->text(), value.text);  // what the program reads and logs
        EXPECT_EQ(value.label->toolTip(), value.text);
        // U+2026 is the ellipsis character, and its presence proves the shown text was shortened.
        // The width check that follows proves the shortened text fits the label's contents.
        EXPECT_TRUE(value.label->ShownText().contains(QChar(0x2026)))
            << value.label->ShownText().toStdString();
        EXPECT_LE(value.label->fontMetrics().horizontalAdvance(value.label->ShownText()),
                  value.label->contentsRect().width());
    }
    // The path keeps its beginning and its end.
    EXPECT_TRUE(form->lblOrvx2DataBasePathData->ShownText().startsWith("D:\\"));
    EXPECT_TRUE(form->lblOrvx2DataBasePathData->ShownText().endsWith("Младост\\"));

    // A short value is shown whole.
    SelectRow(*form, 0);
    EXPECT_EQ(form->lblVirtualHostData->ShownText(), "0.0.0.0");
}

TEST_F(MainFormTest, TransferFromTheWindow) {
    // The pharmacy database lists WIN_T as its only replicated table and holds two rows. The
    // central copy has the extra PHARM_ID column, which is filled with the pharmacy's id on
    // transfer.
    const TPharmacyDb pharmacy({"CREATE TABLE REPL_TABLES (TABLE_NAME VARCHAR(31))",
                                "CREATE TABLE WIN_T (ID INTEGER, NAME VARCHAR(20))", "COMMIT",
                                "INSERT INTO REPL_TABLES VALUES ('WIN_T')",
                                "INSERT INTO WIN_T VALUES (1, 'едно')",
                                "INSERT INTO WIN_T VALUES (2, 'две')"});
    // The host is empty, which is why the error-log line below has two spaces after "VirtualHost
    // =".
    SeedPharmacies({{4, "Аптека Прозорец", "", pharmacy.Folder()}});
    CentralExec({"DROP TABLE IF EXISTS WIN_T",
                 "CREATE TABLE WIN_T (ID INT, NAME VARCHAR(20), PHARM_ID INT)"});
    // The lock is held for the whole test while the window writes its entry into the daily log in
    // the temporary directory.
    platform::TErrorLogLock errorLog;
    auto form = Open();
    SelectRow(*form, 1);

    // A second press while the run is going on is refused; the run goes on.
    int pressesDuringRun = 0;
    // A zero-delay timer only fires while an event loop runs. It therefore fires during the
    // transfer started by the click below, and the run must still be going when it presses the
    // button a second time.
    QTimer::singleShot(0, form.get(), [&] {
        ++pressesDuringRun;
        QTest::mouseClick(form->btnTransfer, Qt::LeftButton);
        EXPECT_TRUE(form->ProcessRunning());
        EXPECT_FALSE(form->timCheck->isActive());
    });
    // This click returns only after the run has finished, so every check below sees the finished
    // state.
    QTest::mouseClick(form->btnTransfer, Qt::LeftButton);

    EXPECT_EQ(pressesDuringRun, 1);
    EXPECT_EQ(FPresenter.Errors, QStringList({"Вече съществува започнат процес!"}));
    const QStringList lines = form->memLog->toPlainText().split('\n');
    // Exactly five lines are expected: start, one "Промяна..." per replicated table, end, elapsed
    // time as hh:mm:ss, and the success line.
    ASSERT_EQ(lines.size(), 5) << form->memLog->toPlainText().toStdString();
    EXPECT_TRUE(lines[0].startsWith("Стартиране на процеса. "));
    EXPECT_EQ(lines[1], "Промяна... WIN_T");
    EXPECT_TRUE(lines[2].startsWith("Край на процеса. "));
    EXPECT_TRUE(QRegularExpression("^Време за изпълнението \\d\\d:\\d\\d:\\d\\d$")
                    .match(lines[3])
                    .hasMatch());
    EXPECT_EQ(lines[4], "Процесът приключи успешно. ");
    // After the run both progress bars are back at 0, the table label shows "..." again, and the
    // check timer is running again.
    EXPECT_EQ(form->pbCurrentTableProgress->value(), 0);
    EXPECT_EQ(form->pbOverallProgress->value(), 0);
    EXPECT_EQ(form->lblTableNameData->text(), "...");
    EXPECT_EQ(form->lbReplTables->count(), 1);
    EXPECT_FALSE(form->ProcessRunning());
    EXPECT_TRUE(form->timCheck->isActive());
    // Both pharmacy rows arrived in the central table tagged with PHARM_ID 4.
    EXPECT_EQ(MariadbClientQuery("SELECT COUNT(*) FROM WIN_T WHERE PHARM_ID = 4"), "2");
    const QString errorLogText =
        QString::fromUtf8(FExeDir.ReadFile(platform::DailyLogFileName(QDate::currentDate())));
    EXPECT_TRUE(
        errorLogText.contains("[TMainForm] Manual Repl Executed successfully: PharmID: 4 "
                              "VirtualHost =  Orvx2DatabasePath = " +
                              pharmacy.Folder()))
        << errorLogText.toStdString();
}

TEST_F(MainFormTest, WithSyncChangedRowsOnlyTheWindowsTransferWritesOnlyWhatDiffers) {
    // The pharmacy has rows 1 to 3. The central table matches row 1 and row 3, holds a different
    // name for row 2, and has an extra row 9, and all four central rows start with MARK 1.
    const TPharmacyDb pharmacy(
        {"CREATE TABLE REPL_TABLES (TABLE_NAME VARCHAR(31))",
         "CREATE TABLE WIN_S (ID INTEGER, NAME VARCHAR(20))", "COMMIT",
         "INSERT INTO REPL_TABLES VALUES ('WIN_S')", "INSERT INTO WIN_S VALUES (1, 'едно')",
         "INSERT INTO WIN_S VALUES (2, 'две')", "INSERT INTO WIN_S VALUES (3, 'три')"});
    SeedPharmacies({{4, "Аптека Прозорец", "", pharmacy.Folder()}});
    // MARK, a column of the central table alone, goes back to 0 in every row written.
    CentralExec(
        {"DROP TABLE IF EXISTS WIN_S",
         "CREATE TABLE WIN_S (ID INT, NAME VARCHAR(20), PHARM_ID INT, MARK INT DEFAULT 0)",
         "INSERT INTO WIN_S VALUES (1, 'едно', 4, 1), (2, 'стара', 4, 1), (3, 'три', 4, 1), "
         "(9, 'излишен', 4, 1)"});
    // The option is set before the window opens, and it makes the transfer compare rows instead of
    // writing them all.
    app::Options->SyncChangedRowsOnly = true;
    platform::TErrorLogLock errorLog;
    auto form = Open();
    SelectRow(*form, 1);
    QTest::mouseClick(form->btnTransfer, Qt::LeftButton);
    const QStringList lines = form->memLog->toPlainText().split('\n');
    // Six lines are expected, one more than a full transfer, because of the line that reports the
    // deleted row.
    ASSERT_EQ(lines.size(), 6) << form->memLog->toPlainText().toStdString();
    EXPECT_EQ(lines[1], "Промяна... WIN_S");
    EXPECT_EQ(lines[2],
              "Изтрити от централната база данни редове, които вече ги няма в аптеката: 1");
    EXPECT_EQ(lines[5], "Процесът приключи успешно. ");
    // Row 9 is gone and row 2 was rewritten, so its MARK is back to 0. Rows 1 and 3 were not
    // written and keep MARK 1.
    EXPECT_EQ(MariadbClientQuery("SELECT GROUP_CONCAT(CONCAT_WS(' ', ID, NAME, MARK) ORDER BY ID) "
                                 "FROM WIN_S"),
              "1 едно 1,2 две 0,3 три 1");
}

TEST_F(MainFormTest, ExceptionsEscapingEventHandlersAreDropped) {
    SeedPharmacies({});
    auto form = Open();  // the window's creation turns the dropping on
    bool after = false;
    // Two zero-delay timers fire in order. The second still runs after the first throws, and
    // nothing is reported to the presenter.
    QTimer::singleShot(0, form.get(), [] { throw EError("escaped from a handler"); });
    QTimer::singleShot(0, form.get(), [&after] { after = true; });
    QTest::qWait(50);
    EXPECT_TRUE(after);
    EXPECT_TRUE(FPresenter.Errors.isEmpty());
}
