#pragma once

#include <QString>
#include <QStringList>

#include "app/AppOptions.h"
#include "db/DMBaseUnit.h"
#include "tests/support/TestHost.h"

namespace orvx::test {

// A loopback address on which nothing listens on the database ports (3306, 3050) right now.
QString ClosedAddress();

// The central test database of the private MariaDB server (the configuration defaults).
db::TCentralSettings CentralSettings();

// The program's configuration object for a test: the defaults, not saved, with the central
// server of the tests.
class TTestOptions {
public:
    TTestOptions() { app::Options->ServerName = TestHost(); }

private:
    app::TOptionsModule FModule{false};
};

// A central user of its own (all rights on the test database) for the program under test:
// its connections can be killed, as a restart of the central server ends them, and the
// user locked, so that no connection opens again. Dropped at the end.
class TCentralUser {
public:
    TCentralUser();
    ~TCentralUser();
    TCentralUser(const TCentralUser&) = delete;
    TCentralUser& operator=(const TCentralUser&) = delete;

    // The program's configuration names this user.
    void UseInOptions() const;
    void KillConnections() const;
    void Lock() const;

private:
    QString FName = QStringLiteral("orvx_lost_user");
    QString FPassword = QStringLiteral("pw-lost");
};

// Runs a command of the test servers' script ("stop-mariadb", "start-mariadb") after the
// delay, in a process that keeps none of this one's files open: a server it starts must not
// hold the embedded Firebird engine's files and locks of the tests. With no delay it is
// waited for.
void ServicesCommand(const QString& command, int delaySeconds = 0);

// Runs statements on a connection of its own; fails the test on an error.
void CentralExec(const QStringList& statements);
// The same on the central database of these settings (a cluster's node, say).
void CentralExec(const db::TCentralSettings& settings, const QStringList& statements);

// Frees every pharmacy's claim: a test that cut a connection leaves its run's claim behind
// until it goes stale, as a killed program would.
void ClearClaims();
void ClearClaims(const db::TCentralSettings& settings);

// Recreates PHARMACY and PHARMACY_SETTINGS with the given pharmacies, each with its
// "VirtualHost" and "Orvx2DBPath" settings (and frees every claim).
struct TPharmacyRow {
    int id;
    QString name;
    QString host;
    QString folder;
};
void SeedPharmacies(const std::vector<TPharmacyRow>& rows);
void SeedPharmacies(const db::TCentralSettings& settings, const std::vector<TPharmacyRow>& rows);

// What the mariadb command line client (UTF-8) prints for a query, tab-separated rows.
QString MariadbClientQuery(const QString& sql);

}  // namespace orvx::test
