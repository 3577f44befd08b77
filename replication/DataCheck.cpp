#include "replication/DataCheck.h"

#include "platform/Errors.h"
#include "replication/CentralStatements.h"

namespace orvx::replication {

TCheckEngine::TCheckEngine(db::TDMBase& central, IReplicationView& view, TPharmacyOpener opener)
    : FCentral(central), FView(view), FOpener(std::move(opener)) {}

TCheckOutcome TCheckEngine::CheckTables(const QStringList& tables,
                                        const TPharmacyAddress& address) {
    TCheckOutcome outcome;
    const std::unique_ptr<db::TFBDM> gateway = FOpener(address.VirtualHost, address.Orvx2DBPath);
    FView.ClearLog();
    const qint64 count = tables.size();
    for (qint64 i = 0; i < count; ++i) {
        const QString& name = tables[i];
        FView.ShowProgress(name, 0, 100, i + 1, count);
        try {
            RequirePlainTableName(name);
            if (FCentral.TableExists(name) &&
                CheckTable(name, *gateway, address.PharmId) == TCheckVerdict::Mismatch) {
                ++outcome.Mismatches;
            }
        } catch (const std::exception& e) {
            ++outcome.FailedTables;
            FView.AddLogLine(ExceptionMessage(e));
        }
    }
    return outcome;
}

TCheckVerdict TCheckEngine::CheckTable(const QString& tableName, db::TFBDM& gateway, int pharmId) {
    const qint64 pharmacyCount = gateway.GetRecordCount(tableName);
    const bool withPharmId = FCentral.HasPharmIdColumn(tableName);
    const QVariant central = FCentral.SelectValue(CentralCountSQL(tableName, withPharmId, pharmId));
    const qint64 centralCount = central.isNull() ? 0 : central.toLongLong();
    const bool equal = pharmacyCount == centralCount;
    FView.AddLogLine(QStringLiteral("Проверка... ") + tableName + QStringLiteral(" -> ") +
                     (equal ? QStringLiteral("ОК")
                            : QStringLiteral("!!!!!несъответствие!!!!! FB: %1 / My: %2")
                                  .arg(pharmacyCount)
                                  .arg(centralCount)));
    if (pharmacyCount == 0 && centralCount > 0) {
        FCentral.ExecSQL(CentralCorrectionSQL(tableName, withPharmId, pharmId));
        FView.AddLogLine(QStringLiteral("Коригирано!"));
        return TCheckVerdict::Corrected;
    }
    return equal ? TCheckVerdict::Equal : TCheckVerdict::Mismatch;
}

}  // namespace orvx::replication
