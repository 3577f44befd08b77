/*
 * Runs --verify for one pharmacy. It opens the pharmacy database and its list of replicated
 * tables, then loops through the tables, logging one verdict line per table and counting the
 * tables that differ. A table with an ID is compared row by row through TKeyedRows, with the rows
 * that differ sent to the central server in batches. A table without an ID is compared as a
 * multiset. TTableDifferences counts each kind of difference and keeps the IDs of the first kNamed
 * of each.
 */
#include "replication/ContentVerify.h"

#include "db/CentralSql.h"
#include "db/FBSnapshot.h"
#include "db/FBTableRows.h"
#include "db/PharmacyDirectory.h"
#include "platform/CodePage.h"
#include "platform/Errors.h"
#include "replication/ContentComparison.h"
#include "replication/CopiedIds.h"
#include "replication/TableNames.h"
#include "replication/TableRefusals.h"
#include "replication/ValueText.h"

namespace orvx::replication {
namespace {

// Changed rows compared by the central server at a time, at most.
constexpr std::size_t kBatchRows = 500;
// 4 << 20 is 4,194,304 characters of value text: a batch is compared once either this or
// kBatchRows is reached.
constexpr qsizetype kBatchChars = 4 << 20;

// Callers increment the count first, so only the first kNamed differences of a kind are named;
// with kNamed at 10, the eleventh is counted but not named.
void Name(QStringList& names, qint64 count, const QString& text) {
    if (count <= TTableDifferences::kNamed) {
        names << text;
    }
}

// Gives the label and count, then the names in parentheses, ending in ", …" when more were counted
// than named; a count of 3 with names [7, 9] gives "label 3 (ID: 7, 9, …)".
QString Kind(const QString& label, qint64 count, const QStringList& names) {
    QString text = label + QLatin1Char(' ') + QString::number(count);
    if (!names.isEmpty()) {
        text += QStringLiteral(" (ID: ") + names.join(QStringLiteral(", ")) +
                (count > names.size() ? QStringLiteral(", …)") : QStringLiteral(")"));
    }
    return text;
}

// The text of a central key as a message shows it.
QString KeyText(const QVariant& key, TDigestForm form) {
    if (key.isNull()) {
        return QStringLiteral("NULL");
    }
    if (key.metaType() != QMetaType::fromType<QByteArray>()) {
        return key.toString();
    }
    const QByteArray bytes = key.toByteArray();
    return db::CentralLiteral(form == TDigestForm::Cp1251Text ? platform::FromCp1251(bytes)
                                                              : QString::fromUtf8(bytes));
}

// The first line of a server's reason, short enough for a verdict.
QString ShortReason(const QString& reason) {
    // Keeps the first line of the reason, trimmed; past 120 characters it is cut and an ellipsis
    // is added.
    QString line = reason.section(QLatin1Char('\n'), 0, 0).trimmed();
    if (line.size() > 120) {
        line = line.left(120) + QStringLiteral("…");
    }
    return line;
}

}  // namespace

void TTableDifferences::AddMissing(const QString& id) {
    Name(MissingIds, ++Missing, id);
}

void TTableDifferences::AddExtra(const QString& id) {
    Name(ExtraIds, ++Extra, id);
}

void TTableDifferences::AddDifferent(const QString& id, const QString& where) {
    Name(DifferentIds, ++Different, id + QStringLiteral(" – ") + where);
}

// A table without an ID has only counts to show, since its rows have no IDs to name.
QString TTableDifferences::Verdict() const {
    if (Equal()) {
        return QStringLiteral("ОК (редове: %1)").arg(Rows);
    }
    if (!Keyed) {
        return QStringLiteral("различия: липсващи %1, излишни %2 (таблицата няма ID)")
            .arg(Missing)
            .arg(Extra);
    }
    return QStringLiteral("различия: ") + Kind(QStringLiteral("липсващи"), Missing, MissingIds) +
           QStringLiteral(", ") + Kind(QStringLiteral("излишни"), Extra, ExtraIds) +
           QStringLiteral(", ") + Kind(QStringLiteral("различни"), Different, DifferentIds);
}

namespace {

// The comparison at each table: as the check, with the table named in its failure's line.
class TVerifyRun : public TCentralReadingRun {
public:
    TVerifyRun(TVerifyEngine& engine, db::TDMBase& central, IReplicationView& view,
               db::TFBDM& gateway, int pharmId, TVerifyOutcome& outcome)
        : TCentralReadingRun(central, view),
          FEngine(engine),
          FGateway(gateway),
          FPharmId(pharmId),
          FOutcome(outcome) {}

    // Tables missing on the central side are skipped without a verdict line.
    void DoTable(const QString& table, qint64 index, qint64 count) override {
        if (!FCentral.TableExists(table)) {
            return;  // the transfer skips it too
        }
        const TTableDifferences differences =
            FEngine.VerifyTable(table, FGateway, FPharmId, index, count);
        FView.AddLogLine(Head(table) + differences.Verdict());
        if (!differences.Equal()) {
            ++FOutcome.DifferentTables;
        }
    }
    void TableFailed(const QString& table, const std::exception& error) override {
        FView.AddLogLine(Head(table) + QStringLiteral("не е сравнена: ") + ExceptionMessage(error));
    }

private:
    static QString Head(const QString& table) {
        return QStringLiteral("Сравнение... ") + table + QStringLiteral(" -> ");
    }

    TVerifyEngine& FEngine;
    db::TFBDM& FGateway;
    int FPharmId;
    TVerifyOutcome& FOutcome;
};

}  // namespace

TVerifyEngine::TVerifyEngine(db::TDMBase& central, IReplicationView& view, TPharmacyOpener opener)
    : FCentral(central), FView(view), FOpener(std::move(opener)) {}

// Any failure before the first table (the folder, the table list, the connection) is logged and
// ends the run with RunFailed, and no table is tried.
TVerifyOutcome TVerifyEngine::Run(const TPharmacyAddress& address) {
    TVerifyOutcome outcome;
    QStringList tables;
    std::unique_ptr<db::TFBDM> gateway;
    try {
        db::TPharmacyDirectory::RequireUsableFolder(address.PharmId, address.Orvx2DBPath);
        tables = LoadReplTables(FOpener, address);
        gateway = FOpener(address.VirtualHost, address.Orvx2DBPath);
        if (!gateway->Connected()) {
            throw EDatabaseError(gateway->LastConnError());
        }
    } catch (const std::exception& e) {
        FView.AddLogLine(ExceptionMessage(e));
        outcome.RunFailed = true;
        return outcome;
    }
    FView.ShowReplTables(tables);
    TVerifyRun run(*this, FCentral, FView, *gateway, address.PharmId, outcome);
    // The central connection is made sure of before the next table; no table is tried twice.
    outcome.FailedTables =
        TTableLoop(FCentral, run, TTableLoop::TPolicy{}).Run(tables).FailedTables;
    return outcome;
}

TTableDifferences TVerifyEngine::VerifyTable(const QString& tableName, db::TFBDM& gateway,
                                             int pharmId, qint64 tableIndex, qint64 tableCount) {
    // The snapshot is taken before the count and the reads, so both see the same rows.
    const TTableNames names = ResolveTableNames(FCentral, gateway, tableName);
    // Read as the transfer reads: a UTF8 connection for foreign text, one snapshot.
    std::unique_ptr<db::TFBDM> utf8;
    db::TFBDM& reader = TableReader(gateway, names.Pharmacy, utf8);
    const db::TFBSnapshot snapshot(reader);
    const qint64 rowTotal = reader.GetRecordCount(names.PharmacySQL);
    const std::map<QString, db::TCentralColumn> centralColumns = FCentral.Columns(names.Listed);
    const auto query = db::OpenTableRows(reader, names.Pharmacy, names.PharmacySQL);
    RequireCarriableColumns(names, query->Fields());
    RequireIdentifyingIds(reader, names, *query);
    const std::vector<db::TFBField> fields = query->Fields();
    // PHARM_ID is used only when the central table has it.
    const bool withPharmId = centralColumns.count(QStringLiteral("PHARM_ID")) > 0;
    const TComparedTable table{names, fields, centralColumns, withPharmId, pharmId};
    const int idIndex = query->FieldIndex(QStringLiteral("ID"));

    TTableDifferences differences;
    qint64 done = 0;
    const auto progress = [&] {
        FView.ShowProgress(tableName, done, rowTotal, tableIndex, tableCount);
    };
    // Without an ID the table is compared as a multiset. done takes the maximum because waiting
    // reports row 0, and done must not fall back from a row position to 0.
    if (idIndex < 0) {
        differences.Keyed = false;
        TMultisetComparison multiset(FCentral, table);
        const TMultisetComparison::TResult result = multiset.Compare(reader, [&](qint64 row) {
            done = std::max(done, row);
            progress();
        });
        differences.Rows = result.Rows;
        differences.Missing = result.Missing;
        differences.Extra = result.Extra;
        return differences;
    }

    // The transfer's refusal of IDs that the central server takes as equal.
    const auto centralId = centralColumns.find(QStringLiteral("ID"));
    TCopiedIds copiedIds(FCentral, names, fields[std::size_t(idIndex)],
                         centralId == centralColumns.end() ? nullptr : &centralId->second,
                         withPharmId, pharmId);
    copiedIds.CollectBeforeCopy(reader);

    // progress also serves as the callback while central digests are awaited.
    TKeyedRows keyed(FCentral, table, idIndex, progress);
    const db::TFBField& idField = fields[std::size_t(idIndex)];
    std::vector<TRowTexts> batch;
    QStringList batchIds;
    qsizetype batchChars = 0;
    // Turns each verdict into a difference. A refusal shows the server's short reason. A positive
    // Column is 1-based, so column 3 names fields[2]. A central row that vanished since its digest
    // was read (kNoCentralRow) counts as missing. A verdict of 0 is equal and adds nothing.
    const auto compareBatch = [&] {
        std::vector<const TRowTexts*> rows;
        for (const TRowTexts& texts : batch) {
            rows.push_back(&texts);
        }
        const auto verdicts = keyed.Server().CompareKeyed(rows, idIndex, keyed.IntegerIds());
        for (std::size_t i = 0; i < verdicts.size(); ++i) {
            const TServerComparison::TVerdict& verdict = verdicts[i];
            if (!verdict.Refusal.isEmpty()) {
                differences.AddDifferent(
                    batchIds[qsizetype(i)],
                    QStringLiteral("не може да се запише: ") + ShortReason(verdict.Refusal));
            } else if (verdict.Column > 0) {
                differences.AddDifferent(batchIds[qsizetype(i)],
                                         fields[std::size_t(verdict.Column - 1)].Name);
            } else if (verdict.Column == TServerComparison::kNoCentralRow) {
                differences.AddMissing(batchIds[qsizetype(i)]);  // deleted meanwhile
            }
        }
        batch.clear();
        batchIds.clear();
        batchChars = 0;
    };
    for (; !query->Eof(); query->Next()) {
        ++done;
        progress();
        int centralRows = 0;
        // Classify takes this ID's central rows, which keeps them out of the untaken count read at
        // the end.
        const TKeyedRows::TState state = keyed.Classify(*query, &centralRows);
        if (state == TKeyedRows::TState::Equal) {
            continue;
        }
        const QString id = ValueText(idField, query->Value(idIndex));
        if (state == TKeyedRows::TState::Missing) {
            differences.AddMissing(id);
            continue;
        }
        // Every central row of the ID but one is too many: the transfer leaves one.
        for (int extra = 1; extra < centralRows; ++extra) {
            differences.AddExtra(id);
        }
        TRowTexts texts = keyed.Server().Texts(*query);
        if (!texts.Uncarriable.isEmpty()) {
            differences.AddDifferent(id, texts.Uncarriable);  // the transfer cannot copy it
            continue;
        }
        batchChars += texts.Values.size();
        batch.push_back(std::move(texts));
        batchIds << id;
        if (batch.size() == kBatchRows || batchChars >= kBatchChars) {
            compareBatch();
        }
    }
    compareBatch();
    differences.Rows = done;
    std::vector<QVariant> keys;
    // Counts the central rows that no pharmacy row took, with at most kNamed of their keys; beyond
    // the keys returned, an empty text is passed on.
    const qint64 extra = keyed.Central().Untaken(TTableDifferences::kNamed, keys);
    // A central table without PHARM_ID is shared: its other rows are not this pharmacy's.
    if (withPharmId) {
        for (qint64 i = 0; i < extra; ++i) {
            differences.AddExtra(i < qint64(keys.size())
                                     ? KeyText(keys[std::size_t(i)], keyed.Columns().Forms[idIndex])
                                     : QString());
        }
    }
    return differences;
}

}  // namespace orvx::replication
