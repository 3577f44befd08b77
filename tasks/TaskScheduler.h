#pragma once

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QTime>
#include <atomic>
#include <memory>
#include <optional>
#include <set>
#include <tuple>
#include <vector>

#include "replication/TaskEvents.h"
#include "replication/TaskExecutor.h"
#include "tasks/RunStatus.h"
#include "tasks/SchedulerHost.h"
#include "tasks/TaskStore.h"

class QTimer;

namespace orvx::tasks {

// Starts the scheduled replications of its task store: every second (timCheck) it looks for
// the tasks whose minute came since its last look, in the order of their time (a task whose
// minute passed while another run went on starts as soon as that run ends; on the night the
// clocks go forward a task in the skipped hour starts at the first minute after it; a task
// starts once per day, also when the clocks go back). A due task replicates its pharmacy,
// or every pharmacy one after the other, each in a worker of its own (TTaskExecutor), while
// the controls are disabled and the host keeps serving its events. A pharmacy that fails for
// a reason outside its data is tried again every 5 minutes, at most three more times. Every
// pharmacy gets its error log line and balloon, whatever becomes of it; each task's run
// ends with a summary line, and the status file records every pharmacy's last run. The two
// messages of a worker (WM_TASK_STARTED, WM_TASK_FINISHED) are posted to the scheduler
// itself. Widget-free: the window and the headless schedule host it.
class TTaskScheduler : public QObject {
    Q_OBJECT
public:
    static constexpr int kRetryMinutes = 5;
    static constexpr int kRetries = 3;

    // store: the tasks to run (none when null).
    TTaskScheduler(ISchedulerHost& host, TTaskStore* store, QObject* parent = nullptr);
    ~TTaskScheduler() override;

    // The schedule timer: 1000 ms, off until the host switches it on.
    QTimer* timCheck;

    // Starts the tasks that came due since the last call, and the tries again that are due,
    // one after the other. While another process runs (a manual check) nothing starts; its
    // due tasks start once it has ended.
    void timCheckTimer();
    // Creates, prepares and starts one worker for FWorkerTask. On a failure before the
    // start the worker is freed, FWorker and FWorkerTask are cleared and the failure
    // raised.
    void LaunchWorker();

    // A worker runs, or several pharmacies run at once.
    bool IsWorkerActive() const {
        return (FWorker != nullptr && FWorkerTask != nullptr) || FRunningAtOnce > 0;
    }
    bool WorkerFinished() const { return FWorkerFinished; }

    // No further task or worker starts; a running worker ends at its next row.
    void RequestStop();

    // The tasks file is read again when it changed on disk since it was read (the headless
    // schedule, whose tasks are edited elsewhere).
    void SetReloadChangedTasksFile(bool reload) { FReloadChangedTasksFile = reload; }

    bool event(QEvent* event) override;

    void WMTaskStarted();
    void WMTaskFinished(const replication::TTaskFinishedEvent& outcome);

protected:
    // A new worker, not started (tests replace it); it posts its outcome to this scheduler.
    virtual replication::TTaskExecutor* CreateWorker();

private:
    class TRunAtOnce;

    // The run of one task, from its due minute through its tries again: the summary.
    struct TTaskRun {
        QString TaskText;  // "02:30, аптека 12" or "02:30, всички аптеки"
        QDateTime Start;
        std::set<int> Replicated;
        std::set<int> Failed;
        std::set<int> Retried;
        qint64 Rows = 0;
        int PendingRetries = 0;
    };
    // A start of a task's pharmacies: at its due minute, or a try again of one of them.
    struct TStart {
        QDate Date;
        int Minute = 0;   // of the day: the task's due minute
        int TaskPharmId;  // the task's PharmID (TTask::kAllPharmacies for all)
        QTime TaskTime;
        std::vector<int> Pharmacies;  // empty: the task's own (all of them when -2)
        int Attempt = 0;              // 0 at the due minute, then 1 to kRetries
        QDateTime At;                 // when a try again is due
        std::shared_ptr<TTaskRun> Run;
    };

    // The starts of the tasks whose minute lies in (from, to], in the order of their time.
    std::vector<TStart> DueStarts(const QDateTime& from, const QDateTime& to) const;
    std::vector<TStart> DueRetries(const QDateTime& now);
    // One start: the process flag, the timer and the controls around its pharmacies,
    // restored also after a failure.
    void RunStart(TStart& start);
    // The start's pharmacies one after the other, each in the worker of LaunchWorker.
    void RunOneAfterTheOther(TStart& start);
    void RunPharmacy(TStart& start, int pharmId);
    // The start's pharmacies, `parallel` at a time, each worker on its own thread; every
    // pharmacy's lines reach the host's view together when it has ended, while the view's
    // progress shows every running pharmacy.
    void RunAtOnce(TStart& start, int parallel);
    // Fills in the pharmacy's name and address; raises when it is not known or its database
    // folder is not a full path.
    void LookUp(TTask& task);
    // The error log line and the balloon of a started pharmacy.
    void Announce(const TTask& task);
    // The outcome's error log line and balloon, and the pharmacy's end in the start's run.
    void ReportOutcome(const TTask& task, const replication::TTaskFinishedEvent& outcome,
                       TStart* start, const QDateTime& started);
    // Pumps the host's events until the worker has ended.
    void WaitForWorker();
    // The pharmacy was not replicated: its error log line, balloon and status. known: what
    // was found of its address (null: whatever the last lookup of the pharmacy found).
    void NotReplicated(TStart& start, int pharmId, const QString& message, bool retryable,
                       const TTask* known = nullptr);
    void ScheduleRetry(const TStart& start, int pharmId);
    void Finished(TStart& start, int pharmId, bool succeeded, qint64 rows, const QString& message,
                  bool retryable, const QDateTime& started);
    void WriteSummary(const TTaskRun& run);
    void ReloadTasksFileIfChanged();

    ISchedulerHost& FHost;
    TTaskStore* FStore;
    TRunStatusFile FStatus;
    bool FWorkerFinished = true;
    replication::TTaskExecutor* FWorker = nullptr;
    TTask* FWorkerTask = nullptr;
    TTask FRunTask;              // the task of the pharmacy being replicated
    TStart* FCurrent = nullptr;  // the start being run
    QDateTime FWorkerStart;
    std::optional<QDateTime> FLastTick;
    // Started at their due minute already: (day, minute, pharmacy of the task).
    std::set<std::tuple<qint64, int, int>> FStarted;
    std::vector<TStart> FRetries;
    std::atomic<bool> FStopRequested{false};  // read by workers on their own threads
    int FRunningAtOnce = 0;                   // workers of RunAtOnce
    bool FReloadChangedTasksFile = false;
};

}  // namespace orvx::tasks
