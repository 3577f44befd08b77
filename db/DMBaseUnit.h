#pragma once

#include <QString>
#include <QVariant>
#include <memory>
#include <set>

#include "db/CentralQuery.h"
#include "db/OdbcHandle.h"

namespace orvx::db {

// What the central gateway takes from the configuration.
struct TCentralSettings {
    QString ServerName;
    QString UserName;
    QString Password;
    QString DataBaseName;
};

// The connection string of the central database: the MySQL ODBC 3.51 driver on port 3306
// with option bits 1 and 2, the default database and the cp1251 character set. Values with
// ";", "{" or "}" are brace-quoted so that they cannot break the string.
QString CentralConnectionString(const TCentralSettings& settings);

struct TPharmacyInfo {
    QString Name;
    QString DataBaseFolder;
    QString VirtualHost;
};

// The way into the central MySQL database: one ODBC connection per instance, opened at
// construction. A failed connection is not raised: Connected() is false and LastConnError
// holds the driver's message. Statements travel in cp1251.
class TDMBase {
public:
    // settings may not be null ("Options not assigned!").
    explicit TDMBase(const TCentralSettings* settings);
    ~TDMBase();
    TDMBase(const TDMBase&) = delete;
    TDMBase& operator=(const TDMBase&) = delete;

    bool Connected() const { return FConnected; }
    const QString& LastConnError() const { return FLastConnError; }
    // The connection's default database, as the configuration names it.
    const QString& DataBaseName() const { return FDataBaseName; }

    std::unique_ptr<TCentralQuery> CreateQuery(const QString& sql);
    std::unique_ptr<TCentralQuery> OpenQuery(const QString& sql);
    // The first value of the first row; a null QVariant when there is no row.
    QVariant SelectValue(const QString& sql);
    bool ExecSQL(const QString& sql);

    // Tables and views of the current database, names compared upper-cased.
    bool TableExists(const QString& tableName);
    bool HasPharmIdColumn(const QString& tableName);
    // The upper-cased column names of a table of the current database.
    std::set<QString> ColumnNames(const QString& tableName);

    // Name, then "VirtualHost", then "Orvx2DBPath": stops with false at the first missing
    // one, with the values found so far assigned.
    bool GetPharmacyInfo(int pharmacyId, TPharmacyInfo& info);

    // The statement text in the connection's code page; throws when a character has none.
    static QByteArray EncodeStatement(const QString& sql);

private:
    friend class TCentralQuery;
    void Open(const TCentralSettings& settings);
    QString CurrentCatalog();
    const TOdbcHandle& Dbc() const { return FDbc; }

    TOdbcHandle FEnv;
    TOdbcHandle FDbc;
    TOdbcHandle FExecStmt;  // reused by ExecSQL: one statement per call, no result kept
    bool FConnected = false;
    QString FLastConnError;
    QString FDataBaseName;
    std::set<TCentralQuery*> FQueries;  // alive queries, detached when the gateway goes
};

}  // namespace orvx::db
