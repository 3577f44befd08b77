#include "tasks/TaskScheduler.h"

#include <QCoreApplication>
#include <QTimer>
#include <algorithm>

#include "db/PharmacyDirectory.h"
#include "platform/DateTimeText.h"
#include "platform/Errors.h"
#include "platform/LogFiles.h"
#include "platform/Paths.h"
#include "replication/TaskEvents.h"
#include "tasks/TaskStore.h"

namespace orvx::tasks {
namespace {

const QString kBalloonTitle = QStringLiteral("Репликация");
constexpr int kBalloonSeconds = 10;
constexpr int kInformation = 1;
constexpr int kError = 3;

// " PharmID = n VirtualHost = h Orvx2DataBasePath = p" after "Auto Repl ...:".
QString TaskLogText(const TTask& task) {
    return QStringLiteral(" PharmID = ") + QString::number(task.PharmID) +
           QStringLiteral(" VirtualHost = ") + task.VirtualHost +
           QStringLiteral(" Orvx2DataBasePath = ") + task.Orvx2DataBasePath;
}

QString FailedLogText(const TTask& task) {
    return QStringLiteral("Auto Repl Execution failed:") + TaskLogText(task) + "\r\n";
}

// The balloons' common opening with the host and the database filled in.
QString BalloonHead(const QString& host, const QString& database) {
    return QStringLiteral("Репликацията на данните на Аптечната програмата с виртуален сървър: ") +
           host + QStringLiteral("\r\nБД: ") + database + QStringLiteral("\r\n");
}

// Runs its function when the scope ends, also by an exception.
template <typename F>
class TFinally {
public:
    explicit TFinally(F f) : FFunction(std::move(f)) {}
    ~TFinally() { FFunction(); }
    TFinally(const TFinally&) = delete;
    TFinally& operator=(const TFinally&) = delete;

private:
    F FFunction;
};

bool SameMinute(const QTime& a, const QTime& b) {
    return a.hour() == b.hour() && a.minute() == b.minute();
}

}  // namespace

TTaskScheduler::TTaskScheduler(ISchedulerHost& host, QObject* parent)
    : QObject(parent), timCheck(new QTimer(this)), FHost(host) {
    timCheck->setInterval(1000);
    connect(timCheck, &QTimer::timeout, this, [this] {
        try {
            timCheckTimer();
        } catch (...) {
            // Reported where it arose; the timer event just ends.
        }
    });
}

TTaskScheduler::~TTaskScheduler() = default;

replication::TTaskExecutor* TTaskScheduler::CreateWorker() {
    return new replication::TTaskExecutor(
        FHost.CentralSettings(), FHost.PharmacyOpener(), FHost.ReplicationView(),
        [] { return GlobalTaskStore ? GlobalTaskStore->NotifyHandle.data() : nullptr; });
}

void TTaskScheduler::RequestStop() {
    FStopRequested = true;
    timCheck->stop();
}

void TTaskScheduler::timCheckTimer() {
    if (!GlobalTaskStore || FStopRequested) {
        return;
    }
    if (FHost.ProcessRunning()) {
        // A manual check processes events while it runs: its due tasks wait for its end.
        DeferDueTasks();
        return;
    }
    RunDeferredTasks();
    const int count = GlobalTaskStore->Count();
    for (int position = 0; position < count; ++position) {
        if (FStopRequested || !GlobalTaskStore || position >= GlobalTaskStore->Count()) {
            break;
        }
        if (!GlobalTaskStore->Items(position).IsDue()) {
            continue;
        }
        RunDueTask(position);
    }
}

void TTaskScheduler::RunDueTask(int position) {
    FHost.SetProcessRunning(true);
    timCheck->stop();
    const TFinally restore([this] {
        FHost.SetControlsEnabled(true);
        if (!FStopRequested) {
            timCheck->start();
        }
        FHost.SetProcessRunning(false);
    });
    try {
        FHost.SetControlsEnabled(false);
        FWorkerFinished = false;
        if (StartTask(position)) {
            WaitForWorker();
        }
    } catch (const EAbort&) {
        // Already in the error log.
    } catch (const std::exception& e) {
        if (GlobalTaskStore && position < GlobalTaskStore->Count()) {
            WriteFailure(GlobalTaskStore->Items(position), ExceptionMessage(e));
        }
    }
}

void TTaskScheduler::DeferDueTasks() {
    for (int position = 0; position < GlobalTaskStore->Count(); ++position) {
        TTask& task = GlobalTaskStore->Items(position);
        if (!task.IsDue()) {
            continue;
        }
        // Taken for its minute: it must not start a second time when the process ends
        // within the same minute.
        task.IsPassedLastMinute = true;
        const bool known = std::any_of(
            FDeferredTasks.begin(), FDeferredTasks.end(), [&](const TDeferredTask& entry) {
                return entry.Position == position && entry.PharmID == task.PharmID &&
                       SameMinute(entry.Time, task.TaskTime);
            });
        if (!known) {
            FDeferredTasks.push_back({position, task.PharmID, task.TaskTime});
        }
    }
}

void TTaskScheduler::RunDeferredTasks() {
    const std::vector<TDeferredTask> deferred = std::move(FDeferredTasks);
    FDeferredTasks.clear();
    for (const TDeferredTask& entry : deferred) {
        if (FStopRequested || !GlobalTaskStore) {
            return;
        }
        // The task list may have been edited meanwhile: find the task again.
        auto matches = [&entry](const TTask& task) {
            return task.PharmID == entry.PharmID && SameMinute(task.TaskTime, entry.Time);
        };
        int position = -1;
        if (entry.Position < GlobalTaskStore->Count() &&
            matches(GlobalTaskStore->Items(entry.Position))) {
            position = entry.Position;
        } else {
            for (int i = 0; i < GlobalTaskStore->Count() && position < 0; ++i) {
                if (matches(GlobalTaskStore->Items(i))) {
                    position = i;
                }
            }
        }
        if (position >= 0) {
            RunDueTask(position);
        }
    }
}

bool TTaskScheduler::StartTask(int position) {
    if (IsWorkerActive()) {
        return false;
    }
    TTask& task = GlobalTaskStore->Items(position);
    FWorkerTask = &task;
    task.IsPassedLastMinute = true;
    QCoreApplication::processEvents();
    if (task.PharmID != TTask::kAllPharmacies) {
        LaunchWorker();
        return true;
    }
    const TFinally restore([this, &task] {
        task.PharmID = TTask::kAllPharmacies;
        if (!IsWorkerActive()) {
            FWorkerTask = nullptr;
        }
    });
    QStringList keys = FHost.PharmacyKeyValues();
    if (!keys.isEmpty()) {
        keys.removeFirst();  // the placeholder
    }
    bool launched = false;
    for (const QString& key : keys) {
        if (FStopRequested) {
            break;
        }
        FWorkerTask = &task;
        task.PharmID = key.toInt();
        LaunchWorker();
        launched = true;
        WaitForWorker();
    }
    return launched;
}

void TTaskScheduler::LaunchWorker() {
    TTask& task = *FWorkerTask;
    std::unique_ptr<replication::TTaskExecutor> worker(CreateWorker());
    FWorker = worker.get();
    try {
        worker->SetPharmID(task.PharmID);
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
            throw EError(db::TPharmacyDirectory::UnknownPharmacyText(task.PharmID));
        }
        const db::TPharmacyLocation location = directory.Location(task.PharmID);
        task.PharmacyName = *name;
        task.VirtualHost = location.VirtualHost;
        task.Orvx2DataBasePath = location.Orvx2DBPath;
        db::TPharmacyDirectory::RequireUsableFolder(task.PharmID, location.Orvx2DBPath);
        worker->SetPharmacy(task.PharmacyName, task.VirtualHost, task.Orvx2DataBasePath);
        worker->SetStopCheck([this] { return FStopRequested; });
        connect(worker.get(), &QThread::finished, this, [this] {
            FWorker = nullptr;
            FWorkerTask = nullptr;
        });
        connect(worker.get(), &QThread::finished, worker.get(), &QObject::deleteLater);
        FHost.SelectPharmacy(task.PharmID);
        // Posted once nothing can fail before the start: a launch that fails must not leave
        // a started message behind for the next task. Still queued before the worker's run.
        PostToNotifyHandle(new QEvent(replication::WM_TASK_STARTED));
    } catch (const std::exception& e) {
        // The worker never runs: free it, so that later tasks and the manual actions are
        // not locked out.
        FWorker = nullptr;
        FWorkerTask = nullptr;
        WriteFailure(task, ExceptionMessage(e));
        throw EAbort();
    }
    worker.release()->start();
}

void TTaskScheduler::WaitForWorker() {
    while (IsWorkerActive()) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
}

void TTaskScheduler::PostToNotifyHandle(QEvent* event) {
    QObject* target = GlobalTaskStore ? GlobalTaskStore->NotifyHandle.data() : nullptr;
    if (target) {
        QCoreApplication::postEvent(target, event);
    } else {
        delete event;
    }
}

void TTaskScheduler::WriteFailure(const TTask& task, const QString& message) {
    platform::WriteErrorLog(replication::kReporter, FailedLogText(task) + "\r\n" + message);
}

bool TTaskScheduler::TaskEvent(QEvent* event) {
    if (event->type() == replication::WM_TASK_STARTED) {
        WMTaskStarted();
        return true;
    }
    if (event->type() == replication::WM_TASK_FINISHED) {
        const auto* finished = static_cast<replication::TTaskFinishedEvent*>(event);
        WMTaskFinished(finished->WParam, finished->Text);
        return true;
    }
    return false;
}

bool TTaskScheduler::event(QEvent* event) {
    return TaskEvent(event) || QObject::event(event);
}

void TTaskScheduler::WMTaskStarted() {
    if (!FWorkerTask) {
        return;
    }
    const TTask& task = *FWorkerTask;
    platform::WriteErrorLog(replication::kReporter,
                            QStringLiteral("Auto Repl Executed:") + TaskLogText(task));
    FHost.ShowBalloon(kBalloonTitle,
                      QStringLiteral("Час на задача: ") + platform::LongTimeText(task.TaskTime) +
                          QStringLiteral("\r\nВиртуален сървър: ") + task.VirtualHost +
                          QStringLiteral("\r\nБД: ") + task.Orvx2DataBasePath,
                      kInformation, kBalloonSeconds);
}

void TTaskScheduler::WMTaskFinished(int resultCode, const QString& resultText) {
    FWorkerFinished = true;
    if (!FWorkerTask) {
        return;
    }
    const TTask& task = *FWorkerTask;
    const QString& host = task.VirtualHost;
    const QString& path = task.Orvx2DataBasePath;
    const QString logSuffix = resultText.isEmpty() ? QString() : "\r\n" + resultText;
    const QString balloonSuffix =
        resultText.isEmpty() ? QString() : QStringLiteral("\r\nГрешка: ") + resultText;
    QString logLine;
    QString balloon;
    int icon = kError;
    switch (resultCode) {
        case replication::kTaskSucceeded:
            logLine = QStringLiteral("Auto Repl Executed successfully:") + TaskLogText(task);
            balloon = BalloonHead(host, path) + QStringLiteral(" завърши успешно!");
            icon = kInformation;
            break;
        case replication::kTaskNoPharmacyDb:
            logLine = FailedLogText(task) + QStringLiteral("No connection to FB DB!") + logSuffix;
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
}

}  // namespace orvx::tasks
