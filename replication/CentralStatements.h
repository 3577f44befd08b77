#pragma once

#include <QString>
#include <QStringList>
#include <map>
#include <optional>
#include <vector>

#include "db/DMBaseUnit.h"
#include "db/FBQuery.h"
#include "replication/CentralValueText.h"

namespace orvx::replication {

// The statements the replication sends to the central database, built as text. Names go
// in as the central server needs them (see db::CentralIdentifier), texts as its literals
// (db::CentralLiteral).

// BuildInsertSQL, the INSERT of a row, for the rows of one result:
// "INSERT INTO T (A, B[, PHARM_ID]) VALUES (a, b[, p]);". The column list is built once, the
// values per row: Head() + Values(row) + ";" is the row's statement; a multi-row INSERT
// joins the values of several rows after one Head(). DESCRIPTION of the table "ARTICLE"
// (exact spelling) goes as NULL unless includeArticleDescription.
class TInsertBuilder {
public:
    // tableName as listed in REPL_TABLES (the ARTICLE rule); tableSQL and the columns are
    // quoted for the central server where they need it. centralColumns (by upper-cased name)
    // tell which TIME and TIMESTAMP values go with their fraction of a second.
    TInsertBuilder(db::TDMBase& central, const QString& tableName, const QString& tableSQL,
                   const std::vector<db::TFBField>& fields, bool includeArticleDescription,
                   bool withPharmId, int pharmId,
                   const std::map<QString, db::TCentralColumn>& centralColumns = {});
    // "INSERT INTO T (A, B[, PHARM_ID]) VALUES "
    const QString& Head() const { return FHead; }
    // "A, B[, PHARM_ID]"
    const QString& ColumnList() const { return FColumnList; }
    // "(a, b[, p])". A text with a character that the central connection (cp1251) cannot
    // carry makes no values: the result is empty and uncarriable says which column and
    // character.
    QString Values(const db::TFBQuery& row, QString* uncarriable = nullptr) const;

private:
    QString FHead;
    QString FColumnList;
    QString FTail;         // "[, p])"
    int FNullColumn = -1;  // ARTICLE's DESCRIPTION, always NULL
    std::vector<int> FFractionDigits;
    std::vector<bool> FForeignText;  // text of another character set than the connection's
};

// Where the text has a character that cp1251 lacks: "the character "x" (U+XXXX)"; empty
// when every character travels.
QString UncarriableCharacter(const QString& text);

// The keyed delete of one row or, without an ID, of the pharmacy's rows of the table:
// "DELETE FROM T  WHERE (ID = n) AND (PHARM_ID = p);", "DELETE FROM T  WHERE (ID = n);",
// "DELETE FROM T  WHERE (PHARM_ID = p);" or "DELETE FROM T ;". A NULL ID is matched with
// "(ID IS NULL)".
class TDeleteTemplate {
public:
    TDeleteTemplate(const QString& tableSQL, bool hasId, bool withPharmId, int pharmId);
    // The statement for the row whose ID has this value text (see ValueText; ignored
    // without an ID part).
    QString ForId(const QString& idText) const;

private:
    QString FHead;  // up to "(ID = "
    QString FTail;  // from ")" of the ID part to the end
    bool FHasId;
};

// The delete of the central rows of a page by their IDs: "DELETE FROM T WHERE PHARM_ID = p AND
// ID IN (1, 2)", without a PHARM_ID column "DELETE FROM T WHERE ID IN (1, 2)"; a NULL among
// the IDs (their value texts) is matched with "ID IS NULL".
QString PageDeleteSQL(const QString& tableSQL, const std::vector<QString>& ids, bool withPharmId,
                      int pharmId);

// The check's count of the pharmacy's central rows: "SELECT COUNT(*) FROM T " and, with a
// PHARM_ID column, " WHERE (PHARM_ID = p)".
QString CentralCountSQL(const QString& tableName, bool withPharmId, int pharmId);

// The check's correction: "DELETE FROM T " and, with a PHARM_ID column,
// " WHERE PHARM_ID = p"; with a row limit (rowsAtMost > 0), " LIMIT n" after it.
QString CentralCorrectionSQL(const QString& tableName, bool withPharmId, int pharmId,
                             qint64 rowsAtMost = 0);

// The central type text of a pharmacy column (varchar(n), smallint, int, numeric(p,s),
// double precision, datetime, text, binary; "unsupported field type" for any other kind).
// BIGINT maps to int and TIME to datetime: central tables in the field rely on it.
QString CentralColumnType(const db::TFBField& field);

// Does the central table exist: "show tables where tables_in_<db> = '<table>';" (the table
// name as a central literal).
QString ShowTableSQL(const QString& dataBaseName, const QString& tableName);

// "CREATE TABLE T(" CR LF, then " NAME type," CR LF per column, then "PRIMARY KEY (ID))"
// when there is an ID column, or the last column's line without its comma and CR LF,
// then ")". With rowKey and no ID column, a key of the table's own instead: the line
// " ROW_ID bigint NOT NULL AUTO_INCREMENT," CR LF and "PRIMARY KEY (ROW_ID))" (ORVX_ROW_ID
// when a column is named ROW_ID), so that a cluster applies its rows by key.
QString CreateTableSQL(const QString& tableName, const std::vector<db::TFBField>& fields,
                       bool rowKey = false);

// The central table's columns from information_schema (the table name as a central literal).
QString TableColumnsSQL(const QString& dataBaseName, const QString& tableName);

// "ALTER TABLE T ADD NAME type;"
QString AddColumnSQL(const QString& tableName, const db::TFBField& field);

// A statement as a message shows it: cut after 4,000 characters, with "…" and its length.
QString StatementExcerpt(const QString& statement);

// "Грешка при изпълнение на ред: " CR LF, the row's statement (cut, see StatementExcerpt),
// then CR LF and the server's reason when there is one.
QString RowErrorMessage(const QString& statement, const QString& reason);

// Row digests computed by the central server, for the comparison of contents (see
// TRowDigester, which computes the same of a pharmacy row): CRC32 of CONCAT_WS('#', the
// null flags of the columns, the value of each column that is not NULL), the values in the
// form of their column (TDigestForm). The null flags are integers of up to 60 bits, one bit
// per column: CONCAT_WS leaves NULLs out.
struct TDigestColumns {
    std::vector<QString> Names;  // as a central statement needs them, in the pharmacy's order
    std::vector<TDigestForm> Forms;
};

// The digest expression of the columns of a table (alias: "t." before each name, or empty).
QString RowDigestExpression(const TDigestColumns& columns, const QString& alias = QString());

// How the rows of a digest query are keyed: by an integer ID ("SELECT ID IS NULL, IFNULL(ID,
// 0), digest … ORDER BY ID"), by the bytes of the ID's text ("SELECT CAST(ID AS BINARY),
// digest"), or not at all ("SELECT digest").
enum class TDigestKey { IntegerId, TextId, None };

// A part of the digests keyed by an integer ID: the rows whose ID is NULL, or up to Limit
// rows in ascending ID after After (from the first without it).
struct TDigestChunk {
    bool NullIds = false;
    std::optional<qint64> After;
    int Limit = 0;
};

// The digests of the pharmacy's central rows (all rows without a PHARM_ID column), or of a
// part of them.
QString RowDigestSQL(const QString& tableSQL, const TDigestColumns& columns, TDigestKey key,
                     int idIndex, bool withPharmId, int pharmId,
                     const TDigestChunk* chunk = nullptr);

// How many indexes of the central table begin with ID, or (withPharmId) with PHARM_ID and ID:
// along one, the digests are read in parts.
QString IdIndexCountSQL(const QString& tableName, bool withPharmId);

// The temporary table of the rows that the central server compares, like the central table
// with a column of its own for the row's place ("orvx_row").
QString ComparedRowsTable();
QStringList CreateComparedRowsSQL(const QString& tableSQL);

// The rows of the temporary table beside their central rows of the same ID: "orvx_row" and
// the 1-based position of the first column that differs (0: equal). Values are equal when
// the server takes them as equal (<=>) and their bytes are equal too (letter case and
// trailing blanks of texts count).
QString ComparedRowsSQL(const QString& tableSQL, const TDigestColumns& columns, int idIndex,
                        bool integerId, bool withPharmId, int pharmId);

}  // namespace orvx::replication
