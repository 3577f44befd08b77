#pragma once

#include <QString>
#include <QStringList>

#include "db/DMBaseUnit.h"
#include "db/FBDataModule.h"
#include "replication/PharmacyRun.h"
#include "replication/ReplicationView.h"

namespace orvx::replication {

// How one table's central copy differs from the pharmacy's rows.
struct TTableDifferences {
    static constexpr int kNamed = 10;  // IDs named of each kind

    qint64 Rows = 0;       // pharmacy rows
    bool Keyed = true;     // compared by ID (else as a multiset of rows)
    qint64 Missing = 0;    // pharmacy rows without a central row
    qint64 Extra = 0;      // central rows of the pharmacy without a pharmacy row
    qint64 Different = 0;  // rows whose central row differs
    // The first kNamed of each kind, in the order the transfer would copy them (extra rows:
    // in ascending ID): "5", "'abc'"; a different row with its first differing column,
    // "7 – NAME".
    QStringList MissingIds;
    QStringList ExtraIds;
    QStringList DifferentIds;

    bool Equal() const { return Missing == 0 && Extra == 0 && Different == 0; }
    void AddMissing(const QString& id);
    void AddExtra(const QString& id);
    void AddDifferent(const QString& id, const QString& where);
    // "ОК (редове: N)", or "различия: липсващи a (ID: …), излишни b (ID: …), различни c (ID: …)".
    QString Verdict() const;
};

struct TVerifyOutcome {
    bool RunFailed = false;  // the table list could not be read: the message is the only line
    int DifferentTables = 0;
    int FailedTables = 0;  // tables that could not be compared
    bool Equal() const { return !RunFailed && DifferentTables == 0 && FailedTables == 0; }
};

// The comparison of contents of a pharmacy's replicated tables with its central rows
// (--verify): every table the transfer would copy (the same names, the same refusals), read
// as the transfer reads it (one snapshot), compared row by row and value by value as the
// transfer would write it (see ContentComparison.h). One line per table: "Сравнение... T ->"
// and its verdict (TTableDifferences), or why it could not be compared. It writes nothing:
// no central row, no claim, no error log line; the central server compares rows in a
// temporary table of its session.
class TVerifyEngine {
public:
    TVerifyEngine(db::TDMBase& central, IReplicationView& view, TPharmacyOpener opener);

    TVerifyOutcome Run(const TPharmacyAddress& address);
    // Compares one table; raises when it cannot.
    TTableDifferences VerifyTable(const QString& tableName, db::TFBDM& gateway, int pharmId,
                                  qint64 tableIndex, qint64 tableCount);

private:
    db::TDMBase& FCentral;
    IReplicationView& FView;
    TPharmacyOpener FOpener;
};

}  // namespace orvx::replication
