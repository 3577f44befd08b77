/*
 * Writes a pharmacy table's rows into its central copy. Tables with an ID column replace each row
 * by deleting its ID and then inserting it, either a page at a time in one transaction or row by
 * row when a page is refused or the engine is not transactional. Tables without an ID are replaced
 * whole: Begin deletes the pharmacy's rows in a transaction, or starts a staged replacement; the
 * pages follow; Finish commits, and a refused row abandons the table so the old copy stays. The
 * order of calls is UseStagedReplacement (optional), Begin, then WritePage or WriteRows any number
 * of times, then Finish. Texts turns each query row into the TRowTexts these consume.
 */
#include "replication/CentralTableWriter.h"

#include <algorithm>

#include "db/CentralSql.h"
#include "platform/Errors.h"
#include "replication/ValueText.h"

namespace orvx::replication {

namespace {

// Returns the first field named ID, compared case-insensitively. The result -1 selects the
// whole-table path throughout the writer.
int IdColumn(const std::vector<db::TFBField>& fields) {
    for (std::size_t i = 0; i < fields.size(); ++i) {
        if (fields[i].Name.compare(QLatin1String("ID"), Qt::CaseInsensitive) == 0) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

// Whether a failed page can be rolled back: the central table's engine is transactional.
bool Transactional(db::TDMBase& central, const QString& tableName) {
    // The engine is looked up by the listed table name in the current schema. A missing table
    // gives an empty text, and so false, so its rows go one by one.
    const QString engine =
        central
            .SelectValue(QStringLiteral("SELECT ENGINE FROM information_schema.TABLES WHERE "
                                        "TABLE_SCHEMA = DATABASE() AND TABLE_NAME = %1")
                             .arg(db::CentralLiteral(tableName)))
            .toString()
            .toUpper();
    return engine == QLatin1String("INNODB") || engine == QLatin1String("ROCKSDB") ||
           engine == QLatin1String("TOKUDB") || engine == QLatin1String("NDBCLUSTER");
}

// Ends the transaction of a failed row; the row's own error is the one to report.
void RollbackQuietly(db::TDMBase& central) {
    // Failures of the rollback itself are swallowed, so they never replace the error that is being
    // rethrown.
    try {
        central.Rollback();
    } catch (const std::exception&) {
    }
}

// A page that must go row by row: a value would be rounded or cut, or a row was refused.
class EPageRefused : public EError {
public:
    // Thrown only inside a page's transaction to abort it; the generic handlers catch it and turn
    // it into a row-by-row replay.
    EPageRefused() : EError(QStringLiteral("page refused")) {}
};

// A row the server refused or would change: the message names it.
class ERowRefused : public EError {
public:
    using EError::EError;
};

}  // namespace

qsizetype CentralStatementLimit(const db::TDMBase& central) {
    // The rest is headroom for the protocol; longer statements save no round trip worth
    // having.
    const qint64 packet = central.MaxAllowedPacket();
    // Half of max_allowed_packet, or 1 << 20 when the packet size is unknown, clamped between 512
    // and 4 << 20. A packet of 64 MiB gives 4 MiB, and a packet of 1 MiB gives 524288.
    const qint64 share = packet > 0 ? packet / 2 : 1 << 20;
    return static_cast<qsizetype>(std::clamp<qint64>(share, 512, 4 << 20));
}

QString OldCopyKeptText() {
    return QStringLiteral(
        "Таблицата няма колона ID: централното ѝ копие е запазено такова, "
        "каквото беше преди репликацията.");
}

// NULL is answered by FNull, and a numeric text by a binary search, so FSorted must be ascending:
// "42" is held by {7, 42}. A non-numeric text always counts as held, so its delete is always sent.
bool TPresentIds::Holds(const QString& idText) const {
    if (idText == QLatin1String("NULL")) {
        return FNull;
    }
    bool number = false;
    const qint64 id = idText.toLongLong(&number);
    return !number || std::binary_search(FSorted.begin(), FSorted.end(), id);
}

// FInsert never includes ARTICLE's description. It gets the listed name for that rule, while every
// statement uses the central SQL name.
TCentralTableWriter::TCentralTableWriter(
    db::TDMBase& central, const TTableNames& names, const std::vector<db::TFBField>& fields,
    bool withPharmId, int pharmId, const std::map<QString, db::TCentralColumn>& centralColumns)
    : FCentral(central),
      FInsert(central, names.Listed, names.CentralSQL, fields, false, withPharmId, pharmId,
              centralColumns),
      FDelete(names.CentralSQL, IdColumn(fields) >= 0, withPharmId, pharmId),
      FTableSQL(names.CentralSQL),
      FWithPharmId(withPharmId),
      FPharmId(pharmId),
      FIdIndex(IdColumn(fields)),
      FPageWrites(Transactional(central, names.Listed)),
      FStatementLimit(CentralStatementLimit(central)),
      // A keyed row writes two rows (its delete and its insert).
      FKeyedRowsAtOnce(central.MaxTransactionRows() > 0
                           ? std::max<qint64>(1, (central.MaxTransactionRows() - 1) / 2)
                           : 0),
      FNames(names) {}

// If Finish was never reached, the open whole-table transaction is rolled back, and with it
// Begin's delete.
TCentralTableWriter::~TCentralTableWriter() {
    if (FInTableTransaction) {
        RollbackQuietly(FCentral);
    }
}

TRowTexts TCentralTableWriter::Texts(const db::TFBQuery& row) const {
    TRowTexts texts;
    // The ID's own value text: a BIGINT beyond 32 bits keeps its value.
    if (FIdIndex >= 0) {
        texts.Id = ValueText(row.Field(FIdIndex), row.Value(FIdIndex));
    }
    // A row with an uncarriable character gets empty Values, and Uncarriable says why.
    texts.Values = FInsert.Values(row, &texts.Uncarriable);
    return texts;
}

void TCentralTableWriter::UseStagedReplacement() {
    // The stage is created only for tables without an ID, and only once. It takes effect only if
    // made before Begin, which chooses between the stage and the transaction.
    if (FIdIndex < 0 && !FStage) {
        FStage = std::make_unique<TStagedReplacement>(FCentral, FNames, FInsert.ColumnList(),
                                                      FWithPharmId, FPharmId);
    }
}

void TCentralTableWriter::Begin() {
    // Keyed tables need nothing here, because each page or row brings its own transaction.
    if (FIdIndex >= 0) {
        return;
    }
    if (FStage) {
        FStage->Begin();
        return;
    }
    FCentral.BeginTransaction();
    FInTableTransaction = true;
    try {
        // An empty ID text is fine: without an ID, ForId ignores it and deletes the pharmacy's
        // rows.
        FCentral.ExecSQL(FDelete.ForId(QString()));
    } catch (const std::exception&) {
        // The flag is cleared first, so the destructor does not roll back a second time.
        FInTableTransaction = false;
        RollbackQuietly(FCentral);
        throw;
    }
}

void TCentralTableWriter::Finish() {
    if (FStage) {
        FStage->Finish();
        // Dropping the stage turns any further Finish into a no-op.
        FStage.reset();
        return;
    }
    if (!FInTableTransaction) {
        return;
    }
    // Cleared before Commit, so a failed commit is rolled back here and not again by the
    // destructor.
    FInTableTransaction = false;
    try {
        FCentral.Commit();
    } catch (const std::exception&) {
        RollbackQuietly(FCentral);
        throw;
    }
}

void TCentralTableWriter::Abandon(const QString& message) {
    if (FStage) {
        FStage->Abandon();
    } else {
        FInTableTransaction = false;
        RollbackQuietly(FCentral);
    }
    // Abandon always throws, whichever way the rows were being written.
    throw EError(message + QStringLiteral("\r\n") + OldCopyKeptText());
}

// Keyed rows each get their own transaction. Rows without an ID join the table's transaction or
// the stage, and the first refused one abandons the table.
void TCentralTableWriter::WriteRows(const std::vector<TRowTexts>& rows) {
    for (const TRowTexts& row : rows) {
        if (FIdIndex >= 0) {
            WriteRow(row);
        } else {
            InsertRow(row);
        }
    }
}

void TCentralTableWriter::WritePage(const std::vector<TRowTexts>& rows) {
    if (rows.empty()) {
        return;
    }
    if (FIdIndex < 0) {
        if (FStage) {
            StagePage(rows);
        } else {
            InsertPage(rows);
        }
        return;
    }
    // For example, with 499 rows at once and 1200 rows, the parts are 499, 499 and 202; each
    // recursive call then passes this check.
    if (FKeyedRowsAtOnce > 0 && static_cast<qint64>(rows.size()) > FKeyedRowsAtOnce) {
        // The cluster takes no more rows in one transaction: the page goes in parts.
        for (std::size_t first = 0; first < rows.size(); first += FKeyedRowsAtOnce) {
            const auto end = rows.begin() + static_cast<std::ptrdiff_t>(std::min<std::size_t>(
                                                rows.size(), first + FKeyedRowsAtOnce));
            WritePage(
                std::vector<TRowTexts>(rows.begin() + static_cast<std::ptrdiff_t>(first), end));
        }
        return;
    }
    if (!FPageWrites || !TryPage(rows)) {
        WriteRows(rows);
    }
}

// For keyed tables, a single delete comes first, covering only the IDs that may already exist (all
// of them when FPresent is unset); when none may exist, there is no delete. firstInsert receives
// the index of the first INSERT, so that callers check warnings only on inserts.
std::vector<QString> TCentralTableWriter::PageStatements(const std::vector<TRowTexts>& rows,
                                                         const QString& head,
                                                         std::size_t* firstInsert) const {
    std::vector<QString> statements;
    if (FIdIndex >= 0) {
        std::vector<QString> ids;
        ids.reserve(rows.size());
        for (const TRowTexts& row : rows) {
            if (!FPresent || FPresent->Holds(row.Id)) {
                ids.push_back(row.Id);
            }
        }
        if (!ids.empty()) {
            statements.push_back(PageDeleteSQL(FTableSQL, ids, FWithPharmId, FPharmId));
        }
    }
    if (firstInsert) {
        *firstInsert = statements.size();
    }
    // This estimates the whole page as one statement, so the reserve below never asks for more
    // than the limit.
    qsizetype total = head.size() + 1;
    for (const TRowTexts& row : rows) {
        total += row.Values.size() + 2;
    }
    QString insert;
    for (const TRowTexts& row : rows) {
        // A new statement when this row would make the current one too long; a row longer
        // than the limit goes alone (the packet limit itself is checked when it is sent).
        if (!insert.isEmpty() && insert.size() + 2 + row.Values.size() + 1 > FStatementLimit) {
            statements.push_back(insert + QLatin1Char(';'));
            insert.clear();
        }
        if (insert.isEmpty()) {
            insert.reserve(std::min(FStatementLimit, total) + 1);
            insert += head;
        } else {
            insert += QStringLiteral(", ");
        }
        insert += row.Values;
    }
    statements.push_back(insert + QLatin1Char(';'));
    return statements;
}

// All statements run in one transaction, and a warning on any insert aborts it. FBeforeCommit runs
// last, inside that transaction. A lost connection, a declined commit or a retryable conflict
// propagate; any other failure returns false, and WritePage replays the page row by row.
bool TCentralTableWriter::TryPage(const std::vector<TRowTexts>& rows) {
    std::size_t firstInsert = 0;
    const std::vector<QString> statements = PageStatements(rows, FInsert.Head(), &firstInsert);
    try {
        FCentral.RunInTransaction([&] {
            for (std::size_t i = 0; i < statements.size(); ++i) {
                FCentral.ExecSQL(statements[i]);
                if (i >= firstInsert && !FCentral.LastStatementWarnings().isEmpty()) {
                    throw EPageRefused();  // a value would be rounded or cut: the row path names it
                }
            }
            if (FBeforeCommit) {
                FBeforeCommit();
            }
        });
    } catch (const EConnectionLost&) {
        throw;  // nothing to replay on a lost connection
    } catch (const ECommitDeclined&) {
        throw;
    } catch (const std::exception& e) {
        if (db::TDMBase::IsRetryableConflict(e)) {
            throw;  // run again already; a conflict is no rejected row
        }
        return false;
    }
    return true;
}

// The delete is skipped for IDs known to be absent. An error or a warning from the insert becomes
// an ERowRefused carrying the statement and the reason, thrown inside the transaction. A lost
// connection or a retryable conflict is rethrown unchanged.
void TCentralTableWriter::WriteRow(const TRowTexts& row) {
    const QString statement = InsertSQL(row);
    FCentral.RunInTransaction([&] {
        if (!FPresent || FPresent->Holds(row.Id)) {
            FCentral.ExecSQL(FDelete.ForId(row.Id));
        }
        QString reason;
        try {
            FCentral.ExecSQL(statement);
            reason = FCentral.LastStatementWarnings();
        } catch (const EConnectionLost&) {
            throw;
        } catch (const std::exception& e) {
            if (db::TDMBase::IsRetryableConflict(e)) {
                throw;
            }
            reason = ExceptionMessage(e);
        }
        if (!reason.isEmpty()) {
            throw ERowRefused(RowErrorMessage(statement, reason));
        }
        if (FBeforeCommit) {
            FBeforeCommit();
        }
    });
}

void TCentralTableWriter::InsertPage(const std::vector<TRowTexts>& rows) {
    if (!FPageWrites) {
        WriteRows(rows);
        return;
    }
    // A failed page goes back to where it began and is replayed row by row inside the
    // table's transaction, so that the error is the rejected row's own.
    const std::vector<QString> statements = PageStatements(rows, FInsert.Head());
    // The savepoint lets a refused page undo only its own inserts, keeping Begin's delete and the
    // earlier pages.
    FCentral.ExecSQL(QStringLiteral("SAVEPOINT orvx_page"));
    try {
        for (const QString& statement : statements) {
            FCentral.ExecSQL(statement);
            if (!FCentral.LastStatementWarnings().isEmpty()) {
                throw EPageRefused();
            }
        }
        return;
    } catch (const EConnectionLost&) {
        // A lost connection ends the table's transaction, so the flag is cleared before the error
        // goes up.
        FInTableTransaction = false;
        RollbackQuietly(FCentral);
        throw;
    } catch (const std::exception& e) {
        if (db::TDMBase::IsRetryableConflict(e)) {
            FInTableTransaction = false;
            RollbackQuietly(FCentral);
            throw;  // the whole table is run again
        }
    }
    // Any other failure falls through to here. Replayed row by row, the first refused row abandons
    // the table through InsertRow.
    FCentral.ExecSQL(QStringLiteral("ROLLBACK TO SAVEPOINT orvx_page"));
    WriteRows(rows);
}

void TCentralTableWriter::StagePage(const std::vector<TRowTexts>& rows) {
    // RowsPerTransaction must be positive, or the loop never advances.
    const auto part = static_cast<std::size_t>(FStage->RowsPerTransaction());
    for (std::size_t first = 0; first < rows.size(); first += part) {
        const std::vector<TRowTexts> some(
            rows.begin() + static_cast<std::ptrdiff_t>(first),
            rows.begin() + static_cast<std::ptrdiff_t>(std::min(rows.size(), first + part)));
        const std::vector<QString> statements = PageStatements(some, FStage->InsertHead());
        try {
            FCentral.RunInTransaction([&] {
                for (const QString& statement : statements) {
                    FCentral.ExecSQL(statement);
                    if (!FCentral.LastStatementWarnings().isEmpty()) {
                        throw EPageRefused();
                    }
                }
            });
            continue;
        } catch (const EConnectionLost&) {
            throw;
        } catch (const std::exception& e) {
            if (db::TDMBase::IsRetryableConflict(e)) {
                throw;
            }
        }
        // Rolled back: row by row, so that the error is the rejected row's own.
        for (const TRowTexts& row : some) {
            InsertRow(row);
        }
    }
}

// The table's own INSERT text is always the one in the message. With a stage, the row goes in
// after the stage's head instead. A lost connection or a retryable conflict ends the table's
// transaction, though not the stage, and propagates. Any other error or a warning leads to
// Abandon, which throws.
void TCentralTableWriter::InsertRow(const TRowTexts& row) {
    const QString statement = InsertSQL(row);
    QString reason;
    try {
        if (FStage) {
            FCentral.ExecSQL(FStage->InsertHead() + row.Values + QLatin1Char(';'));
        } else {
            FCentral.ExecSQL(statement);
        }
        reason = FCentral.LastStatementWarnings();
    } catch (const std::exception& e) {
        if (dynamic_cast<const EConnectionLost*>(&e) || db::TDMBase::IsRetryableConflict(e)) {
            if (!FStage) {
                FInTableTransaction = false;
                RollbackQuietly(FCentral);
            }
            throw;
        }
        reason = ExceptionMessage(e);
    }
    if (!reason.isEmpty()) {
        Abandon(RowErrorMessage(statement, reason));
    }
}

}  // namespace orvx::replication
