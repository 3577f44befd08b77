#pragma once

#include <QString>
#include <QStringList>

#include "db/DMBaseUnit.h"
#include "replication/TableNames.h"

namespace orvx::replication {

// The replacement of a table without ID where the cluster limits the rows of one transaction
// (wsrep_max_ws_rows) below what the replacement writes, so that deleting the pharmacy's old
// central rows and inserting the new ones cannot be one transaction. The table is never left
// half or doubled all the same:
//  1. The new copy goes, page by page, into a stage table of the program's own (the central
//     table's definition with a key of its own, so its rows apply by key) while the central
//     table keeps its old copy untouched. A run that fails or stops here leaves the old copy
//     whole; the stage is dropped.
//  2. The switch then replaces the rows on the server alone (no pharmacy reads) in
//     transactions under the limit: the old rows are deleted, then the staged rows inserted in
//     the stage's order. Each step records its progress in ORVX_REPL_STAGES in the same
//     transaction, so that a switch stopped by a lost node, a killed program or a failure is
//     finished exactly once by whoever holds the pharmacy's claim next (the same run after it
//     went on through another node, the next transfer, check or scheduled run) before that
//     one reads or writes the pharmacy's central rows.
// During the switch itself (seconds, on the server) a reader may see the table part way; the
// cluster's own limit leaves no way to change more rows at once.
class TStagedReplacement {
public:
    // columnList: the central columns the copy writes ("A, B, PHARM_ID"), as the INSERT
    // names them.
    TStagedReplacement(db::TDMBase& central, const TTableNames& names, const QString& columnList,
                       bool withPharmId, int pharmId);
    // A replacement that did not reach Finish is abandoned (the old copy stays).
    ~TStagedReplacement();
    TStagedReplacement(const TStagedReplacement&) = delete;
    TStagedReplacement& operator=(const TStagedReplacement&) = delete;

    // "INSERT INTO <stage> (A, B, PHARM_ID) VALUES "
    QString InsertHead() const;
    // Rows of one transaction at most: the cluster's limit less the progress row.
    qint64 RowsPerTransaction() const;

    // Notes the replacement and makes an empty stage.
    void Begin();
    // The switch (see above); the stage and its note go.
    void Finish();
    // Drops the stage and its note: the old copy stays. Never raises.
    void Abandon() noexcept;

    // Finishes the pharmacy's replacements that were stopped in their switch and drops the
    // stages of those stopped before it (of all its tables, or of the one named); returns
    // the tables whose switch was finished. Only on a cluster; raises when a switch cannot be
    // finished.
    static QStringList Resume(db::TDMBase& central, int pharmId, const QString& tableName = {});

private:
    db::TDMBase& FCentral;
    TTableNames FNames;
    QString FColumnList;
    bool FWithPharmId;
    int FPharmId;
    QString FStage;
    bool FBegun = false;
};

// The line about a table whose stopped switch Resume finished.
QString FinishedSwitchText(const QString& table);

// Whether the error is the cluster's refusal of a transaction above its row limit.
bool IsWriteSetRowLimit(const std::exception& error);

}  // namespace orvx::replication
