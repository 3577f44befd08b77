#pragma once

#include <QString>

#include "db/DMBaseUnit.h"
#include "replication/PharmacyRun.h"
#include "replication/ReplicationView.h"

namespace orvx::tasks {

// What the scheduler shows: the main window, or lines on standard output without one.
class ISchedulerDisplay {
public:
    virtual ~ISchedulerDisplay() = default;

    // Shows the pharmacy about to be replicated, with its address.
    virtual void SelectPharmacy(int pharmId) = 0;
    // Enables or disables the operator's controls (the window's top panel and everything
    // on it).
    virtual void SetControlsEnabled(bool enabled) = 0;
    // A notification balloon (icon kind 1 information, 3 error).
    virtual void ShowBalloon(const QString& title, const QString& text, int iconKind,
                             int timeoutSeconds) = 0;
    // The summary of a task's run (its error log line is written already): a line on
    // standard output without a window; the window shows nothing more.
    virtual void ShowSummary(const QString& text) { (void)text; }
};

// What the scheduler needs of the program around it besides: the process flag it shares
// with the manual actions, the central gateway it reads the pharmacies through (see
// TPharmacyDirectory), and how its workers connect and report.
class ISchedulerHost : public ISchedulerDisplay {
public:
    // The flag that a manual transfer, a manual check and a scheduled run share.
    virtual bool ProcessRunning() const = 0;
    virtual void SetProcessRunning(bool running) = 0;

    // The host's own central gateway, for the pharmacy lookups; raises EConnectionLost when
    // the connection is lost and cannot be opened again.
    virtual db::TDMBase& CentralGateway() = 0;
    // Where a worker shows its progress and its "Промяна... " lines.
    virtual replication::IReplicationView& ReplicationView() = 0;
    // How a worker opens its own connections.
    virtual db::TCentralSettings CentralSettings() = 0;
    virtual replication::TPharmacyOpener PharmacyOpener() = 0;
    // How many pharmacies of an all-pharmacies task run at once ([Main] ParallelPharmacies).
    virtual int ParallelPharmacies() { return 1; }
};

}  // namespace orvx::tasks
