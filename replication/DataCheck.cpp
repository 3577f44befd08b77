#include "replication/DataCheck.h"

#include <optional>

#include "platform/Errors.h"
#include "replication/CentralStatements.h"
#include "replication/StagedReplacement.h"
#include "replication/TableNames.h"

namespace orvx::replication {

TCheckEngine::TCheckEngine(db::TDMBase& central, IReplicationView& view, TPharmacyOpener opener)
    : FCentral(central), FView(view), FOpener(std::move(opener)) {}

TCheckOutcome TCheckEngine::CheckTables(const QStringList& tables,
                                        const TPharmacyAddress& address) {
    TCheckOutcome outcome;
    const std::unique_ptr<db::TFBDM> gateway = FOpener(address.VirtualHost, address.Orvx2DBPath);
    FView.ClearLog();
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
    try {
        for (const QString& table :
             replication::TStagedReplacement::Resume(FCentral, address.PharmId)) {
            FView.AddLogLine(FinishedSwitchText(table));
        }
    } catch (const std::exception& e) {
        FView.AddLogLine(ExceptionMessage(e));  // its table's counts tell the rest
    }
    const qint64 count = tables.size();
    bool checkConnection = true;  // before the first table and after a failed one
    for (qint64 i = 0; i < count; ++i) {
        const QString& name = tables[i];
        FView.ShowProgress(name, 0, 100, i + 1, count);
        QString lost;
        if (checkConnection && !RestoreCentralConnection(FCentral, lost)) {
            FView.AddLogLine(lost);
            outcome.FailedTables += static_cast<int>(count - i);
            break;
        }
        checkConnection = false;
        try {
            if (FCentral.TableExists(name) &&
                CheckTable(name, *gateway, address.PharmId) == TCheckVerdict::Mismatch) {
                ++outcome.Mismatches;
            }
        } catch (const std::exception& e) {
            ++outcome.FailedTables;
            checkConnection = true;
            FView.AddLogLine(ExceptionMessage(e));
        }
    }
    return outcome;
}

TCheckVerdict TCheckEngine::CheckTable(const QString& tableName, db::TFBDM& gateway, int pharmId) {
    const TTableNames names = ResolveTableNames(FCentral, gateway, tableName);
    const qint64 pharmacyCount = gateway.GetRecordCount(names.PharmacySQL);
    const bool withPharmId = FCentral.HasPharmIdColumn(names.Listed);
    const QVariant central =
        FCentral.SelectValue(CentralCountSQL(names.CentralSQL, withPharmId, pharmId));
    const qint64 centralCount = central.isNull() ? 0 : central.toLongLong();
    const bool equal = pharmacyCount == centralCount;
    FView.AddLogLine(QStringLiteral("Проверка... ") + tableName + QStringLiteral(" -> ") +
                     (equal ? QStringLiteral("ОК")
                            : QStringLiteral("!!!!!несъответствие!!!!! FB: %1 / My: %2")
                                  .arg(pharmacyCount)
                                  .arg(centralCount)));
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
