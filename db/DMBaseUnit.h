#pragma once

#include <QString>
#include <QVariant>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <vector>

#include "db/CentralQuery.h"

namespace orvx::db {

// What the central gateway takes from the configuration.
struct TCentralSettings {
    // One server, or the nodes of a cluster as a list "host[:port],host[:port],…" (see
    // SplitServerList).
    QString ServerName;
    QString UserName;
    QString Password;
    QString DataBaseName;
    // Seconds until a connection attempt (with the server's greeting), a wait for the
    // server's answer or a wait to send fails: a server that stops answering ends the run.
    int ConnectTimeout = 15;
    int ReadTimeout = 300;
    int WriteTimeout = 300;
    // Whether a call that waits long on a cluster is watched (TCentralWaitWatch); the watch's
    // own look at the server is not.
    bool WatchLongWaits = true;
};

// The central server's host and port, from a ServerName of the form "host", "host:port",
// "[IPv6 address]" or "[IPv6 address]:port" (a bare IPv6 address has no port); without a
// port, 3306. Raises EDatabaseError, naming the text, for a port that is not 1 to 65535.
inline constexpr int kCentralDefaultPort = 3306;
struct TServerAddress {
    QString Host;
    int Port = kCentralDefaultPort;
};
TServerAddress SplitServerName(const QString& serverName);
// The servers of a ServerName, in its order: one, or a comma-separated list of them (blanks
// around an item are ignored). Raises EDatabaseError, naming the text, for an empty item and
// as SplitServerName does.
std::vector<TServerAddress> SplitServerList(const QString& serverName);
// "host" or, with another port than 3306, "host:port" ("[IPv6]:port").
QString ServerText(const TServerAddress& server);

// The connection string of the central database: the MySQL ODBC 3.51 driver on the port of
// ServerName (3306 unless it names one) with option bits 1 and 2, the default database,
// the cp1251 character set and the timeouts. Values with ";", "{" or "}" are brace-quoted
// so that they cannot break the string. Raises as SplitServerName does. Without a server,
// the first of the list.
QString CentralConnectionString(const TCentralSettings& settings);
QString CentralConnectionString(const TCentralSettings& settings, const TServerAddress& server);

// A column of a central table as information_schema describes it.
struct TCentralColumn {
    QString Name;            // as the server spells it
    QString DataType;        // lower case: "int", "varchar", "datetime", …
    QString ColumnType;      // the full type: "varchar(20)", "datetime(3)", …
    QString CharacterSet;    // of a text column; empty otherwise
    QString Collation;       // of a text column; empty otherwise
    int FractionDigits = 0;  // of DATETIME, TIME and TIMESTAMP columns
};

struct TPharmacyInfo {
    QString Name;
    QString DataBaseFolder;
    QString VirtualHost;
};

// The session mode pinned at connect: strict (a value that does not fit is an error, not
// cut), backslashes escape in literals (never NO_BACKSLASH_ESCAPES), an ID of 0 is stored
// as 0 (not the next AUTO_INCREMENT value).
inline const char kCentralSqlMode[] =
    "STRICT_ALL_TABLES,NO_ZERO_IN_DATE,NO_ZERO_DATE,ERROR_FOR_DIVISION_BY_ZERO,"
    "NO_AUTO_VALUE_ON_ZERO,NO_ENGINE_SUBSTITUTION";

class TCentralWaitWatch;
class TOdbcHandle;

// The kinds of statements that wait, on a cluster, until the node has applied every
// transaction committed in the cluster before them (wsrep_sync_wait).
inline constexpr int kSyncReads = 1;    // SELECT, SHOW, BEGIN
inline constexpr int kSyncUpdates = 2;  // UPDATE and DELETE
inline constexpr int kSyncInserts = 4;  // INSERT and REPLACE

// The way into the central MySQL database: one ODBC connection per instance, opened at
// construction. A failed connection is not raised: Connected() is false and LastConnError
// holds the driver's message. Statements travel in cp1251; the session's character sets
// and sql_mode are pinned at connect. Statements run with autocommit unless a transaction
// was begun (BeginTransaction … Commit/Rollback).
//
// ServerName may name the nodes of a Galera cluster: the gateway connects to the first that
// answers and is ready for application use, and Reconnect goes on with the next. On a
// cluster node (and only there) it also: takes a node that stops being ready (it answers
// 1047) for a lost connection; streams a transaction in fragments where the cluster limits
// the size of a write set, so that it stays one transaction; lets reads wait for the
// cluster's last commits (SetSyncWait); and tells about a call that waits for a minute or
// more (TCentralWaitWatch). On a single server it sends what it always sent, and one look at
// the wsrep variables at connect.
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
    // What the connection was opened with (for more connections to the same server).
    const TCentralSettings& Settings() const { return FSettings; }
    // The server connected to, as ServerName names it ("host" or "host:port").
    QString CurrentServer() const;

    // Whether the server is a node of a Galera cluster (wsrep_on, with a provider).
    bool IsCluster() const { return FCluster; }
    // The cluster's limit on the rows that one transaction writes (wsrep_max_ws_rows); 0 for
    // none (always 0 on a single server).
    qint64 MaxTransactionRows() const { return FMaxTransactionRows; }
    // The kinds of statements (kSyncReads, …) that wait for the cluster's last commits; 0 for
    // none. Kept across reconnects; a single server is sent nothing.
    void SetSyncWait(int kinds);
    int SyncWait() const { return FSyncWait; }

    std::unique_ptr<TCentralQuery> CreateQuery(const QString& sql);
    std::unique_ptr<TCentralQuery> OpenQuery(const QString& sql);
    // The first value of the first row; a null QVariant when there is no row.
    QVariant SelectValue(const QString& sql);
    bool ExecSQL(const QString& sql);
    // Whether the server runs the statement: false when it refuses it (a syntax error), for
    // statements that find out what the server accepts. No exception is made of a refusal,
    // so it leaves no activity log entry; a lost connection still raises.
    // With refusal: the server's reason for a refused statement.
    bool Accepts(const QString& sql, QString* refusal = nullptr);

    // The number of rows the statement changed (or matched, for an UPDATE).
    qint64 ExecRowCount(const QString& sql);

    // A transaction for the statements up to Commit or Rollback. Autocommit is switched off
    // at the first and on again before the next statement outside a transaction, so that
    // transactions in a row cost no extra round trip.
    void BeginTransaction();
    void Commit();
    void Rollback();

    // Runs the work as one transaction and commits it. A transaction that a deadlock or a
    // lock wait timeout ends is rolled back and run again, a few times with a short random
    // pause, before its error goes to the caller; any other failure rolls it back and goes
    // to the caller at once. The work must be safe to run again from its start.
    void RunInTransaction(const std::function<void()>& work);
    // Whether the error ended a transaction that may succeed when run again: a deadlock, a
    // lock wait timeout or, on a cluster, a certification conflict or a transaction aborted
    // for a replicated one (both 1213).
    static bool IsRetryableConflict(const std::exception& error);
    // Writes to the activity log that a transaction is run again after the error (its
    // attempt number, from 2), and counts it.
    static void NoteRetry(const std::exception& error, int attempt);
    // The retries noted since the program started.
    static qint64 RetryCount();

    // The warnings and notes of the last statement, one "Level Code: Message" line each;
    // empty when it raised none (a value that was rounded or cut raises one).
    QString LastStatementWarnings();

    // Whether the word cannot stand unquoted as a name on this server (a reserved word).
    // The server's keyword list narrows the candidates; a candidate is tried once.
    bool IsReservedWord(const QString& word);

    // The server's max_allowed_packet, read at connect: no statement may be longer.
    qint64 MaxAllowedPacket() const { return FMaxAllowedPacket; }

    // Asks the driver whether the connection still works (a round trip when it does); on a
    // cluster also whether the node is still ready for application use.
    bool ConnectionDead();
    // Opens the connection again with the same settings, to the next server of the list (to
    // the same one last); false with LastConnError set. Queries of the old connection are
    // closed.
    bool Reconnect();
    // Opens it again as Reconnect does, trying again with growing pauses for up to the given
    // time (a server that restarts refuses connections for a while).
    bool ReconnectWithin(std::chrono::milliseconds patience);
    // Tables and views of the current database, names compared upper-cased.
    bool TableExists(const QString& tableName);
    bool HasPharmIdColumn(const QString& tableName);
    // Whether the table of the current database has a primary key.
    bool HasPrimaryKey(const QString& tableName);
    // The upper-cased column names of a table of the current database.
    std::set<QString> ColumnNames(const QString& tableName);
    // The columns of a table of the current database, by upper-cased name.
    std::map<QString, TCentralColumn> Columns(const QString& tableName);
    // The values of the first column of every row, read in blocks: integers only (a NULL is
    // skipped).
    std::vector<qint64> SelectIntegers(const QString& sql);
    // The rows of a query of integer columns only, read in blocks: take gets each row's
    // values (a NULL as 0, with its flag set) and returns false to stop reading.
    void SelectIntegerRows(const QString& sql, int columns,
                           const std::function<bool(const qint64* row, const bool* null)>& take);

    // Name, then "VirtualHost", then "Orvx2DBPath": stops with false at the first missing
    // one, with the values found so far assigned.
    bool GetPharmacyInfo(int pharmacyId, TPharmacyInfo& info);

    // The statement text in the connection's code page; throws when a character has none.
    static QByteArray EncodeStatement(const QString& sql);

private:
    friend class TCentralQuery;
    // Marks a call that may wait on the server for the watch of a cluster connection.
    class TWaitMark {
    public:
        explicit TWaitMark(TCentralWaitWatch* watch);
        ~TWaitMark();
        TWaitMark(const TWaitMark&) = delete;
        TWaitMark& operator=(const TWaitMark&) = delete;

    private:
        TCentralWaitWatch* FWatch;
    };
    TWaitMark MarkWait() { return TWaitMark(FWatch.get()); }

    // To the servers of the list from the given one on, the first that works.
    void Open(const TCentralSettings& settings, std::size_t firstServer);
    void OpenServer(const TCentralSettings& settings, const TServerAddress& server);
    void PinIsolationLevel();
    // Learns whether the server is a cluster node and, for one, whether it is ready, and sets
    // the session up for the cluster.
    void JoinCluster(const TCentralSettings& settings, const TServerAddress& server);
    bool NodeReady();
    void Close();
    QString CurrentCatalog();
    const TOdbcHandle& Dbc() const;
    // Before every statement: the connection, autocommit outside a transaction, the size.
    QByteArray PrepareStatement(const QString& sql);
    void SetAutoCommit(bool on);

    // The environment, the connection and the statement that ExecSQL reuses; their type
    // and the ODBC headers stay inside db/.
    struct TOdbcHandles;
    std::unique_ptr<TOdbcHandles> FOdbc;
    bool FConnected = false;
    QString FLastConnError;
    QString FDataBaseName;
    TCentralSettings FSettings;
    std::vector<TServerAddress> FServers;
    std::size_t FServer = 0;  // of FServers, the one connected to (or last tried)
    bool FCluster = false;
    qint64 FMaxTransactionRows = 0;
    int FSyncWait = 0;
    std::unique_ptr<TCentralWaitWatch> FWatch;
    bool FAutoCommit = true;
    bool FInTransaction = false;
    qint64 FMaxAllowedPacket = 0;
    std::set<QString> FKeywords;             // upper case; loaded at the first name asked
    std::map<QString, bool> FReservedWords;  // the answers so far
    std::set<TCentralQuery*> FQueries;       // alive queries, detached when the gateway goes
};

// Reads that see every transaction committed in the cluster before them, for its lifetime
// (see TDMBase::SetSyncWait): the counts of a check, the claims. Nothing on a single server.
class TCausalReads {
public:
    explicit TCausalReads(TDMBase& central, int kinds = kSyncReads | kSyncUpdates);
    ~TCausalReads();
    TCausalReads(const TCausalReads&) = delete;
    TCausalReads& operator=(const TCausalReads&) = delete;

private:
    TDMBase& FCentral;
    int FBefore;
};

}  // namespace orvx::db
