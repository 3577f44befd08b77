/*
 * Runs the scheduled replication tasks from a one-second timer. Each tick gathers the task minutes
 * passed since the last tick (DueStarts) and the retries whose time has come (DueRetries), then
 * runs each of them through RunStart. RunStart sets the shared process flag, stops the timer and
 * disables the controls. It then resolves the pharmacy list and runs the pharmacies either one
 * after the other, or several at once, each with its own TRunAtOnce that receives its worker's
 * events. For a single worker, the outcome arrives as posted WM_TASK_STARTED and WM_TASK_FINISHED
 * events. Every outcome goes through ReportOutcome or NotReplicated to Finished, which tallies the
 * run, records the status file and may queue a retry; the summary is written once no retries of
 * the run are pending.
 */
#include "tasks/TaskScheduler.h"

#include <QCoreApplication>
#include <QScopeGuard>
#include <QTimer>
#include <algorithm>
#include <deque>

#include "db/PharmacyDirectory.h"
#include "platform/Clock.h"
#include "platform/DateTimeText.h"
#include "platform/Errors.h"
#include "platform/LogFiles.h"
#include "platform/Paths.h"
#include "replication/PharmacyRunView.h"

namespace orvx::tasks {
namespace {

const QString kBalloonTitle = QStringLiteral("Репликация");
constexpr int kBalloonSeconds = 10;
constexpr int kInformation = 1;
constexpr int kError = 3;
// A gap longer than this (a machine that slept) is not made up for.
constexpr qint64 kLongestGapMs = 24 * 3600 * 1000;

// " PharmID = n VirtualHost = h Orvx2DataBasePath = p" after "Auto Repl ...:".
QString TaskLogText(const TTask& task) {
    return QStringLiteral(" PharmID = ") + QString::number(task.PharmID) +
           QStringLiteral(" VirtualHost = ") + task.VirtualHost +
           QStringLiteral(" Orvx2DataBasePath = ") + task.Orvx2DataBasePath;
}

QString FailedLogText(const TTask& task) {
    // The trailing "\r\n" puts any appended message on its own line; ReportOutcome later keeps
    // only the text after this first "\r\n" as the status message.
    return QStringLiteral("Auto Repl Execution failed:") + TaskLogText(task) + "\r\n";
}

// The balloons' common opening with the host and the database filled in.
QString BalloonHead(const QString& host, const QString& database) {
    // The head ends with "\r\n", so each balloon's verdict follows on the next line.
    return QStringLiteral("Репликацията на данните на Аптечната програмата с виртуален сървър: ") +
           host + QStringLiteral("\r\nБД: ") + database + QStringLiteral("\r\n");
}

// Seconds are ignored: 13:45:59 gives 13 * 60 + 45 = 825, within 0..1439.
int MinuteOfDay(const QTime& time) {
    return time.hour() * 60 + time.minute();
}

}  // namespace

// The store is told of this scheduler through NotifyHandle. The timer is given its interval here
// but not started.
TTaskScheduler::TTaskScheduler(ISchedulerHost& host, TTaskStore* store, QObject* parent)
    : QObject(parent), timCheck(new QTimer(this)), FHost(host), FStore(store) {
    if (FStore) {
        FStore->NotifyHandle = this;
    }
    timCheck->setInterval(1000);
    // Exceptions are caught inside the slot so that none escapes into Qt's event loop.
    connect(timCheck, &QTimer::timeout, this, [this] {
        try {
            timCheckTimer();
        } catch (...) {
            // Reported where it arose; the timer event just ends.
        }
    });
}

TTaskScheduler::~TTaskScheduler() {
    // The handle is cleared only if it still names this scheduler, so a newer owner's registration
    // is left alone.
    if (FStore && FStore->NotifyHandle == this) {
        FStore->NotifyHandle = nullptr;
    }
}

replication::TTaskExecutor* TTaskScheduler::CreateWorker() {
    // The last argument hands the worker this scheduler as the object its events go to; RunAtOnce
    // hands its TRunAtOnce instead.
    return new replication::TTaskExecutor(FHost.CentralSettings(), FHost.PharmacyOpener(),
                                          FHost.ReplicationView(), [this] { return this; });
}

void TTaskScheduler::RequestStop() {
    // No new ticks come after this. A run in progress sees the flag through its workers' stop
    // check and through the loops that mark the remaining pharmacies as stopped.
    FStopRequested = true;
    timCheck->stop();
}

void TTaskScheduler::timCheckTimer() {
    if (FStopRequested || !FStore) {
        return;
    }
    const QDateTime now = platform::Now();
    // With a start at 10:37:22, FLastTick becomes 10:36:59.999, so DueStarts begins at
    // MinuteOfDay(10:36) + 1 = 637, which is 10:37, the current minute.
    if (!FLastTick) {
        // The first look takes in the current minute.
        FLastTick =
            QDateTime(now.date(), QTime(now.time().hour(), now.time().minute())).addMSecs(-1);
    }
    // FLastTick is not advanced here, so the minutes spent in a manual action are swept on the
    // first tick after it ends.
    if (FHost.ProcessRunning()) {
        return;  // a manual check: its due tasks start when it has ended
    }
    if (FReloadChangedTasksFile) {
        ReloadTasksFileIfChanged();
    }
    // FLastTick moves to now only after the sweep, so the next tick starts where this one ended
    // and no minute is swept twice going forward.
    std::vector<TStart> starts = DueStarts(*FLastTick, now);
    FLastTick = now;
    std::vector<TStart> retries = DueRetries(now);
    // Retries run after the scheduled starts of the same tick.
    starts.insert(starts.end(), std::make_move_iterator(retries.begin()),
                  std::make_move_iterator(retries.end()));
    for (TStart& start : starts) {
        if (FStopRequested) {
            // After a stop, a start is not run: each of its pharmacies gets a failure line with
            // the stopped message, and none of these lines leads to a retry.
            for (const int pharmId : start.Pharmacies.empty() ? std::vector<int>{start.TaskPharmId}
                                                              : start.Pharmacies) {
                NotReplicated(start, pharmId, replication::TTransferEngine::StoppedMessage(),
                              false);
            }
            continue;
        }
        RunStart(start);
    }
}

std::vector<TTaskScheduler::TStart> TTaskScheduler::DueStarts(const QDateTime& from,
                                                              const QDateTime& to) const {
    // Wall-clock minutes: a local time skipped by the clocks going forward still comes due
    // at the first minute after it; minutes seen twice when they go back start nothing new
    // (FStarted).
    struct TRange {
        QDate Date;
        int First;
        int Last;
    };
    std::vector<TRange> ranges;
    const int nowMinute = MinuteOfDay(to.time());
    // The clock is treated as going backwards when it did not advance, the date fell back, or the
    // minute fell back on the same date. Only the current minute is then checked, and FStarted
    // keeps minutes that were already run from starting again.
    const bool backwards = to <= from || from.date() > to.date() ||
                           (from.date() == to.date() && MinuteOfDay(from.time()) > nowMinute);
    if (backwards) {
        ranges.push_back({to.date(), nowMinute, nowMinute});
    } else {
        const QDateTime start =
            from.msecsTo(to) > kLongestGapMs ? to.addMSecs(-kLongestGapMs) : from;
        for (QDate day = start.date(); day <= to.date(); day = day.addDays(1)) {
            // The first day begins one minute after the last swept minute, and the last day ends
            // at the current minute inclusive. From 23:58:30 to 00:01:10 this gives 1439..1439 on
            // the first day and 0..1 on the next.
            const int first = day == start.date() ? MinuteOfDay(start.time()) + 1 : 0;
            const int last = day == to.date() ? nowMinute : 24 * 60 - 1;
            // When the last swept minute was 23:59, first is 1440, above 1439, so that day adds
            // nothing.
            if (first <= last) {
                ranges.push_back({day, first, last});
            }
        }
    }
    std::vector<TStart> starts;
    for (const TRange& range : ranges) {
        for (int position = 0; position < FStore->Count(); ++position) {
            const TTask& task = FStore->Items(position);
            const int minute = MinuteOfDay(task.TaskTime);
            if (minute < range.First || minute > range.Last ||
                FStarted.count({range.Date.toJulianDay(), minute, task.PharmID}) > 0) {
                continue;
            }
            TStart start;
            start.Date = range.Date;
            start.Minute = minute;
            start.TaskPharmId = task.PharmID;
            start.TaskTime = task.TaskTime;
            starts.push_back(std::move(start));
        }
    }
    // In the order of their time; one minute's tasks in store order.
    std::stable_sort(starts.begin(), starts.end(), [](const TStart& a, const TStart& b) {
        return std::tie(a.Date, a.Minute) < std::tie(b.Date, b.Minute);
    });
    return starts;
}

std::vector<TTaskScheduler::TStart> TTaskScheduler::DueRetries(const QDateTime& now) {
    std::vector<TStart> due;
    // Stable, so retries due at the same time keep the order in which they were queued. Each due
    // retry is moved out and erased at once, so no moved-from element stays queued.
    std::stable_sort(FRetries.begin(), FRetries.end(),
                     [](const TStart& a, const TStart& b) { return a.At < b.At; });
    for (auto it = FRetries.begin(); it != FRetries.end();) {
        if (it->At <= now) {
            due.push_back(std::move(*it));
            it = FRetries.erase(it);
        } else {
            ++it;
        }
    }
    return due;
}

void TTaskScheduler::RunStart(TStart& start) {
    // A retry carries a copy of its original's shared Run, so every attempt of one start adds to
    // the same TTaskRun.
    const bool firstTry = start.Attempt == 0;
    if (firstTry) {
        FStarted.insert({start.Date.toJulianDay(), start.Minute, start.TaskPharmId});
        for (int position = 0; position < FStore->Count(); ++position) {
            TTask& task = FStore->Items(position);
            if (task.PharmID == start.TaskPharmId && MinuteOfDay(task.TaskTime) == start.Minute) {
                // Every store task with this pharmacy id and this minute is flagged.
                task.IsPassedLastMinute = true;
            }
        }
        start.Run = std::make_shared<TTaskRun>();
        start.Run->Start = platform::Now();
        // For example, the time text followed by ", аптека 12", or by ", всички аптеки" for the
        // all-pharmacies task.
        start.Run->TaskText = platform::LongTimeText(start.TaskTime) + QStringLiteral(", ") +
                              (start.TaskPharmId == TTask::kAllPharmacies
                                   ? QStringLiteral("всички аптеки")
                                   : QStringLiteral("аптека %1").arg(start.TaskPharmId));
    } else {
        // Each retry that runs takes back its pending count; the summary is written when the count
        // reaches zero.
        --start.Run->PendingRetries;
    }
    FHost.SetProcessRunning(true);
    // The flag and the stopped timer keep ticks from starting another run while the event loop is
    // pumped below and while waiting for workers.
    timCheck->stop();
    FCurrent = &start;
    // The guard undoes the setup on every exit, including an exception. It restarts the timer only
    // if no stop was requested.
    const auto restore = qScopeGuard([this] {
        FCurrent = nullptr;
        FHost.SetControlsEnabled(true);
        if (!FStopRequested) {
            timCheck->start();
        }
        FHost.SetProcessRunning(false);
    });
    FHost.SetControlsEnabled(false);
    // This lets the disabled controls repaint before the run begins.
    QCoreApplication::processEvents();
    // Only a first try has no pharmacies; a retry already holds its single pharmacy.
    if (start.Pharmacies.empty()) {
        if (start.TaskPharmId != TTask::kAllPharmacies) {
            start.Pharmacies = {start.TaskPharmId};
        } else {
            // The pharmacies as they are when the task starts.
            try {
                // The list is read when the task starts. If it fails, one failure line is written
                // under kAllPharmacies, retryable only when the connection was lost, and no
                // pharmacy runs.
                for (const auto& pharmacy : db::TPharmacyDirectory(FHost.CentralGateway()).List()) {
                    start.Pharmacies.push_back(pharmacy.Id);
                }
            } catch (const std::exception& e) {
                NotReplicated(start, TTask::kAllPharmacies, ExceptionMessage(e),
                              dynamic_cast<const EConnectionLost*>(&e) != nullptr);
            }
        }
    }
    const int parallel = FHost.ParallelPharmacies();
    // Pharmacies run in parallel only when more than one may run at once and more than one
    // pharmacy is to run.
    if (parallel > 1 && start.Pharmacies.size() > 1) {
        RunAtOnce(start, parallel);
    } else {
        RunOneAfterTheOther(start);
    }
    // While retries are pending, the last retry's RunStart writes the summary instead.
    if (start.Run->PendingRetries == 0) {
        WriteSummary(*start.Run);
    }
}

void TTaskScheduler::RunOneAfterTheOther(TStart& start) {
    for (std::size_t i = 0; i < start.Pharmacies.size(); ++i) {
        if (FStopRequested) {
            // The pharmacies left get their line: the program is stopping.
            for (std::size_t rest = i; rest < start.Pharmacies.size(); ++rest) {
                NotReplicated(start, start.Pharmacies[rest],
                              replication::TTransferEngine::StoppedMessage(), false);
            }
            break;
        }
        // RunPharmacy returns only after its worker has ended, so the pharmacies run strictly one
        // at a time.
        RunPharmacy(start, start.Pharmacies[i]);
    }
}

void TTaskScheduler::RunPharmacy(TStart& start, int pharmId) {
    // FRunTask is reset so that an earlier pharmacy's address does not show in this one's failure
    // line. FWorkerTask points to it until the worker's finished signal clears it.
    FRunTask = TTask();
    FRunTask.PharmID = pharmId;
    FRunTask.TaskTime = start.TaskTime;
    FWorkerTask = &FRunTask;
    FWorkerFinished = false;
    FWorkerStart = platform::Now();
    try {
        LaunchWorker();
    } catch (const std::exception& e) {
        // A failure in the lookup or the setup is reported here; it is retryable only when it is
        // EConnectionLost. LaunchWorker has cleared FWorkerTask by now, so NotReplicated takes the
        // address from FRunTask, as far as LookUp filled it.
        NotReplicated(start, pharmId, ExceptionMessage(e),
                      dynamic_cast<const EConnectionLost*>(&e) != nullptr);
        return;
    }
    WaitForWorker();
}

void TTaskScheduler::LaunchWorker() {
    TTask& task = *FWorkerTask;
    // The unique_ptr deletes the worker if anything below throws before the start.
    std::unique_ptr<replication::TTaskExecutor> worker(CreateWorker());
    FWorker = worker.get();
    try {
        worker->SetPharmID(task.PharmID);
        LookUp(task);
        worker->SetPharmacy(task.PharmacyName, task.VirtualHost, task.Orvx2DataBasePath);
        worker->SetStopCheck([this] { return FStopRequested.load(); });
        // Both connections are made before the start, so that the finished signal cannot be
        // missed.
        connect(worker.get(), &QThread::finished, this, [this] {
            FWorker = nullptr;
            FWorkerTask = nullptr;
        });
        connect(worker.get(), &QThread::finished, worker.get(), &QObject::deleteLater);
        FHost.SelectPharmacy(task.PharmID);
        worker->SetOpener(FHost.PharmacyOpener());  // with the credentials of this pharmacy
        // Posted once nothing can fail before the start: a launch that fails must not leave
        // a started message behind for the next task. Still queued before the worker's run.
        QCoreApplication::postEvent(this, new QEvent(replication::WM_TASK_STARTED));
    } catch (...) {
        // The worker never runs: free it, so that later tasks and the manual actions are
        // not locked out.
        FWorker = nullptr;
        FWorkerTask = nullptr;
        throw;
    }
    // Ownership passes to the deleteLater connection at the start, so the finished thread deletes
    // itself.
    worker.release()->start();
}

// One of the pharmacies that run at once: its task, the view its worker reports to and the
// worker's outcome, posted to this object.
class TTaskScheduler::TRunAtOnce : public QObject {
public:
    TTask Task;
    QDateTime Started;
    replication::TPharmacyRunView View;
    // The outcome is copied because Qt deletes a posted event after delivering it.
    std::unique_ptr<replication::TTaskFinishedEvent> Outcome;
    // Set by the worker's finished signal.
    bool ThreadEnded = false;

    // The outcome event and the thread's end arrive separately and in either order; a run counts
    // as ended only when both have come.
    bool Ended() const { return Outcome && ThreadEnded; }

    bool event(QEvent* event) override {
        if (event->type() != replication::WM_TASK_FINISHED) {
            return QObject::event(event);
        }
        // The static_cast relies on the type check above.
        const auto& outcome = *static_cast<replication::TTaskFinishedEvent*>(event);
        Outcome = std::make_unique<replication::TTaskFinishedEvent>(
            outcome.WParam, outcome.Text, outcome.Rows, outcome.Retryable);
        return true;
    }
};

void TTaskScheduler::RunAtOnce(TStart& start, int parallel) {
    std::deque<int> waiting(start.Pharmacies.begin(), start.Pharmacies.end());
    std::vector<std::unique_ptr<TRunAtOnce>> running;
    // The total number of pharmacies, used for the ended-of-total progress.
    const qint64 total = static_cast<qint64>(waiting.size());
    qint64 ended = 0;
    // Wakes the wait below, so that the progress is shown while nothing else happens.
    QTimer wake;
    wake.start(50);
    // The count of running pharmacies is reset on every exit.
    const auto count = qScopeGuard([this] { FRunningAtOnce = 0; });
    while (!waiting.empty() || !running.empty()) {
        // Only the pharmacies still waiting are failed here; the running ones end through their
        // workers' stop check.
        if (FStopRequested) {
            for (const int pharmId : waiting) {
                NotReplicated(start, pharmId, replication::TTransferEngine::StoppedMessage(),
                              false);
                ++ended;
            }
            waiting.clear();
        }
        // New workers start until the parallel limit is reached or no pharmacy is waiting.
        while (!waiting.empty() && running.size() < std::size_t(parallel)) {
            auto run = std::make_unique<TRunAtOnce>();
            run->Task.PharmID = waiting.front();
            run->Task.TaskTime = start.TaskTime;
            run->Started = platform::Now();
            waiting.pop_front();
            std::unique_ptr<replication::TTaskExecutor> worker;
            try {
                LookUp(run->Task);
                FHost.SelectPharmacy(run->Task.PharmID);
                worker.reset(new replication::TTaskExecutor(
                    FHost.CentralSettings(), FHost.PharmacyOpener(), run->View,
                    [target = run.get()] { return target; }));
            } catch (const std::exception& e) {
                NotReplicated(start, run->Task.PharmID, ExceptionMessage(e),
                              dynamic_cast<const EConnectionLost*>(&e) != nullptr, &run->Task);
                ++ended;
                continue;
            }
            worker->SetPharmID(run->Task.PharmID);
            worker->SetPharmacy(run->Task.PharmacyName, run->Task.VirtualHost,
                                run->Task.Orvx2DataBasePath);
            worker->SetStopCheck([this] { return FStopRequested.load(); });
            worker->RunOnOwnThread();
            // The run object is the context, so the flag is set on the main thread through the
            // event loop.
            connect(worker.get(), &QThread::finished, run.get(),
                    [target = run.get()] { target->ThreadEnded = true; });
            connect(worker.get(), &QThread::finished, worker.get(), &QObject::deleteLater);
            // Announced directly here; only the one-at-a-time path goes through WM_TASK_STARTED.
            Announce(run->Task);
            worker.release()->start();
            running.push_back(std::move(run));
            FRunningAtOnce = static_cast<int>(running.size());
        }
        // This blocks until an event arrives; the wake timer makes that at most about 50 ms.
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        QStringList captions;
        qint64 rowsDone = 0;
        qint64 rowTotal = 0;
        for (auto it = running.begin(); it != running.end();) {
            TRunAtOnce& run = **it;
            if (!run.Ended()) {
                const replication::TPharmacyRunView::TProgress progress = run.View.Progress();
                captions << replication::PharmacyProgressText(run.Task.PharmID, progress);
                rowsDone += progress.RowsDone;
                rowTotal += progress.RowTotal;
                ++it;
                continue;
            }
            // The pharmacy's lines together, under its number.
            replication::IReplicationView& view = FHost.ReplicationView();
            // A finished pharmacy's buffered lines are written together under its number, so lines
            // of parallel runs do not interleave.
            view.AddLogLine(QStringLiteral("Аптека %1:").arg(run.Task.PharmID));
            for (const QString& line : run.View.TakeLines()) {
                view.AddLogLine(line);
            }
            ReportOutcome(run.Task, *run.Outcome, &start, run.Started);
            ++ended;
            it = running.erase(it);
            FRunningAtOnce = static_cast<int>(running.size());
        }
        // The progress shows the running pharmacies' captions with their summed rows, and how many
        // pharmacies of the total have ended.
        FHost.ReplicationView().ShowProgress(captions.join(QStringLiteral(" · ")), rowsDone,
                                             rowTotal, ended, total);
    }
}

void TTaskScheduler::LookUp(TTask& task) {
    // A lookup that fails must not leave an earlier run's address in the failure line.
    task.PharmacyName.clear();
    task.VirtualHost.clear();
    task.Orvx2DataBasePath.clear();
    // The two settings are read on their own; a pharmacy that is not known or whose
    // database folder is missing is never opened (a relative path would open whatever
    // database lies in the working folder).
    db::TPharmacyDirectory directory(FHost.CentralGateway());
    const std::optional<QString> name = directory.Name(task.PharmID);
    if (!name) {
        // An unknown pharmacy raises EError, not EConnectionLost, so it is never retried.
        throw EError(db::TPharmacyDirectory::UnknownPharmacyText(task.PharmID));
    }
    const db::TPharmacyLocation location = directory.Location(task.PharmID);
    task.PharmacyName = *name;
    task.VirtualHost = location.VirtualHost;
    task.Orvx2DataBasePath = location.Orvx2DBPath;
    // The folder is checked after the fields are filled, so a failure line still shows the
    // address.
    db::TPharmacyDirectory::RequireUsableFolder(task.PharmID, location.Orvx2DBPath);
}

void TTaskScheduler::WaitForWorker() {
    while (IsWorkerActive()) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
}

void TTaskScheduler::NotReplicated(TStart& start, int pharmId, const QString& message,
                                   bool retryable, const TTask* known) {
    // The address known of the pharmacy, if any (the lookup may be what failed).
    TTask task;
    task.PharmID = pharmId;
    // A known task, given by the parallel path, comes first. Otherwise FRunTask is used only when
    // no worker task is set and it names this pharmacy, which happens after a failed launch; in
    // any other case only the pharmacy id is shown.
    if (known) {
        task = *known;
    } else if (FWorkerTask == nullptr && FRunTask.PharmID == pharmId) {
        task = FRunTask;
    }
    // FailedLogText already ends in "\r\n", so the extra one leaves a blank line before the
    // message.
    platform::WriteErrorLog(replication::kReporter,
                            FailedLogText(task) + QStringLiteral("\r\n") + message);
    FHost.ShowBalloon(kBalloonTitle,
                      BalloonHead(task.VirtualHost, task.Orvx2DataBasePath) +
                          QStringLiteral(" бе неуспешна!\r\nГрешка: ") + message,
                      kError, kBalloonSeconds);
    // A pharmacy of several at once was refused at its launch: it started now.
    Finished(start, pharmId, false, 0, message, retryable, known ? QDateTime() : FWorkerStart);
}

void TTaskScheduler::Finished(TStart& start, int pharmId, bool succeeded, qint64 rows,
                              const QString& message, bool retryable, const QDateTime& started) {
    // A success also removes the pharmacy from Failed, so one that failed and then succeeded on a
    // retry counts only as replicated; it stays in Retried.
    TTaskRun& run = *start.Run;
    run.Rows += rows;
    if (succeeded) {
        run.Failed.erase(pharmId);
        run.Replicated.insert(pharmId);
    } else {
        run.Failed.insert(pharmId);
    }
    // The all-pharmacies marker is not written to the status file; only real pharmacies are.
    if (pharmId != TTask::kAllPharmacies) {
        FStatus.Record({pharmId, started.isValid() ? started : platform::Now(), platform::Now(),
                        succeeded, rows, message});
    }
    // No retry is queued when the failure is not retryable or a stop was requested.
    if (!succeeded && retryable && !FStopRequested) {
        ScheduleRetry(start, pharmId);
    }
}

void TTaskScheduler::ScheduleRetry(const TStart& start, int pharmId) {
    // Attempt counts from 0 for the first try, so at most kRetries retries follow it.
    if (start.Attempt >= kRetries) {
        return;
    }
    const QDateTime at = platform::Now().addSecs(kRetryMinutes * 60);
    // Never past the next due time of the same task: then it runs anyway.
    const QDateTime nextDue =
        QDateTime(start.Date.addDays(1), QTime(start.Minute / 60, start.Minute % 60));
    if (at >= nextDue) {
        return;
    }
    // The copy shares the Run, has its Attempt raised by one and holds only the failed pharmacy.
    TStart retry = start;
    retry.Attempt = start.Attempt + 1;
    retry.At = at;
    retry.Pharmacies = {pharmId};
    // The pending count goes on the shared Run, which RunStart checks once its run returns.
    ++start.Run->PendingRetries;
    start.Run->Retried.insert(pharmId);
    FRetries.push_back(std::move(retry));
}

void TTaskScheduler::WriteSummary(const TTaskRun& run) {
    // The time is counted from the first attempt's start, retry waits included, and shown modulo a
    // day: 3725 seconds becomes QTime 01:02:05.
    const qint64 seconds = run.Start.secsTo(platform::Now());
    const QString text =
        QStringLiteral(
            "Обобщение на задача %1: репликирани аптеки %2, неуспешни %3, опитани "
            "повторно %4; копирани редове %5; време %6")
            .arg(run.TaskText)
            .arg(run.Replicated.size())
            .arg(run.Failed.size())
            .arg(run.Retried.size())
            .arg(run.Rows)
            .arg(platform::LongTimeText(QTime(0, 0).addSecs(static_cast<int>(seconds % 86400))));
    platform::WriteErrorLog(replication::kReporter, text);
    FHost.ShowSummary(text);
}

void TTaskScheduler::ReloadTasksFileIfChanged() {
    if (!FStore->ChangedOnDisk()) {
        return;
    }
    try {
        // A load that fails is logged, and the tick goes on.
        FStore->Load();
    } catch (const std::exception& e) {
        platform::WriteErrorLog(replication::kReporter, ExceptionMessage(e));
    }
}

bool TTaskScheduler::event(QEvent* event) {
    if (event->type() == replication::WM_TASK_STARTED) {
        WMTaskStarted();
        return true;
    }
    if (event->type() == replication::WM_TASK_FINISHED) {
        WMTaskFinished(*static_cast<replication::TTaskFinishedEvent*>(event));
        return true;
    }
    return QObject::event(event);
}

void TTaskScheduler::WMTaskStarted() {
    // The task can be null when the worker has already finished and its finished signal has
    // cleared it.
    if (FWorkerTask) {
        Announce(*FWorkerTask);
    }
}

void TTaskScheduler::Announce(const TTask& task) {
    platform::WriteErrorLog(replication::kReporter,
                            QStringLiteral("Auto Repl Executed:") + TaskLogText(task));
    FHost.ShowBalloon(kBalloonTitle,
                      QStringLiteral("Час на задача: ") + platform::LongTimeText(task.TaskTime) +
                          QStringLiteral("\r\nВиртуален сървър: ") + task.VirtualHost +
                          QStringLiteral("\r\nБД: ") + task.Orvx2DataBasePath,
                      kInformation, kBalloonSeconds);
}

void TTaskScheduler::WMTaskFinished(const replication::TTaskFinishedEvent& outcome) {
    FWorkerFinished = true;
    if (FWorkerTask) {
        // FCurrent is the start being run, so the outcome is tallied in its TTaskRun.
        ReportOutcome(*FWorkerTask, outcome, FCurrent, FWorkerStart);
    }
}

void TTaskScheduler::ReportOutcome(const TTask& task,
                                   const replication::TTaskFinishedEvent& outcome, TStart* start,
                                   const QDateTime& started) {
    const QString& resultText = outcome.Text;
    const QString& host = task.VirtualHost;
    const QString& path = task.Orvx2DataBasePath;
    const QString logSuffix = resultText.isEmpty() ? QString() : "\r\n" + resultText;
    const QString balloonSuffix =
        resultText.isEmpty() ? QString() : QStringLiteral("\r\nГрешка: ") + resultText;
    QString logLine;
    QString balloon;
    int icon = kError;
    switch (outcome.WParam) {
        case replication::kTaskSucceeded:
            logLine = QStringLiteral("Auto Repl Executed successfully:") + TaskLogText(task);
            balloon = BalloonHead(host, path) + QStringLiteral(" завърши успешно!");
            icon = kInformation;
            break;
        case replication::kTaskNoPharmacyDb:
            logLine = FailedLogText(task) + QStringLiteral("No connection to FB DB!") + logSuffix;
            // For a pharmacy database that cannot be opened, the balloon shows the database file,
            // Orvenix.GDB under the path, in place of the bare path.
            balloon = BalloonHead(host, platform::IncludeTrailingBackslash(path) +
                                            QStringLiteral("Orvenix.GDB")) +
                      QStringLiteral(
                          " бе неуспешна поради невъзможност за свързване с базата "
                          "данни!");
            break;
        case replication::kTaskFailed:
            logLine = FailedLogText(task) + logSuffix;
            balloon = BalloonHead(host, path) + QStringLiteral(" бе неуспешна!");
            break;
        case replication::kTaskNoCentralDb:
            logLine =
                FailedLogText(task) + QStringLiteral("No connection to central DB!") + logSuffix;
            balloon =
                BalloonHead(host, path) + QStringLiteral(
                                              " бе неуспешна!\r\nНе може да се осъществи връзка с "
                                              "централната база данни!");
            break;
        default:
            return;  // unknown outcome: nothing to show
    }
    platform::WriteErrorLog(replication::kReporter, logLine);
    FHost.ShowBalloon(kBalloonTitle, balloon + balloonSuffix, icon, kBalloonSeconds);
    if (start) {
        const bool succeeded = outcome.WParam == replication::kTaskSucceeded;
        // The status message is the log line after its first "\r\n". For kTaskNoCentralDb this
        // gives "No connection to central DB!" followed by the result text; for kTaskFailed with
        // no result text it is empty.
        Finished(*start, task.PharmID, succeeded, outcome.Rows,
                 succeeded ? QString() : logLine.section(QStringLiteral("\r\n"), 1),
                 outcome.Retryable, started);
    }
}

}  // namespace orvx::tasks
