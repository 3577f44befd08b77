#include "replication/CentralTableWriter.h"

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
      FIdIndex(IdColumn(fields)) {}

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
