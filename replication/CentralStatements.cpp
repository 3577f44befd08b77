#include "replication/CentralStatements.h"

#include "replication/ValueText.h"

namespace orvx::replication {

QString BuildInsertSQL(const QString& tableName, const db::TFBQuery& row,
                       bool includeArticleDescription, bool withPharmId, int pharmId) {
    const int count = row.FieldCount();
    QString columns;
    QString values;
    const bool article = tableName == QLatin1String("ARTICLE") && !includeArticleDescription;
    for (int i = 0; i < count; ++i) {
        const db::TFBField& field = row.Field(i);
        if (i > 0) {
            columns += QStringLiteral(", ");
            values += QStringLiteral(", ");
        }
        columns += CentralColumnName(field.Name);
        values += article && field.Name == QLatin1String("DESCRIPTION")
                      ? QStringLiteral("NULL")
                      : ValueText(field, row.Value(i));
    }
    if (withPharmId) {
        columns += QStringLiteral(", PHARM_ID");
        values += QStringLiteral(", ") + QString::number(pharmId);
    }
    return QStringLiteral("INSERT INTO ") + tableName + QStringLiteral(" (") + columns +
           QStringLiteral(") VALUES (") + values + QStringLiteral(");");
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

QString PageSQL(const QString& tableName, qint64 offset, int pageSize) {
    return QStringLiteral("SELECT FIRST %1 SKIP %2 T.* FROM %3 T")
        .arg(pageSize)
        .arg(offset)
        .arg(tableName);
}

}  // namespace orvx::replication
