#pragma once

#include <QString>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "db/DMBaseUnit.h"
#include "db/FBDataModule.h"
#include "db/FBQuery.h"
#include "replication/CentralDigests.h"
#include "replication/CentralStatements.h"
#include "replication/CentralTableWriter.h"
#include "replication/CopiedIds.h"
#include "replication/RowDigest.h"
#include "replication/TableNames.h"

namespace orvx::replication {

// The comparison of a pharmacy table's rows with the pharmacy's central rows, as the transfer
// would write them, for --verify and for a transfer that writes only the rows that differ.
// Both sides are read once, side by side, and never held whole: each pharmacy row's digest
// (TRowDigester) is set against the digest that the central server computes of its central
// row (TCentralDigests). A row whose digest differs, or whose values are not foreseen, is
// then compared by the central server itself (TServerComparison), so that no row is taken
// for different that the transfer would leave as it is.

// What one table of the comparison needs.
struct TComparedTable {
    const TTableNames& Names;
    const std::vector<db::TFBField>& Fields;
    const std::map<QString, db::TCentralColumn>& CentralColumns;
    bool WithPharmId = false;
    int PharmId = 0;
    // A row with a character that the central connection cannot carry is never equal (a
    // sync reports it as the transfer does); otherwise its values are compared as they are.
    bool RefuseUncarriable = false;
};

// Rows compared by the central server: written into a temporary table like the central one
// (CREATE TEMPORARY TABLE … LIKE), so that each value is stored exactly as the transfer would
// store it, and compared there with the central rows column by column. Only this session
// sees the table; it is made when the first rows come and dropped at the end.
class TServerComparison {
public:
    TServerComparison(db::TDMBase& central, const TComparedTable& table,
                      const TDigestColumns& columns);
    ~TServerComparison();
    TServerComparison(const TServerComparison&) = delete;
    TServerComparison& operator=(const TServerComparison&) = delete;

    // The row's values as the transfer writes them.
    TRowTexts Texts(const db::TFBQuery& row) const;

    // Of each row: 0 when its central row of the same ID equals it, the 1-based position of
    // the column that differs first, or kNoCentralRow; a row that the server would refuse
    // has its reason in Refusal.
    static constexpr int kNoCentralRow = -1;
    struct TVerdict {
        int Column = kNoCentralRow;
        QString Refusal;
    };
    std::vector<TVerdict> CompareKeyed(const std::vector<const TRowTexts*>& rows, int idIndex,
                                       bool integerId);
    // Of each row: the digest the central server computes of it as it stores it; none for a
    // row that it would refuse.
    std::vector<std::optional<quint32>> StoredDigests(const std::vector<const TRowTexts*>& rows);

private:
    void CreateTable();
    // Writes the rows into the temporary table; the refused ones get their reason.
    void Store(const std::vector<const TRowTexts*>& rows, std::vector<QString>& refusals);

    db::TDMBase& FCentral;
    const TComparedTable& FTable;
    const TDigestColumns& FColumns;
    TInsertBuilder FInsert;
    QString FHead;  // "INSERT INTO orvx_compared_rows (A, B[, PHARM_ID], orvx_row) VALUES "
    qsizetype FStatementLimit;
    bool FCreated = false;
};

// The rows of a table with an ID, compared one by one as the pharmacy's rows are read.
class TKeyedRows {
public:
    enum class TState {
        Equal,     // its central row equals it
        Missing,   // no central row has its ID
        Changed,   // its digest differs or is not foreseen: the central server compares it
        Repeated,  // several central rows have its ID
    };

    // Starts reading the central digests. Raises ENotComparable when the central table lacks
    // a column, or its ID's texts are not foreseen.
    TKeyedRows(db::TDMBase& central, const TComparedTable& table, int idIndex,
               TCentralDigests::TWaiting waiting);

    // The row's state; the central rows of its ID count as taken. Raises ENotComparable when
    // the text of this row's ID is not foreseen.
    TState Classify(const db::TFBQuery& row, int* centralRows = nullptr);

    TServerComparison& Server() { return *FServer; }
    TCentralDigests& Central() { return *FCentral; }
    bool IntegerIds() const { return FIntegerIds; }
    const TDigestColumns& Columns() const { return FDigester.Columns(); }

private:
    TRowDigester FDigester;
    int FIdIndex;
    bool FIntegerIds;
    std::unique_ptr<TServerComparison> FServer;
    std::unique_ptr<TCentralDigests> FCentral;
    std::string FKey;
};

// The rows that a transfer writing only what differs (a sync) writes of a table with an ID:
// a row equal to its central copy is left out as it is read; a row whose digest differs is
// held with the others and compared by the central server just before its page is written,
// and left out when it is equal after all. Should a row's ID prove not comparable, every row
// from there on is written, as a transfer writes it.
class TChangedRows {
public:
    // Raises ENotComparable when the table cannot be compared at all.
    TChangedRows(db::TDMBase& central, const TComparedTable& table, int idIndex,
                 TCentralDigests::TWaiting waiting);

    // Whether the row equals its central copy: then it is not written.
    bool Equal(const db::TFBQuery& row);
    // The row last asked about goes into the page (it was not Equal).
    void Hold();
    // Before the page is written: drops the held rows that equal their central copy.
    void DropEqual(std::vector<TRowTexts>& rows);
    // After the copy: the central IDs read for the comparison serve the deletes of the rows
    // that the pharmacy no longer has.
    void HandCentralIds(TCopiedIds& copiedIds);

private:
    std::unique_ptr<TKeyedRows> FKeyed;  // null once rows can no longer be compared
    int FIdIndex;
    std::vector<bool> FHeldChanged;  // of the rows held: compared by the central server first
    bool FLastChanged = false;
};

// A table without ID, compared as a multiset of rows: how many pharmacy rows have no equal
// central row, and how many central rows have no equal pharmacy row.
class TMultisetComparison {
public:
    // Called with the position of every pharmacy row read (from 1), and while it waits.
    using TProgress = std::function<void(qint64 row)>;

    TMultisetComparison(db::TDMBase& central, const TComparedTable& table);

    struct TResult {
        qint64 Rows = 0;     // pharmacy rows
        qint64 Missing = 0;  // pharmacy rows without an equal central row
        qint64 Extra = 0;    // central rows without an equal pharmacy row
        bool Equal() const { return Missing == 0 && Extra == 0; }
    };
    // Reads the pharmacy's rows through gateway (in its snapshot) once, and a second time
    // only for rows whose digests differ while there are central rows left to match them.
    TResult Compare(db::TFBDM& gateway, const TProgress& progress);

private:
    db::TDMBase& FCentral;
    const TComparedTable& FTable;
    TRowDigester FDigester;
};

// Whether a pharmacy ID column and its central column are both integers: IDs are then
// compared as numbers.
bool IntegerIdColumns(const db::TFBField& field, const db::TCentralColumn& column);

}  // namespace orvx::replication
