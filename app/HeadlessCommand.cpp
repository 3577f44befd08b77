/*
 * Runs the window-less commands and turns each into a process exit code. RunHeadlessCommand first
 * handles the commands that need no pharmacy, then reads the options and connects to the central
 * database. It then either hands several pharmacy ids to RunTransfers or looks up one pharmacy and
 * calls the transfer, check or verify routine. THeadlessView stands in for the window's
 * replication view, sending log lines to standard output and progress to standard error.
 * Termination signals only raise a stop flag, which the engines poll through their stop check.
 * RunTransfers runs each pharmacy on a thread of its own and polls the threads from the main
 * thread's event loop.
 */
#include "app/HeadlessCommand.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTimer>
#include <atomic>
#include <cstdio>
#include <optional>
#include <thread>

#include "app/AppOptions.h"
#include "app/Console.h"
#include "app/LogRetention.h"
#include "app/PharmacyAccess.h"
#include "db/DMBaseUnit.h"
#include "db/PharmacyDirectory.h"
#include "platform/Clock.h"
#include "platform/Errors.h"
#include "platform/LogFiles.h"
#include "platform/Paths.h"
#include "platform/TerminationSignals.h"
#include "replication/ContentVerify.h"
#include "replication/DataCheck.h"
#include "replication/PharmacyRunView.h"
#include "replication/TransferEngine.h"
#include "tasks/RunStatus.h"

namespace orvx::app {
namespace {

// The log pane on standard output, the progress on standard error (a line whenever a bar
// moves). Pending events are processed every 50 ms, so that a termination signal is seen
// during a run.
class THeadlessView : public replication::IReplicationView {
public:
    // Events are processed at most every 50 ms, before the duplicate test, so a termination signal
    // is still seen while the percentages stand still. A line is printed only when the caption or
    // either ProgressPercent value differs from the last printed one; repeated calls within one
    // percent print nothing.
    void ShowProgress(const QString& caption, qint64 rowsDone, qint64 rowTotal, qint64 tableIndex,
                      qint64 tableCount) override {
        if (!FEventsProcessed.isValid() || FEventsProcessed.hasExpired(50)) {
            QCoreApplication::processEvents();
            FEventsProcessed.start();
        }
        const int table = replication::ProgressPercent(rowsDone, rowTotal);
        const int overall = replication::ProgressPercent(tableIndex, tableCount);
        if (caption == FCaption && table == FTable && overall == FOverall) {
            return;
        }
        FCaption = caption;
        FTable = table;
        FOverall = overall;
        Print(stderr, QStringLiteral("%1 %2% (%3%)\n").arg(caption).arg(table).arg(overall));
    }
    void AddLogLine(const QString& text) override { Print(stdout, text + QLatin1Char('\n')); }
    void ClearLog() override {}
    void ShowReplTables(const QStringList&) override {}

private:
    // The caption and percentages printed last; the first call is compared against these initial
    // values.
    QString FCaption;
    int FTable = -1;
    int FOverall = -1;
    // Invalid until the first ShowProgress, so the first call always processes events.
    QElapsedTimer FEventsProcessed;
};

// The exit code of a transfer; why a run did not start goes to standard error (the pane has
// no line for it).
int TransferExitCode(const replication::TTransferOutcome& outcome) {
    // A refusal gets the exit code that CouldNotStart returns, not the failed code.
    if (outcome.Refused) {
        return CouldNotStart(outcome.Message);
    }
    // A run that failed to start also names today's daily log file beside the executable, where
    // the details are written; its exit code still comes from Succeeded() below.
    if (outcome.RunFailed) {
        Print(stderr,
              QStringLiteral("Трансферът не започна: ") + outcome.Message +
                  QStringLiteral("\nГрешките се записват в ") +
                  QDir::toNativeSeparators(platform::ExeDir() +
                                           platform::DailyLogFileName(platform::Now().date())) +
                  QLatin1Char('\n'));
    }
    return outcome.Succeeded() ? kHeadlessSucceeded : kHeadlessFailed;
}

// Runs one pharmacy on the calling thread. The signal slot raises `stopping`, the engine's stop
// check reads it, and once raised it stays raised. `terminationSignals` lives only for this run.
int RunTransfer(db::TDMBase& central, THeadlessView& view,
                const replication::TPharmacyAddress& address,
                const replication::TPharmacyOpener& opener, bool changedRowsOnly) {
    replication::TTransferEngine engine(central, view, opener);
    // True only for --sync, where only the rows that differ are written.
    engine.SetChangedRowsOnly(changedRowsOnly);
    // SIGTERM, SIGINT and SIGHUP stop the run at its next page, in order.
    platform::TTerminationSignals terminationSignals;
    bool stopping = false;
    QObject::connect(&terminationSignals, &platform::TTerminationSignals::Received,
                     [&stopping](int) { stopping = true; });
    engine.SetStopCheck([&stopping] { return stopping; });
    return TransferExitCode(engine.Run(address));
}

// One pharmacy of a transfer of several: its address, what its run reported and how it
// ended. The run goes on a thread of its own with a central connection of its own.
struct TPharmacyTransfer {
    int PharmId = 0;
    // Filled only when the lookup or the credential read throws; a non-empty Refusal means the
    // thread is never started.
    QString Refusal;  // why it cannot start (its lookup failed)
    replication::TPharmacyAddress Address;
    db::TFbCredentials Credentials;
    // Collects this pharmacy's log lines and progress while its thread runs. The main loop reads
    // the progress and takes the lines only after the thread has been joined.
    replication::TPharmacyRunView View;
    // Set by the worker thread before Ended; read only after the join.
    std::optional<replication::TTransferOutcome> Outcome;
    // Written by the worker thread and polled by the main loop, hence atomic.
    std::atomic<bool> Ended{false};
    std::thread Thread;
    // Lets the loop print a progress line only when its text changes.
    QString Shown;  // the progress printed last
};

// The pharmacies one after the other, or `parallel` at a time. Each pharmacy's lines are
// printed together under its number when it has ended; progress lines name the pharmacy.
// The exit code is the worst of the pharmacies'.
int RunTransfers(db::TDMBase& central, const db::TCentralSettings& settings,
                 const QList<int>& pharmIds, int parallel, bool changedRowsOnly) {
    // The pointers keep each TPharmacyTransfer at one address while the vector grows. The worker
    // lambdas hold references to them, and std::atomic and std::thread cannot be moved anyway.
    std::vector<std::unique_ptr<TPharmacyTransfer>> transfers;
    for (const int pharmId : pharmIds) {
        auto& transfer = *transfers.emplace_back(std::make_unique<TPharmacyTransfer>());
        transfer.PharmId = pharmId;
        // Each lookup failure is kept with its own pharmacy, so the other pharmacies still run.
        try {
            const db::TPharmacyLocation location =
                db::TPharmacyDirectory(central).RunLocation(pharmId);
            // The address is built the same way as in RunHeadlessCommand: the last two fields
            // repeat the host and path (in the window they are the labels' texts).
            transfer.Address = {pharmId, location.VirtualHost, location.Orvx2DBPath,
                                location.VirtualHost, location.Orvx2DBPath};
            transfer.Credentials = ReadPharmacyCredentials(central, pharmId);
        } catch (const std::exception& e) {
            transfer.Refusal = ExceptionMessage(e);
        }
    }
    platform::TTerminationSignals terminationSignals;
    // Written on the main thread by the signal slot and read by every worker's stop check, hence
    // atomic.
    std::atomic<bool> stopping{false};
    QObject::connect(&terminationSignals, &platform::TTerminationSignals::Received,
                     [&stopping](int) { stopping = true; });
    // Lives on the main thread, which keeps processing events in the loop below, so calls the
    // openers route to this context are carried out there.
    QObject openerContext;  // the openers write the configuration: on this thread
    // Keeps the WaitForMoreEvents call below from blocking for longer than about 50 ms, so
    // progress and ended threads are polled even when no other event comes.
    QTimer wake;            // the progress is printed while nothing else happens
    wake.start(50);
    int exitCode = kHeadlessSucceeded;
    std::size_t next = 0;
    std::vector<TPharmacyTransfer*> running;
    // Ends only when every pharmacy has been started or skipped and every started thread has been
    // joined.
    while (next < transfers.size() || !running.empty()) {
        // A `parallel` of 0 or less counts as 1. For example, with parallel 3 and five pharmacies,
        // three start at once and the fourth starts in a later pass after one of them has been
        // joined.
        while (next < transfers.size() && running.size() < std::size_t(std::max(parallel, 1))) {
            TPharmacyTransfer& transfer = *transfers[next++];
            // Once a termination signal has arrived, none of the remaining pharmacies starts; each
            // still gets its header and counts as failed.
            if (!transfer.Refusal.isEmpty() || stopping) {
                // Not started: its line on standard error and in the error log.
                Print(stdout, QStringLiteral("Аптека %1:\n").arg(transfer.PharmId));
                if (!transfer.Refusal.isEmpty()) {
                    // The exit code only ever rises, so it ends at the highest code of all
                    // pharmacies.
                    exitCode = std::max(exitCode, CouldNotStart(transfer.Refusal));
                } else {
                    CouldNotStart(QStringLiteral("Аптека %1: %2")
                                      .arg(transfer.PharmId)
                                      .arg(replication::TTransferEngine::StoppedMessage()));
                    exitCode = std::max(exitCode, int(kHeadlessFailed));  // a stop, as one run's
                }
                continue;
            }
            // The opener holds a copy of this pharmacy's own credentials, because several
            // pharmacies run at once.
            const replication::TPharmacyOpener opener = replication::OpenerOnThreadOf(
                &openerContext, OptionsPharmacyOpener(
                                    [credentials = transfer.Credentials] { return credentials; }));
            // The lambda captures the transfer, settings and stop flag by reference. This holds
            // because the loop joins every started thread before RunTransfers returns.
            transfer.Thread =
                std::thread([&transfer, &settings, &stopping, opener, changedRowsOnly] {
                    // The guard sets Ended on every way out of the lambda, after Outcome has been
                    // assigned.
                    const auto ended = qScopeGuard([&transfer] { transfer.Ended = true; });
                    try {
                        // Each thread opens its own central connection from the shared settings;
                        // the caller's `central` is used only on the main thread.
                        db::TDMBase own(&settings);
                        if (!own.Connected()) {
                            // A failed connection becomes an outcome rather than an exception, so
                            // the main loop reports it like any other ending.
                            transfer.Outcome = {true, false,
                                                QStringLiteral("Грешка при свързването с БД!\n") +
                                                    own.LastConnError()};
                            return;
                        }
                        replication::TTransferEngine engine(own, transfer.View, opener);
                        engine.SetChangedRowsOnly(changedRowsOnly);
                        engine.SetStopCheck([&stopping] { return stopping.load(); });
                        // The outcome is stored here and read on the main thread only after the
                        // join.
                        transfer.Outcome = engine.Run(transfer.Address);
                    } catch (const std::exception& e) {
                        transfer.Outcome = {true, false, ExceptionMessage(e)};
                    }
                });
            running.push_back(&transfer);
        }
        // Blocks until an event arrives: a wake timer tick, a termination signal or an opener call
        // queued to openerContext.
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        // A pharmacy still running only gets a progress line, and only when that line's text has
        // changed. A pharmacy that has ended is joined, its collected lines are printed as one
        // block under its number, and it is removed from `running`.
        for (auto it = running.begin(); it != running.end();) {
            TPharmacyTransfer& transfer = **it;
            if (!transfer.Ended) {
                const QString shown =
                    replication::PharmacyProgressText(transfer.PharmId, transfer.View.Progress());
                if (shown != transfer.Shown) {
                    Print(stderr, shown + QLatin1Char('\n'));
                    transfer.Shown = shown;
                }
                ++it;
                continue;
            }
            // Joining first means the thread has finished writing View and Outcome before they are
            // read.
            transfer.Thread.join();
            QString block = QStringLiteral("Аптека %1:\n").arg(transfer.PharmId);
            for (const QString& line : transfer.View.TakeLines()) {
                block += line + QLatin1Char('\n');
            }
            Print(stdout, block);
            exitCode = std::max(exitCode, TransferExitCode(*transfer.Outcome));
            it = running.erase(it);
        }
    }
    return exitCode;
}

// The table list is read from the pharmacy first. If that read fails, the message becomes a log
// line and the exit code is "failed", not "could not start".
int RunCheck(db::TDMBase& central, THeadlessView& view,
             const replication::TPharmacyAddress& address,
             const replication::TPharmacyOpener& opener) {
    QStringList tables;
    try {
        tables = replication::LoadReplTables(opener, address);
    } catch (const std::exception& e) {
        view.AddLogLine(ExceptionMessage(e));
        return kHeadlessFailed;
    }
    replication::TCheckEngine engine(central, view, opener);
    const replication::TCheckOutcome outcome = engine.CheckTables(tables, address);
    if (outcome.Refused) {
        return kHeadlessCouldNotStart;  // the refusal is the run's one line
    }
    return outcome.Succeeded() ? kHeadlessSucceeded : kHeadlessFailed;
}

// The status file as a table; exit code 1 when a pharmacy's last run failed.
int RunStatus() {
    // A status file that cannot be read means the command could not start.
    std::vector<tasks::TPharmacyRunStatus> entries;
    try {
        entries = tasks::TRunStatusFile::Read();
    } catch (const std::exception& e) {
        Print(stderr, ExceptionMessage(e) + QLatin1Char('\n'));
        return kHeadlessCouldNotStart;
    }
    // No runs recorded is a success; the message names the file's path so the operator can see
    // where it was looked for.
    if (entries.empty()) {
        Print(stdout, QStringLiteral("Няма записани изпълнения на задачи (%1).\n")
                          .arg(QDir::toNativeSeparators(tasks::TRunStatusFile::FileName())));
        return kHeadlessSucceeded;
    }
    const auto stamp = [](const QDateTime& time) {
        return time.toString(QStringLiteral("dd.MM.yyyy HH:mm:ss"));
    };
    QString table = QStringLiteral(
        "Аптека  Начало               Край                 Резултат    "
        "Редове  Съобщение\n");
    bool anyFailed = false;
    // The loop runs over every entry, so one failed run anywhere sets the exit code to failed.
    for (const tasks::TPharmacyRunStatus& entry : entries) {
        anyFailed = anyFailed || !entry.Succeeded;
        // A positive field width right-aligns and a negative one left-aligns; for example,
        // pharmacy 7 becomes "     7", padded to six characters. The message column keeps only the
        // first non-empty line, so "\r\nTimeout\r\nmore" shows as "Timeout".
        table +=
            QStringLiteral("%1  %2  %3  %4  %5  %6\n")
                .arg(entry.PharmId, 6)
                .arg(stamp(entry.Start), -19)
                .arg(stamp(entry.End), -19)
                .arg(entry.Succeeded ? QStringLiteral("успешно") : QStringLiteral("неуспешно"), -10)
                .arg(entry.Rows, 6)
                .arg(entry.Message.section(QRegularExpression(QStringLiteral("[\r\n]+")), 0, 0,
                                           QString::SectionSkipEmpty));
    }
    Print(stdout, table);
    return anyFailed ? kHeadlessFailed : kHeadlessSucceeded;
}

int RunVerify(db::TDMBase& central, THeadlessView& view,
              const replication::TPharmacyAddress& address,
              const replication::TPharmacyOpener& opener) {
    replication::TVerifyEngine engine(central, view, opener);
    return engine.Run(address).Equal() ? kHeadlessSucceeded : kHeadlessFailed;
}

// Only the four pharmacy commands reach this function, so anything that is not Transfer, Verify or
// Sync is --check.
QString CommandName(TCommand command) {
    switch (command) {
        case TCommand::Transfer:
            return QStringLiteral("--transfer");
        case TCommand::Verify:
            return QStringLiteral("--verify");
        case TCommand::Sync:
            return QStringLiteral("--sync");
        default:
            return QStringLiteral("--check");
    }
}

}  // namespace

// Returns the exit code of the command it runs.
int RunHeadlessCommand(const TCommandLine& commandLine) {
    // Status, Help, Invalid and unknown commands end here; only the four pharmacy commands go on
    // to the options and the database.
    switch (commandLine.Command) {
        case TCommand::Transfer:
        case TCommand::Check:
        case TCommand::Verify:
        case TCommand::Sync:
            break;
        case TCommand::Status:
            return RunStatus();
        case TCommand::Help:
            Print(stdout, HelpText());
            return kHeadlessSucceeded;
        case TCommand::Invalid:
            return ArgumentError(commandLine.Error);
        default:
            return ArgumentError(QStringLiteral("няма команда за изпълнение без прозорец"));
    }
    // PharmacyId serves the single-pharmacy path; PharmacyIds, joined with commas, names the
    // command and selects RunTransfers when it holds more than one id.
    const int pharmId = commandLine.PharmacyId;
    const TCommand command = commandLine.Command;
    QStringList ids;
    for (const int id : commandLine.PharmacyIds) {
        ids << QString::number(id);
    }
    // For example, "--transfer 12,15" for two pharmacies.
    SetCommandText(QStringLiteral("%1 %2").arg(CommandName(command), ids.join(',')));
    // A comparison writes nothing anywhere, not even the error log.
    const bool verify = command == TCommand::Verify;
    // For --verify the reason only goes to standard error and the code is kHeadlessCouldNotStart;
    // every other command goes through CouldNotStart.
    const auto couldNotStart = [verify](const QString& message) {
        if (!verify) {
            return CouldNotStart(message);
        }
        Print(stderr, message + QLatin1Char('\n'));
        return int(kHeadlessCouldNotStart);
    };
    // Holds the configuration loaded by ReadHeadlessOptions for the rest of the run; the code
    // below reads it through the Options pointer, which is only used after a successful read.
    std::optional<TOptionsModule> options;
    if (const QString problem = ReadHeadlessOptions(options); !problem.isEmpty()) {
        return couldNotStart(problem);
    }
    const TConsoleWaitNotice waitNotice;
    std::optional<TLogRetention> logRetention;
    // Verify writes nothing, so it purges no old logs either.
    if (!verify) {
        logRetention.emplace(Options->LogKeepDays);
    }
    const db::TCentralSettings settings = CentralSettingsFromOptions();
    db::TDMBase central(&settings);
    if (!central.Connected()) {
        return couldNotStart(QStringLiteral("Грешка при свързването с БД!\n") +
                             central.LastConnError());
    }
    // Several pharmacies: each is looked up on its own, and one that cannot start fails alone.
    if (commandLine.PharmacyIds.size() > 1) {
        // The parallelism comes from the configuration; Sync selects changed-rows-only for every
        // pharmacy.
        return RunTransfers(central, settings, commandLine.PharmacyIds, Options->ParallelPharmacies,
                            command == TCommand::Sync);
    }

    replication::TPharmacyAddress address;
    db::TFbCredentials credentials;
    try {
        // A pharmacy is a row of PHARMACY (its NAME may be NULL) with a full database folder.
        const db::TPharmacyLocation location = db::TPharmacyDirectory(central).RunLocation(pharmId);
        address = {pharmId, location.VirtualHost, location.Orvx2DBPath, location.VirtualHost,
                   location.Orvx2DBPath};
        credentials = ReadPharmacyCredentials(central, pharmId);
    } catch (const std::exception& e) {
        return couldNotStart(ExceptionMessage(e));
    }

    THeadlessView view;
    // The opener returns a copy of the credentials read above.
    const replication::TPharmacyOpener opener =
        OptionsPharmacyOpener([credentials] { return credentials; });
    // The first switch let only four commands through, so the default here is Check.
    switch (command) {
        case TCommand::Transfer:
        case TCommand::Sync:
            return RunTransfer(central, view, address, opener, command == TCommand::Sync);
        case TCommand::Verify:
            return RunVerify(central, view, address, opener);
        default:
            return RunCheck(central, view, address, opener);
    }
}

}  // namespace orvx::app
