#include "app/HeadlessSchedule.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QLockFile>
#include <QTimer>
#include <cstdio>
#include <memory>
#include <optional>

#include "app/AppOptions.h"
#include "app/Console.h"
#include "app/LogRetention.h"
#include "app/PharmacyAccess.h"
#include "app/ScheduleReport.h"
#include "db/DMBaseUnit.h"
#include "db/PharmacyDirectory.h"
#include "platform/Clock.h"
#include "platform/Errors.h"
#include "platform/Paths.h"
#include "platform/TerminationSignals.h"
#include "tasks/SchedulerHost.h"
#include "tasks/TaskScheduler.h"
#include "tasks/TaskStore.h"

namespace orvx::app {
namespace {

// The workers' lines on standard error; progress is not printed, but the updates let the
// program notice a termination signal (pending events are processed every 50 ms).
class TScheduleView : public replication::IReplicationView {
public:
    void ShowProgress(const QString&, qint64, qint64, qint64, qint64) override {
        if (!FEventsProcessed.isValid() || FEventsProcessed.hasExpired(50)) {
            QCoreApplication::processEvents();
            FEventsProcessed.start();
        }
    }
    void AddLogLine(const QString& text) override { Print(stderr, text + QLatin1Char('\n')); }
    void ClearLog() override {}
    void ShowReplTables(const QStringList&) override {}

private:
    QElapsedTimer FEventsProcessed;
};

class THeadlessScheduleHost : public tasks::ISchedulerHost {
public:
    explicit THeadlessScheduleHost(db::TCentralSettings settings)
        : FSettings(std::move(settings)), FCentral(&FSettings) {}

    bool Connected() const { return FCentral.Connected(); }
    QString LastConnError() const { return FCentral.LastConnError(); }

    // As the window lists them, read afresh for every all-pharmacies task.
    // The pharmacy about to be replicated: its database is opened as its own user.
    void SelectPharmacy(int pharmId) override {
        FPharmacyCredentials = ReadPharmacyCredentials(CentralGateway(), pharmId);
    }
    void SetControlsEnabled(bool) override {}
    void ShowBalloon(const QString& title, const QString& text, int, int) override {
        QString line = text;
        line.replace(QLatin1String("\r\n"), QLatin1String(" / "));
        line.replace(QLatin1Char('\r'), QLatin1String(" / "));
        line.replace(QLatin1Char('\n'), QLatin1String(" / "));
        Print(stdout, title + QStringLiteral(": ") + line + QLatin1Char('\n'));
    }
    void ShowSummary(const QString& text) override { Print(stdout, text + QLatin1Char('\n')); }
    bool ProcessRunning() const override { return FProcessRunning; }
    void SetProcessRunning(bool running) override { FProcessRunning = running; }
    // A service outlives restarts of the central server: a lost connection is opened again
    // (or the lookup fails with the reason).
    db::TDMBase& CentralGateway() override {
        replication::RequireCentralConnection(FCentral);
        return FCentral;
    }
    replication::IReplicationView& ReplicationView() override { return FView; }
    int ParallelPharmacies() override { return Options ? Options->ParallelPharmacies : 1; }
    db::TCentralSettings CentralSettings() override { return CentralSettingsFromOptions(); }
    replication::TPharmacyOpener PharmacyOpener() override {
        // The credentials of the pharmacy selected last: several may run at once.
        return OptionsPharmacyOpener([credentials = FPharmacyCredentials] { return credentials; });
    }

private:
    db::TCentralSettings FSettings;
    db::TDMBase FCentral;
    TScheduleView FView;
    db::TFbCredentials FPharmacyCredentials;
    bool FProcessRunning = false;
};

}  // namespace

int RunHeadlessSchedule() {
    SetCommandText(QStringLiteral("--schedule"));
    {
        // The configuration must exist and be readable; it is loaded again below, to be
        // saved at the end.
        std::optional<TOptionsModule> options;
        if (const QString problem = ReadHeadlessOptions(options); !problem.isEmpty()) {
            return CouldNotStart(problem);
        }
    }
    const TConsoleWaitNotice waitNotice;
    const QString folder = QDir::toNativeSeparators(platform::ExeDir());
    QLockFile lock(platform::ExeDir() + platform::ExeFileName() + QStringLiteral("_schedule.lock"));
    lock.setStaleLockTime(0);  // held for days; only a dead owner frees it
    if (!lock.tryLock(0)) {
        if (lock.error() == QLockFile::LockFailedError) {
            return CouldNotStart(
                QStringLiteral("В папката %1 вече работи друг --schedule.").arg(folder));
        }
        return CouldNotStart(
            QStringLiteral("Не може да се създаде заключващ файл в папката %1.").arg(folder));
    }

    // Saved at the end (see below), once the schedule has started.
    TOptionsModule options(false);
    const TLogRetention logRetention(Options->LogKeepDays);
    std::unique_ptr<tasks::TTaskStoreModule> taskStore;
    try {
        taskStore = std::make_unique<tasks::TTaskStoreModule>();
    } catch (const std::exception& e) {
        return CouldNotStart(ExceptionMessage(e));  // the tasks file cannot be read or created
    }
    THeadlessScheduleHost host(CentralSettingsFromOptions());
    if (!host.Connected()) {
        return CouldNotStart(QStringLiteral("Грешка при свързването с БД!\n") +
                             host.LastConnError());
    }
    // The tasks are edited elsewhere (the window program's editor, by hand): the schedule
    // reads the file again when it changes and never writes it.
    tasks::GlobalTaskStore->SetSaveOnDestroy(false);
    tasks::TTaskScheduler scheduler(host, tasks::GlobalTaskStore);
    scheduler.SetReloadChangedTasksFile(true);
    platform::TTerminationSignals terminationSignals;
    int stopSignal = 0;
    bool runInterrupted = false;
    QObject::connect(&terminationSignals, &platform::TTerminationSignals::Received, &scheduler,
                     [&](int signalNumber) {
                         stopSignal = signalNumber;
                         runInterrupted = scheduler.IsWorkerActive();
                         scheduler.RequestStop();
                         QCoreApplication::exit(0);
                     });
    // Of the configuration only what the runs changed (the address of the pharmacy opened
    // last) is written, into the file as it is then.
    Options->SaveOnDestroy = true;
    Options->SaveChangedKeysOnly = true;
    scheduler.timCheck->start();
    Print(stderr, ScheduleStartLine(*tasks::GlobalTaskStore, platform::Now()) + QLatin1Char('\n'));
    QCoreApplication::exec();
    Print(stderr, ScheduleStopLine(stopSignal, runInterrupted) + QLatin1Char('\n'));
    return kHeadlessSucceeded;
}

}  // namespace orvx::app
