/*
 * Tests the task store, which loads the tasks file in the executable's directory, parses lines of
 * the form "pharmacy;HH:MM", keeps every other line as it is, and merges its own changes into the
 * file on disk when saving. The fixture points the platform clock at FNow, so new tasks and due
 * checks read a time each test controls, and TTempExeDir supplies the directory the store reads.
 * Stores built with true are the ones that report non-task lines and, in these tests, write their
 * changes back when destroyed. Stores built with false are saved explicitly with Save. Lines turns
 * parsed tasks into text, so a whole store can be compared in one expectation.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QDir>
#include <QFile>

#include "platform/Clock.h"
#include "platform/Errors.h"
#include "platform/LogFiles.h"
#include "tasks/TaskStore.h"
#include "tests/support/TempExeDir.h"

using namespace orvx;
using namespace orvx::test;
using tasks::TTask;
using tasks::TTaskStore;

namespace {

// The store's file name in the executable's directory; tests write and read it through FDir to set
// up input and check what was saved.
const char kTasksFile[] = "ocentral_repl_fixer_tasks.ini";

class TaskStoreTest : public ::testing::Test {
protected:
    TaskStoreTest() {
        // The lambda captures this rather than a copy of FNow, so a test that assigns FNow later
        // moves the clock without installing it again.
        platform::SetClockForTests([this] { return FNow; });
    }
    // An empty function restores the real clock, so the clock a test set does not carry into the
    // next test.
    ~TaskStoreTest() override { platform::SetClockForTests({}); }

    QStringList Lines(const TTaskStore& store) const {
        QStringList lines;
        for (int i = 0; i < store.Count(); ++i) {
            lines << store.Items(i).AsLine();
        }
        return lines;
    }

    TTempExeDir FDir;
    // The time of day lies inside the 08:30 minute, five seconds in.
    QDateTime FNow{QDate(2026, 12, 8), QTime(8, 30, 5)};
};

}  // namespace

// With no file on disk the store creates an empty one at its path instead of failing.
TEST_F(TaskStoreTest, MissingFileIsCreatedEmpty) {
    TTaskStore store(false);
    EXPECT_EQ(store.Count(), 0);
    EXPECT_EQ(store.FileName(), FDir.File(kTasksFile));
    EXPECT_TRUE(QFile::exists(FDir.File(kTasksFile)));
    EXPECT_EQ(FDir.ReadFile(kTasksFile), QByteArray());
}

TEST_F(TaskStoreTest, LinesAreParsedAndSavedBackToTheByte) {
    // The lines end in CRLF, LF or a lone CR. Only five are tasks: "12;08:30", "-2;23:05",
    // "5;8:30" (a one-digit hour), "7;00:00" and "7;00:00:45" (seconds dropped). A trailing or
    // doubled semicolon, a missing or non-numeric id, hour 25, minute 61, a leading space, a plus
    // sign and a dot separator each make a line that is no task.
    const QByteArray file =
        "12;08:30\r\n12;08:30;\r\n12;;08:30\r\n;08:30\n12;\r\n12\r\n\r\nabc;08:30\r\n"
        "12;25:00\r\n12;08:61\r\n-2;23:05\r5;8:30\r\n7;00:00\r\n7;00:00:45\r\n 3;08:30\r\n"
        "+3;08:30\r\n1;8.30";
    FDir.WriteFile(kTasksFile, file);
    {
        TTaskStore store(true);
        EXPECT_EQ(Lines(store),
                  QStringList({"12;08:30", "-2;23:05", "5;08:30", "7;00:00", "7;00:00"}));
        // Index 2 is "5;8:30", read as 08:30 and written back as "5;08:30".
        EXPECT_EQ(store.Items(2).TaskTime, QTime(8, 30));
        // The id -2 is the store's marker for all pharmacies.
        EXPECT_EQ(store.Items(1).PharmID, TTask::kAllPharmacies);
    }
    // Nothing changed: the file stays as it is, the lines that are no tasks with it.
    EXPECT_EQ(FDir.ReadFile(kTasksFile), file);
    // A save writes the tasks in the file's form and keeps every other line.
    TTaskStore store(false);
    // A fresh store's Save writes CRLF after every line, including the last one and those that
    // ended in a lone LF or CR. Task lines take their canonical form, e.g. "5;8:30" becomes
    // "5;08:30" and "7;00:00:45" becomes "7;00:00", while the lines that are no tasks are kept
    // byte for byte.
    store.Save();
    EXPECT_EQ(FDir.ReadFile(kTasksFile),
              QByteArray("12;08:30\r\n12;08:30;\r\n12;;08:30\r\n;08:30\r\n12;\r\n12\r\n\r\n"
                         "abc;08:30\r\n12;25:00\r\n12;08:61\r\n-2;23:05\r\n5;08:30\r\n7;00:00\r\n"
                         "7;00:00\r\n 3;08:30\r\n+3;08:30\r\n1;8.30\r\n"));

    // A file that is already canonical round-trips without a single byte changing.
    FDir.WriteFile(kTasksFile, "12;08:30\r\n-2;23:05\r\n");
    TTaskStore again(false);
    again.Save();
    EXPECT_EQ(FDir.ReadFile(kTasksFile), QByteArray("12;08:30\r\n-2;23:05\r\n"));
}

// A save writes what this program changed into the file as it is on disk: tasks someone else
// added or changed there meanwhile stay; an unchanged store writes nothing.
TEST_F(TaskStoreTest, ASaveMergesItsChangesIntoTheFileOnDisk) {
    // The store deletes 1;08:00 and adds 3;10:00; meanwhile the disk copy changes 2's time and
    // gains a free-text line and task 4. The result keeps those outside edits, drops only the
    // deleted task and appends the added one at the end.
    FDir.WriteFile(kTasksFile, "1;08:00\r\n2;09:00\r\n");
    {
        TTaskStore store(true);
        store.Delete(0);
        TTask& added = store.Add();
        added.PharmID = 3;
        added.TaskTime = QTime(10, 0);
        // Meanwhile someone edits the file.
        FDir.WriteFile(kTasksFile, "1;08:00\r\n2;09:30\r\nръчно добавен ред\r\n4;11:00\r\n");
    }
    EXPECT_EQ(FDir.ReadFile(kTasksFile),
              QByteArray("2;09:30\r\nръчно добавен ред\r\n4;11:00\r\n3;10:00\r\n"));
    {
        // A store with no changes leaves the file alone when destroyed, so the external rewrite to
        // "7;07:00" survives.
        const TTaskStore unchanged(true);
        FDir.WriteFile(kTasksFile, "7;07:00\r\n");
    }
    EXPECT_EQ(FDir.ReadFile(kTasksFile), QByteArray("7;07:00\r\n"));
}

// The program's own store reports each line that is no task, with its number, when it reads
// the file; the editor's copies do not.
TEST_F(TaskStoreTest, LinesThatAreNoTasksAreReported) {
    const platform::TErrorLogLock errorLog;
    FDir.WriteFile(kTasksFile, "5;08:30:00\r\n 3;08:30\r\n\r\n1;8.30\r\n");
    {
        // The false store parses the same file silently, so the log holds only the two entries
        // written by the true store below.
        const TTaskStore copy(false);
        EXPECT_EQ(Lines(copy), QStringList({"5;08:30"}));
    }
    const TTaskStore store(true);
    // The daily log is named after the test clock's date, and its entries are separated by CRLF.
    const QStringList lines =
        QString::fromUtf8(FDir.ReadFile(platform::DailyLogFileName(platform::Now().date())))
            .split("\r\n", Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 2);
    const QString head = " [TMainForm] Ред %1 на файла със задачите " + FDir.File(kTasksFile) +
                         " не е задача и не се изпълнява (остава във файла): ";
    EXPECT_TRUE(lines[0].endsWith(head.arg(2) + " 3;08:30")) << lines[0].toStdString();
    EXPECT_TRUE(lines[1].endsWith(head.arg(4) + "1;8.30")) << lines[1].toStdString();
}

TEST_F(TaskStoreTest, SecondsAreDroppedAndAnEmptyStoreTruncates) {
    FDir.WriteFile(kTasksFile, "1;01:00\r\n");
    TTaskStore store(false);
    // Seconds and milliseconds are kept in memory; the file form keeps only HH:MM, so 08:30:15.250
    // saves as "1;08:30".
    store.Items(0).TaskTime = QTime(8, 30, 15, 250);
    store.Save();
    EXPECT_EQ(FDir.ReadFile(kTasksFile), QByteArray("1;08:30\r\n"));
    // Saving a store with no tasks truncates the file to zero bytes instead of removing it.
    store.Delete(0);
    store.Save();
    EXPECT_EQ(FDir.ReadFile(kTasksFile), QByteArray());
    // An index past the end throws std::out_of_range for both Delete and Items.
    EXPECT_THROW(store.Delete(0), std::out_of_range);
    EXPECT_THROW(store.Items(0), std::out_of_range);
}

// Add stamps a new task with the clock's full time of day, while AsLine shows only its hours and
// minutes.
TEST_F(TaskStoreTest, NewTaskTakesTheCurrentTimeOfDay) {
    FNow = QDateTime(QDate(2026, 12, 8), QTime(14, 7, 9, 321));
    TTaskStore store(false);
    const TTask& task = store.Add();
    EXPECT_EQ(task.TaskTime, QTime(14, 7, 9, 321));
    EXPECT_EQ(task.PharmID, 0);
    EXPECT_FALSE(task.IsPassedLastMinute);
    EXPECT_EQ(task.AsLine(), "0;14:07");
}

// A task is due while the clock is inside its minute and IsPassedLastMinute is false. At 08:30:40,
// with the flag set, it is not due. At 08:31:00 the call clears the flag and the task is not due.
// The next day at 08:30:00 it is due again.
TEST_F(TaskStoreTest, IsDueOncePerMinute) {
    TTask task;
    task.TaskTime = QTime(8, 30);
    FNow = QDateTime(QDate(2026, 12, 8), QTime(8, 30, 5));
    EXPECT_TRUE(task.IsDue());
    task.IsPassedLastMinute = true;  // the scheduler started it
    FNow = QDateTime(QDate(2026, 12, 8), QTime(8, 30, 40));
    EXPECT_FALSE(task.IsDue());
    EXPECT_TRUE(task.IsPassedLastMinute);
    FNow = QDateTime(QDate(2026, 12, 8), QTime(8, 31, 0));
    EXPECT_FALSE(task.IsDue());
    EXPECT_FALSE(task.IsPassedLastMinute);
    FNow = QDateTime(QDate(2026, 12, 9), QTime(8, 30, 0));
    EXPECT_TRUE(task.IsDue());

    // Loaded in the middle of its minute: due at the first test.
    FDir.WriteFile(kTasksFile, "3;08:30\r\n");
    FNow = QDateTime(QDate(2026, 12, 9), QTime(8, 30, 20));
    TTaskStore store(false);
    EXPECT_TRUE(store.Items(0).IsDue());
}

// Assign replaces the target's five tasks with copies of the source's three, including every field
// and NotifyHandle; the copies are separate objects.
TEST_F(TaskStoreTest, AssignCopiesTasksAndHandle) {
    FDir.WriteFile(kTasksFile, "1;01:00\r\n2;02:00\r\n3;03:00\r\n4;04:00\r\n5;05:00\r\n");
    TTaskStore target(false);
    ASSERT_EQ(target.Count(), 5);
    FDir.WriteFile(kTasksFile, "");
    TTaskStore source(false);
    QObject window;
    source.NotifyHandle = &window;
    for (int i = 0; i < 3; ++i) {
        TTask& task = source.Add();
        task.TaskTime = QTime(10 + i, 15, 30, 123);
        task.PharmID = i == 2 ? TTask::kAllPharmacies : 20 + i;
        task.IsPassedLastMinute = i == 1;
        task.PharmacyName = QStringLiteral("Аптека %1").arg(i);
        task.VirtualHost = QStringLiteral("host%1").arg(i);
        task.Orvx2DataBasePath = QStringLiteral("D:\\%1").arg(i);
    }
    target.Assign(source);
    ASSERT_EQ(target.Count(), 3);
    EXPECT_EQ(target.NotifyHandle, &window);
    for (int i = 0; i < 3; ++i) {
        const TTask& a = source.Items(i);
        const TTask& b = target.Items(i);
        EXPECT_NE(&a, &b);
        EXPECT_EQ(b.TaskTime, a.TaskTime);
        EXPECT_EQ(b.PharmID, a.PharmID);
        EXPECT_EQ(b.IsPassedLastMinute, a.IsPassedLastMinute);
        EXPECT_EQ(b.PharmacyName, a.PharmacyName);
        EXPECT_EQ(b.VirtualHost, a.VirtualHost);
        EXPECT_EQ(b.Orvx2DataBasePath, a.Orvx2DataBasePath);
    }
    // Assigning between a store and a task throws EError in either direction. The target keeps its
    // three tasks and their values, as the checks after the two attempts show.
    try {
        target.Assign(source.Items(0));
        ADD_FAILURE() << "a task is no store";
    } catch (const EError& e) {
        EXPECT_EQ(e.Message(), "Invalid assign operation on TTaskStore!");
    }
    try {
        target.Items(0).Assign(source);
        ADD_FAILURE() << "a store is no task";
    } catch (const EError& e) {
        EXPECT_EQ(e.Message(), "Invalid assign operation on TTask!");
    }
    EXPECT_EQ(target.Count(), 3);
    EXPECT_EQ(target.Items(0).PharmID, 20);
}

// While TTaskStoreModule lives, GlobalTaskStore points at its store. Destroying the module saves
// the store and resets the pointer to null. Items(1) is the task just added, so it is written
// after 4;04:04 as 9;09:09.
TEST_F(TaskStoreTest, GlobalStoreSavesAtItsEnd) {
    FDir.WriteFile(kTasksFile, "4;04:04\r\n");
    {
        tasks::TTaskStoreModule module;
        ASSERT_NE(tasks::GlobalTaskStore, nullptr);
        tasks::GlobalTaskStore->Add().PharmID = 9;
        tasks::GlobalTaskStore->Items(1).TaskTime = QTime(9, 9);
    }
    EXPECT_EQ(tasks::GlobalTaskStore, nullptr);
    EXPECT_EQ(FDir.ReadFile(kTasksFile), QByteArray("4;04:04\r\n9;09:09\r\n"));
}

TEST_F(TaskStoreTest, AFileIsReadInItsEncodingAndWrittenBackInIt) {
    // Builds UTF-16LE from ASCII: the bytes FF FE, then each character followed by a zero byte.
    const auto utf16le = [](const QByteArray& ascii) {
        QByteArray bytes("\xFF\xFE");
        for (const char c : ascii) {
            bytes.append(c).append('\0');
        }
        return bytes;
    };
    // Each case is read and written back in its own form: UTF-16LE with a byte-order mark, UTF-8
    // with one, and a plain file with a bare LF and a lone CR. Each save appends 5;08:30 and ends
    // every line with CRLF.
    const struct {
        QByteArray before;
        QByteArray after;
    } cases[] = {
        {utf16le("12;08:30\r\n-2;23:05\r\n"), utf16le("12;08:30\r\n-2;23:05\r\n5;08:30\r\n")},
        {"\xEF\xBB\xBF"
         "12;08:30\r\n-2;23:05",
         "\xEF\xBB\xBF"
         "12;08:30\r\n-2;23:05\r\n5;08:30\r\n"},
        {"12;08:30\n-2;23:05\r", "12;08:30\r\n-2;23:05\r\n5;08:30\r\n"},
    };
    for (const auto& c : cases) {
        FDir.WriteFile(kTasksFile, c.before);
        TTaskStore store(false);
        EXPECT_EQ(Lines(store), QStringList({"12;08:30", "-2;23:05"}))
            << c.before.toHex().toStdString();
        TTask& task = store.Add();
        task.PharmID = 5;
        task.TaskTime = QTime(8, 30);
        store.Save();
        EXPECT_EQ(FDir.ReadFile(kTasksFile), c.after) << c.before.toHex().toStdString();
    }
}

TEST_F(TaskStoreTest, OnlyARegularFileIsRead) {
    // A named pipe at the file's path makes the store's constructor throw an EError whose message
    // contains that path.
    ASSERT_EQ(mkfifo(QFile::encodeName(FDir.File(kTasksFile)).constData(), 0600), 0);
    try {
        TTaskStore store(false);
        ADD_FAILURE() << "loaded";
    } catch (const EError& e) {
        EXPECT_TRUE(e.Message().contains(FDir.File(kTasksFile))) << e.what();
    }
}

TEST_F(TaskStoreTest, AFailedSaveAtTheEndIsReported) {
    // The true store saves when it is destroyed. Because a folder now stands at the file's path,
    // that save fails. The failure does not leave the destructor as an exception; its text goes to
    // stderr and into a file in the Log folder.
    testing::internal::CaptureStderr();
    {
        TTaskStore store(true);
        store.Add().PharmID = 5;
        ASSERT_TRUE(QFile::remove(FDir.File(kTasksFile)));
        ASSERT_TRUE(QDir(FDir.Path()).mkdir(kTasksFile));  // the save cannot replace a folder
    }
    const QString err = QString::fromStdString(testing::internal::GetCapturedStderr());
    const QString text = "Cannot save file \"" + FDir.File(kTasksFile) + "\". ";
    EXPECT_TRUE(err.startsWith(text)) << err.toStdString();
    const QDir log(FDir.File("Log"));
    // Exactly one log file is expected, so the message is checked in that file.
    ASSERT_EQ(log.entryList(QDir::Files).size(), 1);
    EXPECT_TRUE(FDir.ReadFile("Log/" + log.entryList(QDir::Files).first()).contains(text.toUtf8()));
}
