#pragma once

#include <QString>
#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include "db/DMBaseUnit.h"
#include "platform/Errors.h"

namespace orvx::db {

// Another run holds the pharmacy's claim.
class EClaimRefused : public EError {
public:
    using EError::EError;
};

// One run per pharmacy: while it lives, this run holds the pharmacy's row in the central
// table ORVX_REPL_CLAIMS (created when missing), with who holds it, on which host, since when
// and a heartbeat refreshed every 30 s on a connection of its own. A second run of the same
// pharmacy, on this computer or another, through this central server or another node of
// its cluster, is refused while the heartbeat is fresh; a claim whose heartbeat stopped
// three minutes ago (its holder was killed or lost its network), or that a run of this very
// process could not release (the server was down), is taken over. The row is taken and
// released in short transactions of their own.
class TPharmacyClaim {
public:
    static constexpr int kHeartbeatSeconds = 30;
    static constexpr int kStaleSeconds = 180;

    // Takes the claim through a connection of its own with the settings of central. Raises
    // EClaimRefused, naming the pharmacy and the holder, when a live run holds it, and
    // EDatabaseError when the claim cannot be taken at all.
    TPharmacyClaim(const TCentralSettings& settings, int pharmId);
    // Stops the heartbeat and releases the claim (when it is still ours).
    ~TPharmacyClaim();
    TPharmacyClaim(const TPharmacyClaim&) = delete;
    TPharmacyClaim& operator=(const TPharmacyClaim&) = delete;

    // Non-empty when the claim of a run that stopped answering was taken over: the line that
    // says whose.
    const QString& TakeOverText() const { return FTakeOverText; }
    // The heartbeat found the claim in another run's hands: this run must stop writing.
    bool Lost() const { return FLost.load(); }
    // Raises with the reason when the claim was lost.
    void RequireHeld() const;

    // Who this process is, as a claim names its holder.
    static QString HolderText();

private:
    void Take();
    void Heartbeat();

    int FPharmId;
    QString FToken;
    QString FTakeOverText;
    std::unique_ptr<TDMBase> FCentral;
    std::thread FThread;
    std::mutex FMutex;
    std::condition_variable FWake;
    bool FStopping = false;
    std::atomic<bool> FLost{false};
};

}  // namespace orvx::db
