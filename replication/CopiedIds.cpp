/*
 * Tracks the IDs of one keyed table's copy so that a table whose IDs the central server treats as
 * equal is refused, and so that central rows of the pharmacy whose ID was not copied are deleted
 * afterwards. The constructor picks the mode. None applies when there is no central ID column, and
 * every method then returns early. Integers applies when both sides use integer types: IDs
 * gathered by Note are compared in memory by binary search. Server applies otherwise:
 * CollectBeforeCopy fills a session temporary table, and DeleteOthers compares against it with NOT
 * EXISTS. The calls run in order: construct, CollectBeforeCopy or ReadCentralIdsBeforeCopy, Note
 * for each copied row, then DeleteOthers.
 */
#include "replication/CopiedIds.h"

#include <QRegularExpression>
#include <algorithm>

#include "db/CentralSql.h"
#include "db/FBTableRows.h"
#include "platform/Errors.h"
#include "replication/CentralStatements.h"
#include "replication/CentralTableWriter.h"
#include "replication/ValueText.h"

namespace orvx::replication {
namespace {

// One fixed name per session; CreateTemporaryTable drops any table of this name before creating
// it, so a leftover from earlier work in the session does not make CREATE fail.
const QString kTemporaryTable = QStringLiteral("orvx_copied_ids");
// Upper bound on rows per delete statement, each statement being its own transaction.
constexpr qint64 kDeleteBatch = 1000;

// Firebird integer field types; any other pharmacy ID type sends the table to Server mode.
bool IsIntegerField(const db::TFBField& field) {
    return field.Type == db::TFbFieldType::SmallInt || field.Type == db::TFbFieldType::Integer ||
           field.Type == db::TFbFieldType::BigInt;
}

// Central DATA_TYPE names counted as integers; both this and IsIntegerField must hold for Integers
// mode.
bool IsIntegerColumn(const db::TCentralColumn& column) {
    static const QStringList integers{"tinyint", "smallint", "mediumint", "int", "bigint"};
    return integers.contains(column.DataType);
}

// The key of the temporary table: a prefix where the whole value would be too long a key.
QString KeyPart(const db::TCentralColumn& column) {
    // Types that can only be indexed by a prefix. Examples: varchar(255) gives "ID(191)",
    // varchar(50) gives "ID", text gives "ID(191)", int gives "ID".
    static const QStringList prefixOnly{"tinytext", "text", "mediumtext", "longtext",
                                        "tinyblob", "blob", "mediumblob", "longblob"};
    static const QStringList strings{"char", "varchar", "binary", "varbinary"};
    static const QRegularExpression length(QStringLiteral("\\((\\d+)\\)"));
    // Types without "(n)" in ColumnType, such as "text" or "date", give an empty capture, which
    // toInt turns into 0.
    const int declared = length.match(column.ColumnType).captured(1).toInt();
    if (prefixOnly.contains(column.DataType) ||
        (strings.contains(column.DataType) && declared > 191)) {
        return QStringLiteral("ID(191)");
    }
    return QStringLiteral("ID");
}

}  // namespace

// The count goes in a separate arg call after listedName and valueText fill %1 and %2. valueText
// is inserted as given, already rendered as a literal or NULL by the caller.
QString RepeatedIdText(const QString& listedName, const QString& valueText, qint64 count) {
    return QStringLiteral(
               "Таблица %1: стойността %2 на ID се среща в %3 реда; таблицата не е "
               "копирана, защото тези редове не могат да се различат в централната "
               "база данни")
        .arg(listedName, valueText)
        .arg(count);
}

TCopiedIds::TCopiedIds(db::TDMBase& central, const TTableNames& names, const db::TFBField& idField,
                       const db::TCentralColumn* centralId, bool withPharmId, int pharmId)
    : FCentral(central),
      FNames(names),
      FIdField(idField),
      FWithPharmId(withPharmId),
      FPharmId(pharmId) {
    if (!centralId) {
        return;
    }
    // Both sides must be integers. For example, an integer pharmacy ID against a varchar central
    // column goes to Server mode, so equality follows the central column's collation.
    FMode =
        IsIntegerField(idField) && IsIntegerColumn(*centralId) ? TMode::Integers : TMode::Server;
    if (FMode == TMode::Server) {
        CreateTemporaryTable(*centralId);
    }
}

// Drops only a table that CreateTemporaryTable actually made; errors are swallowed so the
// destructor never throws.
TCopiedIds::~TCopiedIds() {
    if (!FTemporaryTable) {
        return;
    }
    try {
        FCentral.ExecSQL(QStringLiteral("DROP TEMPORARY TABLE IF EXISTS ") + kTemporaryTable);
    } catch (const std::exception&) {
        // It goes with the session.
    }
}

void TCopiedIds::CreateTemporaryTable(const db::TCentralColumn& centralId) {
    // The temporary column copies the central ID's full type, charset and collation. Under a
    // case-insensitive collation, 'abc' and 'ABC' then fall into one GROUP BY group exactly as
    // they would collide in the central table.
    QString type = centralId.ColumnType;
    if (!centralId.CharacterSet.isEmpty()) {
        type += QStringLiteral(" CHARACTER SET %1 COLLATE %2")
                    .arg(centralId.CharacterSet, centralId.Collation);
    }
    FCentral.ExecSQL(QStringLiteral("DROP TEMPORARY TABLE IF EXISTS ") + kTemporaryTable);
    // The ID is nullable so NULL pharmacy IDs are stored too. The key is not unique, so duplicates
    // insert without error and are found by the GROUP BY below.
    FCentral.ExecSQL(QStringLiteral("CREATE TEMPORARY TABLE %1 (ID %2 NULL, KEY (%3)) "
                                    "ENGINE=InnoDB")
                         .arg(kTemporaryTable, type, KeyPart(centralId)));
    // Set only after CREATE succeeded.
    FTemporaryTable = true;
}

void TCopiedIds::CollectBeforeCopy(db::TFBDM& gateway) {
    if (FMode != TMode::Server) {
        return;
    }
    const auto ids = db::OpenTableRows(gateway, FNames.Pharmacy, FNames.PharmacySQL, FIdField.Name);
    const QString head = QStringLiteral("INSERT INTO %1 (ID) VALUES ").arg(kTemporaryTable);
    const qsizetype limit = CentralStatementLimit(FCentral);
    QString insert;
    const auto send = [&] {
        if (!insert.isEmpty()) {
            FCentral.ExecSQL(insert);
            insert.clear();
        }
    };
    // Every pharmacy ID goes into multi-row INSERTs, each kept within the central statement limit.
    for (; !ids->Eof(); ids->Next()) {
        const QVariant& id = ids->Value(0);
        if (!id.isNull() && !UncarriableCharacter(id.toString()).isEmpty()) {
            continue;  // its row cannot travel and fails the table anyway
        }
        const QString value = QLatin1Char('(') + ValueText(ids->Field(0), id) + QLatin1Char(')');
        // The 2 counts the ", " separator. Example: limit 1000, a statement of 990 characters and
        // a value of 9 characters gives 1001 > 1000, so the statement is sent first. The first
        // value of an empty statement is always appended, whatever its size.
        if (!insert.isEmpty() && insert.size() + value.size() + 2 > limit) {
            send();
        }
        insert += insert.isEmpty() ? head + value : QStringLiteral(", ") + value;
    }
    // Sends the last, partial statement.
    send();
    // GROUP BY puts all NULLs in one group, so two NULL IDs also count as a repeat; LIMIT 1
    // reports only the first repeated group.
    const auto repeated = FCentral.OpenQuery(
        QStringLiteral("SELECT ID, COUNT(*) FROM %1 GROUP BY ID HAVING COUNT(*) > 1 LIMIT 1")
            .arg(kTemporaryTable));
    if (!repeated->Eof()) {
        const QVariant& value = repeated->Value(0);
        throw EError(RepeatedIdText(
            FNames.Listed,
            value.isNull() ? QStringLiteral("NULL") : db::CentralLiteral(value.toString()),
            repeated->Value(1).toLongLong()));
    }
}

// Only Integers mode with PHARM_ID collects IDs, since DeleteOthers deletes nothing in any other
// case that would use them.
void TCopiedIds::Note(const QVariant& id) {
    if (FMode != TMode::Integers || !FWithPharmId) {
        return;
    }
    if (id.isNull()) {
        FNullCopied = true;
    } else {
        FIds.push_back(id.toLongLong());
    }
}

void TCopiedIds::SetCentralIds(std::vector<qint64> ids, bool nullId) {
    FCentralIds = std::move(ids);
    FCentralNull = nullId;
}

const TPresentIds* TCopiedIds::ReadCentralIdsBeforeCopy() {
    if (FMode != TMode::Integers || !FWithPharmId) {
        return nullptr;
    }
    std::vector<qint64> central;
    bool centralNull = false;
    FCentral.SelectIntegerRows(QStringLiteral("SELECT ID FROM %1 WHERE PHARM_ID = %2")
                                   .arg(FNames.CentralSQL)
                                   .arg(FPharmId),
                               1, [&](const qint64* row, const bool* null) {
                                   if (null[0]) {
                                       centralNull = true;
                                   } else {
                                       central.push_back(row[0]);
                                   }
                                   return true;
                               });
    // Sorted ascending, as FPresent expects of FCentralIds.
    std::sort(central.begin(), central.end());
    SetCentralIds(std::move(central), centralNull);
    FPresent.emplace(*FCentralIds, FCentralNull);
    // The pointer stays valid until DeleteOthers resets FPresent.
    return &*FPresent;
}

qint64 TCopiedIds::DeleteOthers() {
    if (FMode == TMode::None || !FWithPharmId) {
        return 0;
    }
    const QString pharmacyRows =
        QStringLiteral("FROM %1 WHERE PHARM_ID = %2").arg(FNames.CentralSQL).arg(FPharmId);
    // A cluster may take fewer rows in one transaction.
    const qint64 limit = FCentral.MaxTransactionRows();
    // Keeps each statement below the cluster's row limit. Examples: limit 500 gives 499, limit 1
    // gives 1, limit 5000 gives 1000, and no limit (0) gives 1000.
    const qint64 batch = limit > 0 ? std::clamp<qint64>(limit - 1, 1, kDeleteBatch) : kDeleteBatch;
    qint64 deleted = 0;
    const auto deleteBatch = [&](const QString& sql) {
        qint64 rows = 0;
        // Each batch commits on its own, so rows already deleted stay deleted if a later batch
        // fails.
        FCentral.RunInTransaction([&] { rows = FCentral.ExecRowCount(sql); });
        deleted += rows;
        return rows;
    };
    if (FMode == TMode::Server) {
        // Every statement finds the next rows whose ID the copy does not hold.
        const QString sql = QStringLiteral(
                                "DELETE %1 AND NOT EXISTS (SELECT 1 FROM %2 K WHERE "
                                "K.ID <=> %3.ID) LIMIT %4")
                                .arg(pharmacyRows, kTemporaryTable, FNames.CentralSQL)
                                .arg(batch);
        // <=> is null-safe equality, so a central NULL ID survives when a NULL was collected. The
        // loop ends on the first statement that deletes fewer than batch rows; an exact multiple
        // costs one extra statement that deletes 0.
        while (deleteBatch(sql) == batch) {
        }
        return deleted;
    }
    // Sorted for the binary_search below.
    std::sort(FIds.begin(), FIds.end());
    std::vector<qint64> central;
    // Starts from the value given by SetCentralIds. When nothing was given, it stays false unless
    // the read below finds a NULL.
    bool centralNull = FCentralNull;
    if (FCentralIds) {
        FPresent.reset();  // the pages are written
        central = std::move(*FCentralIds);
        FCentralIds.reset();
    } else {
        // No IDs were read before the copy, so they are read now, after it.
        FCentral.SelectIntegerRows(QStringLiteral("SELECT ID ") + pharmacyRows, 1,
                                   [&](const qint64* row, const bool* null) {
                                       if (null[0]) {
                                           centralNull = true;
                                       } else {
                                           central.push_back(row[0]);
                                       }
                                       return true;
                                   });
    }
    std::vector<QString> others;
    const auto flush = [&] {
        if (!others.empty()) {
            deleteBatch(PageDeleteSQL(FNames.CentralSQL, others, true, FPharmId));
            others.clear();
        }
    };
    // Each central ID the copy did not note is queued; a full batch becomes one delete statement.
    for (const qint64 id : central) {
        if (!std::binary_search(FIds.begin(), FIds.end(), id)) {
            others.push_back(QString::number(id));
            if (static_cast<qint64>(others.size()) == batch) {
                flush();
            }
        }
    }
    flush();
    // Central NULL-ID rows are deleted only when no copied row had a NULL ID.
    if (!FNullCopied && centralNull) {
        deleteBatch(QStringLiteral("DELETE ") + pharmacyRows + QStringLiteral(" AND ID IS NULL"));
    }
    return deleted;
}

}  // namespace orvx::replication
