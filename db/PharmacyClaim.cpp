/*
 * Keeps one run per pharmacy through a row in the central claims table. The constructor reads the
 * row under a row lock and then inserts it, refuses, or overwrites it with a fresh token. A thread
 * then refreshes the heartbeat of that token every 30 seconds, and the destructor stops the thread
 * and deletes the row if it still carries the token. A run whose token was overwritten finds that
 * its heartbeat matches no row and marks itself lost. The process-wide token set lets a run take
 * over at once a row that this same process left behind.
 */
#include "db/PharmacyClaim.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QSysInfo>
#include <QUuid>
#include <set>

#include "db/CentralSql.h"

namespace orvx::db {
namespace {

const char kCreateClaims[] =
    "CREATE TABLE IF NOT EXISTS ORVX_REPL_CLAIMS (PHARM_ID INT NOT NULL PRIMARY KEY, "
    "HOLDER VARCHAR(255) NOT NULL, HOST VARCHAR(255) NOT NULL, TOKEN VARCHAR(64) NOT NULL, "
    "STARTED DATETIME NOT NULL, HEARTBEAT DATETIME NOT NULL) ENGINE=InnoDB";

// Server error numbers that Take tells apart: a racing insert for the same pharmacy, and a table
// not yet made.
constexpr int kDuplicateKey = 1062;
constexpr int kNoSuchTable = 1146;

// The tokens of the claims this process holds now: a row with this process as its holder
// and another token is one that a run of this process could not release (the server was
// down), and may be taken over at once.
std::mutex gLiveTokensLock;
std::set<QString> gLiveTokens;

bool LiveHere(const QString& token) {
    const std::lock_guard lock(gLiveTokensLock);
    return gLiveTokens.count(token) > 0;
}

// Formats a DATETIME column of the claim; the statements fill these columns from UTC_TIMESTAMP,
// hence the suffix.
QString TimeText(const QVariant& value) {
    return value.toDateTime().toString(QStringLiteral("dd.MM.yyyy HH:mm:ss")) +
           QStringLiteral(" UTC");
}

}  // namespace

// Program file name and its arguments, then the process id and the user from USER (or USERNAME
// when USER is unset). A row left by this very process carries the same text, which Take uses to
// recognise its own leftovers.
QString TPharmacyClaim::HolderText() {
    const QString program = QFileInfo(QCoreApplication::applicationFilePath()).fileName();
    QStringList arguments = QCoreApplication::arguments().mid(1);
    const QString user = qEnvironmentVariable("USER", qEnvironmentVariable("USERNAME"));
    return (QStringList{program.isEmpty() ? QStringLiteral("ocentral_repl_fixer") : program} +
            arguments)
               .join(QLatin1Char(' ')) +
           QStringLiteral(" (pid %1, потребител %2)")
               .arg(QCoreApplication::applicationPid())
               .arg(user);
}

TPharmacyClaim::TPharmacyClaim(const TCentralSettings& settings, int pharmId)
    : FPharmId(pharmId),
      FToken(QUuid::createUuid().toString(QUuid::WithoutBraces)),
      FCentral(std::make_unique<TDMBase>(&settings)) {
    if (!FCentral->Connected()) {
        throw EDatabaseError(FCentral->LastConnError());
    }
    // Through any node of a cluster, the claim is read as the last write left it.
    FCentral->SetSyncWait(kSyncReads | kSyncUpdates);
    // The token enters the live set only after Take succeeds, and the thread starts last because
    // Heartbeat uses the token and the connection; when Take throws, neither happens.
    Take();
    {
        const std::lock_guard lock(gLiveTokensLock);
        gLiveTokens.insert(FToken);
    }
    FThread = std::thread([this] { Heartbeat(); });
}

// The flag is set under the mutex so the heartbeat's wait cannot miss it. The join comes before
// the delete because both threads use the same connection.
TPharmacyClaim::~TPharmacyClaim() {
    {
        const std::lock_guard lock(FMutex);
        FStopping = true;
    }
    FWake.notify_all();
    FThread.join();
    {
        const std::lock_guard lock(gLiveTokensLock);
        gLiveTokens.erase(FToken);
    }
    // Matching the token makes this delete remove nothing when another run took the row over. On a
    // lost connection it reconnects once and tries again.
    const QString release =
        QStringLiteral("DELETE FROM ORVX_REPL_CLAIMS WHERE PHARM_ID = %1 AND TOKEN = %2")
            .arg(FPharmId)
            .arg(CentralLiteral(FToken));
    try {
        try {
            FCentral->ExecSQL(release);
        } catch (const EConnectionLost&) {
            if (FCentral->Reconnect()) {
                FCentral->ExecSQL(release);
            }
        }
    } catch (const std::exception&) {
        // The heartbeat stops with this run: the claim goes stale and is taken over.
    }
}

void TPharmacyClaim::Take() {
    const QString holder = HolderText();
    const QString host = QSysInfo::machineHostName();
    // Two runs that find no row both insert; the second gets a duplicate key and looks again.
    for (int attempt = 0;; ++attempt) {
        try {
            FCentral->RunInTransaction([&] {
                // Cleared inside the body so that a repeated transaction starts without the text
                // of an earlier one.
                FTakeOverText.clear();
                // FOR UPDATE makes a second run wait on the row until this transaction ends. The
                // heartbeat's age is counted by the server's own clock, so the clocks of the hosts
                // do not matter.
                const auto current = FCentral->OpenQuery(
                    QStringLiteral("SELECT HOLDER, HOST, STARTED, HEARTBEAT, "
                                   "TIMESTAMPDIFF(SECOND, HEARTBEAT, UTC_TIMESTAMP()), TOKEN FROM "
                                   "ORVX_REPL_CLAIMS WHERE PHARM_ID = %1 FOR UPDATE")
                        .arg(FPharmId));
                const QString values =
                    QStringLiteral("%1, %2, %3, UTC_TIMESTAMP(), UTC_TIMESTAMP()")
                        .arg(CentralLiteral(holder), CentralLiteral(host), CentralLiteral(FToken));
                if (current->Eof()) {
                    FCentral->ExecSQL(QStringLiteral("INSERT INTO ORVX_REPL_CLAIMS (PHARM_ID, "
                                                     "HOLDER, HOST, TOKEN, STARTED, HEARTBEAT) "
                                                     "VALUES (%1, %2)")
                                          .arg(FPharmId)
                                          .arg(values));
                    return;
                }
                const QString who =
                    QStringLiteral("%1 на %2 (започната в %3, последен знак в %4)")
                        .arg(current->Value(0).toString(), current->Value(1).toString(),
                             TimeText(current->Value(2)), TimeText(current->Value(3)));
                // Same holder text and host, but a token that no live claim here carries: a row
                // this process left behind and could not release.
                const bool leftHere = current->Value(0).toString() == holder &&
                                      current->Value(1).toString() == host &&
                                      !LiveHere(current->Value(5).toString());
                // With kStaleSeconds at 180, a heartbeat 170 s old refuses this run, and one 181 s
                // old lets it take over.
                if (current->Value(4).toLongLong() <= kStaleSeconds && !leftHere) {
                    throw EClaimRefused(
                        QStringLiteral("Аптека %1 се репликира в момента от %2; втора репликация "
                                       "на същата аптека не се започва.")
                            .arg(FPharmId)
                            .arg(who));
                }
                // The new token makes the old holder's heartbeat update match no row, so that run
                // sees itself as lost.
                FCentral->ExecSQL(
                    QStringLiteral("UPDATE ORVX_REPL_CLAIMS SET HOLDER = %2, "
                                   "HOST = %3, TOKEN = %4, STARTED = "
                                   "UTC_TIMESTAMP(), HEARTBEAT = UTC_TIMESTAMP() "
                                   "WHERE PHARM_ID = %1")
                        .arg(FPharmId)
                        .arg(CentralLiteral(holder), CentralLiteral(host), CentralLiteral(FToken)));
                FTakeOverText = leftHere
                                    ? QStringLiteral(
                                          "Аптека %1: правото над аптеката, останало от "
                                          "прекъсната репликация на тази програма (%2), е поето.")
                                          .arg(FPharmId)
                                          .arg(who)
                                    : QStringLiteral(
                                          "Аптека %1: репликацията на %2 не дава знак за живот от "
                                          "повече от %3 минути; нейното право над аптеката е "
                                          "поето.")
                                          .arg(FPharmId)
                                          .arg(who)
                                          .arg(kStaleSeconds / 60);
            });
            return;
        } catch (const EDatabaseError& e) {
            // The first claim on this server makes the table; a second one that races it
            // finds the row of the first.
            if (e.NativeError() == kNoSuchTable && attempt == 0) {
                FCentral->ExecSQL(QString::fromLatin1(kCreateClaims));
            } else if (e.NativeError() != kDuplicateKey || attempt > 1) {
                throw;
            }
        }
    }
}

void TPharmacyClaim::Heartbeat() {
    const QString beat = QStringLiteral(
                             "UPDATE ORVX_REPL_CLAIMS SET HEARTBEAT = UTC_TIMESTAMP() "
                             "WHERE PHARM_ID = %1 AND TOKEN = %2")
                             .arg(FPharmId)
                             .arg(CentralLiteral(FToken));
    std::unique_lock lock(FMutex);
    // wait_for returns true only once FStopping is set, and it checks the flag before waiting, so
    // a stop set while the lock was released still ends the loop.
    while (!FWake.wait_for(lock, std::chrono::seconds(kHeartbeatSeconds),
                           [this] { return FStopping; })) {
        // The lock is released during the database work so the destructor can set the flag without
        // waiting on the network.
        lock.unlock();
        try {
            if (FCentral->ConnectionDead()) {
                FCentral->Reconnect();
            }
            if (FCentral->ExecRowCount(beat) == 0) {
                FLost = true;  // another run took it over: it found no heartbeat for minutes
            }
        } catch (const std::exception&) {
            // The next beat tries again; a claim without beats goes stale by itself.
        }
        lock.lock();
    }
}

void TPharmacyClaim::RequireHeld() const {
    if (FLost) {
        throw EClaimRefused(
            QStringLiteral("Аптека %1: друга репликация пое правото над аптеката, защото тази не "
                           "даде знак за живот повече от %2 минути; копирането е спряно.")
                .arg(FPharmId)
                .arg(kStaleSeconds / 60));
    }
}

}  // namespace orvx::db
