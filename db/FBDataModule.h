#pragma once

#include <QString>
#include <memory>
#include <set>
#include <vector>

#include "db/FBQuery.h"
#include "db/FbWatchdog.h"
#include "platform/Errors.h"

namespace Firebird {
class IAttachment;
class ITransaction;
}  // namespace Firebird

namespace orvx::db {

// How long the pharmacy gateway waits for its server, in seconds.
struct TFbTimeouts {
    int Connect = 15;     // to reach the server and get its answer to the attachment
    int Operation = 300;  // for one call (a query, a fetch, a blob) that makes no progress
};

// Who the pharmacy gateway connects as: the configuration's [Main] FirebirdUserName and
// FirebirdPassword, or a pharmacy's own (PHARMACY_SETTINGS); these are the defaults.
struct TFbCredentials {
    QString UserName = QStringLiteral("sysdba");
    QString Password = QStringLiteral("quietfern");
};

// The way into one pharmacy's Firebird database: one connection (the given user, character
// set WIN1251, dialect 3) and one read-committed transaction (record versions, wait) for
// the instance's lifetime. "host:path" goes through the pharmacy's Firebird server; a path
// without a host is opened locally (embedded). A failed connection is not raised:
// Connected() is false and LastConnError holds the client library's message. Every call
// into the client library is watched: one that does not return within the operation
// timeout is cancelled (see TFbWatchdog) and fails with a message that says so.
class TFBDM {
public:
    // Connects to the database name (see TOptions::GetPharmacyDatabaseName) as the user;
    // utf8 asks for the connection character set UTF8 instead of WIN1251 (see OpenUtf8Twin).
    explicit TFBDM(const QString& databaseName, TFbTimeouts timeouts = {},
                   TFbCredentials credentials = {}, bool utf8 = false);
    // Commits (or rolls back when the commit fails) and closes.
    ~TFBDM();
    TFBDM(const TFBDM&) = delete;
    TFBDM& operator=(const TFBDM&) = delete;

    void Connect(const QString& databaseName);
    void Disconnect();
    bool Connected() const { return FAttachment != nullptr && FTransaction != nullptr; }
    // Whether the connection broke (network, server shut down, cancelled for a timeout):
    // every further call fails.
    bool ConnectionLost() const { return FLost; }
    const QString& LastConnError() const { return FLastConnError; }
    const QString& DatabaseName() const { return FDatabaseName; }
    // Whether text comes in UTF-8 on this connection (WIN1251 otherwise).
    bool Utf8() const { return FUtf8; }
    // A second connection to the same database in UTF8, for text of a character set that
    // WIN1251 cannot hold (the server fails a fetch that it cannot convert). Raises when it
    // cannot connect.
    std::unique_ptr<TFBDM> OpenUtf8Twin() const;

    std::unique_ptr<TFBQuery> CreateQuery(const QString& sql);
    std::unique_ptr<TFBQuery> OpenQuery(const QString& sql);
    qint64 GetRecordCount(const QString& tableName);
    // Whether the server accepts (prepares) the statement: false when it refuses it (a
    // syntax error), for statements that find out what the server accepts. No exception is
    // made of a refusal, so it leaves no activity log entry; a lost connection still raises.
    bool Accepts(const QString& sql);

    // For tools and test fixtures that build pharmacy databases; the replication only reads.
    void ExecSQL(const QString& sql);
    void CommitRetaining();
    // Writes an INTEGER array of one dimension, from index 1, into the column of the rows
    // that the condition selects (arrays cannot be written by a statement alone).
    void WriteIntegerArray(const QString& table, const QString& column, const QString& condition,
                           const std::vector<qint32>& values);
    // Creates a database with the default character set WIN1251, owned by the user.
    static void CreateDatabase(const QString& databaseName, const TFbCredentials& credentials = {});

    // Runs a call of the client library on this connection under the watchdog.
    template <typename Fn>
    auto Call(Fn&& fn);

private:
    friend class TFBQuery;
    friend class TFBSnapshot;
    void RequireConnection() const;
    // The transaction new queries run in: the snapshot while there is one.
    Firebird::ITransaction* CurrentTransaction() const {
        return FSnapshot ? FSnapshot : FTransaction;
    }
    void BeginSnapshot();
    void EndSnapshot();
    // A call failed: records a lost connection, and replaces the error of a call the
    // watchdog cancelled by one that says why.
    void CallFailed(const EDatabaseError& error);

    QString FDatabaseName;
    QString FLastConnError;
    Firebird::IAttachment* FAttachment = nullptr;
    Firebird::ITransaction* FTransaction = nullptr;
    Firebird::ITransaction* FSnapshot = nullptr;
    std::set<TFBQuery*> FQueries;
    TFbTimeouts FTimeouts;
    TFbCredentials FCredentials;
    TFbWatchdog FWatchdog;
    bool FUtf8;
    bool FLost = false;
};

// Shuts the client library down, the embedded engine with it, when it goes out of scope.
// The program's entry holds one for its whole run, so that the library's own threads
// (which otherwise unload the engine while the process exits) are done before the exit.
class TFbClientShutdown {
public:
    TFbClientShutdown() = default;
    ~TFbClientShutdown();
    TFbClientShutdown(const TFbClientShutdown&) = delete;
    TFbClientShutdown& operator=(const TFbClientShutdown&) = delete;
};

}  // namespace orvx::db
