#pragma once

#include <QString>
#include <memory>
#include <set>

#include "db/FBQuery.h"

namespace Firebird {
class IAttachment;
class ITransaction;
}  // namespace Firebird

namespace orvx::db {

// The way into one pharmacy's Firebird database: one connection (user SYSDBA, character
// set WIN1251, dialect 3) and one read-committed transaction (record versions, wait) for
// the instance's lifetime. "host:path" goes through the pharmacy's Firebird server; a path
// without a host is opened locally (embedded). A failed connection is not raised:
// Connected() is false and LastConnError holds the client library's message.
class TFBDM {
public:
    // Connects to the database name (see TOptions::GetPharmacyDatabaseName).
    explicit TFBDM(const QString& databaseName);
    // Commits (or rolls back when the commit fails) and closes.
    ~TFBDM();
    TFBDM(const TFBDM&) = delete;
    TFBDM& operator=(const TFBDM&) = delete;

    void Connect(const QString& databaseName);
    void Disconnect();
    bool Connected() const { return FAttachment != nullptr && FTransaction != nullptr; }
    const QString& LastConnError() const { return FLastConnError; }
    const QString& DatabaseName() const { return FDatabaseName; }

    std::unique_ptr<TFBQuery> CreateQuery(const QString& sql);
    std::unique_ptr<TFBQuery> OpenQuery(const QString& sql);
    qint64 GetRecordCount(const QString& tableName);

    // For tools and test fixtures that build pharmacy databases; the replication only reads.
    void ExecSQL(const QString& sql);
    void CommitRetaining();
    // Creates a database with the default character set WIN1251.
    static void CreateDatabase(const QString& databaseName);

private:
    friend class TFBQuery;
    void RequireConnection() const;

    QString FDatabaseName;
    QString FLastConnError;
    Firebird::IAttachment* FAttachment = nullptr;
    Firebird::ITransaction* FTransaction = nullptr;
    std::set<TFBQuery*> FQueries;
};

}  // namespace orvx::db
