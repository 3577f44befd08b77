/*
 * Holds what every pharmacy run shares: reading the REPL_TABLES list, the texts of its log lines,
 * restoring lost central or pharmacy connections, and TTableLoop, which drives the tables through
 * an ITableRun. For each table the loop calls BeforeTable, then RestoreConnections when a check is
 * due, then DoTable. It sorts a failure into one of four cases: an end of the run (a stop or a
 * refused claim), a retry after a restored central loss, a connection lost for good, or a plain
 * failed table. RestoreCentralConnection gives the loop and RequireCentralConnection the same
 * 30-second reconnect, and TableReader picks the connection a table is read on.
 */
#include "replication/PharmacyRun.h"

#include "db/FBTableRows.h"
#include "db/PharmacyClaim.h"
#include "replication/TableNames.h"

namespace orvx::replication {

namespace {

// How long a lost central connection is tried again before the run gives up.
constexpr std::chrono::seconds kReconnectPatience(30);

}  // namespace

// Walks the query from its first row to Eof, passing each raw TABLE_NAME through ListedTableName;
// the query object ends with this call.
QStringList LoadReplTables(db::TFBDM& gateway) {
    QStringList tables;
    const auto query = gateway.OpenQuery(QStringLiteral("SELECT TABLE_NAME FROM REPL_TABLES;"));
    for (; !query->Eof(); query->Next()) {
        tables << ListedTableName(query->FieldByName(QStringLiteral("TABLE_NAME")).toString());
    }
    return tables;
}

QStringList LoadReplTables(const TPharmacyOpener& opener, const TPharmacyAddress& address) {
    // The gateway opened here lives only for this call; an opener or query that raises passes its
    // error to the caller.
    const std::unique_ptr<db::TFBDM> gateway = opener(address.VirtualHost, address.Orvx2DBPath);
    return LoadReplTables(*gateway);
}

QString AddressLogText(const TPharmacyAddress& address) {
    return QStringLiteral("PharmID: %1 VirtualHost = %2 Orvx2DatabasePath = %3")
        .arg(address.PharmId)
        .arg(address.HostCaption, address.PathCaption);
}

QString RunEndLine(int failedTables) {
    return failedTables == 0
               ? QStringLiteral("Процесът приключи успешно. ")
               : QStringLiteral("Процесът приключи с грешки. ") + FailedTablesText(failedTables);
}

QString FailedTablesText(int failedTables) {
    return QStringLiteral("Неуспешни таблици: %1").arg(failedTables);
}

QString RunStoppedText() {
    return QStringLiteral("Репликацията е прекъсната: програмата спира.");
}

QString RetryingTableText(const QString& table, const QString& lostServer, const QString& server) {
    // Comparing the two servers picks the text: the same server names only the table, while
    // servers "a" and "b" name both and then the table.
    return server == lostServer ? QStringLiteral(
                                      "Връзката с централната база данни е възстановена; таблицата "
                                      "%1 се копира отново.")
                                      .arg(table)
                                : QStringLiteral(
                                      "Централният сървър %1 не е на разположение; работата "
                                      "продължава през %2 и таблицата %3 се копира отново.")
                                      .arg(lostServer, server, table);
}

bool RestoreCentralConnection(db::TDMBase& central, QString& message) {
    // A live connection returns true at once; only a dead one is reconnected, for up to
    // kReconnectPatience.
    if (!central.ConnectionDead() || central.ReconnectWithin(kReconnectPatience)) {
        return true;
    }
    // The message is written only on failure; on success the caller's string is left as it was.
    message = QStringLiteral(
                  "Връзката с централната база данни е прекъсната и не може да се възстанови: ") +
              central.LastConnError();
    return false;
}

// For callers that cannot return a flag: the failure message of RestoreCentralConnection becomes
// the exception's text.
void RequireCentralConnection(db::TDMBase& central) {
    QString lost;
    if (!RestoreCentralConnection(central, lost)) {
        throw EConnectionLost(lost);
    }
}

bool RestorePharmacyConnection(std::unique_ptr<db::TFBDM>& gateway, const TPharmacyOpener& opener,
                               const QString& host, const QString& folder, QString& message) {
    if (!gateway->ConnectionLost()) {
        return true;
    }
    // The gateway is replaced before the check, so on failure the caller holds the new,
    // unconnected one, whose LastConnError gives the message.
    gateway = opener(host, folder);
    if (gateway->Connected()) {
        return true;
    }
    message = QStringLiteral(
                  "Връзката с базата данни на аптеката е прекъсната и не може да се възстанови: ") +
              gateway->LastConnError();
    return false;
}

TTableLoop::TTableLoop(db::TDMBase& central, ITableRun& run, TPolicy policy)
    : FCentral(central), FRun(run), FPolicy(policy) {}

// Each table is tried at most twice; outcome counts plain failures one by one and adds every
// remaining table when the run ends.
TTableLoop::TOutcome TTableLoop::Run(const QStringList& tables) {
    TOutcome outcome;
    const qint64 count = tables.size();
    // The tables from this one on count as failed: the run ends.
    const auto end = [&](qint64 i) {
        outcome.FailedTables += static_cast<int>(count - i);
        outcome.Ended = true;
    };
    // Under BeforeNextTable the connections are checked before the first table too; under AtOnce
    // this flag is never set again, since that policy restores inside the catch.
    bool checkConnections = FPolicy.Restore == TPolicy::TRestore::BeforeNextTable;
    for (qint64 i = 0; i < count; ++i) {
        const QString& name = tables[i];
        FRun.BeforeTable(name, i + 1, count);
        bool ended = false;
        // A second attempt is reached only through retry, a central loss restored on attempt 1;
        // every other path breaks or ends.
        for (int attempt = 1; attempt <= 2 && !ended; ++attempt) {
            if (checkConnections) {
                QString lost;
                if (!FRun.RestoreConnections(lost)) {
                    FRun.ConnectionLostForGood(lost);
                    end(i);
                    ended = true;
                    break;
                }
                // Cleared once the connections work, so the check runs again only after a later
                // failure sets it.
                checkConnections = false;
            }
            try {
                FRun.DoTable(name, i + 1, count);
                break;
            } catch (const std::exception& e) {
                // Both exceptions end the run, but only ERunStopped marks the outcome as Stopped.
                const bool stopped = dynamic_cast<const ERunStopped*>(&e) != nullptr;
                if (stopped || dynamic_cast<const db::EClaimRefused*>(&e)) {
                    // The program stops, or another run owns the pharmacy now: nothing more
                    // is written.
                    FRun.TableFailed(name, e);
                    end(i);
                    outcome.Stopped = stopped;
                    ended = true;
                    break;
                }
                if (FPolicy.ReportRetriedFailure) {
                    FRun.TableFailed(name, e);
                }
                // A central loss counts only under the policy, for an EConnectionLost, and when
                // the run confirms it was its central connection.
                const bool centralLost = FPolicy.RetryAfterCentralLoss &&
                                         dynamic_cast<const EConnectionLost*>(&e) &&
                                         FRun.CentralLost();
                // Read before restoring, so a switch to another cluster node shows as lostServer
                // differing from the server read after.
                const QString server = centralLost ? FCentral.CurrentServer() : QString();
                QString lost;
                bool lostForGood = false;
                if (FPolicy.Restore == TPolicy::TRestore::AtOnce) {
                    lostForGood = !FRun.RestoreConnections(lost);
                } else if (centralLost) {
                    lostForGood = !RestoreCentralConnection(FCentral, lost);
                } else {
                    // The manual runs check connections at the next attempt's or next table's
                    // start.
                    checkConnections = true;
                }
                // Attempt 1 with a restored central loss retries; the same on attempt 2 makes the
                // table fail.
                const bool retry = centralLost && !lostForGood && attempt == 1;
                // Without ReportRetriedFailure a failure is reported only when it stays, so each
                // failed table is reported once.
                if (!FPolicy.ReportRetriedFailure && !retry) {
                    FRun.TableFailed(name, e);
                }
                if (lostForGood) {
                    FRun.ConnectionLostForGood(lost);
                    end(i);
                    ended = true;
                } else if (!retry) {
                    ++outcome.FailedTables;
                    break;
                } else {
                    // Passes the server lost and the one the restored connection now uses.
                    FRun.Retrying(name, server, FCentral.CurrentServer());
                }
            }
        }
        if (ended) {
            break;
        }
    }
    return outcome;
}

db::TFBDM& TableReader(db::TFBDM& gateway, const QString& pharmacyTable,
                       std::unique_ptr<db::TFBDM>& utf8) {
    // A twin is opened only when the gateway is not UTF8 and the table needs it; the caller's utf8
    // pointer owns it, so the returned reference lives as long as that pointer keeps it.
    if (!gateway.Utf8() && db::NeedsUtf8Reading(gateway, pharmacyTable)) {
        utf8 = gateway.OpenUtf8Twin();
        return *utf8;
    }
    return gateway;
}

}  // namespace orvx::replication
