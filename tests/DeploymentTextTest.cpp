// What an administrator meets that needs no server: the command line, the lines of the
// headless schedule, the central server's address in ServerName.
#include <gtest/gtest.h>

#include <QDateTime>
#include <csignal>

#include "app/CommandLine.h"
#include "app/ScheduleReport.h"
#include "db/DMBaseUnit.h"
#include "platform/Errors.h"
#include "tasks/TaskStore.h"
#include "tests/support/TempExeDir.h"

using namespace orvx;
using namespace orvx::test;

// Each case gives the arguments, the expected command, the first pharmacy id and the id list. The
// list defaults to empty, which is what every Invalid case and every command without a pharmacy
// expects.
TEST(CommandLine, Parse) {
    using app::TCommand;
    const struct {
        QStringList arguments;
        TCommand command;
        int pharmacyId;
        QList<int> pharmacyIds = {};
    } cases[] = {
        {{}, TCommand::Window, 0},
        {{"--transfer", "12"}, TCommand::Transfer, 12, {12}},
        {{"--transfer", "3,1,2"}, TCommand::Transfer, 3, {3, 1, 2}},
        {{"--sync", "4,5"}, TCommand::Sync, 4, {4, 5}},
        {{"--check", "7"}, TCommand::Check, 7, {7}},
        {{"--check", "7,8"}, TCommand::Invalid, 0},
        {{"--verify", "3"}, TCommand::Verify, 3, {3}},
        {{"--sync", "4"}, TCommand::Sync, 4, {4}},
        {{"--verify"}, TCommand::Invalid, 0},
        {{"--sync", "4", "5"}, TCommand::Invalid, 0},
        {{"--transfer", "1,,2"}, TCommand::Invalid, 0},
        {{"--transfer", "1,2,1"}, TCommand::Invalid, 0},
        {{"--transfer", "1,"}, TCommand::Invalid, 0},
        {{"--schedule"}, TCommand::Schedule, 0},
        {{"-V"}, TCommand::Version, 0},
        {{"--help"}, TCommand::Help, 0},
        {{"--transfer=12"}, TCommand::Invalid, 0},
        {{"-"}, TCommand::Invalid, 0},
    };
    for (const auto& c : cases) {
        const app::TCommandLine parsed = app::ParseCommandLine(c.arguments);
        EXPECT_EQ(parsed.Command, c.command) << c.arguments.join(' ').toStdString();
        EXPECT_EQ(parsed.PharmacyId, c.pharmacyId) << c.arguments.join(' ').toStdString();
        EXPECT_EQ(parsed.PharmacyIds, c.pharmacyIds) << c.arguments.join(' ').toStdString();
        // Error is empty exactly when the command is not Invalid.
        EXPECT_EQ(parsed.Error.isEmpty(), c.command != TCommand::Invalid);
    }
}

TEST(ScheduleReport, StartAndStopLines) {
    const TTempExeDir dir;
    tasks::TTaskStore store(false);
    const QString file = dir.File("ocentral_repl_fixer_tasks.ini");
    const QDateTime now(QDate(2026, 12, 8), QTime(14, 5, 30));
    // With no tasks, the line names the tasks file and points to the window where tasks are
    // entered.
    EXPECT_EQ(app::ScheduleStartLine(store, now),
              "Графикът започна: няма задачи в " + file +
                  " (задачите се въвеждат в прозореца на програмата).");
    // now is 14:05:30 on each case. A task at 14:05 still counts as today, inside its own minute.
    // In the second case 02:30 and 14:04 have passed, so the next is 23:00, and pharmacy -2 is
    // shown as all pharmacies. In the third nothing is left today, so the earliest time tomorrow,
    // 02:30, wins, and of its two tasks pharmacy 12, added first, is named.
    const struct {
        QList<QPair<int, QTime>> tasks;
        const char* next;
    } cases[] = {
        {{{12, QTime(14, 5)}}, "1 задача от %1; следващата е в 14:05 днес, аптека 12."},
        {{{12, QTime(2, 30)}, {-2, QTime(23, 0)}, {7, QTime(14, 4)}},
         "3 задачи от %1; следващата е в 23:00 днес, всички аптеки."},
        {{{12, QTime(2, 30)}, {7, QTime(14, 4)}, {8, QTime(2, 30)}},
         "3 задачи от %1; следващата е в 02:30 утре, аптека 12."},
    };
    for (const auto& c : cases) {
        store.Clear();
        for (const auto& [pharmId, time] : c.tasks) {
            tasks::TTask& task = store.Add();
            task.PharmID = pharmId;
            task.TaskTime = time;
        }
        EXPECT_EQ(app::ScheduleStartLine(store, now),
                  "Графикът започна: " + QString::fromUtf8(c.next).arg(file));
    }
    // The sentence about an interrupted run is added only when the second argument is true.
    EXPECT_EQ(app::ScheduleStopLine(SIGTERM, false), "Графикът спря: получен SIGTERM.");
    EXPECT_EQ(app::ScheduleStopLine(SIGINT, true),
              "Графикът спря: получен SIGINT. Репликацията, която течеше, спря веднага; изходът "
              "ѝ е в лога на грешките.");
}

TEST(ServerName, HostAndPort) {
    const struct {
        const char* text;
        const char* host;
        int port;
    } valid[] = {
        {"central.example", "central.example", 3306},
        {"10.0.0.5:3307", "10.0.0.5", 3307},
        {"[::1]:3310", "::1", 3310},
        {"[::1]", "::1", 3306},
        {"fe80::1", "fe80::1", 3306},
    };
    // Without a port the default is 3306. An IPv6 address takes a port only inside brackets, so
    // "fe80::1" is read as a bare host.
    for (const auto& c : valid) {
        const db::TServerAddress address = db::SplitServerName(c.text);
        EXPECT_EQ(address.Host, c.host) << c.text;
        EXPECT_EQ(address.Port, c.port) << c.text;
    }
    // Rejected: an empty or non-numeric port, 0, anything above 65535, a leading sign, an unclosed
    // bracket, and a port not separated from the bracket by a colon.
    for (const char* text :
         {"host:", "host:abc", "host:0", "host:65536", "host:+5", "[::1", "[::1]3306"}) {
        EXPECT_THROW(db::SplitServerName(text), EDatabaseError) << text;
    }
}
