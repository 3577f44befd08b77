#include "replication/ManualTransfer.h"

#include <QElapsedTimer>

#include "platform/Clock.h"
#include "platform/DateTimeText.h"
#include "platform/Errors.h"
#include "platform/LogFiles.h"
#include "replication/CentralStatements.h"
#include "replication/ValueText.h"

namespace orvx::replication {

int ProgressPercent(qint64 done, qint64 total) {
    if (total == 0) {
        return done > 0 ? 100 : 0;
    }
    return static_cast<int>(static_cast<double>(done) / static_cast<double>(total) * 100.0);
}

QString AddressLogText(const TPharmacyAddress& address) {
    return QStringLiteral("PharmID: %1 VirtualHost = %2 Orvx2DatabasePath = %3")
        .arg(address.PharmId)
        .arg(address.HostCaption, address.PathCaption);
}

void RequirePlainTableName(const QString& tableName) {
    if (!IsPlainIdentifier(tableName)) {
        throw EError(QStringLiteral("Невалидно име на таблица: ") + tableName);
    }
}

TTransferEngine::TTransferEngine(db::TDMBase& central, IReplicationView& view,
                                 TPharmacyOpener opener)
    : FCentral(central), FView(view), FOpener(std::move(opener)) {}

TTransferOutcome TTransferEngine::Run(const TPharmacyAddress& address) {
    TTransferOutcome outcome;
    platform::WriteErrorLog(kReporter,
                            QStringLiteral("Manual Repl Executed: ") + AddressLogText(address));
    try {
        const QStringList tables = LoadReplTables(FOpener, address);
        FView.ShowReplTables(tables);
        outcome.FailedTables = TransferTables(tables, address);
        platform::WriteErrorLog(kReporter, QStringLiteral("Manual Repl Executed successfully: ") +
                                               AddressLogText(address));
    } catch (const std::exception& e) {
        outcome.RunFailed = true;
        platform::WriteErrorLog(kReporter, QStringLiteral("Manual Repl Execution failed: ") +
                                               AddressLogText(address) + "\r\n" +
                                               ExceptionMessage(e));
    }
    return outcome;
}

QStringList LoadReplTables(const TPharmacyOpener& opener, const TPharmacyAddress& address) {
    QStringList tables;
    const std::unique_ptr<db::TFBDM> gateway = opener(address.VirtualHost, address.Orvx2DBPath);
    const auto query = gateway->OpenQuery(QStringLiteral("SELECT TABLE_NAME FROM REPL_TABLES;"));
    for (; !query->Eof(); query->Next()) {
        tables << query->FieldByName(QStringLiteral("TABLE_NAME")).toString();
    }
    return tables;
}

int TTransferEngine::TransferTables(const QStringList& tables, const TPharmacyAddress& address) {
    const int pharmId = address.PharmId;
    const std::unique_ptr<db::TFBDM> gateway = FOpener(address.VirtualHost, address.Orvx2DBPath);
    FView.ClearLog();
    const QDateTime start = platform::Now();
    FView.AddLogLine(QStringLiteral("Стартиране на процеса. ") + platform::DateTimeText(start));
    int failed = 0;
    const qint64 count = tables.size();
    for (qint64 i = 0; i < count; ++i) {
        const QString& name = tables[i];
        FView.ShowProgress(name, 0, 100, i + 1, count);
        try {
            RequirePlainTableName(name);
            if (FCentral.TableExists(name)) {
                TransferTable(name, *gateway, pharmId, i + 1, count);
            }
        } catch (const std::exception& e) {
            ++failed;
            FView.AddLogLine(ExceptionMessage(e));
            platform::WriteErrorLog(kReporter,
                                    QStringLiteral("Възникна грешка по време на репликацията: ") +
                                        AddressLogText(address) + "\r\n" + ExceptionMessage(e));
        }
    }
    const QDateTime end = platform::Now();
    FView.AddLogLine(QStringLiteral("Край на процеса. ") + platform::DateTimeText(end));
    const qint64 elapsedMs = start.msecsTo(end) % (24 * 3600 * 1000);
    FView.AddLogLine(QStringLiteral("Време за изпълнението ") +
                     platform::LongTimeText(QTime::fromMSecsSinceStartOfDay(int(elapsedMs))));
    FView.ShowProgress(QStringLiteral("..."), 0, 100, 0, 100);
    FView.AddLogLine(QStringLiteral("Процесът приключи успешно. "));
    return failed;
}

void TTransferEngine::TransferTable(const QString& tableName, db::TFBDM& gateway, int pharmId,
                                    qint64 tableIndex, qint64 tableCount,
                                    const TPageHook& beforePage) {
    FView.AddLogLine(QStringLiteral("Промяна... ") + tableName);
    const qint64 rowTotal = gateway.GetRecordCount(tableName);
    const bool withPharmId = FCentral.HasPharmIdColumn(tableName);
    const auto query = gateway.CreateQuery(QString());
    QElapsedTimer clock;
    bool firstPage = true;
    for (qint64 offset = 0;; offset += kPageSize) {
        clock.start();
        if (query->Active()) {
            query->Close();
        }
        query->SetSQL(PageSQL(tableName, offset, kPageSize));
        query->Open();
        FTimings.ReadNs += clock.nsecsElapsed();
        if (beforePage) {
            beforePage(*query);
        }
        if (query->Eof()) {
            break;
        }
        const int idIndex = query->FieldIndex(QStringLiteral("ID"));
        const TDeleteTemplate deletes(tableName, idIndex >= 0, withPharmId, pharmId);
        const TInsertBuilder inserts(tableName, query->Fields(), false, withPharmId, pharmId);
        if (idIndex < 0 && firstPage) {
            // Without an ID the rows cannot be replaced one by one: the pharmacy's old
            // rows go once, before the first page.
            FCentral.ExecSQL(deletes.ForId(QString()));
        }
        firstPage = false;
        for (qint64 position = 1; !query->Eof(); ++position) {
            FView.ShowProgress(tableName, offset + position, rowTotal, tableIndex, tableCount);
            clock.start();
            if (idIndex >= 0) {
                // The ID's own value text: a BIGINT beyond 32 bits keeps its value.
                FCentral.ExecSQL(
                    deletes.ForId(ValueText(query->Field(idIndex), query->Value(idIndex))));
            }
            QString statement;
            try {
                statement = inserts.Build(*query);
                FCentral.ExecSQL(statement);
            } catch (const ECodePageError& e) {
                throw EError(QStringLiteral("Грешка при изпълнение на ред: ") + "\r\n" + statement +
                             "\r\n" + e.Message());
            } catch (const std::exception&) {
                throw EError(QStringLiteral("Грешка при изпълнение на ред: ") + "\r\n" +
                             inserts.Build(*query));
            }
            FTimings.WriteNs += clock.nsecsElapsed();
            ++FTimings.Rows;
            clock.start();
            query->Next();
            FTimings.ReadNs += clock.nsecsElapsed();
        }
    }
}

}  // namespace orvx::replication
