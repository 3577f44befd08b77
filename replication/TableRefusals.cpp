/*
 * Holds the two refusals that run before anything changes centrally. RequireIdentifyingIds looks
 * for repeated ID values in the pharmacy table, or only repeated NULLs when a unique index covers
 * ID. RequireCarriableColumns refuses any column whose type could not be copied.
 */
#include "replication/TableRefusals.h"

#include "db/FirebirdSql.h"
#include "platform/Errors.h"
#include "replication/CopiedIds.h"
#include "replication/ValueText.h"

namespace orvx::replication {

void RequireIdentifyingIds(db::TFBDM& gateway, const TTableNames& names,
                           const db::TFBQuery& table) {
    // A table without an ID column has nothing to check here.
    const int idIndex = table.FieldIndex(QStringLiteral("ID"));
    if (idIndex < 0) {
        return;
    }
    const db::TFBField& field = table.Field(idIndex);
    const QString id = PharmacyIdentifier(gateway, field.Name);
    // Counts the active unique indices that have a single segment, on the ID column.
    const auto index = gateway.OpenQuery(
        QStringLiteral("SELECT COUNT(*) FROM RDB$INDICES I WHERE I.RDB$RELATION_NAME = %1 AND "
                       "I.RDB$UNIQUE_FLAG = 1 AND I.RDB$SEGMENT_COUNT = 1 AND "
                       "COALESCE(I.RDB$INDEX_INACTIVE, 0) = 0 AND EXISTS (SELECT 1 FROM "
                       "RDB$INDEX_SEGMENTS S WHERE S.RDB$INDEX_NAME = I.RDB$INDEX_NAME AND "
                       "S.RDB$FIELD_NAME = %2)")
            .arg(db::FirebirdLiteral(names.Pharmacy), db::FirebirdLiteral(field.Name)));
    const bool unique = index->Value(0).toLongLong() > 0;
    // Under such an index only NULL can repeat, so only NULL rows are counted. CAST(NULL AS
    // INTEGER) keeps the same two columns as the grouping query, so Value(1) is the count in both.
    // HAVING returns no row when there is at most one such row.
    const auto repeated = gateway.OpenQuery(
        unique ? QStringLiteral("SELECT FIRST 1 CAST(NULL AS INTEGER), COUNT(*) FROM %1 WHERE %2 "
                                "IS NULL HAVING COUNT(*) > 1")
                     .arg(names.PharmacySQL, id)
               : QStringLiteral("SELECT FIRST 1 %2, COUNT(*) FROM %1 GROUP BY %2 HAVING "
                                "COUNT(*) > 1")
                     .arg(names.PharmacySQL, id));
    if (repeated->Eof()) {
        return;
    }
    // Three rows with ID 7 make the message from the value 7 and the count 3.
    throw EError(RepeatedIdText(
        names.Listed, unique ? QStringLiteral("NULL") : ValueText(field, repeated->Value(0)),
        repeated->Value(1).toLongLong()));
}

void RequireCarriableColumns(const TTableNames& names, const std::vector<db::TFBField>& fields) {
    for (const db::TFBField& field : fields) {
        // The first uncarriable column raises; any later ones go unreported.
        if (field.Type == db::TFbFieldType::Other) {
            throw EError(QStringLiteral("Таблица %1: колоната %2 е от тип %3, който програмата не "
                                        "може да пренесе в централната база данни; таблицата не "
                                        "е копирана.")
                             .arg(names.Listed, field.Name, field.TypeName));
        }
    }
}

}  // namespace orvx::replication
