#include "replication/TransferEngine.h"

#include <QElapsedTimer>
#include <QScopeGuard>
#include <mutex>
#include <optional>
#include <set>

#include "db/FBSnapshot.h"
#include "db/FBTableRows.h"
#include "db/PharmacyDirectory.h"
#include "platform/Clock.h"
#include "platform/DateTimeText.h"
#include "platform/Errors.h"
#include "platform/LogFiles.h"
#include "replication/CentralStatements.h"
#include "replication/CentralTableWriter.h"
#include "replication/ContentComparison.h"
#include "replication/CopiedIds.h"
#include "replication/KeepAlive.h"
#include "replication/PageWriters.h"
#include "replication/StagedReplacement.h"
#include "replication/TableNames.h"
#include "replication/TableRefusals.h"
#include "replication/ValueText.h"

namespace orvx::replication {

namespace {

// The value texts held before they are written, at most (UTF-16 characters).
constexpr qsizetype kBufferedChars = 4 << 20;
// A table without ID is one transaction: a conflict that ends it leaves nothing written, and
// the table is read and written again this many times in all.
constexpr int kTableAttempts = 3;
// Rows named in the message of a table with rows that cannot travel.
constexpr int kNamedRows = 10;

// On a cluster, says once per table and program run that a central table has no primary key:
// the cluster applies each of its changed rows on every other node by reading the whole table.
void WarnWithoutPrimaryKey(db::TDMBase& central, IReplicationView& view, const TTableNames& names) {
    static std::mutex mutex;
    static std::set<QString> looked;
    {
        const std::lock_guard lock(mutex);
        if (!looked
                 .insert(central.DataBaseName().toUpper() + QLatin1Char('.') +
                         names.Listed.toUpper())
                 .second) {
            return;
        }
    }
    if (central.HasPrimaryKey(names.Listed)) {
        return;
    }
    const QString line =
        QStringLiteral(
            "Внимание: таблица %1 на централната база данни няма първичен ключ. В "
            "клъстер всеки неин променен ред се търси на всеки друг сървър с "
            "обхождане на цялата таблица и големите промени задържат целия клъстер; "
            "добавете ѝ първичен ключ (например ROW_ID BIGINT AUTO_INCREMENT PRIMARY "
            "KEY).")
            .arg(names.Listed);
    view.AddLogLine(line);
    platform::WriteActivityLog(line);
}

// The rows that could not travel, named by their ID (or their place without one).
class TUncarriedRows {
public:
    void Add(const QString& row, const QString& reason) {
        if (FCount++ < kNamedRows) {
            FLines << QStringLiteral(
                          "%1 не е копиран: %2, който връзката с централната база "
                          "данни (cp1251) не може да пренесе.")
                          .arg(row, reason);
        }
    }
    bool Empty() const { return FCount == 0; }
    QString Text() const {
        QStringList lines = FLines;
        if (FCount > kNamedRows) {
            lines << QStringLiteral("… и още %1 такива реда.").arg(FCount - kNamedRows);
        }
        return lines.join(QStringLiteral("\r\n"));
    }

private:
    QStringList FLines;
    qint64 FCount = 0;
};

// The manual transfer at each table: the progress shows the table first, a failure goes to
// the pane and the error log, and both connections are restored.
class TManualTableRun : public ITableRun {
public:
    TManualTableRun(TTransferEngine& engine, db::TDMBase& central, IReplicationView& view,
                    const TPharmacyOpener& opener, const TPharmacyAddress& address)
        : FEngine(engine),
          FCentral(central),
          FView(view),
          FOpener(opener),
          FAddress(address),
          FGateway(opener(address.VirtualHost, address.Orvx2DBPath)) {}

    void BeforeTable(const QString& table, qint64 index, qint64 count) override {
        FView.ShowProgress(table, 0, 100, index, count);
    }
    void DoTable(const QString& table, qint64 index, qint64 count) override {
        if (FCentral.TableExists(table)) {
            FEngine.TransferTable(table, *FGateway, FAddress.PharmId, index, count);
        }
    }
    bool RestoreConnections(QString& lost) override {
        return RestorePharmacyConnection(FGateway, FOpener, FAddress.VirtualHost,
                                         FAddress.Orvx2DBPath, lost) &&
               RestoreCentralConnection(FCentral, lost);
    }
    bool CentralLost() override { return FEngine.CentralLost(); }
    void TableFailed(const QString&, const std::exception& error) override {
        Report(ExceptionMessage(error));
    }
    void ConnectionLostForGood(const QString& message) override { Report(message); }
    void Retrying(const QString& table, const QString& lostServer, const QString& server) override {
        FView.AddLogLine(RetryingTableText(table, lostServer, server));
    }

private:
    void Report(const QString& message) {
        FView.AddLogLine(message);
        platform::WriteErrorLog(kReporter,
                                QStringLiteral("Възникна грешка по време на репликацията: ") +
                                    AddressLogText(FAddress) + "\r\n" + message);
    }

    TTransferEngine& FEngine;
    db::TDMBase& FCentral;
    IReplicationView& FView;
    const TPharmacyOpener& FOpener;
    const TPharmacyAddress& FAddress;
    std::unique_ptr<db::TFBDM> FGateway;
};

}  // namespace

struct TTransferEngine::TTableCopy {
    const QString& TableName;
    const TTableNames& Names;
    db::TFBDM& Gateway;
    int PharmId;
    qint64 TableIndex;
    qint64 TableCount;
    qint64 RowTotal;
    const std::map<QString, db::TCentralColumn>& CentralColumns;
    const TPageHook& BeforePage;
};

QString TTransferEngine::StoppedMessage() {
    return RunStoppedText();
}

TTransferEngine::TTransferEngine(db::TDMBase& central, IReplicationView& view,
                                 TPharmacyOpener opener)
    : FCentral(central), FView(view), FOpener(std::move(opener)) {}

TTransferOutcome TTransferEngine::Run(const TPharmacyAddress& address) {
    TTransferOutcome outcome;
    platform::WriteErrorLog(kReporter,
                            QStringLiteral("Manual Repl Executed: ") + AddressLogText(address));
    const auto fail = [&](const QString& message) {
        outcome.RunFailed = true;
        outcome.Message = message;
        platform::WriteErrorLog(kReporter, QStringLiteral("Manual Repl Execution failed: ") +
                                               AddressLogText(address) + "\r\n" + message);
    };
    try {
        db::TPharmacyDirectory::RequireUsableFolder(address.PharmId, address.Orvx2DBPath);
        const db::TPharmacyClaim claim(FCentral.Settings(), address.PharmId);
        FClaim = &claim;
        const auto forget = qScopeGuard([this] {
            FClaim = nullptr;
            FTakeOverText.clear();
        });
        FTakeOverText = claim.TakeOverText();
        if (!FTakeOverText.isEmpty()) {
            platform::WriteErrorLog(kReporter, FTakeOverText);
        }
        // A replacement that an earlier run left in its switch is finished first.
        for (const QString& table : TStagedReplacement::Resume(FCentral, address.PharmId)) {
            FTakeOverText += (FTakeOverText.isEmpty() ? QString() : QStringLiteral("\n")) +
                             FinishedSwitchText(table);
        }
        const QStringList tables = LoadReplTables(FOpener, address);
        FView.ShowReplTables(tables);
        outcome.FailedTables = TransferTables(tables, address);
        if (outcome.FailedTables == 0) {
            platform::WriteErrorLog(
                kReporter,
                QStringLiteral("Manual Repl Executed successfully: ") + AddressLogText(address));
        } else {
            platform::WriteErrorLog(kReporter, QStringLiteral("Manual Repl Execution failed: ") +
                                                   AddressLogText(address) + "\r\n" +
                                                   FailedTablesText(outcome.FailedTables));
        }
    } catch (const db::EClaimRefused& e) {
        outcome.Refused = true;
        fail(e.Message());
    } catch (const std::exception& e) {
        fail(ExceptionMessage(e));
    }
    return outcome;
}

int TTransferEngine::TransferTables(const QStringList& tables, const TPharmacyAddress& address) {
    TManualTableRun run(*this, FCentral, FView, FOpener, address);
    FView.ClearLog();
    const QDateTime start = platform::Now();
    FView.AddLogLine(QStringLiteral("Стартиране на процеса. ") + platform::DateTimeText(start));
    for (const QString& line : FTakeOverText.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        FView.AddLogLine(line);
    }
    const TTableLoop::TPolicy policy{.Restore = TTableLoop::TPolicy::TRestore::BeforeNextTable,
                                     .RetryAfterCentralLoss = true,
                                     .ReportRetriedFailure = true};
    const int failed = TTableLoop(FCentral, run, policy).Run(tables).FailedTables;
    const QDateTime end = platform::Now();
    FView.AddLogLine(QStringLiteral("Край на процеса. ") + platform::DateTimeText(end));
    const qint64 elapsedMs = start.msecsTo(end) % (24 * 3600 * 1000);
    FView.AddLogLine(QStringLiteral("Време за изпълнението ") +
                     platform::LongTimeText(QTime::fromMSecsSinceStartOfDay(int(elapsedMs))));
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
    // Text that WIN1251 may not hold is read on a UTF8 connection, the whole table there.
    std::unique_ptr<db::TFBDM> utf8;
    db::TFBDM& reader = TableReader(gateway, names.Pharmacy, utf8);
    // The count, the checks and the rows all see the table as it was at one moment.
    const db::TFBSnapshot snapshot(reader);
    // The count of a big table takes a while: the view goes on meanwhile.
    const qint64 rowTotal =
        WhileKeptAlive([&] { return reader.GetRecordCount(names.PharmacySQL); },
                       [&] { FView.ShowProgress(tableName, 0, 100, tableIndex, tableCount); });
    const std::map<QString, db::TCentralColumn> centralColumns = FCentral.Columns(names.Listed);
    if (FCentral.IsCluster()) {
        WarnWithoutPrimaryKey(FCentral, FView, names);
    }
    if (FObserver) {
        FObserver->Read(clock.nsecsElapsed());
    }
    const TTableCopy copy{tableName,  names,    reader,         pharmId,   tableIndex,
                          tableCount, rowTotal, centralColumns, beforePage};
    bool staged = false;
    for (int attempt = 1;; ++attempt) {
        try {
            CopyTable(copy, staged);
            return;
        } catch (const std::exception& e) {
            // A table without ID whose one transaction the cluster refused for its row limit
            // goes through a stage.
            if (!FLastCopyHadId && !staged && IsWriteSetRowLimit(e)) {
                staged = true;
                continue;
            }
            // Only a table without ID is written in one transaction, which a conflict ends
            // with nothing written: it is read and written again.
            if (attempt >= kTableAttempts || FLastCopyHadId ||
                !db::TDMBase::IsRetryableConflict(e)) {
                throw;
            }
            db::TDMBase::NoteRetry(e, attempt + 1);
        }
    }
}

db::TDMBase* TTransferEngine::SecondCentral() {
    if (!FSecondCentral || FSecondCentral->ConnectionDead()) {
        FSecondCentral = std::make_unique<db::TDMBase>(&FCentral.Settings());
        if (!FSecondCentral->Connected()) {
            FSecondCentral.reset();
        }
    }
    return FSecondCentral.get();
}

void TTransferEngine::CopyTable(const TTableCopy& copy, bool staged) {
    const TTableNames& names = copy.Names;
    QElapsedTimer clock;
    clock.start();
    const auto query = db::OpenTableRows(copy.Gateway, names.Pharmacy, names.PharmacySQL);
    RequireCarriableColumns(names, query->Fields());
    // A table whose ID has no unique index is grouped by it: the view goes on meanwhile.
    WhileKeptAlive([&] { RequireIdentifyingIds(copy.Gateway, names, *query); },
                   [&] {
                       FView.ShowProgress(copy.TableName, 0, copy.RowTotal, copy.TableIndex,
                                          copy.TableCount);
                   });
    const bool withPharmId = copy.CentralColumns.count(QStringLiteral("PHARM_ID")) > 0;
    const int idIndex = query->FieldIndex(QStringLiteral("ID"));
    FLastCopyHadId = idIndex >= 0;
    std::optional<TCopiedIds> copiedIds;
    if (idIndex >= 0) {
        const auto centralId = copy.CentralColumns.find(QStringLiteral("ID"));
        copiedIds.emplace(FCentral, names, query->Field(idIndex),
                          centralId == copy.CentralColumns.end() ? nullptr : &centralId->second,
                          withPharmId, copy.PharmId);
        copiedIds->CollectBeforeCopy(copy.Gateway);
    }
    if (FObserver) {
        FObserver->Read(clock.nsecsElapsed());
    }

    // Only the rows that differ from their central copy: keyed rows are compared as they are
    // read; a table without ID is compared first and copied whole when it differs at all.
    const TComparedTable compared{names,       query->Fields(), copy.CentralColumns,
                                  withPharmId, copy.PharmId,    true};
    std::optional<TChangedRows> changedRows;
    qint64 done = 0;
    const auto keepAlive = [&] {
        FView.ShowProgress(copy.TableName, done, copy.RowTotal, copy.TableIndex, copy.TableCount);
    };
    if (FChangedRowsOnly) {
        try {
            if (idIndex >= 0) {
                changedRows.emplace(FCentral, compared, idIndex, keepAlive);
            } else if (TMultisetComparison(FCentral, compared)
                           .Compare(copy.Gateway,
                                    [&](qint64 row) {
                                        done = std::max(done, row);
                                        keepAlive();
                                    })
                           .Equal()) {
                if (copy.BeforePage) {
                    copy.BeforePage(*query);
                }
                return;
            }
        } catch (const ENotComparable&) {
            // Copied as a whole, as ever.
        }
        done = 0;
    }

    TCentralTableWriter writer(FCentral, names, query->Fields(), withPharmId, copy.PharmId,
                               copy.CentralColumns);
    if (idIndex < 0 && FCentral.IsCluster()) {
        // A switch of this table that stopped (this run's, before it went on through another
        // node) is finished before the table is written again.
        TStagedReplacement::Resume(FCentral, copy.PharmId, names.Listed);
        const qint64 limit = FCentral.MaxTransactionRows();
        if (!staged && limit > 0) {
            const qint64 old =
                FCentral.SelectValue(CentralCountSQL(names.CentralSQL, withPharmId, copy.PharmId))
                    .toLongLong();
            staged = old + copy.RowTotal + 1 > limit;
        }
        if (staged) {
            writer.UseStagedReplacement();
        }
    }
    TUncarriedRows uncarried;
    // A big keyed table goes through two connections taking alternate pages.
    std::unique_ptr<TCentralTableWriter> second;
    if (FCopyPath == TCopyPath::TwoWriters && idIndex >= 0 && !changedRows && !FRowPath &&
        !FCentral.IsCluster() && copy.RowTotal > 2 * kPageSize) {
        if (db::TDMBase* central = SecondCentral()) {
            second = std::make_unique<TCentralTableWriter>(
                *central, names, query->Fields(), withPharmId, copy.PharmId, copy.CentralColumns);
        }
    }
    // A row whose ID the central copy does not hold needs no delete before its insert.
    if (copiedIds && !changedRows) {
        if (const TPresentIds* present = copiedIds->ReadCentralIdsBeforeCopy()) {
            writer.SetPresentIds(present);
            if (second) {
                second->SetPresentIds(present);
            }
        }
    }
    TAlternatingWriters writers(writer, second.get(), FRowPath);
    bool committed = writer.HasId();  // a keyed table's pages commit as they are written
    const auto countWritten = qScopeGuard([&] {
        const qint64 written = writers.TakeWrittenRows();
        if (FObserver) {
            FObserver->RowsWritten(written);
        }
        if (committed) {
            FRowsCopied += written;
        }
    });
    TPageReader reader(*query, writer, idIndex, kPageSize, kBufferedChars,
                       FCopyPath != TCopyPath::Sequential && !changedRows,
                       changedRows ? &*changedRows : nullptr);
    std::vector<TRowTexts> rows;
    rows.reserve(kPageSize);
    qsizetype bufferedChars = 0;
    const auto write = [&] {
        clock.start();
        if (changedRows) {
            changedRows->DropEqual(rows);
        }
        writers.Write(std::move(rows));
        if (FObserver) {
            FObserver->Written(clock.nsecsElapsed());
        }
        rows = {};
        rows.reserve(kPageSize);
        bufferedChars = 0;
    };
    const auto requireGoOn = [&] {
        if (FStopCheck && FStopCheck()) {
            throw ERunStopped(StoppedMessage());
        }
        if (FClaim) {
            FClaim->RequireHeld();
        }
    };
    // The first page's hook runs before the table's transaction begins: a table it creates or
    // widens would commit that transaction.
    requireGoOn();
    if (copy.BeforePage) {
        copy.BeforePage(*query);
    }
    writer.Begin();
    try {
        for (bool pageStarted = false;;) {
            std::optional<TReadPage> page = reader.Next();
            if (!page || page->StartsPage) {
                if (pageStarted) {
                    requireGoOn();
                    if (copy.BeforePage) {
                        copy.BeforePage(*query);
                    }
                }
                pageStarted = true;
            }
            if (!page) {
                break;
            }
            if (FObserver) {
                FObserver->Read(page->FetchNs);
                FObserver->TextsBuilt(page->TextNs);
            }
            for (TReadRow& row : page->Rows) {
                FView.ShowProgress(copy.TableName, ++done, copy.RowTotal, copy.TableIndex,
                                   copy.TableCount);
                if (FStopCheck && FStopCheck()) {
                    throw ERunStopped(StoppedMessage());  // the rows not yet written are left
                }
                if (row.Unchanged) {
                    copiedIds->Note(row.Id);
                    continue;
                }
                if (!row.Texts.Uncarriable.isEmpty()) {
                    if (!writer.HasId()) {
                        writer.Abandon(QStringLiteral("Ред %1 не е копиран: %2, който връзката с "
                                                      "централната база данни (cp1251) не може "
                                                      "да пренесе.")
                                           .arg(done)
                                           .arg(row.Texts.Uncarriable));
                    }
                    uncarried.Add(QStringLiteral("Ред с ID = %1").arg(row.Id.toString()),
                                  row.Texts.Uncarriable);
                    continue;
                }
                if (copiedIds) {
                    copiedIds->Note(row.Id);
                }
                bufferedChars += row.Texts.Values.size();
                rows.push_back(std::move(row.Texts));
                if (bufferedChars >= kBufferedChars) {
                    write();  // rows with large values: memory stays bounded
                }
            }
            // Rows that differ are gathered into pages of their own across the pages read: a
            // rejected row still ends the copy after the rows before it, as a transfer's does.
            if (!changedRows || rows.size() >= std::size_t(kPageSize)) {
                write();
            }
        }
        write();
        writers.Finish();
    } catch (...) {
        writers.Settle();  // a page of the second writer before this failure fails first
        throw;
    }
    writer.Finish();
    committed = true;
    if (!uncarried.Empty()) {
        throw EError(uncarried.Text());
    }
    if (copiedIds) {
        if (changedRows) {
            changedRows->HandCentralIds(*copiedIds);
        }
        if (const qint64 deleted = copiedIds->DeleteOthers(); deleted > 0) {
            FView.AddLogLine(
                QStringLiteral("Изтрити от централната база данни редове, които вече ги няма в "
                               "аптеката: %1")
                    .arg(deleted));
        }
    }
}

}  // namespace orvx::replication
