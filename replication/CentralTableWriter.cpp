#include "replication/CentralTableWriter.h"

#include <algorithm>

#include "platform/Errors.h"
#include "replication/ValueText.h"

namespace orvx::replication {

namespace {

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
    QString literal = tableName;
    literal.replace(QLatin1String("\\"), QLatin1String("\\\\"));
    literal.replace(QLatin1String("'"), QLatin1String("''"));
    const QString engine =
        central
            .SelectValue(QStringLiteral("SELECT ENGINE FROM information_schema.TABLES WHERE "
                                        "TABLE_SCHEMA = DATABASE() AND TABLE_NAME = '%1'")
                             .arg(literal))
            .toString()
            .toUpper();
    return engine == QLatin1String("INNODB") || engine == QLatin1String("ROCKSDB") ||
           engine == QLatin1String("TOKUDB") || engine == QLatin1String("NDBCLUSTER");
}

// A safe share of the server's packet limit for one statement (the rest is headroom for
// the protocol), at most 4 MB: longer statements save no round trip worth having.
qsizetype StatementLimitOf(qint64 maxAllowedPacket) {
    const qint64 share = maxAllowedPacket > 0 ? maxAllowedPacket / 2 : 1 << 20;
    return static_cast<qsizetype>(std::clamp<qint64>(share, 512, 4 << 20));
}

// Ends the transaction of a failed row; the row's own error is the one to report.
void RollbackQuietly(db::TDMBase& central) {
    try {
        central.Rollback();
    } catch (const std::exception&) {
    }
}

}  // namespace

TCentralTableWriter::TCentralTableWriter(db::TDMBase& central, const TTableNames& names,
                                         const std::vector<db::TFBField>& fields, bool withPharmId,
                                         int pharmId)
    : FCentral(central),
      FInsert(central, names.Listed, names.CentralSQL, fields, false, withPharmId, pharmId),
      FDelete(names.CentralSQL, IdColumn(fields) >= 0, withPharmId, pharmId),
      FTableSQL(names.CentralSQL),
      FWithPharmId(withPharmId),
      FPharmId(pharmId),
      FIdIndex(IdColumn(fields)),
      FPageWrites(Transactional(central, names.Listed)),
      FStatementLimit(StatementLimitOf(central.MaxAllowedPacket())) {}

TRowTexts TCentralTableWriter::Texts(const db::TFBQuery& row) const {
    // The ID's own value text: a BIGINT beyond 32 bits keeps its value.
    return {FIdIndex >= 0 ? ValueText(row.Field(FIdIndex), row.Value(FIdIndex)) : QString(),
            FInsert.Values(row)};
}

void TCentralTableWriter::WriteRows(const std::vector<TRowTexts>& rows) {
    for (const TRowTexts& row : rows) {
        WriteRow(row);
    }
}

void TCentralTableWriter::WritePage(const std::vector<TRowTexts>& rows) {
    if (rows.empty()) {
        return;
    }
    if (!FPageWrites || !TryPage(rows)) {
        WriteRows(rows);
    }
}

std::vector<QString> TCentralTableWriter::PageStatements(const std::vector<TRowTexts>& rows) const {
    std::vector<QString> statements;
    if (FIdIndex >= 0) {
        std::vector<QString> ids;
        ids.reserve(rows.size());
        for (const TRowTexts& row : rows) {
            ids.push_back(row.Id);
        }
        statements.push_back(PageDeleteSQL(FTableSQL, ids, FWithPharmId, FPharmId));
    } else if (!FOldRowsDeleted) {
        statements.push_back(FDelete.ForId(QString()));
    }
    const QString& head = FInsert.Head();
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

bool TCentralTableWriter::TryPage(const std::vector<TRowTexts>& rows) {
    const std::vector<QString> statements = PageStatements(rows);
    const bool hasDelete = FIdIndex >= 0 || !FOldRowsDeleted;
    FCentral.BeginTransaction();
    try {
        for (std::size_t i = 0; i < statements.size(); ++i) {
            FCentral.ExecSQL(statements[i]);
            if ((i > 0 || !hasDelete) && !FCentral.LastStatementWarnings().isEmpty()) {
                RollbackQuietly(FCentral);
                return false;  // a value would be rounded or cut: the row path names it
            }
        }
        FCentral.Commit();
    } catch (const EConnectionLost&) {
        RollbackQuietly(FCentral);
        throw;  // nothing to replay on a lost connection
    } catch (const std::exception&) {
        RollbackQuietly(FCentral);
        return false;
    }
    FOldRowsDeleted = true;
    return true;
}

void TCentralTableWriter::WriteRow(const TRowTexts& row) {
    const bool deleteOldRows = FIdIndex >= 0 || !FOldRowsDeleted;
    const QString statement = InsertSQL(row);
    FCentral.BeginTransaction();
    try {
        if (deleteOldRows) {
            FCentral.ExecSQL(FDelete.ForId(row.Id));
        }
    } catch (const std::exception&) {
        RollbackQuietly(FCentral);
        throw;
    }
    QString reason;
    try {
        FCentral.ExecSQL(statement);
        reason = FCentral.LastStatementWarnings();
        if (reason.isEmpty()) {
            FCentral.Commit();
            FOldRowsDeleted = true;
            return;
        }
    } catch (const std::exception& e) {
        reason = ExceptionMessage(e);
    }
    RollbackQuietly(FCentral);
    throw EError(RowErrorMessage(statement, reason));
}

}  // namespace orvx::replication
