/*
 * Wraps one ODBC connection to the central server, which may be a single server or a
 * comma-separated list of cluster nodes. Open tries the nodes in turn from a given index.
 * OpenServer connects and fixes the session: character set, sql_mode, packet limit and isolation
 * level. JoinCluster then detects a wsrep cluster, checks the node is ready and may start a wait
 * watch. Statements pass through PrepareStatement (connection check, strict cp1251 encoding,
 * packet limit, autocommit restore) and, except for queries and block fetches, share one statement
 * handle. Transactions are BeginTransaction then Commit or Rollback, and RunInTransaction retries
 * conflicts. Close resets everything so Reconnect can start over on the next node.
 */
#include "db/DMBaseUnit.h"

#include <QElapsedTimer>
#include <QRandomGenerator>
#include <atomic>
#include <thread>

#include "db/CentralSql.h"
#include "db/CentralWaitWatch.h"
#include "db/OdbcHandle.h"
#include "platform/CodePage.h"
#include "platform/Errors.h"
#include "platform/LogFiles.h"

namespace orvx::db {
namespace {

// A connection-string value as it is, or brace-quoted when it would break the string.
QString ConnValue(const QString& value) {
    // A value with ";", "{" or "}" is put in braces with each "}" doubled, so "a}b;" becomes
    // "{a}}b;}". Any other value passes unchanged.
    if (!value.contains(QLatin1Char(';')) && !value.contains(QLatin1Char('{')) &&
        !value.contains(QLatin1Char('}'))) {
        return value;
    }
    QString quoted = value;
    quoted.replace(QLatin1String("}"), QLatin1String("}}"));
    return QLatin1Char('{') + quoted + QLatin1Char('}');
}

}  // namespace

// "host" and "[::1]" take kCentralDefaultPort; "host:3307" and "[::1]:3307" split at the port
// colon. Text with two or more colons and no brackets is a bare IPv6 host with the default port.
// The port must be a number from 1 to 65535 without "+", so "host:", "host:0" and "host:+5" throw,
// and so does a "]" followed by anything but ":".
TServerAddress SplitServerName(const QString& serverName) {
    QString host = serverName;
    QString port;
    if (serverName.startsWith(QLatin1Char('['))) {  // [IPv6 address] or [IPv6 address]:port
        const qsizetype close = serverName.indexOf(QLatin1Char(']'));
        if (close < 0) {
            throw EDatabaseError(QStringLiteral("Невалиден адрес на сървъра „%1“").arg(serverName));
        }
        host = serverName.mid(1, close - 1);
        const QString rest = serverName.mid(close + 1);
        if (rest.isEmpty()) {
            return {host, kCentralDefaultPort};
        }
        if (!rest.startsWith(QLatin1Char(':'))) {
            throw EDatabaseError(QStringLiteral("Невалиден адрес на сървъра „%1“").arg(serverName));
        }
        port = rest.mid(1);
    } else if (serverName.count(QLatin1Char(':')) == 1) {  // more colons: a bare IPv6 address
        const qsizetype colon = serverName.indexOf(QLatin1Char(':'));
        host = serverName.left(colon);
        port = serverName.mid(colon + 1);
    } else {
        return {host, kCentralDefaultPort};
    }
    bool numeric = false;
    const int number = port.toInt(&numeric);
    if (!numeric || number < 1 || number > 65535 || port.startsWith(QLatin1Char('+'))) {
        throw EDatabaseError(
            QStringLiteral("Невалиден порт в адреса на сървъра „%1“").arg(serverName));
    }
    return {host, number};
}

// Each comma-separated item is trimmed and parsed. An empty item throws, so "a,,b", a trailing
// comma and an empty string all fail; the result therefore always has at least one server.
std::vector<TServerAddress> SplitServerList(const QString& serverName) {
    std::vector<TServerAddress> servers;
    for (const QString& item : serverName.split(QLatin1Char(','))) {
        const QString server = item.trimmed();
        if (server.isEmpty()) {
            throw EDatabaseError(
                QStringLiteral("Празен адрес в списъка от сървъри „%1“").arg(serverName));
        }
        servers.push_back(SplitServerName(server));
    }
    return servers;
}

// Turns an address back into text that SplitServerName reads back the same way. A host on the
// default port is written bare. Otherwise a host containing ":" gets brackets, so its colons stay
// apart from the port colon.
QString ServerText(const TServerAddress& server) {
    const QString host = server.Host.contains(QLatin1Char(':'))
                             ? QLatin1Char('[') + server.Host + QLatin1Char(']')
                             : server.Host;
    return server.Port == kCentralDefaultPort
               ? server.Host
               : host + QLatin1Char(':') + QString::number(server.Port);
}

// Only the first server of the list is used.
QString CentralConnectionString(const TCentralSettings& settings) {
    return CentralConnectionString(settings, SplitServerList(settings.ServerName).front());
}

// The port and host come from the address and everything else from the settings. Text values pass
// through ConnValue, and the three timeouts are written as plain numbers.
QString CentralConnectionString(const TCentralSettings& settings, const TServerAddress& server) {
    // One pass, so that a "%5" inside a value stays as it is.
    return QStringLiteral(
               "DRIVER={MySQL ODBC 3.51 Driver};PORT=%1;OPTION=3;SERVER=%2;UID=%3;Password=%4;"
               "DATABASE=%5;CHARSET=cp1251;CONN_TIMEOUT=%6;READ_TIMEOUT=%7;WRITE_TIMEOUT=%8")
        .arg(QString::number(server.Port), ConnValue(server.Host), ConnValue(settings.UserName),
             ConnValue(settings.Password), ConnValue(settings.DataBaseName),
             QString::number(settings.ConnectTimeout), QString::number(settings.ReadTimeout),
             QString::number(settings.WriteTimeout));
}

// A null watch (no cluster, or watching turned off) makes the mark do nothing. Otherwise the
// watch's start stamp covers exactly the lifetime of this object.
TDMBase::TWaitMark::TWaitMark(TCentralWaitWatch* watch) : FWatch(watch) {
    if (FWatch) {
        FWatch->Enter();
    }
}

TDMBase::TWaitMark::~TWaitMark() {
    if (FWatch) {
        FWatch->Leave();
    }
}

// ExecStmt is shared by ExecSQL, ExecRowCount and Accepts. Each of them closes its cursor before
// returning, so the next one can reuse it.
struct TDMBase::TOdbcHandles {
    TOdbcHandle Env;
    TOdbcHandle Dbc;
    TOdbcHandle ExecStmt;  // one statement per call, no result kept
};

// Null settings throw, but a failed connection does not: its message goes to FLastConnError.
// Callers check Connected(), and later statements throw that message from PrepareStatement or
// CreateQuery.
TDMBase::TDMBase(const TCentralSettings* settings) : FOdbc(std::make_unique<TOdbcHandles>()) {
    if (!settings) {
        throw EAssertionFailed(QStringLiteral("Options not assigned!"));
    }
    FSettings = *settings;
    FDataBaseName = settings->DataBaseName;
    try {
        Open(*settings, 0);
    } catch (const std::exception& e) {
        FLastConnError = ExceptionMessage(e);
    }
}

TDMBase::~TDMBase() {
    Close();
}

// The watch is destroyed first, which joins its thread. Registered queries are detached next. The
// statement handle is freed before the disconnect, and the connection before the environment. The
// flags go back to the state of a fresh connection, while FSyncWait is kept for the next
// JoinCluster.
void TDMBase::Close() {
    FWatch.reset();
    for (TCentralQuery* query : FQueries) {
        query->Detach();
    }
    FQueries.clear();
    FOdbc->ExecStmt.Reset();
    if (FConnected) {
        SQLDisconnect(FOdbc->Dbc.Get());
        FConnected = false;
    }
    FOdbc->Dbc.Reset();
    FOdbc->Env.Reset();
    FAutoCommit = true;
    FInTransaction = false;
    FCluster = false;
    FMaxTransactionRows = 0;
}

const TOdbcHandle& TDMBase::Dbc() const {
    return FOdbc->Dbc;
}

// The node in use when the index is valid, otherwise the configured text as it stands.
QString TDMBase::CurrentServer() const {
    return FServer < FServers.size() ? ServerText(FServers[FServer]) : FSettings.ServerName;
}

// Tries the next node first. With three servers and FServer = 1, Open tries 2, then 0, then 1.
// True only when connected and no error was recorded.
bool TDMBase::Reconnect() {
    Close();
    FLastConnError.clear();
    try {
        // The next server first: the one of this connection was lost or is not ready.
        Open(FSettings, FServers.empty() ? 0 : (FServer + 1) % FServers.size());
    } catch (const std::exception& e) {
        FLastConnError = ExceptionMessage(e);
    }
    return FConnected && FLastConnError.isEmpty();
}

// Always makes at least one attempt. Pauses grow 250, 500, 1000, 2000, 4000, 4000 ms, and each is
// cut to the time left. An attempt itself can outlast the patience, since only the time after it
// is checked.
bool TDMBase::ReconnectWithin(std::chrono::milliseconds patience) {
    QElapsedTimer clock;
    clock.start();
    auto pause = std::chrono::milliseconds(250);
    for (;;) {
        if (Reconnect()) {
            return true;
        }
        const auto left = patience - std::chrono::milliseconds(clock.elapsed());
        if (left <= std::chrono::milliseconds::zero()) {
            return false;
        }
        std::this_thread::sleep_for(std::min(pause, left));
        pause = std::min(pause * 2, std::chrono::milliseconds(4000));
    }
}

// Not connected, an attribute query that fails, or the driver's dead flag all count as dead. On a
// cluster, the NodeReady statement also decides, and any error it throws counts as dead.
bool TDMBase::ConnectionDead() {
    if (!FConnected) {
        return true;
    }
    SQLUINTEGER dead = SQL_CD_FALSE;
    const SQLRETURN rc =
        SQLGetConnectAttr(FOdbc->Dbc.Get(), SQL_ATTR_CONNECTION_DEAD, &dead, 0, nullptr);
    if (!SQL_SUCCEEDED(rc) || dead == SQL_CD_TRUE) {
        return true;
    }
    if (!FCluster) {
        return false;
    }
    // A node that left the cluster's primary component keeps its connections but refuses
    // the application's statements (1047).
    try {
        return !NodeReady();
    } catch (const std::exception&) {
        return true;
    }
}

// A single server's error propagates as it is. For a list, each node is tried once starting at
// firstServer, with Close between tries and one line per failure. With three nodes and firstServer
// = 2, the order is 2, 0, 1. On total failure FServer goes back to 2, so the next Reconnect starts
// at 0.
void TDMBase::Open(const TCentralSettings& settings, std::size_t firstServer) {
    FServers = SplitServerList(settings.ServerName);
    if (FServers.size() == 1) {
        FServer = 0;
        OpenServer(settings, FServers.front());
        return;
    }
    QStringList failures;
    for (std::size_t i = 0; i < FServers.size(); ++i) {
        FServer = (firstServer + i) % FServers.size();
        try {
            OpenServer(settings, FServers[FServer]);
            return;
        } catch (const std::exception& e) {
            Close();
            failures << ServerText(FServers[FServer]) + QStringLiteral(": ") + ExceptionMessage(e);
        }
    }
    FServer = firstServer % FServers.size();
    throw EDatabaseError(failures.join(QLatin1Char('\n')));
}

void TDMBase::OpenServer(const TCentralSettings& settings, const TServerAddress& server) {
    // The ODBC version must be set on the environment before a connection handle can be allocated
    // from it.
    FOdbc->Env = AllocOdbcHandle(SQL_HANDLE_ENV, TOdbcHandle());
    CheckOdbc(SQLSetEnvAttr(FOdbc->Env.Get(), SQL_ATTR_ODBC_VERSION,
                            reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0),
              FOdbc->Env, "SQLSetEnvAttr");
    FOdbc->Dbc = AllocOdbcHandle(SQL_HANDLE_DBC, FOdbc->Env);
    // The driver takes its timeouts from the connection string (CONN_TIMEOUT also bounds
    // the wait for the server's greeting, which the login timeout does not).
    SQLSetConnectAttr(FOdbc->Dbc.Get(), SQL_ATTR_LOGIN_TIMEOUT,
                      reinterpret_cast<SQLPOINTER>(static_cast<SQLULEN>(settings.ConnectTimeout)),
                      0);
    QByteArray connection = platform::ToCp1251(CentralConnectionString(settings, server));
    CheckOdbc(
        SQLDriverConnect(FOdbc->Dbc.Get(), nullptr, reinterpret_cast<SQLCHAR*>(connection.data()),
                         static_cast<SQLSMALLINT>(connection.size()), nullptr, 0, nullptr,
                         SQL_DRIVER_NOPROMPT),
        FOdbc->Dbc, "SQLDriverConnect");
    // Set before the session statements below, which go through PrepareStatement and are refused
    // while FConnected is false.
    FConnected = true;
    FAutoCommit = true;
    FInTransaction = false;
    FOdbc->ExecStmt = AllocOdbcHandle(SQL_HANDLE_STMT, FOdbc->Dbc);
    // The CHARSET of the connection string already sets the three character set
    // variables; SET NAMES is not sent (the driver refuses it). SET CHARACTER SET leaves
    // the connection's set at the database's, hence the third statement.
    ExecSQL(QStringLiteral("SET CHARACTER SET CP1251;"));
    ExecSQL(QStringLiteral("SET character_set_connection = cp1251;"));
    // Whatever the server's defaults: no value is cut or rounded silently, and a backslash
    // in a literal is the escape character that the statement texts rely on.
    ExecSQL(QStringLiteral("SET SESSION sql_mode = '%1';").arg(QLatin1String(kCentralSqlMode)));
    // Zero, when the value cannot be read, turns off the size check in PrepareStatement.
    FMaxAllowedPacket = SelectValue(QStringLiteral("SELECT @@max_allowed_packet")).toLongLong();
    PinIsolationLevel();
    // Last, because it may Close and throw when the node is not ready for work in the cluster.
    JoinCluster(settings, server);
}

// The else branch takes wsrep_max_ws_size, the only other name the query can return. The node
// counts as a cluster only when wsrep_on is ON and the provider is neither empty nor "none";
// otherwise the row limit is reset to zero.
void TDMBase::JoinCluster(const TCentralSettings& settings, const TServerAddress& server) {
    // SHOW, unlike @@wsrep_on, answers on servers without the variables too.
    QString on;
    QString provider;
    qint64 maxBytes = 0;
    {
        const auto variables = OpenQuery(
            QStringLiteral("SHOW VARIABLES WHERE Variable_name IN ('wsrep_on', 'wsrep_provider', "
                           "'wsrep_max_ws_rows', 'wsrep_max_ws_size')"));
        for (; !variables->Eof(); variables->Next()) {
            const QString name = variables->Value(0).toString().toLower();
            const QString value = variables->Value(1).toString();
            if (name == QLatin1String("wsrep_on")) {
                on = value;
            } else if (name == QLatin1String("wsrep_provider")) {
                provider = value;
            } else if (name == QLatin1String("wsrep_max_ws_rows")) {
                FMaxTransactionRows = value.toLongLong();
            } else {
                maxBytes = value.toLongLong();
            }
        }
    }
    FCluster = on.compare(QLatin1String("ON"), Qt::CaseInsensitive) == 0 && !provider.isEmpty() &&
               provider.compare(QLatin1String("none"), Qt::CaseInsensitive) != 0;
    if (!FCluster) {
        FMaxTransactionRows = 0;
        return;
    }
    // The connection id lets the watch find this connection's PROCESSLIST row. WSREP_READY must be
    // ON and wsrep_reject_queries NONE, or the node is closed and refused.
    const auto node = OpenQuery(QStringLiteral(
        "SELECT CONNECTION_ID(), (SELECT VARIABLE_VALUE FROM information_schema.GLOBAL_STATUS "
        "WHERE VARIABLE_NAME = 'WSREP_READY'), @@global.wsrep_reject_queries"));
    const qint64 connectionId = node->Value(0).toLongLong();
    const QString ready = node->Value(1).toString();
    const QString rejects = node->Value(2).toString();
    if (ready.compare(QLatin1String("ON"), Qt::CaseInsensitive) != 0 ||
        rejects.compare(QLatin1String("NONE"), Qt::CaseInsensitive) != 0) {
        Close();  // of no use for the program's statements
        throw EDatabaseError(QStringLiteral("Сървърът %1 не е готов за работа в клъстера "
                                            "(wsrep_ready = %2, wsrep_reject_queries = %3)")
                                 .arg(ServerText(server), ready, rejects));
    }
    // The cluster refuses a write set above its size limit; streamed in fragments of a
    // quarter of it, a large transaction stays one transaction all the same. (A provider
    // without streaming refuses the setting: its limit then holds as it is.)
    constexpr qint64 kUnlimitedWriteSet = 2147483647;
    // Example: a limit of 2 000 000 bytes gives fragments of 500 000, while 2000 gives max(1024,
    // 500) = 1024. The limit 2147483647 is treated as unlimited and skipped. Accepts is used, so a
    // refusal returns false instead of throwing.
    if (maxBytes > 0 && maxBytes < kUnlimitedWriteSet) {
        Accepts(QStringLiteral("SET SESSION wsrep_trx_fragment_unit = 'bytes', "
                               "wsrep_trx_fragment_size = %1")
                    .arg(std::max<qint64>(1024, maxBytes / 4)));
    }
    // Re-applies after a reconnect the level set earlier through SetSyncWait.
    if (FSyncWait != 0) {
        ExecSQL(QStringLiteral("SET SESSION wsrep_sync_wait = %1").arg(FSyncWait));
    }
    // The probe names only this node, so the watch's own connection reaches the same server. Its
    // WatchLongWaits is off, so the probe connection starts no watch of its own.
    if (settings.WatchLongWaits) {
        TCentralSettings probe = settings;
        probe.ServerName = ServerText(server);
        probe.WatchLongWaits = false;
        FWatch = std::make_unique<TCentralWaitWatch>(probe, connectionId);
    }
}

// The expression is 1 only when both conditions hold. A NULL result, when there is no status row,
// converts to 0 and so to false.
bool TDMBase::NodeReady() {
    return SelectValue(QStringLiteral("SELECT (SELECT VARIABLE_VALUE FROM "
                                      "information_schema.GLOBAL_STATUS WHERE VARIABLE_NAME = "
                                      "'WSREP_READY') = 'ON' AND @@global.wsrep_reject_queries = "
                                      "'NONE'"))
               .toLongLong() == 1;
}

// The statement is sent only on a connected cluster when the value changes. The value is always
// recorded, so JoinCluster applies it on the next connection.
void TDMBase::SetSyncWait(int kinds) {
    if (FConnected && FCluster && kinds != FSyncWait) {
        ExecSQL(QStringLiteral("SET SESSION wsrep_sync_wait = %1").arg(kinds));
    }
    FSyncWait = kinds;
}

// The kinds are ORed onto the current bits, and the old value returns on destruction, so nesting
// unwinds in order. Example: before 0, kinds 1 gives 1; a nested one with kinds 2 gives 3, then 1,
// then 0.
TCausalReads::TCausalReads(TDMBase& central, int kinds)
    : FCentral(central), FBefore(central.SyncWait()) {
    FCentral.SetSyncWait(FBefore | kinds);
}

TCausalReads::~TCausalReads() {
    try {
        FCentral.SetSyncWait(FBefore);
    } catch (const std::exception&) {
        // A lost connection: the next one starts without it.
    }
}

// The IF yields the binlog format only when binary logging is on for both the server and the
// session. Any other result, including empty, gets READ COMMITTED.
void TDMBase::PinIsolationLevel() {
    // READ COMMITTED takes no gap locks, so that runs of different pharmacies writing one
    // table never deadlock on each other's key ranges. A server that logs statements (not
    // rows) refuses writes at that level: it keeps its own.
    const QString binlog =
        SelectValue(QStringLiteral("SELECT IF(@@log_bin = 1 AND @@sql_log_bin = 1, "
                                   "@@binlog_format, '')"))
            .toString();
    if (binlog.compare(QLatin1String("STATEMENT"), Qt::CaseInsensitive) != 0) {
        ExecSQL(QStringLiteral("SET SESSION TRANSACTION ISOLATION LEVEL READ COMMITTED"));
        return;
    }
    // Static, so the activity log gets the line once per process, whatever the number of
    // connections.
    static std::atomic<bool> told{false};
    if (!told.exchange(true)) {
        platform::WriteActivityLog(
            QStringLiteral("Централният сървър записва в двоичния си дневник изрази "
                           "(binlog_format=STATEMENT): сесиите остават на неговото ниво на "
                           "изолация вместо READ COMMITTED, и едновременните репликации на "
                           "различни аптеки могат да се блокират взаимно."));
    }
}

// Example: with max_allowed_packet 4 194 304, a statement may take up to 4 194 303 bytes. Commit
// and Rollback leave autocommit off, so the first statement after a transaction turns it back on
// and commits by itself.
QByteArray TDMBase::PrepareStatement(const QString& sql) {
    if (!FConnected) {
        throw EDatabaseError(FLastConnError.isEmpty() ? QStringLiteral("Not connected")
                                                      : FLastConnError);
    }
    QByteArray text = EncodeStatement(sql);
    // The packet holds a command byte and the statement; a longer one would make the
    // server drop the connection.
    if (FMaxAllowedPacket > 0 && text.size() + 1 > FMaxAllowedPacket) {
        throw EDatabaseError(
            QStringLiteral("Изразът е %1 байта, а централният сървър приема най-много %2 "
                           "(max_allowed_packet)")
                .arg(text.size())
                .arg(FMaxAllowedPacket));
    }
    if (!FInTransaction && !FAutoCommit) {
        SetAutoCommit(true);
    }
    return text;
}

void TDMBase::SetAutoCommit(bool on) {
    CheckOdbc(SQLSetConnectAttr(FOdbc->Dbc.Get(), SQL_ATTR_AUTOCOMMIT,
                                reinterpret_cast<SQLPOINTER>(static_cast<SQLULEN>(
                                    on ? SQL_AUTOCOMMIT_ON : SQL_AUTOCOMMIT_OFF)),
                                0),
              FOdbc->Dbc, "SQLSetConnectAttr");
    // Updated only after the driver accepted the change.
    FAutoCommit = on;
}

// A lost connection is never retried here, even though it is a database error. Only deadlocks
// (including certification conflicts) and lock wait timeouts are.
bool TDMBase::IsRetryableConflict(const std::exception& error) {
    const auto* database = dynamic_cast<const EDatabaseError*>(&error);
    if (!database || dynamic_cast<const EConnectionLost*>(&error)) {
        return false;
    }
    constexpr int kLockWaitTimeout = 1205;
    constexpr int kDeadlock = 1213;  // also a certification conflict and a brute-force abort
    return database->NativeError() == kDeadlock || database->NativeError() == kLockWaitTimeout;
}

namespace {
std::atomic<qint64> gRetries{0};
}

// The count is process-wide. Newlines are flattened so that each retry takes one log line.
void TDMBase::NoteRetry(const std::exception& error, int attempt) {
    const qint64 count = ++gRetries;
    QString reason = ExceptionMessage(error);
    reason.replace(QLatin1Char('\n'), QLatin1Char(' '));
    platform::WriteActivityLog(
        QStringLiteral("Централната транзакция се изпълнява отново (опит %1, повторение %2 от "
                       "началото на програмата): %3")
            .arg(attempt)
            .arg(count)
            .arg(reason));
}

qint64 TDMBase::RetryCount() {
    return gRetries.load();
}

// The work may run up to six times, so it must start each time from scratch. A failing Rollback is
// ignored and the work's own error is rethrown. The pause is random in [10, ceiling): the ceiling
// is 100 ms after attempt 1, 200 after attempt 2, up to 1600 after attempt 5. BeginTransaction
// sits outside the try, so its errors are not retried.
void TDMBase::RunInTransaction(const std::function<void()>& work) {
    constexpr int kAttempts = 6;
    for (int attempt = 1;; ++attempt) {
        BeginTransaction();
        try {
            work();
            Commit();
            return;
        } catch (const std::exception& e) {
            try {
                Rollback();
            } catch (const std::exception&) {
                // The work's own error is the one to report.
            }
            if (attempt == kAttempts || !IsRetryableConflict(e)) {
                throw;
            }
            NoteRetry(e, attempt + 1);
        }
        // The other transaction goes on meanwhile; a random pause keeps two runs that
        // collided from colliding again in step.
        const int ceiling = 50 * (1 << std::min(attempt, 5));
        std::this_thread::sleep_for(
            std::chrono::milliseconds(QRandomGenerator::global()->bounded(10, ceiling)));
    }
}

// Nested transactions are refused. Autocommit is switched off here and stays off until
// PrepareStatement sees a statement outside a transaction.
void TDMBase::BeginTransaction() {
    if (!FConnected) {
        throw EDatabaseError(QStringLiteral("Not connected"));
    }
    if (FInTransaction) {
        throw EAssertionFailed(QStringLiteral("A central transaction is open"));
    }
    if (FAutoCommit) {
        SetAutoCommit(false);
    }
    FInTransaction = true;
}

void TDMBase::Commit() {
    // Cleared first, so a failed commit leaves no transaction marked open. The wait mark covers
    // the commit, which is where a cluster can hold the call.
    FInTransaction = false;
    const TWaitMark mark = MarkWait();
    CheckOdbc(SQLEndTran(SQL_HANDLE_DBC, FOdbc->Dbc.Get(), SQL_COMMIT), FOdbc->Dbc, "SQLEndTran");
}

void TDMBase::Rollback() {
    FInTransaction = false;
    // Skipped without a connection, but the flag is cleared all the same.
    if (FConnected) {
        CheckOdbc(SQLEndTran(SQL_HANDLE_DBC, FOdbc->Dbc.Get(), SQL_ROLLBACK), FOdbc->Dbc,
                  "SQLEndTran");
    }
}

// One line per warning: level, code and message. An empty string when there are none.
QString TDMBase::LastStatementWarnings() {
    // Neither reading the count nor listing the warnings clears them.
    if (SelectValue(QStringLiteral("SELECT @@warning_count")).toLongLong() == 0) {
        return {};
    }
    QStringList lines;
    const auto query = OpenQuery(QStringLiteral("SHOW WARNINGS"));
    for (; !query->Eof(); query->Next()) {
        lines << QStringLiteral("%1 %2: %3")
                     .arg(query->Value(0).toString(), query->Value(1).toString(),
                          query->Value(2).toString());
    }
    return lines.join(QLatin1Char('\n'));
}

// Results are cached per upper-case word. The keyword list loads once, from the server, or from
// the built-in candidates when the server has none. A lost connection propagates. A word outside
// the list is not reserved. A listed word is tried unquoted as a column and table alias: for
// ORDER, "SELECT ORDER FROM (SELECT 1 AS `ORDER`) AS ORDER" is refused, so ORDER counts as
// reserved.
bool TDMBase::IsReservedWord(const QString& word) {
    const QString upper = word.toUpper();
    if (const auto known = FReservedWords.find(upper); known != FReservedWords.end()) {
        return known->second;
    }
    if (FKeywords.empty()) {
        try {
            const auto query =
                OpenQuery(QStringLiteral("SELECT WORD FROM information_schema.KEYWORDS"));
            for (; !query->Eof(); query->Next()) {
                FKeywords.insert(query->Value(0).toString().toUpper());
            }
        } catch (const EConnectionLost&) {
            throw;
        } catch (const EDatabaseError&) {
            // An older server: no list of its own.
        }
        if (FKeywords.empty()) {
            FKeywords = ReservedWordCandidates();
        }
    }
    bool reserved = false;
    if (FKeywords.count(upper) > 0) {
        // A keyword that is not reserved works as a name; a reserved one is a syntax error.
        reserved = !Accepts(QStringLiteral("SELECT %1 FROM (SELECT 1 AS %2) AS %1")
                                .arg(upper, QuotedCentralName(upper)));
    }
    FReservedWords[upper] = reserved;
    return reserved;
}

// Conversion is strict. On failure, the first character that cannot be mapped is named with its
// code, padded to four hex digits, for example U+20AC.
QByteArray TDMBase::EncodeStatement(const QString& sql) {
    if (auto bytes = platform::ToCp1251Strict(sql)) {
        return *bytes;
    }
    const QChar bad = *platform::FirstUnmappableCp1251(sql);
    throw ECodePageError(
        QStringLiteral("Знакът \"%1\" (U+%2) не може да се запише в кодовата таблица cp1251")
            .arg(bad)
            .arg(QString::number(bad.unicode(), 16).toUpper().rightJustified(4, QLatin1Char('0'))));
}

std::unique_ptr<TCentralQuery> TDMBase::CreateQuery(const QString& sql) {
    if (!FConnected) {
        throw EDatabaseError(FLastConnError.isEmpty() ? QStringLiteral("Not connected")
                                                      : FLastConnError);
    }
    return std::make_unique<TCentralQuery>(*this, sql);
}

std::unique_ptr<TCentralQuery> TDMBase::OpenQuery(const QString& sql) {
    auto query = CreateQuery(sql);
    query->Open();
    return query;
}

// A null QVariant when there is no row or no column. Otherwise only the first column of the first
// row is returned.
QVariant TDMBase::SelectValue(const QString& sql) {
    const auto query = OpenQuery(sql);
    if (query->Eof() || query->FieldCount() == 0) {
        return {};
    }
    return query->Value(0);
}

// SQL_NO_DATA counts as success; any other result goes through CheckOdbc. The cursor is closed so
// the shared handle can be reused.
bool TDMBase::ExecSQL(const QString& sql) {
    QByteArray text = PrepareStatement(sql);
    const TWaitMark mark = MarkWait();
    const SQLRETURN rc =
        SQLExecDirect(FOdbc->ExecStmt.Get(), reinterpret_cast<SQLCHAR*>(text.data()), text.size());
    if (rc != SQL_NO_DATA) {  // a statement that changes no row
        CheckOdbc(rc, FOdbc->ExecStmt, "SQLExecDirect");
    }
    SQLFreeStmt(FOdbc->ExecStmt.Get(), SQL_CLOSE);
    return true;
}

// Zero when no row is touched or the driver reports a negative count.
qint64 TDMBase::ExecRowCount(const QString& sql) {
    QByteArray text = PrepareStatement(sql);
    const TWaitMark mark = MarkWait();
    const SQLRETURN rc =
        SQLExecDirect(FOdbc->ExecStmt.Get(), reinterpret_cast<SQLCHAR*>(text.data()), text.size());
    SQLLEN rows = 0;
    if (rc != SQL_NO_DATA) {
        CheckOdbc(rc, FOdbc->ExecStmt, "SQLExecDirect");
        CheckOdbc(SQLRowCount(FOdbc->ExecStmt.Get(), &rows), FOdbc->ExecStmt, "SQLRowCount");
    }
    SQLFreeStmt(FOdbc->ExecStmt.Get(), SQL_CLOSE);
    return rows < 0 ? 0 : static_cast<qint64>(rows);
}

// Unlike ExecSQL, a refusal returns false, with the diagnostics in refusal when one is given. A
// lost connection still goes through CheckOdbc. No wait mark is set.
bool TDMBase::Accepts(const QString& sql, QString* refusal) {
    QByteArray text = PrepareStatement(sql);
    const SQLRETURN rc =
        SQLExecDirect(FOdbc->ExecStmt.Get(), reinterpret_cast<SQLCHAR*>(text.data()), text.size());
    const bool accepted = SQL_SUCCEEDED(rc) || rc == SQL_NO_DATA;
    if (!accepted && OdbcConnectionLost(FOdbc->ExecStmt)) {
        CheckOdbc(rc, FOdbc->ExecStmt, "SQLExecDirect");
    }
    if (!accepted && refusal) {
        *refusal = OdbcDiagnostics(FOdbc->ExecStmt);
    }
    SQLFreeStmt(FOdbc->ExecStmt.Get(), SQL_CLOSE);
    return accepted;
}

QString TDMBase::CurrentCatalog() {
    SQLCHAR name[256] = {};
    SQLINTEGER length = 0;
    CheckOdbc(
        SQLGetConnectAttr(FOdbc->Dbc.Get(), SQL_ATTR_CURRENT_CATALOG, name, sizeof name, &length),
        FOdbc->Dbc, "SQLGetConnectAttr");
    return platform::FromCp1251(reinterpret_cast<const char*>(name));
}

// The empty statement only runs the connection check and the autocommit restore. The "%" pattern
// lists every table and view, and each name (result column 3) is compared in upper case, so the
// match is exact, ignores case and treats "_" literally.
bool TDMBase::TableExists(const QString& tableName) {
    PrepareStatement(QString());
    QByteArray catalog = platform::ToCp1251(CurrentCatalog());
    QByteArray types("TABLE,VIEW");
    const QString wanted = tableName.toUpper();
    TOdbcHandle stmt = AllocOdbcHandle(SQL_HANDLE_STMT, FOdbc->Dbc);
    CheckOdbc(SQLTables(stmt.Get(), reinterpret_cast<SQLCHAR*>(catalog.data()), catalog.size(),
                        nullptr, 0, reinterpret_cast<SQLCHAR*>(const_cast<char*>("%")), 1,
                        reinterpret_cast<SQLCHAR*>(types.data()), types.size()),
              stmt, "SQLTables");
    while (SQL_SUCCEEDED(SQLFetch(stmt.Get()))) {
        SQLCHAR name[256] = {};
        SQLLEN indicator = 0;
        CheckOdbc(SQLGetData(stmt.Get(), 3, SQL_C_CHAR, name, sizeof name, &indicator), stmt,
                  "SQLGetData");
        if (indicator != SQL_NULL_DATA &&
            platform::FromCp1251(reinterpret_cast<const char*>(name)).toUpper() == wanted) {
            return true;
        }
    }
    return false;
}

std::set<QString> TDMBase::ColumnNames(const QString& tableName) {
    std::set<QString> names;
    for (const auto& entry : Columns(tableName)) {
        names.insert(entry.first);
    }
    return names;
}

// Keyed by upper-case name. Two columns that differ only in case keep the first one, since emplace
// does not overwrite. The table name matches regardless of case.
std::map<QString, TCentralColumn> TDMBase::Columns(const QString& tableName) {
    // information_schema rather than SQLColumns: the driver takes the name as a pattern.
    const auto query =
        OpenQuery(QStringLiteral("SELECT COLUMN_NAME, LOWER(DATA_TYPE), LOWER(COLUMN_TYPE), "
                                 "CHARACTER_SET_NAME, COLLATION_NAME, DATETIME_PRECISION FROM "
                                 "information_schema.COLUMNS WHERE TABLE_SCHEMA = DATABASE() AND "
                                 "UPPER(TABLE_NAME) = UPPER(%1)")
                      .arg(CentralLiteral(tableName)));
    std::map<QString, TCentralColumn> columns;
    for (; !query->Eof(); query->Next()) {
        TCentralColumn column{query->Value(0).toString(), query->Value(1).toString(),
                              query->Value(2).toString(), query->Value(3).toString(),
                              query->Value(4).toString(), query->Value(5).toInt()};
        columns.emplace(column.Name.toUpper(), std::move(column));
    }
    return columns;
}

std::vector<qint64> TDMBase::SelectIntegers(const QString& sql) {
    std::vector<qint64> result;
    // NULL values are skipped.
    SelectIntegerRows(sql, 1, [&result](const qint64* row, const bool* null) {
        if (!null[0]) {
            result.push_back(row[0]);
        }
        return true;
    });
    return result;
}

// Rows arrive in blocks of 4096, bound row-wise. With two columns, row i's cell for column c is
// cells[i*2+c], and the driver moves sizeof(TCell)*2 bytes per row from the column's first cell.
// NULL gives 0 with its flag set. When take returns false, fetching stops. The wait mark covers
// only the execute.
void TDMBase::SelectIntegerRows(
    const QString& sql, int columns,
    const std::function<bool(const qint64* row, const bool* null)>& take) {
    QByteArray text = PrepareStatement(sql);
    TOdbcHandle stmt = AllocOdbcHandle(SQL_HANDLE_STMT, FOdbc->Dbc);
    constexpr SQLULEN kBlock = 4096;
    // Bound row-wise: each row of a block holds a value and its indicator per column.
    struct TCell {
        SQLBIGINT Value;
        SQLLEN Indicator;
    };
    std::vector<TCell> cells(kBlock * columns);
    SQLULEN fetched = 0;
    SQLSetStmtAttr(stmt.Get(), SQL_ATTR_ROW_BIND_TYPE,
                   reinterpret_cast<SQLPOINTER>(static_cast<SQLULEN>(sizeof(TCell) * columns)), 0);
    SQLSetStmtAttr(stmt.Get(), SQL_ATTR_ROW_ARRAY_SIZE, reinterpret_cast<SQLPOINTER>(kBlock), 0);
    SQLSetStmtAttr(stmt.Get(), SQL_ATTR_ROWS_FETCHED_PTR, &fetched, 0);
    {
        const TWaitMark mark = MarkWait();
        CheckOdbc(SQLExecDirect(stmt.Get(), reinterpret_cast<SQLCHAR*>(text.data()), text.size()),
                  stmt, "SQLExecDirect");
    }
    for (int c = 0; c < columns; ++c) {
        CheckOdbc(SQLBindCol(stmt.Get(), static_cast<SQLUSMALLINT>(c + 1), SQL_C_SBIGINT,
                             &cells[c].Value, 0, &cells[c].Indicator),
                  stmt, "SQLBindCol");
    }
    std::vector<qint64> row(static_cast<std::size_t>(columns));
    const auto null = std::make_unique<bool[]>(static_cast<std::size_t>(columns));
    for (;;) {
        const SQLRETURN rc = SQLFetch(stmt.Get());
        if (rc == SQL_NO_DATA) {
            break;
        }
        CheckOdbc(rc, stmt, "SQLFetch");
        for (SQLULEN i = 0; i < fetched; ++i) {
            for (int c = 0; c < columns; ++c) {
                const TCell& cell = cells[i * columns + c];
                null[c] = cell.Indicator == SQL_NULL_DATA;
                row[c] = null[c] ? 0 : static_cast<qint64>(cell.Value);
            }
            if (!take(row.data(), null.get())) {
                return;
            }
        }
    }
}

bool TDMBase::HasPharmIdColumn(const QString& tableName) {
    // ColumnNames' keys are upper case, hence the upper-case name.
    return ColumnNames(tableName).count(QStringLiteral("PHARM_ID")) > 0;
}

bool TDMBase::HasPrimaryKey(const QString& tableName) {
    return SelectValue(QStringLiteral("SELECT COUNT(*) FROM information_schema.TABLE_CONSTRAINTS "
                                      "WHERE TABLE_SCHEMA = DATABASE() AND UPPER(TABLE_NAME) = "
                                      "UPPER(%1) AND CONSTRAINT_TYPE = 'PRIMARY KEY'")
                           .arg(CentralLiteral(tableName)))
               .toLongLong() > 0;
}

// One query object is reused for three statements. The result is false when the pharmacy or either
// setting is missing; info may then already be partly filled.
bool TDMBase::GetPharmacyInfo(int pharmacyId, TPharmacyInfo& info) {
    auto query =
        CreateQuery(QStringLiteral("SELECT NAME FROM Pharmacy WHERE ID = %1").arg(pharmacyId));
    query->Open();
    if (query->Eof()) {
        return false;
    }
    info.Name = query->FieldByName(QStringLiteral("NAME")).toString();
    const auto setting = [pharmacyId](const char* name) {
        return QStringLiteral(
                   "SELECT SETTING_VALUE FROM Pharmacy_Settings WHERE (SETTING_NAME = "
                   "'%1') AND (PHARM_ID = %2)")
            .arg(QLatin1String(name))
            .arg(pharmacyId);
    };
    query->SetSQL(setting("VirtualHost"));
    query->Open();
    if (query->Eof()) {
        return false;
    }
    info.VirtualHost = query->FieldByName(QStringLiteral("SETTING_VALUE")).toString();
    query->SetSQL(setting("Orvx2DBPath"));
    query->Open();
    if (query->Eof()) {
        return false;
    }
    info.DataBaseFolder = query->FieldByName(QStringLiteral("SETTING_VALUE")).toString();
    return true;
}

}  // namespace orvx::db
