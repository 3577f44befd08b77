#pragma once

#include <QString>
#include <QStringList>

#include "db/DMBaseUnit.h"
#include "replication/ManualTransfer.h"
#include "replication/ReplicationView.h"

namespace orvx::tasks {

// What the scheduler needs of the program around it: the main window, or the headless
// schedule without a window.
class ISchedulerHost {
public:
    virtual ~ISchedulerHost() = default;

    // The keys of the pharmacy list, row for row: "0" for the placeholder row first, then
    // the pharmacies of the central PHARMACY table in ascending id.
    virtual QStringList PharmacyKeyValues() = 0;
    // Shows the pharmacy about to be replicated, with its address.
    virtual void SelectPharmacy(int pharmId) = 0;
    // Enables or disables the operator's controls (the window's top panel and everything
    // on it).
    virtual void SetControlsEnabled(bool enabled) = 0;
    // A notification balloon (icon kind 1 information, 3 error).
    virtual void ShowBalloon(const QString& title, const QString& text, int iconKind,
                             int timeoutSeconds) = 0;

    // The flag that a manual transfer, a manual check and a scheduled run share.
    virtual bool ProcessRunning() const = 0;
    virtual void SetProcessRunning(bool running) = 0;

    // The host's own central gateway, for the pharmacy lookups.
    virtual db::TDMBase& CentralGateway() = 0;
    // Where a worker shows its progress and its "Промяна... " lines.
    virtual replication::IReplicationView& ReplicationView() = 0;
    // How a worker opens its own connections.
    virtual db::TCentralSettings CentralSettings() = 0;
    virtual replication::TPharmacyOpener PharmacyOpener() = 0;
};

}  // namespace orvx::tasks
