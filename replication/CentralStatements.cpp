/*
 * Builds, as text, the SQL that replication sends to the central server: row inserts and deletes,
 * page deletes, count and correction statements, table creation and column additions, message
 * texts, and the digest and comparison queries. TInsertBuilder works out the column list, head and
 * tail once per table, so Values does only per-row work and refuses a row whose text cannot be
 * carried. TDeleteTemplate splits its delete around the ID value, so ForId only splices the value
 * in. RowDigestExpression, RowDigestSQL and ComparedRowsSQL all walk TDigestColumns in the same
 * column order, and DigestValue decides how each value is turned into bytes.
 */
#include "replication/CentralStatements.h"

#include <QStringList>
#include <algorithm>

#include "db/CentralSql.h"
#include "platform/CodePage.h"

#include "replication/TableNames.h"
#include "replication/ValueText.h"

namespace orvx::replication {

namespace {
// A statement of at most this many characters is shown whole by StatementExcerpt.
constexpr int kMessageStatementLength = 4000;
}

// One pass over fields fills FFractionDigits and FForeignText with one entry per field, in field
// order, so Values can index both by the query's column number. This holds only while the row's
// columns match fields in count and order. PHARM_ID is appended after every field, and its value
// is the constant in FTail, so rows never carry it.
TInsertBuilder::TInsertBuilder(db::TDMBase& central, const QString& tableName,
                               const QString& tableSQL, const std::vector<db::TFBField>& fields,
                               bool includeArticleDescription, bool withPharmId, int pharmId,
                               const std::map<QString, db::TCentralColumn>& centralColumns) {
    // The comparison is case-sensitive, so only a table listed exactly as "ARTICLE" gets the NULL
    // description; for any other table FNullColumn stays -1 and matches no column.
    const bool article = tableName == QLatin1String("ARTICLE") && !includeArticleDescription;
    QStringList columns;
    for (std::size_t i = 0; i < fields.size(); ++i) {
        const db::TFBField& field = fields[i];
        columns << db::CentralIdentifier(central, field.Name);
        if (article && field.Name == QLatin1String("DESCRIPTION")) {
            FNullColumn = static_cast<int>(i);
        }
        // The lookup uses the upper-cased name, so centralColumns must be keyed in upper case. A
        // missing column or a non-time field gets 0; a TIMESTAMP whose central column has 3
        // fraction digits gets 3.
        const auto centralColumn = centralColumns.find(field.Name.toUpper());
        const bool timed =
            field.Type == db::TFbFieldType::Time || field.Type == db::TFbFieldType::Timestamp;
        FFractionDigits.push_back(timed && centralColumn != centralColumns.end()
                                      ? centralColumn->second.FractionDigits
                                      : 0);
        // Only CHAR, VARCHAR and text BLOB fields count as text, and only these can be flagged for
        // the cp1251 check in Values.
        const bool text = field.Type == db::TFbFieldType::Char ||
                          field.Type == db::TFbFieldType::VarChar || field.IsTextBlob();
        // WIN1251, NONE and ASCII text always fits the connection's code page.
        FForeignText.push_back(text && field.CharSet != 0 && field.CharSet != 1 &&
                               field.CharSet != 2 && field.CharSet != 52);
    }
    if (withPharmId) {
        columns << QStringLiteral("PHARM_ID");
    }
    FColumnList = columns.join(QStringLiteral(", "));
    // Head ends in "VALUES " so that a values tuple follows directly. The tail closes the tuple:
    // with withPharmId and pharmId 7 it is ", 7)", otherwise just ")".
    FHead = QStringLiteral("INSERT INTO ") + tableSQL + QStringLiteral(" (") + FColumnList +
            QStringLiteral(") VALUES ");
    FTail = (withPharmId ? QStringLiteral(", ") + QString::number(pharmId) : QString()) +
            QStringLiteral(")");
}

// Builds "(v0, v1, …)" over the row's FieldCount columns, forcing NULL at FNullColumn whatever the
// data holds. The first flagged text with an uncarriable character stops the row: the result is
// empty and, given a pointer, uncarriable names the column and character. Callers must treat an
// empty result as a refused row. No ";" is added here.
QString TInsertBuilder::Values(const db::TFBQuery& row, QString* uncarriable) const {
    QString text = QStringLiteral("(");
    for (int i = 0; i < row.FieldCount(); ++i) {
        if (i > 0) {
            text += QStringLiteral(", ");
        }
        if (i == FNullColumn) {
            text += QStringLiteral("NULL");
            continue;
        }
        // A NULL has no characters, so it skips the check.
        if (FForeignText[i] && !row.IsNull(i)) {
            if (const QString character = UncarriableCharacter(row.Value(i).toString());
                !character.isEmpty()) {
                if (uncarriable) {
                    *uncarriable =
                        QStringLiteral("колоната %1 съдържа %2").arg(row.Field(i).Name, character);
                }
                return QString();
            }
        }
        // The column's fraction digits decide whether ValueText keeps the fraction of a second in
        // a time literal.
        text += ValueText(row.Field(i), row.Value(i), FFractionDigits[i]);
    }
    return text + FTail;
}

// The platform reports the first character cp1251 cannot map. Its position is found again with
// indexOf, and a high surrogate followed by another unit is combined into one code point, so a
// character outside the BMP is reported whole rather than as half a pair.
QString UncarriableCharacter(const QString& text) {
    const std::optional<QChar> bad = platform::FirstUnmappableCp1251(text);
    if (!bad) {
        return QString();
    }
    const qsizetype at = text.indexOf(*bad);
    // A high surrogate at the very end has no partner, so its own code unit is reported.
    const char32_t code = bad->isHighSurrogate() && at + 1 < text.size()
                              ? QChar::surrogateToUcs4(*bad, text[at + 1])
                              : char32_t(bad->unicode());
    // The code is written in upper-case hex, padded to at least four digits: 0xE9 gives "00E9".
    // Longer codes such as 0x1F600 keep all five digits, because rightJustified does not truncate.
    return QStringLiteral("знака \"%1\" (U+%2)")
        .arg(QString::fromUcs4(&code, 1))
        .arg(QString::number(code, 16).toUpper().rightJustified(4, QLatin1Char('0')));
}

// With an ID, the head ends just before the comparison and the tail starts at its ")", so ForId
// only inserts " = n" or " IS NULL". Without an ID, head plus tail is already the whole statement.
TDeleteTemplate::TDeleteTemplate(const QString& tableSQL, bool hasId, bool withPharmId, int pharmId)
    : FHasId(hasId) {
    const QString pharmPart = QStringLiteral("(PHARM_ID = %1)").arg(pharmId);
    FHead = QStringLiteral("DELETE FROM %1 ").arg(tableSQL);
    if (hasId) {
        FHead += QStringLiteral(" WHERE (ID");
        FTail = QStringLiteral(")") +
                (withPharmId ? QStringLiteral(" AND ") + pharmPart : QString()) +
                QStringLiteral(";");
    } else {
        FTail =
            (withPharmId ? QStringLiteral(" WHERE ") + pharmPart : QString()) + QStringLiteral(";");
    }
}

// Without an ID, idText is ignored, and the statement deletes every row of the table, or only the
// pharmacy's rows. With pharmId 7, idText "42" gives "DELETE FROM T  WHERE (ID = 42) AND (PHARM_ID
// = 7);".
QString TDeleteTemplate::ForId(const QString& idText) const {
    if (!FHasId) {
        return FHead + FTail;
    }
    // "= NULL" would match no row and leave the old copy beside the new one.
    return FHead +
           (idText == QLatin1String("NULL") ? QStringLiteral(" IS NULL")
                                            : QStringLiteral(" = ") + idText) +
           FTail;
}

// Non-NULL value texts go into one IN list, and any number of "NULL" texts collapse into one flag.
// For example, {"1", "NULL", "2"} gives "(ID IN (1, 2) OR ID IS NULL)". With no ids the condition
// stays empty, so callers pass at least one. Unlike TDeleteTemplate, no ";" is appended.
QString PageDeleteSQL(const QString& tableSQL, const std::vector<QString>& ids, bool withPharmId,
                      int pharmId) {
    QString list;
    bool withNull = false;
    for (const QString& id : ids) {
        if (id == QLatin1String("NULL")) {
            withNull = true;
            continue;
        }
        if (!list.isEmpty()) {
            list += QStringLiteral(", ");
        }
        list += id;
    }
    QString condition;
    if (!list.isEmpty()) {
        condition = QStringLiteral("ID IN (") + list + QLatin1Char(')');
    }
    // The OR is parenthesised so that the PHARM_ID condition before it applies to both branches.
    if (withNull) {
        condition = list.isEmpty()
                        ? QStringLiteral("ID IS NULL")
                        : QStringLiteral("(") + condition + QStringLiteral(" OR ID IS NULL)");
    }
    return QStringLiteral("DELETE FROM ") + tableSQL + QStringLiteral(" WHERE ") +
           (withPharmId ? QStringLiteral("PHARM_ID = %1 AND ").arg(pharmId) : QString()) +
           condition;
}

QString CentralCountSQL(const QString& tableName, bool withPharmId, int pharmId) {
    return QStringLiteral("SELECT COUNT(*) FROM %1 ").arg(tableName) +
           (withPharmId ? QStringLiteral(" WHERE (PHARM_ID = %1)").arg(pharmId) : QString());
}

// A rowsAtMost of zero or less means no LIMIT, so every matching row is deleted. With pharm 3 and
// 5 rows it gives "DELETE FROM T  WHERE PHARM_ID = 3 LIMIT 5".
QString CentralCorrectionSQL(const QString& tableName, bool withPharmId, int pharmId,
                             qint64 rowsAtMost) {
    return QStringLiteral("DELETE FROM %1 ").arg(tableName) +
           (withPharmId ? QStringLiteral(" WHERE PHARM_ID = %1").arg(pharmId) : QString()) +
           (rowsAtMost > 0 ? QStringLiteral(" LIMIT %1").arg(rowsAtMost) : QString());
}

QString CentralColumnType(const db::TFBField& field) {
    using db::TFbFieldType;
    switch (field.Type) {
        case TFbFieldType::Char:
        case TFbFieldType::VarChar:
            return QStringLiteral("varchar(%1)").arg(field.Length);
        case TFbFieldType::SmallInt:
            return QStringLiteral("smallint");
        case TFbFieldType::Integer:
        case TFbFieldType::BigInt:
            return QStringLiteral("int");
        case TFbFieldType::Numeric:
        case TFbFieldType::Decimal: {
            // Scale is stored negative, so negating it gives the number of decimal places.
            const int scale = -field.Scale;
            // With no decimal places the column is a plain integer sized by its storage, and a
            // BigInt storage also becomes int.
            if (scale == 0) {
                return field.StorageType == TFbFieldType::SmallInt ? QStringLiteral("smallint")
                                                                   : QStringLiteral("int");
            }
            if (scale > 4) {
                return QStringLiteral("double precision");
            }
            // Precision follows the storage: SmallInt 4, Integer 9, anything else 18. For example,
            // Scale -2 on Integer storage gives "numeric(9,2)", while Scale -6 already went to
            // double precision.
            const int precision = field.StorageType == TFbFieldType::SmallInt  ? 4
                                  : field.StorageType == TFbFieldType::Integer ? 9
                                                                               : 18;
            return QStringLiteral("numeric(%1,%2)").arg(precision).arg(scale);
        }
        case TFbFieldType::Float:
        case TFbFieldType::Double:
            return QStringLiteral("double precision");
        case TFbFieldType::Date:
        case TFbFieldType::Time:
        case TFbFieldType::Timestamp:
            return QStringLiteral("datetime");
        case TFbFieldType::Blob:
            return field.IsTextBlob() ? QStringLiteral("text") : QStringLiteral("binary");
        default:
            return QStringLiteral("unsupported field type");
    }
}

// The database name is spliced raw into the column name tables_in_<db>; only the table name is
// quoted as a literal.
QString ShowTableSQL(const QString& dataBaseName, const QString& tableName) {
    return QStringLiteral("show tables where tables_in_%1 = %2;")
        .arg(dataBaseName, db::CentralLiteral(tableName));
}

// An ID column, found case-insensitively, always gets the primary key, even when rowKey is set.
// Without either, chop(3) removes the last line's ",\r\n" before ")": columns A and B give "CREATE
// TABLE T(\r\n A type,\r\n B type)". Column names go in exactly as the fields hold them.
QString CreateTableSQL(const QString& tableName, const std::vector<db::TFBField>& fields,
                       bool rowKey) {
    QString text = QStringLiteral("CREATE TABLE ") + tableName + QStringLiteral("(\r\n");
    bool hasId = false;
    bool hasRowId = false;
    for (const db::TFBField& field : fields) {
        text += QLatin1Char(' ') + field.Name + QLatin1Char(' ') + CentralColumnType(field) +
                QStringLiteral(",\r\n");
        hasId = hasId || field.Name.compare(QLatin1String("ID"), Qt::CaseInsensitive) == 0;
        hasRowId =
            hasRowId || field.Name.compare(QLatin1String("ROW_ID"), Qt::CaseInsensitive) == 0;
    }
    if (hasId) {
        return text + QStringLiteral("PRIMARY KEY (ID))");
    }
    if (rowKey) {
        // The added key is named ORVX_ROW_ID when the table already has a ROW_ID column, so the
        // two names never clash.
        const QString key = hasRowId ? QStringLiteral("ORVX_ROW_ID") : QStringLiteral("ROW_ID");
        return text +
               QStringLiteral(" %1 bigint NOT NULL AUTO_INCREMENT,\r\nPRIMARY KEY (%1))").arg(key);
    }
    text.chop(3);
    return text + QLatin1Char(')');
}

QString TableColumnsSQL(const QString& dataBaseName, const QString& tableName) {
    return QStringLiteral(
               "select * from `information_schema`.`columns` where table_schema = %1 and "
               "table_name = %2;")
        .arg(db::CentralLiteral(dataBaseName), db::CentralLiteral(tableName));
}

QString AddColumnSQL(const QString& tableName, const db::TFBField& field) {
    return QStringLiteral("ALTER TABLE ") + tableName + QStringLiteral(" ADD ") + field.Name +
           QLatin1Char(' ') + CentralColumnType(field) + QLatin1Char(';');
}

// A 5000-character statement becomes its first 4000 characters followed by "… (5000 знака)". A
// statement of exactly 4000 characters is returned unchanged.
QString StatementExcerpt(const QString& statement) {
    if (statement.size() <= kMessageStatementLength) {
        return statement;
    }
    return statement.left(kMessageStatementLength) +
           QStringLiteral("… (%1 знака)").arg(statement.size());
}

QString RowErrorMessage(const QString& statement, const QString& reason) {
    QString message =
        QStringLiteral("Грешка при изпълнение на ред: ") + "\r\n" + StatementExcerpt(statement);
    // The reason line is added only when the server gave one.
    if (!reason.isEmpty()) {
        message += "\r\n" + reason;
    }
    return message;
}

namespace {

// Null flags in groups of this many columns: one integer of as many bits each.
constexpr int kNullFlagsPerGroup = 60;

// Text forms are cast to BINARY, so the digest depends on the bytes and not on the collation.
// ConvertedText is first converted to utf8mb4, and Double is multiplied by 1e0 so the server
// yields a double-precision value. Plain columns pass unchanged.
QString DigestValue(const QString& column, TDigestForm form) {
    switch (form) {
        case TDigestForm::Cp1251Text:
        case TDigestForm::Utf8Text:
            return QStringLiteral("CAST(%1 AS BINARY)").arg(column);
        case TDigestForm::ConvertedText:
            return QStringLiteral("CAST(CONVERT(%1 USING utf8mb4) AS BINARY)").arg(column);
        case TDigestForm::Double:
            return column + QStringLiteral(" * 1e0");
        case TDigestForm::Plain:
            break;
    }
    return column;
}

}  // namespace

// First comes one null-flag integer per group of 60 columns, with bit (i - group) set when column
// i is NULL; then one value part per column. With 65 columns, group 0 holds bits 0..59 and group 1
// holds columns 60..64 as bits 0..4. CONCAT_WS drops NULL values, so only the flags tell which
// column was missing. The alias is glued directly before each name, so it must carry its own dot,
// as in "t.".
QString RowDigestExpression(const TDigestColumns& columns, const QString& alias) {
    QStringList parts;
    const int count = static_cast<int>(columns.Names.size());
    for (int group = 0; group < count; group += kNullFlagsPerGroup) {
        QStringList flags;
        for (int i = group; i < std::min(count, group + kNullFlagsPerGroup); ++i) {
            flags
                << QStringLiteral("ISNULL(%1%2) << %3").arg(alias, columns.Names[i]).arg(i - group);
        }
        parts << flags.join(QStringLiteral(" | "));
    }
    for (int i = 0; i < count; ++i) {
        parts << DigestValue(alias + columns.Names[i], columns.Forms[i]);
    }
    return QStringLiteral("CRC32(CONCAT_WS('#', ") + parts.join(QStringLiteral(", ")) +
           QStringLiteral("))");
}

// The digest expression is built without an alias. The WHERE clause, when present, limits the rows
// to the pharmacy, and a chunk's condition is joined to it with AND, or starts its own WHERE.
QString RowDigestSQL(const QString& tableSQL, const TDigestColumns& columns, TDigestKey key,
                     int idIndex, bool withPharmId, int pharmId, const TDigestChunk* chunk) {
    const QString where =
        withPharmId ? QStringLiteral(" WHERE PHARM_ID = %1").arg(pharmId) : QString();
    const QString digest = RowDigestExpression(columns);
    switch (key) {
        case TDigestKey::IntegerId: {
            const QString& id = columns.Names[idIndex];
            // Selecting the null flag together with IFNULL(ID, 0) lets a NULL ID and an ID of 0 be
            // told apart.
            QString sql = QStringLiteral("SELECT %1 IS NULL, IFNULL(%1, 0), %2 FROM %3%4")
                              .arg(id, digest, tableSQL, where);
            if (chunk) {
                sql += (where.isEmpty() ? QStringLiteral(" WHERE ") : QStringLiteral(" AND ")) + id;
                // The NULL-ID rows come back in one query, with no ORDER BY and no LIMIT.
                if (chunk->NullIds) {
                    return sql + QStringLiteral(" IS NULL");
                }
                // After continues strictly above the last ID already read: After 500 and Limit
                // 1000 give "… AND ID > 500 ORDER BY ID LIMIT 1000". Without After, reading starts
                // at the first non-NULL ID.
                sql += chunk->After ? QStringLiteral(" > %1").arg(*chunk->After)
                                    : QStringLiteral(" IS NOT NULL");
            }
            sql += QStringLiteral(" ORDER BY ") + id;
            if (chunk) {
                sql += QStringLiteral(" LIMIT %1").arg(chunk->Limit);
            }
            return sql;
        }
        case TDigestKey::TextId: {
            // Text forms already come back as a CAST; any other form is wrapped, so "ID * 1e0"
            // becomes "CAST(ID * 1e0 AS BINARY)". These rows come back in no particular order.
            QString id = DigestValue(columns.Names[idIndex], columns.Forms[idIndex]);
            if (!id.startsWith(QLatin1String("CAST("))) {
                id = QStringLiteral("CAST(%1 AS BINARY)").arg(id);
            }
            return QStringLiteral("SELECT %1, %2 FROM %3%4").arg(id, digest, tableSQL, where);
        }
        case TDigestKey::None:
            break;
    }
    return QStringLiteral("SELECT %1 FROM %2%3").arg(digest, tableSQL, where);
}

QString IdIndexCountSQL(const QString& tableName, bool withPharmId) {
    const QString literal = db::CentralLiteral(tableName);
    const QString index = QStringLiteral(
        "FROM information_schema.STATISTICS %1 WHERE %1.TABLE_SCHEMA = DATABASE() AND "
        "UPPER(%1.TABLE_NAME) = UPPER(%2)");
    // The query counts STATISTICS rows where ID is the first column of an index in the current
    // schema. Table names are compared upper-cased.
    QString sql = QStringLiteral("SELECT COUNT(*) ") + index.arg(QStringLiteral("s"), literal) +
                  QStringLiteral(" AND UPPER(s.COLUMN_NAME) = 'ID' AND (s.SEQ_IN_INDEX = 1");
    if (withPharmId) {
        // With PHARM_ID, an index counts too when ID is its second column and the same index,
        // looked up under alias f, starts with PHARM_ID.
        sql += QStringLiteral(" OR (s.SEQ_IN_INDEX = 2 AND EXISTS (SELECT 1 ") +
               index.arg(QStringLiteral("f"), literal) +
               QStringLiteral(
                   " AND f.INDEX_NAME = s.INDEX_NAME AND f.SEQ_IN_INDEX = 1 AND "
                   "UPPER(f.COLUMN_NAME) = 'PHARM_ID'))");
    }
    // This closes the parenthesis opened at "(s.SEQ_IN_INDEX = 1".
    return sql + QLatin1Char(')');
}

// The name is fixed. A temporary table belongs to its own session, so each connection has its own
// copy.
QString ComparedRowsTable() {
    return QStringLiteral("orvx_compared_rows");
}

// The statements run in order: a leftover copy is dropped, the table is created with the central
// table's structure through LIKE, and then orvx_row is added.
QStringList CreateComparedRowsSQL(const QString& tableSQL) {
    const QString table = ComparedRowsTable();
    return {QStringLiteral("DROP TEMPORARY TABLE IF EXISTS ") + table,
            QStringLiteral("CREATE TEMPORARY TABLE %1 LIKE %2").arg(table, tableSQL),
            QStringLiteral("ALTER TABLE %1 ADD COLUMN orvx_row INT").arg(table)};
}

QString ComparedRowsSQL(const QString& tableSQL, const TDigestColumns& columns, int idIndex,
                        bool integerId, bool withPharmId, int pharmId) {
    QString firstDifference = QStringLiteral("CASE");
    // The WHEN branches follow column order, so the CASE yields the 1-based position of the first
    // differing column. If only the third of A, B and C differs, the result is 3.
    for (std::size_t i = 0; i < columns.Names.size(); ++i) {
        const QString& name = columns.Names[i];
        // The <=> operator treats two NULLs as equal, and the BINARY comparison also catches
        // values that the collation alone would call equal.
        firstDifference += QStringLiteral(
                               " WHEN NOT (c.%1 <=> t.%1 AND CAST(c.%1 AS BINARY) <=> CAST(t.%1 AS "
                               "BINARY)) THEN %2")
                               .arg(name)
                               .arg(i + 1);
    }
    firstDifference += QStringLiteral(" ELSE 0 END");
    const QString& id = columns.Names[idIndex];
    QString join = QStringLiteral("c.%1 <=> t.%1").arg(id);
    // A text ID is also joined on its bytes, so 'a' never pairs with 'A' under a case-insensitive
    // collation.
    if (!integerId) {
        join += QStringLiteral(" AND CAST(c.%1 AS BINARY) <=> CAST(t.%1 AS BINARY)").arg(id);
    }
    if (withPharmId) {
        join += QStringLiteral(" AND c.PHARM_ID = %1").arg(pharmId);
    }
    // This is an inner JOIN, so a temporary row with no central row of the same ID, or of another
    // pharmacy, is not returned.
    return QStringLiteral("SELECT t.orvx_row, %1 FROM %2 t JOIN %3 c ON %4")
        .arg(firstDifference, ComparedRowsTable(), tableSQL, join);
}

}  // namespace orvx::replication
