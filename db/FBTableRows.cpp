/*
 * Reads a table's columns from the Firebird catalogue and uses them to decide how its rows are
 * fetched. NeedsUtf8Reading looks for a text column whose character set may not convert to
 * WIN1251. OpenTableRows either selects every column with T.* or builds an explicit column list,
 * leaving out ARRAY columns and keeping only a requested column. On a UTF8 connection it marks the
 * text columns for UTF-8 decoding before the query is opened.
 */
#include "db/FBTableRows.h"

#include <QStringList>
#include <vector>

#include "db/FirebirdSql.h"

namespace orvx::db {
namespace {

// Column types of RDB$FIELDS.
constexpr int kChar = 14;
constexpr int kVarChar = 37;
constexpr int kBlob = 261;

// Character sets: NONE and OCTETS come as their bytes on any connection.
constexpr int kNone = 0;
constexpr int kOctets = 1;

// Character sets that reach a WIN1251 connection without loss.
bool TravelsAsWin1251(int charSet) {
    constexpr int kAscii = 2, kWin1251 = 52;
    return charSet == kNone || charSet == kOctets || charSet == kAscii || charSet == kWin1251;
}

struct TCatalogueColumn {
    QString Name;
    int Type = 0;
    int SubType = 0;
    int CharSet = 0;
    int CharLength = 0;
    bool Array = false;

    bool IsText() const {
        return Type == kChar || Type == kVarChar || (Type == kBlob && SubType == 1);
    }
};

// Columns come in declared order, so a SELECT list built from them keeps the same positions.
// COALESCE turns a missing sub-type, character set, length or dimension count into 0, so a column
// with no character set counts as NONE.
std::vector<TCatalogueColumn> CatalogueColumns(TFBDM& gateway, const QString& relationName) {
    const auto query = gateway.OpenQuery(
        QStringLiteral("SELECT RF.RDB$FIELD_NAME, F.RDB$FIELD_TYPE, COALESCE(F.RDB$FIELD_SUB_TYPE, "
                       "0), COALESCE(F.RDB$CHARACTER_SET_ID, 0), COALESCE(F.RDB$CHARACTER_LENGTH, "
                       "0), COALESCE(F.RDB$DIMENSIONS, 0) FROM RDB$RELATION_FIELDS RF JOIN "
                       "RDB$FIELDS F ON F.RDB$FIELD_NAME = RF.RDB$FIELD_SOURCE WHERE "
                       "RF.RDB$RELATION_NAME = %1 ORDER BY RF.RDB$FIELD_POSITION")
            .arg(FirebirdLiteral(relationName)));
    std::vector<TCatalogueColumn> columns;
    for (; !query->Eof(); query->Next()) {
        QString name = query->Value(0).toString();
        // Catalogue names are CHAR values padded with blanks; only the trailing blanks are
        // removed.
        while (name.endsWith(QLatin1Char(' '))) {
            name.chop(1);
        }
        // Any dimension count above 0 marks an ARRAY column.
        columns.push_back({name, query->Value(1).toInt(), query->Value(2).toInt(),
                           query->Value(3).toInt(), query->Value(4).toInt(),
                           query->Value(5).toInt() > 0});
    }
    return columns;
}

// The column as the replication describes it, its text read as UTF-8.
TFBField Utf8Field(const TCatalogueColumn& column) {
    TFBField field;
    field.Name = column.Name;
    field.CharSet = column.CharSet;
    if (column.Type == kBlob) {
        field.Type = TFbFieldType::Blob;
        // Only IsText columns reach this, so a blob here is always a text blob.
        field.BlobSubType = 1;
    } else {
        field.Type = column.Type == kChar ? TFbFieldType::Char : TFbFieldType::VarChar;
        // The length in characters from the catalogue lets ReadValue cut a UTF-8 CHAR back to its
        // declared size.
        field.Length = column.CharLength;
    }
    return field;
}

}  // namespace

bool NeedsUtf8Reading(TFBDM& gateway, const QString& relationName) {
    for (const TCatalogueColumn& column : CatalogueColumns(gateway, relationName)) {
        // ARRAY columns are never read, so their character set does not matter; an unknown
        // relation gives no columns and so false.
        if (!column.Array && column.IsText() && !TravelsAsWin1251(column.CharSet)) {
            return true;
        }
    }
    return false;
}

std::unique_ptr<TFBQuery> OpenTableRows(TFBDM& gateway, const QString& relationName,
                                        const QString& tableSQL, const QString& column) {
    const std::vector<TCatalogueColumn> columns = CatalogueColumns(gateway, relationName);
    // T.* is enough only with no column filter, on a WIN1251 connection and with no ARRAY column.
    bool plain = column.isEmpty() && !gateway.Utf8();
    for (const TCatalogueColumn& c : columns) {
        plain = plain && !c.Array;
    }
    // With no catalogue rows the plain query runs, even when a column was named.
    if (plain || columns.empty()) {
        return gateway.OpenQuery(QStringLiteral("SELECT T.* FROM %1 T").arg(tableSQL));
    }
    QStringList list;
    std::vector<std::pair<int, TFBField>> utf8;
    for (const TCatalogueColumn& c : columns) {
        // The column name is compared exactly, case included, with the trimmed catalogue name.
        if (c.Array || (!column.isEmpty() && c.Name != column)) {
            continue;
        }
        list << QStringLiteral("T.") + QuotedFirebirdName(c.Name);
        // NONE and OCTETS come as bytes on any connection, so they keep the plain reading; the
        // index is the column's place in the list just built, which is its place in the result.
        if (gateway.Utf8() && c.IsText() && c.CharSet != kNone && c.CharSet != kOctets) {
            utf8.emplace_back(static_cast<int>(list.size()) - 1, Utf8Field(c));
        }
    }
    // Built unopened so the UTF-8 marks are in place before Open prepares the statement.
    auto query = gateway.CreateQuery(
        QStringLiteral("SELECT %1 FROM %2 T").arg(list.join(QStringLiteral(", ")), tableSQL));
    for (const auto& [index, field] : utf8) {
        query->ReadAsUtf8(index, field);
    }
    query->Open();
    return query;
}

}  // namespace orvx::db
