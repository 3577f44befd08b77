/*
 * Checks a pharmacy's tables by row count against its central rows. CheckTables opens the pharmacy
 * gateway, takes the pharmacy claim (a failure makes the outcome Refused), reads with causal
 * consistency, and finishes staged replacements. It then runs TTableLoop over a TCheckRun, which
 * calls CheckTable for each table that exists centrally and counts mismatches. CheckTable logs one
 * verdict line and, when only the pharmacy side is empty, deletes the central rows.
 */
#include "replication/DataCheck.h"

#include <optional>

#include "db/PharmacyClaim.h"
#include "platform/Errors.h"
#include "replication/CentralStatements.h"
#include "replication/StagedReplacement.h"
#include "replication/TableNames.h"

namespace orvx::replication {

namespace {

// The check at each table: a failure is its only line.
class TCheckRun : public TCentralReadingRun {
public:
    TCheckRun(TCheckEngine& engine, db::TDMBase& central, IReplicationView& view,
              db::TFBDM& gateway, int pharmId, TCheckOutcome& outcome)
        : TCentralReadingRun(central, view),
          FEngine(engine),
          FGateway(gateway),
          FPharmId(pharmId),
          FOutcome(outcome) {}

    // Tables absent from the central database are skipped without a line; a Corrected or Equal
    // verdict adds nothing to Mismatches.
    void DoTable(const QString& table, qint64, qint64) override {
        if (FCentral.TableExists(table) &&
            FEngine.CheckTable(table, FGateway, FPharmId) == TCheckVerdict::Mismatch) {
            ++FOutcome.Mismatches;
        }
    }
    void TableFailed(const QString&, const std::exception& error) override {
        FView.AddLogLine(ExceptionMessage(error));
    }

private:
    TCheckEngine& FEngine;
    db::TFBDM& FGateway;
    int FPharmId;
    TCheckOutcome& FOutcome;
};

}  // namespace

TCheckEngine::TCheckEngine(db::TDMBase& central, IReplicationView& view, TPharmacyOpener opener)
    : FCentral(central), FView(view), FOpener(std::move(opener)) {}

TCheckOutcome TCheckEngine::CheckTables(const QStringList& tables,
                                        const TPharmacyAddress& address) {
    TCheckOutcome outcome;
    const std::unique_ptr<db::TFBDM> gateway = FOpener(address.VirtualHost, address.Orvx2DBPath);
    FView.ClearLog();
    // Held in an optional so that a failing claim can be caught here while a taken claim lives
    // until CheckTables returns.
    std::optional<db::TPharmacyClaim> claim;
    try {
        claim.emplace(FCentral.Settings(), address.PharmId);
    } catch (const std::exception& e) {
        FView.AddLogLine(ExceptionMessage(e));
        outcome.Refused = true;
        return outcome;
    }
    if (!claim->TakeOverText().isEmpty()) {
        FView.AddLogLine(claim->TakeOverText());
    }
    // On a cluster the counts wait until the node has every transaction committed before
    // them, whichever node it went through.
    const db::TCausalReads causal(FCentral);
    // A failing resume is logged, but the check goes on.
    try {
        for (const QString& table :
             replication::TStagedReplacement::Resume(FCentral, address.PharmId)) {
            FView.AddLogLine(FinishedSwitchText(table));
        }
    } catch (const std::exception& e) {
        FView.AddLogLine(ExceptionMessage(e));  // its table's counts tell the rest
    }
    TCheckRun run(*this, FCentral, FView, *gateway, address.PharmId, outcome);
    // The central connection is made sure of before the next table; no table is tried twice.
    outcome.FailedTables =
        TTableLoop(FCentral, run, TTableLoop::TPolicy{}).Run(tables).FailedTables;
    return outcome;
}

TCheckVerdict TCheckEngine::CheckTable(const QString& tableName, db::TFBDM& gateway, int pharmId) {
    const TTableNames names = ResolveTableNames(FCentral, gateway, tableName);
    const qint64 pharmacyCount = gateway.GetRecordCount(names.PharmacySQL);
    const bool withPharmId = FCentral.HasPharmIdColumn(names.Listed);
    const QVariant central =
        FCentral.SelectValue(CentralCountSQL(names.CentralSQL, withPharmId, pharmId));
    // A NULL count result is taken as 0.
    const qint64 centralCount = central.isNull() ? 0 : central.toLongLong();
    const bool equal = pharmacyCount == centralCount;
    FView.AddLogLine(QStringLiteral("Проверка... ") + tableName + QStringLiteral(" -> ") +
                     (equal ? QStringLiteral("ОК")
                            : QStringLiteral("!!!!!несъответствие!!!!! FB: %1 / My: %2")
                                  .arg(pharmacyCount)
                                  .arg(centralCount)));
    // Only an empty pharmacy table triggers the delete. Example: FB 0 / My 12 logs a mismatch,
    // deletes, and returns Corrected; FB 5 / My 3 only returns Mismatch.
    if (pharmacyCount == 0 && centralCount > 0) {
        if (const qint64 limit = FCentral.MaxTransactionRows(); limit > 0) {
            // The cluster takes no more rows in one transaction: the delete goes in parts.
            const qint64 rows = std::max<qint64>(1, limit - 1);
            while (FCentral.ExecRowCount(CentralCorrectionSQL(names.CentralSQL, withPharmId,
                                                              pharmId, rows)) == rows) {
            }
        } else {
            FCentral.ExecSQL(CentralCorrectionSQL(names.CentralSQL, withPharmId, pharmId));
        }
        FView.AddLogLine(QStringLiteral("Коригирано!"));
        return TCheckVerdict::Corrected;
    }
    return equal ? TCheckVerdict::Equal : TCheckVerdict::Mismatch;
}

}  // namespace orvx::replication
