#pragma once

#include <QElapsedTimer>
#include <QStringList>
#include <QWidget>
#include <memory>

#include "components/ElidedLabel.h"
#include "db/DMBaseUnit.h"
#include "replication/PharmacyRun.h"
#include "replication/ReplicationView.h"

class QAction;
class QCheckBox;
class QMenu;
class QLabel;
class QListWidget;
class QPlainTextEdit;
class QProgressBar;
class QTimer;
class QToolButton;

namespace orvx::components {
class TActionList;
class TImageList;
class TNxBitBtn;
class TNxObjectComboBox;
class TTrayIcon;
}  // namespace orvx::components
namespace orvx::tasks {
class TTaskScheduler;
}

namespace orvx::app {

class TNxOneInstance;

// The main window: the pharmacy list with the selected pharmacy's address, the manual
// transfer and check, the run's table list, progress and log pane.
class TMainForm : public QWidget, public replication::IReplicationView {
    Q_OBJECT
public:
    explicit TMainForm(QWidget* parent = nullptr);
    ~TMainForm() override;

    // A scheduled worker is running.
    bool IsWorkerActive() const;
    void UpdateActionState();

    // The state the other parts of the program read.
    bool ProcessRunning() const { return FProcessRunning; }
    const QString& VirtualHost() const { return FVirtualHost; }
    const QString& Orvx2DBPath() const { return FOrvx2DBPath; }
    db::TDMBase* DMBase() const { return FDMBase.get(); }
    tasks::TTaskScheduler* Scheduler() const { return FScheduler; }

    // The run's display (the replication engine reports here).
    void ShowProgress(const QString& caption, qint64 rowsDone, qint64 rowTotal, qint64 tableIndex,
                      qint64 tableCount) override;
    void AddLogLine(const QString& text) override;
    void ClearLog() override;
    void ShowReplTables(const QStringList& tables) override;

    // A balloon at the tray icon: the title cut to 63 characters, the text to 255; icon
    // kind 0 none, 1 information, 2 warning, 3 error, 4 the program's own image; shown for
    // timeoutSeconds seconds. Nothing is shown where the desktop has no tray.
    void ShowBalloon(const QString& title, const QString& text, int iconKind, int timeoutSeconds);
    void HideBalloon();

    bool ExitRequested() const { return FExitRequested; }
    bool HiddenToTray() const { return FHiddenToTray; }

    // Components, named as the window's designer names them.
    QWidget* panTop;
    QWidget* panPharmacyAddressInfo;
    QWidget* panClient;
    QWidget* panProgressInfo;
    QWidget* panBottom;
    QLabel* lblPharmacy;
    components::TNxObjectComboBox* cbxPharmacy;
    components::TNxBitBtn* btnEditTasks;
    QLabel* lblVirtualHost;
    components::TElidedLabel* lblVirtualHostData;
    QLabel* lblOrvx2DataBasePath;
    components::TElidedLabel* lblOrvx2DataBasePathData;
    QToolButton* btnCheckData;
    QToolButton* btnTransfer;
    QListWidget* lbReplTables;
    QLabel* lblTableName;
    components::TElidedLabel* lblTableNameData;
    QProgressBar* pbCurrentTableProgress;
    QProgressBar* pbOverallProgress;
    QPlainTextEdit* memLog;
    QCheckBox* cbxStartWithWindows;
    QAction* acTransfer;
    QAction* acCheckData;
    QAction* acRestoreWindow;
    QAction* acExit;
    QAction* acEditTasks;
    components::TActionList* alMain;
    components::TImageList* ilMain;
    QTimer* timCheck;  // the scheduler's timer
    components::TTrayIcon* TrayIcon;
    QMenu* mnuTray;
    // The tray menu's images: 0 exit, 1 show.
    QList<QIcon> ilExit;
    TNxOneInstance* MainOneInstance;

protected:
    void closeEvent(QCloseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    // The scheduler's messages (WM_TASK_STARTED, WM_TASK_FINISHED) arrive here.

private:
    class TSchedulerHost;

    void BuildTray();
    void BuildOneInstance();
    void BuildLayout();
    void BuildActions();
    void FormCreate();
    void FormDestroy();

    // FDMBase, its connection opened again when it was lost (a restart of the central
    // server); raises EDatabaseError with the reason when that fails.
    db::TDMBase& CentralGateway();
    void LoadPharmacyList();
    void RefreshPharmacyInfo();
    void ReadPharmacyAddress();
    QString ReadPharmacySetting(const QString& settingName, int pharmacyId);
    void ShowPharmacyAddress(const QString& host, const QString& path);

    // Clears FProcessRunning (and restarts the schedule timer, after a transfer) when a
    // manual run ends, also after a failure.
    class TProcessGuard {
    public:
        TProcessGuard(TMainForm& form, bool restartTimer)
            : FForm(form), FRestartTimer(restartTimer) {}
        ~TProcessGuard();

    private:
        TMainForm& FForm;
        bool FRestartTimer;
    };

    replication::TPharmacyAddress SelectedPharmacy() const;
    // Opens the chosen pharmacy's database as its user (FPharmacyCredentials, read with its
    // address), for the manual actions and the scheduled runs alike.
    replication::TPharmacyOpener PharmacyOpener() const;
    // Shows "Вече съществува започнат процес!" when a manual or scheduled run is going on.
    bool RefuseWhenBusy();
    void RunManualTransfer();

    void cbxPharmacyChange();
    void acTransferExecute();
    void acCheckDataExecute();
    // The answer to every request to close the window: only "Изход" ends the program;
    // otherwise the window goes to the tray.
    bool FormCloseQuery();
    void HideToTray();
    // Shows the window (and the dialog open over it) again: the tray's "Покажи" and double
    // click; a later copy of the program asks for it too.
    void RestoreFromTray();
    void BringModalWindowForward();
    void TrayIconDblClick();
    // The start-with-system option: the registration's state, registering the program on
    // its first start here; writing or deleting the Run value.
    bool CheckStartWithWindows();
    void SetStartWithWindows(bool enable);
    void cbxStartWithWindowsClick();
    // Tells the operator, and the activity log, that the registration failed.
    void ReportStartWithWindowsFailure(const QString& message);
    void MainOneInstanceApplicationExists();
    // A later copy of the program asks this one to come forward.
    void MainOneInstanceActivationRequested();
    void acRestoreWindowExecute();
    void acExitExecute();
    void acEditTasksExecute();

    bool FExitRequested = false;
    bool FHiddenToTray = false;
    bool FProcessRunning = false;
    // When ShowProgress last processed the pending events (at most every 50 ms).
    QElapsedTimer FEventsProcessed;
    // The scheduler keeps FWorkerFinished, FWorker and FWorkerTask.
    std::unique_ptr<TSchedulerHost> FSchedulerHost;
    tasks::TTaskScheduler* FScheduler = nullptr;
    std::unique_ptr<db::TDMBase> FDMBase;
    QString FVirtualHost;
    QString FOrvx2DBPath;
    db::TFbCredentials FPharmacyCredentials;
};

}  // namespace orvx::app
