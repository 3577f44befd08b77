/*
 * Copies a pharmacy's replicated tables to the central database by hand. Run writes start and end
 * lines to the error log and turns a failure to load the table list into RunFailed. TransferTables
 * loops over the tables, rechecking both connections before the first table and after any failed
 * one, counting failures, and logging the elapsed time. TransferTable reads one table in a
 * snapshot, refuses repeated IDs, and turns rows into texts for TCentralTableWriter. It writes
 * page by page, or earlier once the buffered texts grow large.
 */
#include "replication/ManualTransfer.h"

#include <QElapsedTimer>

#include "db/FBSnapshot.h"
#include "platform/Clock.h"
#include "platform/DateTimeText.h"
#include "platform/Errors.h"
#include "platform/LogFiles.h"
#include "platform/SqlText.h"
#include "replication/CentralStatements.h"
#include "replication/CentralTableWriter.h"
#include "replication/TableNames.h"
#include "replication/ValueText.h"

namespace orvx::replication {

namespace {

// The value texts held before they are written, at most (UTF-16 characters).
constexpr qsizetype kBufferedChars = 4 << 20;

// Fails the table when its ID repeats: each row replaces the central row of its ID, so two
// pharmacy rows of one ID would leave one central row (and two NULL IDs the same). Runs in
// the table's snapshot, before any central change. A unique index on the ID leaves only
// NULLs to count.
void RequireIdentifyingIds(db::TFBDM& gateway, const TTableNames& names,
                           const db::TFBQuery& table) {
    // A table without an ID column is not checked.
    const int idIndex = table.FieldIndex(QStringLiteral("ID"));
    if (idIndex < 0) {
        return;
    }
    const db::TFBField& field = table.Field(idIndex);
    const QString id = PharmacyIdentifier(gateway, field.Name);
    const auto index = gateway.OpenQuery(
        QStringLiteral("SELECT COUNT(*) FROM RDB$INDICES I WHERE I.RDB$RELATION_NAME = %1 AND "
                       "I.RDB$UNIQUE_FLAG = 1 AND I.RDB$SEGMENT_COUNT = 1 AND "
                       "COALESCE(I.RDB$INDEX_INACTIVE, 0) = 0 AND EXISTS (SELECT 1 FROM "
                       "RDB$INDEX_SEGMENTS S WHERE S.RDB$INDEX_NAME = I.RDB$INDEX_NAME AND "
                       "S.RDB$FIELD_NAME = %2)")
            .arg(platform::QuotedStr(names.Pharmacy), platform::QuotedStr(field.Name)));
    const bool unique = index->Value(0).toLongLong() > 0;
    // FIRST 1 reports one repeated value. The unique branch selects a typed NULL so both queries
    // share a two-column shape and Value(1) is always the count. Example: IDs 5, 5, 5 report 5
    // with count 3.
    const auto repeated = gateway.OpenQuery(
        unique ? QStringLiteral("SELECT FIRST 1 CAST(NULL AS INTEGER), COUNT(*) FROM %1 WHERE %2 "
                                "IS NULL HAVING COUNT(*) > 1")
                     .arg(names.PharmacySQL, id)
               : QStringLiteral("SELECT FIRST 1 %2, COUNT(*) FROM %1 GROUP BY %2 HAVING "
                                "COUNT(*) > 1")
                     .arg(names.PharmacySQL, id));
    if (repeated->Eof()) {
        return;
    }
    throw EError(QStringLiteral("Таблица %1: стойността %2 на ID се среща в %3 реда; таблицата не "
                                "е копирана, защото тези редове не могат да се различат в "
                                "централната база данни")
                     .arg(names.Listed,
                          unique ? QStringLiteral("NULL") : ValueText(field, repeated->Value(0)),
                          repeated->Value(1).toString()));
}

}  // namespace

// Example: 1 of 3 gives 33, since the result is truncated. A zero total gives 100 once anything
// was done, and 0 otherwise.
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

QString RunEndLine(int failedTables) {
    return failedTables == 0 ? QStringLiteral("Процесът приключи успешно. ")
                             : QStringLiteral("Процесът приключи с грешки. Неуспешни таблици: %1")
                                   .arg(failedTables);
}

bool RestoreCentralConnection(db::TDMBase& central, QString& message) {
    // True when the connection is alive or reconnects; message is set only on failure.
    if (!central.ConnectionDead() || central.Reconnect()) {
        return true;
    }
    message = QStringLiteral(
                  "Връзката с централната база данни е прекъсната и не може да се възстанови: ") +
              central.LastConnError();
    return false;
}

void RequireCentralConnection(db::TDMBase& central) {
    QString lost;
    if (!RestoreCentralConnection(central, lost)) {
        throw EDatabaseError(lost);
    }
}

TTransferEngine::TTransferEngine(db::TDMBase& central, IReplicationView& view,
                                 TPharmacyOpener opener)
    : FCentral(central), FView(view), FOpener(std::move(opener)) {}

// Per-table failures are counted in FailedTables rather than raised; only loading the list or an
// error escaping the loop makes RunFailed.
TTransferOutcome TTransferEngine::Run(const TPharmacyAddress& address) {
    TTransferOutcome outcome;
    platform::WriteErrorLog(kReporter,
                            QStringLiteral("Manual Repl Executed: ") + AddressLogText(address));
    try {
        const QStringList tables = LoadReplTables(FOpener, address);
        FView.ShowReplTables(tables);
        outcome.FailedTables = TransferTables(tables, address);
        if (outcome.FailedTables == 0) {
            platform::WriteErrorLog(
                kReporter,
                QStringLiteral("Manual Repl Executed successfully: ") + AddressLogText(address));
        } else {
            platform::WriteErrorLog(
                kReporter, QStringLiteral("Manual Repl Execution failed: ") +
                               AddressLogText(address) + "\r\n" +
                               QStringLiteral("Неуспешни таблици: %1").arg(outcome.FailedTables));
        }
    } catch (const std::exception& e) {
        outcome.RunFailed = true;
        outcome.Reason = ExceptionMessage(e);
        platform::WriteErrorLog(kReporter, QStringLiteral("Manual Repl Execution failed: ") +
                                               AddressLogText(address) + "\r\n" +
                                               ExceptionMessage(e));
    }
    return outcome;
}

// Opens a gateway of its own, separate from the one TransferTables opens; each name goes through
// ListedTableName.
QStringList LoadReplTables(const TPharmacyOpener& opener, const TPharmacyAddress& address) {
    QStringList tables;
    const std::unique_ptr<db::TFBDM> gateway = opener(address.VirtualHost, address.Orvx2DBPath);
    const auto query = gateway->OpenQuery(QStringLiteral("SELECT TABLE_NAME FROM REPL_TABLES;"));
    for (; !query->Eof(); query->Next()) {
        tables << ListedTableName(query->FieldByName(QStringLiteral("TABLE_NAME")).toString());
    }
    return tables;
}

int TTransferEngine::TransferTables(const QStringList& tables, const TPharmacyAddress& address) {
    const int pharmId = address.PharmId;
    std::unique_ptr<db::TFBDM> gateway = FOpener(address.VirtualHost, address.Orvx2DBPath);
    FView.ClearLog();
    const QDateTime start = platform::Now();
    FView.AddLogLine(QStringLiteral("Стартиране на процеса. ") + platform::DateTimeText(start));
    const auto reportFailure = [&](const QString& message) {
        FView.AddLogLine(message);
        platform::WriteErrorLog(kReporter,
                                QStringLiteral("Възникна грешка по време на репликацията: ") +
                                    AddressLogText(address) + "\r\n" + message);
    };
    int failed = 0;
    bool checkConnections = true;  // before the first table and after a failed one
    const qint64 count = tables.size();
    for (qint64 i = 0; i < count; ++i) {
        const QString& name = tables[i];
        FView.ShowProgress(name, 0, 100, i + 1, count);
        if (checkConnections) {
            QString lost;
            // The pharmacy side reconnects by opening a new gateway; the central connection is
            // checked only when the pharmacy side is up.
            if (gateway->ConnectionLost()) {
                gateway = FOpener(address.VirtualHost, address.Orvx2DBPath);
                if (!gateway->Connected()) {
                    lost = QStringLiteral(
                               "Връзката с базата данни на аптеката е прекъсната и не "
                               "може да се възстанови: ") +
                           gateway->LastConnError();
                }
            }
            if (lost.isEmpty()) {
                RestoreCentralConnection(FCentral, lost);
            }
            if (!lost.isEmpty()) {
                reportFailure(lost);
                // The current table and every later one count as failed. Example: 10 tables with i
                // = 3 adds 7.
                failed += static_cast<int>(count - i);
                break;
            }
            checkConnections = false;
        }
        try {
            // Tables absent from the central database are skipped without a line or a failure.
            if (FCentral.TableExists(name)) {
                TransferTable(name, *gateway, pharmId, i + 1, count);
            }
        } catch (const std::exception& e) {
            ++failed;
            checkConnections = true;
            reportFailure(ExceptionMessage(e));
        }
    }
    const QDateTime end = platform::Now();
    FView.AddLogLine(QStringLiteral("Край на процеса. ") + platform::DateTimeText(end));
    // QTime holds less than a day, so the span is taken modulo 24 hours.
    const qint64 elapsedMs = start.msecsTo(end) % (24 * 3600 * 1000);
    FView.AddLogLine(QStringLiteral("Време за изпълнението ") +
                     platform::LongTimeText(QTime::fromMSecsSinceStartOfDay(int(elapsedMs))));
    // Resets the progress display after the last table.
    FView.ShowProgress(QStringLiteral("..."), 0, 100, 0, 100);
    FView.AddLogLine(RunEndLine(failed));
    return failed;
}

void TTransferEngine::TransferTable(const QString& tableName, db::TFBDM& gateway, int pharmId,
                                    qint64 tableIndex, qint64 tableCount,
                                    const TPageHook& beforePage) {
    FView.AddLogLine(QStringLiteral("Промяна... ") + tableName);
    const TTableNames names = ResolveTableNames(FCentral, gateway, tableName);
    QElapsedTimer clock;
    clock.start();
    // The count, the ID test and the rows all see the table as it was at one moment.
    const db::TFBSnapshot snapshot(gateway);
    const qint64 rowTotal = gateway.GetRecordCount(names.PharmacySQL);
    const bool withPharmId = FCentral.HasPharmIdColumn(names.Listed);
    const auto query = gateway.OpenQuery(TableSQL(names.PharmacySQL));
    RequireIdentifyingIds(gateway, names, *query);
    FTimings.ReadNs += clock.nsecsElapsed();

    TCentralTableWriter writer(FCentral, names, query->Fields(), withPharmId, pharmId);
    std::vector<TRowTexts> rows;
    rows.reserve(kPageSize);
    qsizetype bufferedChars = 0;
    const auto write = [&] {
        clock.start();
        if (FRowPath) {
            writer.WriteRows(rows);
        } else {
            writer.WritePage(rows);
        }
        FTimings.WriteNs += clock.nsecsElapsed();
        FTimings.Rows += static_cast<qint64>(rows.size());
        rows.clear();
        bufferedChars = 0;
    };
    qint64 done = 0;
    // The hook sees the query before each page and once more at its end. An empty table calls it
    // once and writes nothing.
    for (;;) {
        if (beforePage) {
            beforePage(*query);
        }
        if (query->Eof()) {
            break;
        }
        for (int n = 0; n < kPageSize && !query->Eof(); ++n) {
            FView.ShowProgress(tableName, ++done, rowTotal, tableIndex, tableCount);
            clock.start();
            rows.push_back(writer.Texts(*query));
            // Values is counted in UTF-16 characters. Once the buffer reaches 4 << 20 (4194304),
            // it is written in the middle of the page.
            bufferedChars += rows.back().Values.size();
            // Text time is added to both WriteNs and TextNs, so TextNs is a part of WriteNs.
            const qint64 textNs = clock.nsecsElapsed();
            FTimings.WriteNs += textNs;
            FTimings.TextNs += textNs;
            clock.start();
            query->Next();
            FTimings.ReadNs += clock.nsecsElapsed();
            if (bufferedChars >= kBufferedChars) {
                write();  // rows with large values: memory stays bounded
            }
        }
        // Each page ends with a write of up to kPageSize rows, fewer for the last page or after an
        // early flush.
        write();
    }
}

}  // namespace orvx::replication
