#include "replication/CentralStatements.h"

#include <QStringList>

#include "platform/CodePage.h"

#include "replication/TableNames.h"
#include "replication/ValueText.h"

namespace orvx::replication {

namespace {
constexpr int kMessageStatementLength = 4000;
}

TInsertBuilder::TInsertBuilder(db::TDMBase& central, const QString& tableName,
                               const QString& tableSQL, const std::vector<db::TFBField>& fields,
                               bool includeArticleDescription, bool withPharmId, int pharmId,
                               const std::map<QString, db::TCentralColumn>& centralColumns) {
    const bool article = tableName == QLatin1String("ARTICLE") && !includeArticleDescription;
    QStringList columns;
    for (std::size_t i = 0; i < fields.size(); ++i) {
        const db::TFBField& field = fields[i];
        columns << CentralIdentifier(central, field.Name);
        if (article && field.Name == QLatin1String("DESCRIPTION")) {
            FNullColumn = static_cast<int>(i);
        }
        const auto centralColumn = centralColumns.find(field.Name.toUpper());
        const bool timed =
            field.Type == db::TFbFieldType::Time || field.Type == db::TFbFieldType::Timestamp;
        FFractionDigits.push_back(timed && centralColumn != centralColumns.end()
                                      ? centralColumn->second.FractionDigits
                                      : 0);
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
    FHead = QStringLiteral("INSERT INTO ") + tableSQL + QStringLiteral(" (") + FColumnList +
            QStringLiteral(") VALUES ");
    FTail = (withPharmId ? QStringLiteral(", ") + QString::number(pharmId) : QString()) +
            QStringLiteral(")");
}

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
        text += ValueText(row.Field(i), row.Value(i), FFractionDigits[i]);
    }
    return text + FTail;
}

QString UncarriableCharacter(const QString& text) {
    const std::optional<QChar> bad = platform::FirstUnmappableCp1251(text);
    if (!bad) {
        return QString();
    }
    const qsizetype at = text.indexOf(*bad);
    const char32_t code = bad->isHighSurrogate() && at + 1 < text.size()
                              ? QChar::surrogateToUcs4(*bad, text[at + 1])
                              : char32_t(bad->unicode());
    return QStringLiteral("знака \"%1\" (U+%2)")
        .arg(QString::fromUcs4(&code, 1))
        .arg(QString::number(code, 16).toUpper().rightJustified(4, QLatin1Char('0')));
}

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
            const int scale = -field.Scale;
            if (scale == 0) {
                return field.StorageType == TFbFieldType::SmallInt ? QStringLiteral("smallint")
                                                                   : QStringLiteral("int");
            }
            if (scale > 4) {
                return QStringLiteral("double precision");
            }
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

QString ShowTableSQL(const QString& dataBaseName, const QString& tableName) {
    return QStringLiteral("show tables where tables_in_%1 = '%2';").arg(dataBaseName, tableName);
}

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
        const QString key = hasRowId ? QStringLiteral("ORVX_ROW_ID") : QStringLiteral("ROW_ID");
        return text +
               QStringLiteral(" %1 bigint NOT NULL AUTO_INCREMENT,\r\nPRIMARY KEY (%1))").arg(key);
    }
    text.chop(3);
    return text + QLatin1Char(')');
}

QString TableColumnsSQL(const QString& dataBaseName, const QString& tableName) {
    return QStringLiteral(
               "select * from `information_schema`.`columns` where table_schema = '%1' and "
               "table_name = '%2';")
        .arg(dataBaseName, tableName);
}

QString AddColumnSQL(const QString& tableName, const db::TFBField& field) {
    return QStringLiteral("ALTER TABLE ") + tableName + QStringLiteral(" ADD ") + field.Name +
           QLatin1Char(' ') + CentralColumnType(field) + QLatin1Char(';');
}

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
    if (!reason.isEmpty()) {
        message += "\r\n" + reason;
    }
    return message;
}

}  // namespace orvx::replication
