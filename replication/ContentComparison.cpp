/*
 * Compares a pharmacy table's rows with their central rows in three ways that share one session
 * temporary table. TServerComparison writes rows, as the transfer's insert texts, into that table
 * and asks the server either which column first differs from the central row of the same ID
 * (CompareKeyed) or what digest it computes of each stored row (StoredDigests); every call empties
 * the table first. TKeyedRows sets each pharmacy row's digest against the central digests found
 * under its ID, and TChangedRows wraps it for a sync, keeping one flag per held row so that
 * DropEqual sends only the rows whose digests differed. TMultisetComparison balances the digest
 * counts of both sides and asks the server only about the rows left unmatched.
 */
#include "replication/ContentComparison.h"

#include <QHash>
#include <algorithm>

#include "db/FBTableRows.h"
#include "platform/Errors.h"

namespace orvx::replication {
namespace {

// Rows compared by the central server at a time, at most.
constexpr std::size_t kServerBatch = 500;
// 4 << 20 is 4,194,304 characters of value text: a batch is also sent once its texts reach this,
// whichever of the two limits comes first.
constexpr qsizetype kServerBatchChars = 4 << 20;

}  // namespace

// The type names are matched case-sensitively, so the central DataType must be one of the
// lowercase names listed; a pharmacy BIGINT against a central "decimal" gives false, and the IDs
// are then compared through their texts.
bool IntegerIdColumns(const db::TFBField& field, const db::TCentralColumn& column) {
    static const QStringList integers{"tinyint", "smallint", "mediumint", "int", "bigint"};
    const bool integerField = field.Type == db::TFbFieldType::SmallInt ||
                              field.Type == db::TFbFieldType::Integer ||
                              field.Type == db::TFbFieldType::BigInt;
    return integerField && integers.contains(column.DataType);
}

// FInsert targets the temporary table rather than the central one, so each row's value text is
// exactly the one the transfer would send.
TServerComparison::TServerComparison(db::TDMBase& central, const TComparedTable& table,
                                     const TDigestColumns& columns)
    : FCentral(central),
      FTable(table),
      FColumns(columns),
      FInsert(central, table.Names.Listed, ComparedRowsTable(), table.Fields, false,
              table.WithPharmId, table.PharmId, table.CentralColumns),
      FStatementLimit(CentralStatementLimit(central)) {
    QStringList names(columns.Names.begin(), columns.Names.end());
    if (table.WithPharmId) {
        names << QStringLiteral("PHARM_ID");
    }
    // orvx_row comes last because Store adds each row's batch position just before the closing
    // parenthesis of its values.
    names << QStringLiteral("orvx_row");
    FHead = QStringLiteral("INSERT INTO %1 (%2) VALUES ")
                .arg(ComparedRowsTable(), names.join(QStringLiteral(", ")));
}

// The first and third statements always run. The second is only tried: when the server refuses it,
// as for a view, a copy of the central columns with no rows takes its place. FCreated is set only
// after the third statement succeeds, so after a failure the next Store calls CreateTable again.
void TServerComparison::CreateTable() {
    const QStringList create = CreateComparedRowsSQL(FTable.Names.CentralSQL);
    FCentral.ExecSQL(create[0]);
    // A view has no definition to copy: its columns' types are enough.
    if (!FCentral.Accepts(create[1])) {
        FCentral.ExecSQL(QStringLiteral("CREATE TEMPORARY TABLE %1 AS SELECT * FROM %2 LIMIT 0")
                             .arg(ComparedRowsTable(), FTable.Names.CentralSQL));
    }
    FCentral.ExecSQL(create[2]);
    FCreated = true;
}

// Nothing is dropped when the table was never made. A destructor must not raise, so a failing drop
// is swallowed.
TServerComparison::~TServerComparison() {
    if (!FCreated) {
        return;
    }
    try {
        FCentral.ExecSQL(QStringLiteral("DROP TEMPORARY TABLE IF EXISTS ") + ComparedRowsTable());
    } catch (const std::exception&) {
        // It goes with the session.
    }
}

// Values is one parenthesized tuple of value texts. Uncarriable is filled through FInsert for
// values the central connection cannot carry.
TRowTexts TServerComparison::Texts(const db::TFBQuery& row) const {
    TRowTexts texts;
    texts.Values = FInsert.Values(row, &texts.Uncarriable);
    return texts;
}

// Each call starts with an empty table, so the only stored rows are this call's, and orvx_row
// equals the row's index in rows. Rows are packed into multi-row INSERTs no longer than
// FStatementLimit. With a limit of 1000, a statement of 950 characters and a next value of 60, 950
// + 60 + 3 exceeds 1000, so the rows gathered so far are sent and the value starts a new
// statement. A single value longer than the limit still goes alone, because the check needs a
// non-empty statement.
void TServerComparison::Store(const std::vector<const TRowTexts*>& rows,
                              std::vector<QString>& refusals) {
    if (FCreated) {
        FCentral.ExecSQL(QStringLiteral("DELETE FROM ") + ComparedRowsTable());
    } else {
        CreateTable();
    }
    refusals.assign(rows.size(), QString());
    // The values with the row's place added before their closing parenthesis.
    const auto values = [&](std::size_t i) {
        const QString& text = rows[i]->Values;
        // Requires Values to end with ')'; for example "(1, 'a')" at index 7 becomes "(1, 'a',
        // 7)".
        return text.left(text.size() - 1) + QStringLiteral(", %1)").arg(i);
    };
    // Tried without raising: a refused row is no exception to record, it is the answer.
    const auto storeOne = [&](std::size_t i) {
        QString reason;
        // A statement that is accepted can still have warnings, and these then become the row's
        // reason.
        if (FCentral.Accepts(FHead + values(i), &reason)) {
            reason = FCentral.LastStatementWarnings();
        }
        if (!reason.isEmpty()) {
            refusals[i] = reason;
            // A row stored with a warning would be refused by the transfer: it is not compared.
            FCentral.ExecSQL(QStringLiteral("DELETE FROM %1 WHERE orvx_row = %2")
                                 .arg(ComparedRowsTable())
                                 .arg(i));
        }
    };
    std::size_t first = 0;
    QString statement;
    // Sends the statement holding rows first to end-1. If the server accepts it with warnings,
    // that whole range is deleted and retried row by row, so that only the rows that warn are
    // marked refused.
    const auto send = [&](std::size_t end) {
        if (statement.isEmpty()) {
            return;
        }
        // In strict mode a refused row refuses the statement: row by row finds it.
        bool whole = false;
        if (FCentral.Accepts(statement)) {
            whole = FCentral.LastStatementWarnings().isEmpty();
            if (!whole) {
                FCentral.ExecSQL(
                    QStringLiteral("DELETE FROM %1 WHERE orvx_row >= %2 AND orvx_row < %3")
                        .arg(ComparedRowsTable())
                        .arg(first)
                        .arg(end));
            }
        }
        if (!whole) {
            for (std::size_t i = first; i < end; ++i) {
                storeOne(i);
            }
        }
        statement.clear();
        // The next statement's range begins where this one ended.
        first = end;
    };
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const QString value = values(i);
        if (!statement.isEmpty() && statement.size() + value.size() + 3 > FStatementLimit) {
            send(i);
        }
        statement += statement.isEmpty() ? FHead + value : QStringLiteral(", ") + value;
    }
    send(rows.size());
}

// The query yields pairs of (row position, column), where 0 means equal. Each verdict starts at
// kNoCentralRow, so a row with no result at all, including a refused row that was deleted from the
// table, keeps -1. Any result replaces -1 or 0, but a positive column stays once set: central
// results 0 then 4 give 4, and 4 then 0 also give 4.
std::vector<TServerComparison::TVerdict> TServerComparison::CompareKeyed(
    const std::vector<const TRowTexts*>& rows, int idIndex, bool integerId) {
    std::vector<TVerdict> verdicts(rows.size());
    if (rows.empty()) {
        return verdicts;
    }
    std::vector<QString> refusals;
    Store(rows, refusals);
    const auto query = FCentral.OpenQuery(ComparedRowsSQL(
        FTable.Names.CentralSQL, FColumns, idIndex, integerId, FTable.WithPharmId, FTable.PharmId));
    for (; !query->Eof(); query->Next()) {
        const auto row = static_cast<std::size_t>(query->Value(0).toLongLong());
        const int column = static_cast<int>(query->Value(1).toLongLong());
        // Positions outside the batch are ignored.
        if (row < verdicts.size()) {
            // Several central rows of one ID: the first difference of any of them.
            TVerdict& verdict = verdicts[row];
            if (verdict.Column <= 0) {
                verdict.Column = column;
            }
        }
    }
    for (std::size_t i = 0; i < rows.size(); ++i) {
        verdicts[i].Refusal = refusals[i];
    }
    return verdicts;
}

// The digest expression is evaluated over the stored rows through the alias t, so the values are
// hashed as the server stored them.
std::vector<std::optional<quint32>> TServerComparison::StoredDigests(
    const std::vector<const TRowTexts*>& rows) {
    std::vector<std::optional<quint32>> digests(rows.size());
    if (rows.empty()) {
        return digests;
    }
    std::vector<QString> refusals;
    Store(rows, refusals);
    FCentral.SelectIntegerRows(
        QStringLiteral("SELECT orvx_row, %1 FROM %2 t")
            .arg(RowDigestExpression(FColumns, QStringLiteral("t.")), ComparedRowsTable()),
        2, [&](const qint64* row, const bool*) {
            const auto at = static_cast<std::size_t>(row[0]);
            // A refused row stays without a digest even if a result names its position.
            if (at < digests.size() && refusals[at].isEmpty()) {
                digests[at] = static_cast<quint32>(row[1]);
            }
            // Returning true keeps the rows coming.
            return true;
        });
    return digests;
}

TKeyedRows::TKeyedRows(db::TDMBase& central, const TComparedTable& table, int idIndex,
                       TCentralDigests::TWaiting waiting)
    : FDigester(central, table.Names.Listed, table.Fields, table.CentralColumns,
                table.RefuseUncarriable),
      FIdIndex(idIndex) {
    const db::TFBField& idField = table.Fields[std::size_t(idIndex)];
    // at() raises std::out_of_range when the central columns have no entry under the uppercased ID
    // name.
    const db::TCentralColumn& centralId = table.CentralColumns.at(idField.Name.toUpper());
    FIntegerIds = IntegerIdColumns(idField, centralId);
    // IDs are matched either as integers or through the central text of the ID column; when
    // neither is possible, the table cannot be compared by ID.
    if (!FIntegerIds && !FDigester.Column(idIndex).Foreseen()) {
        throw ENotComparable(
            QStringLiteral("Таблица %1: програмата не може да сравни стойностите на ID в аптеката "
                           "(%2) с тези в централната база данни (%3).")
                .arg(table.Names.Listed,
                     idField.TypeName.isEmpty() ? idField.Name : idField.TypeName,
                     centralId.ColumnType));
    }
    FServer = std::make_unique<TServerComparison>(central, table, FDigester.Columns());
    const TDigestKey key = FIntegerIds ? TDigestKey::IntegerId : TDigestKey::TextId;
    const bool inParts =
        FIntegerIds &&
        central.SelectValue(IdIndexCountSQL(table.Names.Listed, table.WithPharmId)).toLongLong() >
            0;
    // The lambda holds copies of all it uses, the digest columns included, so it stays valid
    // however long TCentralDigests calls it, once for each chunk it reads.
    FCentral = std::make_unique<TCentralDigests>(
        central.Settings(),
        [tableSQL = table.Names.CentralSQL, columns = FDigester.Columns(), key, idIndex,
         withPharmId = table.WithPharmId, pharmId = table.PharmId](const TDigestChunk* chunk) {
            return RowDigestSQL(tableSQL, columns, key, idIndex, withPharmId, pharmId, chunk);
        },
        key, inParts, std::move(waiting));
}

// The central rows of the ID are taken whatever the outcome, so they are not counted as untaken
// later. The checks run in a fixed order: no central row gives Missing, several give Repeated, and
// only one row is judged by its digest.
TKeyedRows::TState TKeyedRows::Classify(const db::TFBQuery& row, int* centralRows) {
    quint32 digest = 0;
    const bool foreseen = FDigester.Digest(row, digest);
    TCentralDigests::TMatch match;
    if (FIntegerIds) {
        match = FCentral->TakeInteger(row.Value(FIdIndex));
    } else {
        // FKey is reused as a buffer from row to row and must be emptied first, because Append
        // only adds to it.
        FKey.clear();
        switch (FDigester.Column(FIdIndex).Append(row.Value(FIdIndex), FKey)) {
            case TCentralValueText::TResult::Text: {
                const QByteArray key(FKey.data(), static_cast<qsizetype>(FKey.size()));
                match = FCentral->TakeText(&key);
                break;
            }
            case TCentralValueText::TResult::Null:
                match = FCentral->TakeText(nullptr);
                break;
            case TCentralValueText::TResult::Unforeseen:
                throw ENotComparable(
                    QStringLiteral("Стойността %1 на ID не може да се сравни с централната база "
                                   "данни.")
                        .arg(row.Value(FIdIndex).toString()));
        }
    }
    if (centralRows) {
        *centralRows = match.Rows;
    }
    if (match.Rows == 0) {
        return TState::Missing;
    }
    if (match.Rows > 1) {
        return TState::Repeated;
    }
    // The foreseen check is needed because digest stays 0 when the values are not foreseen, and it
    // would otherwise match a central digest of 0.
    return foreseen && match.Digest == digest ? TState::Equal : TState::Changed;
}

// ENotComparable from TKeyedRows passes through here: such a table is not compared at all.
TChangedRows::TChangedRows(db::TDMBase& central, const TComparedTable& table, int idIndex,
                           TCentralDigests::TWaiting waiting)
    : FKeyed(std::make_unique<TKeyedRows>(central, table, idIndex, std::move(waiting))),
      FIdIndex(idIndex) {}

// FLastChanged is reset on every call so that Hold records this row's flag. Missing and Repeated
// rows are neither Equal nor Changed: they are written without being asked of the server.
bool TChangedRows::Equal(const db::TFBQuery& row) {
    FLastChanged = false;
    if (!FKeyed) {
        return false;
    }
    try {
        const TKeyedRows::TState state = FKeyed->Classify(row);
        FLastChanged = state == TKeyedRows::TState::Changed;
        return state == TKeyedRows::TState::Equal;
    } catch (const ENotComparable&) {
        FKeyed.reset();
        std::fill(FHeldChanged.begin(), FHeldChanged.end(), false);
        return false;
    }
}

// One flag per held row, in page order; DropEqual uses its flags only when their count equals the
// page's row count.
void TChangedRows::Hold() {
    FHeldChanged.push_back(FLastChanged);
}

// The flags are moved out and the vector cleared, so each page starts fresh. Nothing is dropped
// when comparison has stopped, the counts differ, or no held row's digest differed. For example,
// flags [false, true, true] with verdicts [0, 2] drop the second row and keep the first and third.
// A row with a refusal, or whose central row vanished (-1), is kept.
void TChangedRows::DropEqual(std::vector<TRowTexts>& rows) {
    const std::vector<bool> changed = std::move(FHeldChanged);
    FHeldChanged.clear();
    if (!FKeyed || changed.size() != rows.size() ||
        std::find(changed.begin(), changed.end(), true) == changed.end()) {
        return;
    }
    std::vector<const TRowTexts*> compared;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (changed[i]) {
            compared.push_back(&rows[i]);
        }
    }
    const auto verdicts = FKeyed->Server().CompareKeyed(compared, FIdIndex, FKeyed->IntegerIds());
    std::vector<TRowTexts> kept;
    kept.reserve(rows.size());
    std::size_t next = 0;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (changed[i]) {
            const TServerComparison::TVerdict& verdict = verdicts[next++];
            if (verdict.Column == 0 && verdict.Refusal.isEmpty()) {
                continue;  // equal after all
            }
        }
        kept.push_back(std::move(rows[i]));
    }
    rows = std::move(kept);
}

// Only integer IDs are handed over, together with whether a NULL central ID was seen.
void TChangedRows::HandCentralIds(TCopiedIds& copiedIds) {
    if (FKeyed && FKeyed->IntegerIds()) {
        bool nullId = false;
        std::vector<qint64> ids = FKeyed->Central().IntegerIds(nullId);
        copiedIds.SetCentralIds(std::move(ids), nullId);
    }
}

TMultisetComparison::TMultisetComparison(db::TDMBase& central, const TComparedTable& table)
    : FCentral(central),
      FTable(table),
      FDigester(central, table.Names.Listed, table.Fields, table.CentralColumns,
                table.RefuseUncarriable) {}

// In the first pass each row with a foreseen digest counts its digest up, and each row without one
// is recorded by its 1-based position. Central digests then count down. Pharmacy digests {a, a, b}
// against central {a, c} leave a = 1, b = 1 and c = -1, so missing is 2 and extra is 1.
TMultisetComparison::TResult TMultisetComparison::Compare(db::TFBDM& gateway,
                                                          const TProgress& progress) {
    const QString sql = RowDigestSQL(FTable.Names.CentralSQL, FDigester.Columns(), TDigestKey::None,
                                     -1, FTable.WithPharmId, FTable.PharmId);
    // With no key the statement is the same for every chunk; while waiting, progress is called
    // with 0.
    TCentralDigests central(
        FCentral.Settings(), [sql](const TDigestChunk*) { return sql; }, TDigestKey::None, false,
        [&] { progress(0); });
    // Unmatched digests as counts: the pharmacy's count up, the central server's down.
    QHash<quint32, qint64> balance;
    std::vector<qint64> unforeseen;  // rows whose values are not all foreseen
    TResult result;
    {
        const auto rows =
            db::OpenTableRows(gateway, FTable.Names.Pharmacy, FTable.Names.PharmacySQL);
        for (; !rows->Eof(); rows->Next()) {
            progress(++result.Rows);
            quint32 digest = 0;
            if (FDigester.Digest(*rows, digest)) {
                ++balance[digest];
            } else {
                unforeseen.push_back(result.Rows);
            }
        }
    }
    for (const quint32 digest : central.Digests()) {
        --balance[digest];
    }
    qint64 missing = static_cast<qint64>(unforeseen.size());
    qint64 extra = 0;
    for (auto it = balance.cbegin(); it != balance.cend(); ++it) {
        (it.value() > 0 ? missing : extra) += std::abs(it.value());
    }
    // A second pass can only pair rows when both sides have rows left over.
    if (missing > 0 && extra > 0) {
        // Pharmacy rows whose digest found no central row: the central server computes it of
        // them as it stores them, which the central rows left over may match.
        QHash<quint32, qint64> pending;  // of the pharmacy's digests, how many rows to ask
        for (auto it = balance.cbegin(); it != balance.cend(); ++it) {
            if (it.value() > 0) {
                pending.insert(it.key(), it.value());
            }
        }
        QHash<quint32, qint64> leftCentral;
        for (auto it = balance.cbegin(); it != balance.cend(); ++it) {
            if (it.value() < 0) {
                leftCentral.insert(it.key(), -it.value());
            }
        }
        TServerComparison server(FCentral, FTable, FDigester.Columns());
        std::vector<TRowTexts> batch;
        qsizetype chars = 0;
        // Each stored digest that still has an unmatched central digest pairs the two, lowering
        // missing and extra by one each. A refused row stays missing. An empty batch returns at
        // once.
        const auto ask = [&] {
            std::vector<const TRowTexts*> pointers;
            for (const TRowTexts& texts : batch) {
                pointers.push_back(&texts);
            }
            for (const std::optional<quint32>& stored : server.StoredDigests(pointers)) {
                if (stored) {
                    const auto left = leftCentral.find(*stored);
                    if (left != leftCentral.end() && left.value() > 0) {
                        --left.value();
                        --missing;
                        --extra;
                    }
                }
            }
            batch.clear();
            chars = 0;
        };
        const auto rows =
            db::OpenTableRows(gateway, FTable.Names.Pharmacy, FTable.Names.PharmacySQL);
        std::size_t nextUnforeseen = 0;
        // Row numbers start at 1, as result.Rows did, and the unforeseen positions ascend, so one
        // cursor finds them. This relies on both passes reading the rows in the same order.
        for (qint64 row = 1; !rows->Eof(); rows->Next(), ++row) {
            progress(0);
            // An unforeseen row is always sent. Any other row is sent only while its digest's
            // pending count is above zero: with a = 1, the first row with digest a goes and the
            // second is skipped.
            bool wanted = nextUnforeseen < unforeseen.size() && unforeseen[nextUnforeseen] == row;
            if (wanted) {
                ++nextUnforeseen;
            } else {
                quint32 digest = 0;
                if (FDigester.Digest(*rows, digest)) {
                    const auto left = pending.find(digest);
                    wanted = left != pending.end() && left.value() > 0;
                    if (wanted) {
                        --left.value();
                    }
                }
            }
            if (!wanted) {
                continue;
            }
            TRowTexts texts = server.Texts(*rows);
            // It stays counted as missing.
            if (!texts.Uncarriable.isEmpty()) {
                continue;  // it cannot travel: missing for good
            }
            chars += texts.Values.size();
            batch.push_back(std::move(texts));
            if (batch.size() == kServerBatch || chars >= kServerBatchChars) {
                ask();
            }
        }
        // Sends what is left.
        ask();
    }
    result.Missing = missing;
    result.Extra = extra;
    return result;
}

}  // namespace orvx::replication
