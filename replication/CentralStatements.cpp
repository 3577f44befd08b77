#include "replication/CentralStatements.h"

#include <QStringList>

#include "replication/ValueText.h"

namespace orvx::replication {

QString BuildInsertSQL(const QString& tableName, const db::TFBQuery& row,
                       bool includeArticleDescription, bool withPharmId, int pharmId) {
    return TInsertBuilder(tableName, row.Fields(), includeArticleDescription, withPharmId, pharmId)
        .Build(row);
}

TInsertBuilder::TInsertBuilder(const QString& tableName, const std::vector<db::TFBField>& fields,
                               bool includeArticleDescription, bool withPharmId, int pharmId) {
    const bool article = tableName == QLatin1String("ARTICLE") && !includeArticleDescription;
    QStringList columns;
    for (std::size_t i = 0; i < fields.size(); ++i) {
        columns << CentralColumnName(fields[i].Name);
        if (article && fields[i].Name == QLatin1String("DESCRIPTION")) {
            FNullColumn = static_cast<int>(i);
        }
    }
    if (withPharmId) {
        columns << QStringLiteral("PHARM_ID");
    }
    FHead = QStringLiteral("INSERT INTO ") + tableName + QStringLiteral(" (") +
            columns.join(QStringLiteral(", ")) + QStringLiteral(") VALUES (");
    FTail = (withPharmId ? QStringLiteral(", ") + QString::number(pharmId) : QString()) +
            QStringLiteral(");");
}

QString TInsertBuilder::Build(const db::TFBQuery& row) const {
    QString text = FHead;
    for (int i = 0; i < row.FieldCount(); ++i) {
        if (i > 0) {
            text += QStringLiteral(", ");
        }
        text += i == FNullColumn ? QStringLiteral("NULL") : ValueText(row.Field(i), row.Value(i));
    }
    return text + FTail;
}

TDeleteTemplate::TDeleteTemplate(const QString& tableName, bool hasId, bool withPharmId,
                                 int pharmId)
    : FHasId(hasId) {
    const QString pharmPart = QStringLiteral("(PHARM_ID = %1)").arg(pharmId);
    FHead = QStringLiteral("DELETE FROM %1 ").arg(tableName);
    if (hasId) {
        FHead += QStringLiteral(" WHERE (ID = ");
        FTail = QStringLiteral(")") +
                (withPharmId ? QStringLiteral(" AND ") + pharmPart : QString()) +
                QStringLiteral(";");
    } else {
        FTail =
            (withPharmId ? QStringLiteral(" WHERE ") + pharmPart : QString()) + QStringLiteral(";");
    }
}

QString TDeleteTemplate::ForId(const QString& idText) const {
    return FHasId ? FHead + idText + FTail : FHead + FTail;
}

QString CentralCountSQL(const QString& tableName, bool withPharmId, int pharmId) {
    return QStringLiteral("SELECT COUNT(*) FROM %1 ").arg(tableName) +
           (withPharmId ? QStringLiteral(" WHERE (PHARM_ID = %1)").arg(pharmId) : QString());
}

QString CentralCorrectionSQL(const QString& tableName, bool withPharmId, int pharmId) {
    return QStringLiteral("DELETE FROM %1 ").arg(tableName) +
           (withPharmId ? QStringLiteral(" WHERE PHARM_ID = %1").arg(pharmId) : QString());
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

QString CreateTableSQL(const QString& tableName, const std::vector<db::TFBField>& fields) {
    QString text = QStringLiteral("CREATE TABLE ") + tableName + QStringLiteral("(\r\n");
    bool hasId = false;
    for (const db::TFBField& field : fields) {
        text += QLatin1Char(' ') + field.Name + QLatin1Char(' ') + CentralColumnType(field) +
                QStringLiteral(",\r\n");
        hasId = hasId || field.Name.compare(QLatin1String("ID"), Qt::CaseInsensitive) == 0;
    }
    if (hasId) {
        return text + QStringLiteral("PRIMARY KEY (ID))");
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

QString PageSQL(const QString& tableName, qint64 offset, int pageSize) {
    return QStringLiteral("SELECT FIRST %1 SKIP %2 T.* FROM %3 T")
        .arg(pageSize)
        .arg(offset)
        .arg(tableName);
}

}  // namespace orvx::replication
