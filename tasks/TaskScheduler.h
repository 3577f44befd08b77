#pragma once

#include <QObject>
#include <QString>
#include <QTime>
#include <vector>

#include "replication/TaskExecutor.h"
#include "tasks/SchedulerHost.h"

class QTimer;

namespace orvx::tasks {

class TTask;

// Starts the scheduled replications of GlobalTaskStore: every second (timCheck) it tests
// the tasks in store order; a due task replicates its pharmacy, or every pharmacy one after
// the other, each in a worker of its own (TTaskExecutor), while the controls are disabled
// and the host keeps serving its events. The two messages of a run (WM_TASK_STARTED,
// WM_TASK_FINISHED) reach it through GlobalTaskStore's NotifyHandle; each gives an error log
// line and a balloon. Widget-free: the window and the headless schedule host it.
class TTaskScheduler : public QObject {
    Q_OBJECT
public:
    explicit TTaskScheduler(ISchedulerHost& host, QObject* parent = nullptr);
    ~TTaskScheduler() override;

    // The schedule timer: 1000 ms, off until the host switches it on.
    QTimer* timCheck;

    // Starts the due tasks, one after the other. A task that falls due while another
    // process runs (a manual check) starts once as soon as that process has ended.
    void timCheckTimer();
    // Starts the task at this position of GlobalTaskStore; true when a worker was launched.
    bool StartTask(int position);
    // Creates, prepares and starts one worker for FWorkerTask. On a failure before the
    // start the worker is freed, FWorker and FWorkerTask are cleared, the failure goes to
    // the error log and EAbort is raised.
    void LaunchWorker();

    bool IsWorkerActive() const { return FWorker != nullptr && FWorkerTask != nullptr; }
    bool WorkerFinished() const { return FWorkerFinished; }

    // No further task or worker starts; a running worker ends at its next page.
    void RequestStop();
    bool StopRequested() const { return FStopRequested; }

    // Handles WM_TASK_STARTED and WM_TASK_FINISHED; false for any other event. The window
    // that is NotifyHandle passes its events here.
    bool TaskEvent(QEvent* event);
    bool event(QEvent* event) override;

    void WMTaskStarted();
    void WMTaskFinished(int resultCode, const QString& resultText);

protected:
    // A new worker, not started (tests replace it).
    virtual replication::TTaskExecutor* CreateWorker();

private:
    // A task that fell due while another process ran.
    struct TDeferredTask {
        int Position;
        int PharmID;
        QTime Time;
    };

    // One due task: the process flag, the timer and the controls around StartTask and the
    // wait, restored also after a failure.
    void RunDueTask(int position);
    void DeferDueTasks();
    void RunDeferredTasks();
    // Pumps the host's events until the worker has ended.
    void WaitForWorker();
    void PostToNotifyHandle(QEvent* event);
    void WriteFailure(const TTask& task, const QString& message);

    ISchedulerHost& FHost;
    bool FWorkerFinished = true;
    replication::TTaskExecutor* FWorker = nullptr;
    TTask* FWorkerTask = nullptr;
    std::vector<TDeferredTask> FDeferredTasks;
    bool FStopRequested = false;
};

}  // namespace orvx::tasks
