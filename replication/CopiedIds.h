#pragma once

#include <QString>
#include <QVariant>
#include <optional>
#include <vector>

#include "db/DMBaseUnit.h"
#include "db/FBDataModule.h"
#include "replication/CentralTableWriter.h"
#include "replication/TableNames.h"

namespace orvx::replication {

// The IDs of one keyed table's copy, compared as the central server compares them, for two
// jobs: a table whose IDs the central server takes as equal ("abc" and "ABC" under a
// case-insensitive collation) is refused before any central change, since each row's
// delete would remove the other's copy; and after a complete copy the pharmacy's central
// rows whose ID was not copied (rows deleted in the pharmacy) are deleted.
//
// Integer IDs are compared here, as numbers; any other ID (text, dates, decimals) is read
// into a temporary table of the central session, with the central ID column's type and
// collation, and compared there.
class TCopiedIds {
public:
    // centralId: the central table's ID column, null when it has none (then there is
    // nothing to compare).
    TCopiedIds(db::TDMBase& central, const TTableNames& names, const db::TFBField& idField,
               const db::TCentralColumn* centralId, bool withPharmId, int pharmId);
    // Drops the temporary table.
    ~TCopiedIds();
    TCopiedIds(const TCopiedIds&) = delete;
    TCopiedIds& operator=(const TCopiedIds&) = delete;

    // Before any central change, in the table's snapshot: IDs the server compares are read
    // into the temporary table; two that the server takes as equal refuse the table with the
    // message of a repeated ID.
    void CollectBeforeCopy(db::TFBDM& gateway);
    // The ID of a row about to be copied (integer IDs).
    void Note(const QVariant& id);
    // After a complete copy (every row read and written): deletes the pharmacy's central
    // rows whose ID was not copied, in batches that are each a transaction of their own,
    // and returns their number. A central table without PHARM_ID, shared by all pharmacies,
    // loses nothing.
    qint64 DeleteOthers();
    // The pharmacy's central integer IDs (ascending) and whether one of its central rows has
    // a NULL ID, where a comparison of contents read them at the start of the copy:
    // DeleteOthers does not read them again.
    void SetCentralIds(std::vector<qint64> ids, bool nullId);
    // Integer IDs of a table with PHARM_ID: reads the pharmacy's central IDs now, before the
    // copy (its claim keeps others from adding any), so that pages need not delete IDs the
    // central table does not hold, and DeleteOthers does not read them again. Null in any
    // other case.
    const TPresentIds* ReadCentralIdsBeforeCopy();

private:
    enum class TMode { None, Integers, Server };

    void CreateTemporaryTable(const db::TCentralColumn& centralId);

    db::TDMBase& FCentral;
    TTableNames FNames;
    db::TFBField FIdField;
    bool FWithPharmId;
    int FPharmId;
    TMode FMode = TMode::None;
    std::vector<qint64> FIds;
    bool FNullCopied = false;
    bool FTemporaryTable = false;
    std::optional<std::vector<qint64>> FCentralIds;
    bool FCentralNull = false;
    std::optional<TPresentIds> FPresent;  // over FCentralIds, sorted
};

// "Таблица T: стойността v на ID се среща в n реда; …": a table refused for a repeated ID.
QString RepeatedIdText(const QString& listedName, const QString& valueText, qint64 count);

}  // namespace orvx::replication
