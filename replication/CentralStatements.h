#pragma once

#include <QString>

#include "db/FBQuery.h"

namespace orvx::replication {

// The statements the replication sends to the central database, built as text.

// "INSERT INTO T (A, B[, PHARM_ID]) VALUES (a, b[, p]);" for the query's current row.
// DESCRIPTION of the table "ARTICLE" (exact spelling) goes as NULL unless
// includeArticleDescription.
QString BuildInsertSQL(const QString& tableName, const db::TFBQuery& row,
                       bool includeArticleDescription, bool withPharmId, int pharmId);

// The keyed delete of one row or, without an ID, of the pharmacy's rows of the table:
// "DELETE FROM T  WHERE (ID = n) AND (PHARM_ID = p);", "DELETE FROM T  WHERE (ID = n);",
// "DELETE FROM T  WHERE (PHARM_ID = p);" or "DELETE FROM T ;".
class TDeleteTemplate {
public:
    TDeleteTemplate(const QString& tableName, bool hasId, bool withPharmId, int pharmId);
    // The statement for the row whose ID has this value text (see ValueText; ignored
    // without an ID part).
    QString ForId(const QString& idText) const;

private:
    QString FHead;  // up to "(ID = "
    QString FTail;  // from ")" of the ID part to the end
    bool FHasId;
};

// The check's count of the pharmacy's central rows: "SELECT COUNT(*) FROM T " and, with a
// PHARM_ID column, " WHERE (PHARM_ID = p)".
QString CentralCountSQL(const QString& tableName, bool withPharmId, int pharmId);

// The check's correction: "DELETE FROM T " and, with a PHARM_ID column,
// " WHERE PHARM_ID = p".
QString CentralCorrectionSQL(const QString& tableName, bool withPharmId, int pharmId);

// The page query of the pharmacy table: "SELECT FIRST 500 SKIP n T.* FROM name T".
QString PageSQL(const QString& tableName, qint64 offset, int pageSize);

}  // namespace orvx::replication
