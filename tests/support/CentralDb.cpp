/*
 * Helpers that drive the central MariaDB test database. Most open a connection of their own with
 * the test settings, run statements and fail the current test on an error, while
 * MariadbClientQuery goes through the command line client instead. SeedPharmacies clears claims
 * before rebuilding the pharmacy tables. TCentralUser creates its user on construction, and kills
 * its sessions before dropping it.
 */
#include "tests/support/CentralDb.h"

#include <gtest/gtest.h>

#include <QProcess>
#include <QTcpServer>

namespace orvx::test {

QString ClosedAddress() {
    // An address where both ports can be bound has no listener on them.
    for (int last = 254; last > 200; --last) {
        const QHostAddress address(QStringLiteral("127.0.0.%1").arg(last));
        QTcpServer central;
        QTcpServer firebird;
        if (central.listen(address, 3306) && firebird.listen(address, 3050)) {
            return address.toString();
        }
    }
    // ADD_FAILURE marks the test failed but lets it go on with this fallback address.
    ADD_FAILURE() << "no loopback address without a listener on 3306 and 3050";
    return QStringLiteral("127.0.0.254");
}

db::TCentralSettings CentralSettings() {
    return {TestHost(), QStringLiteral("WebDivaraUser"), QStringLiteral("PineCobaltRiverOx"),
            QStringLiteral("WebDivarzArudeze")};
}

void ServicesCommand(const QString& command, int delaySeconds) {
    // The shell first closes every inherited descriptor above 2, then sleeps and replaces itself
    // with the script; %1 is the delay, %2 the script path, %3 the command.
    const QString script =
        QStringLiteral(
            "for fd in /proc/$$/fd/*; do fd=${fd##*/}; [ \"$fd\" -gt 2 ] && eval "
            "\"exec $fd>&-\"; done; sleep %1; exec bash %2 %3")
            .arg(delaySeconds)
            .arg(QStringLiteral(ORVX_SERVICES_SCRIPT), command);
    if (delaySeconds == 0) {
        QProcess::execute(QStringLiteral("bash"), {QStringLiteral("-c"), script});
    } else {
        QProcess::startDetached(QStringLiteral("bash"), {QStringLiteral("-c"), script});
    }
}

void CentralExec(const QStringList& statements) {
    CentralExec(CentralSettings(), statements);
}

void CentralExec(const db::TCentralSettings& settings, const QStringList& statements) {
    db::TDMBase central(&settings);
    // ASSERT and FAIL return from this function, so statements after a failing one are not run.
    ASSERT_TRUE(central.Connected()) << central.LastConnError().toStdString();
    for (const QString& sql : statements) {
        try {
            central.ExecSQL(sql);
        } catch (const std::exception& e) {
            FAIL() << sql.toStdString() << ": " << e.what();
        }
    }
}

void ClearClaims() {
    ClearClaims(CentralSettings());
}

void ClearClaims(const db::TCentralSettings& settings) {
    db::TDMBase central(&settings);
    ASSERT_TRUE(central.Connected()) << central.LastConnError().toStdString();
    central.Accepts(QStringLiteral("DELETE FROM ORVX_REPL_CLAIMS"));  // no table yet: nothing held
}

void SeedPharmacies(const std::vector<TPharmacyRow>& rows) {
    SeedPharmacies(CentralSettings(), rows);
}

void SeedPharmacies(const db::TCentralSettings& settings, const std::vector<TPharmacyRow>& rows) {
    ClearClaims(settings);
    QStringList sql{
        "DROP TABLE IF EXISTS PHARMACY", "DROP TABLE IF EXISTS PHARMACY_SETTINGS",
        "CREATE TABLE PHARMACY (ID INT PRIMARY KEY, NAME VARCHAR(100)) CHARACTER SET cp1251",
        "CREATE TABLE PHARMACY_SETTINGS (PHARM_ID INT, SETTING_NAME VARCHAR(50), "
        "SETTING_VALUE VARCHAR(255)) CHARACTER SET cp1251"};
    for (const auto& row : rows) {
        // Quotes are doubled for the SQL literal: O'Neil is written as 'O''Neil'.
        QString name = row.name;
        sql << QStringLiteral("INSERT INTO PHARMACY VALUES (%1, '%2')")
                   .arg(row.id)
                   .arg(name.replace("'", "''"));
        // A null host or folder writes no setting row; an empty but non-null one writes an empty
        // value.
        if (!row.host.isNull()) {
            sql << QStringLiteral("INSERT INTO PHARMACY_SETTINGS VALUES (%1, 'VirtualHost', '%2')")
                       .arg(row.id)
                       .arg(row.host);
        }
        if (!row.folder.isNull()) {
            QString folder = row.folder;
            sql << QStringLiteral("INSERT INTO PHARMACY_SETTINGS VALUES (%1, 'Orvx2DBPath', '%2')")
                       .arg(row.id)
                       .arg(folder.replace("\\", "\\\\"));
        }
    }
    CentralExec(settings, sql);
}

TCentralUser::TCentralUser() {
    // Dropped first so that CREATE USER succeeds even when the user already exists.
    CentralExec({"DROP USER IF EXISTS '" + FName + "'@'127.0.0.1'",
                 "CREATE USER '" + FName + "'@'127.0.0.1' IDENTIFIED BY '" + FPassword + "'",
                 "GRANT ALL ON WebDivarzArudeze.* TO '" + FName + "'@'127.0.0.1'"});
}

TCentralUser::~TCentralUser() {
    // Sessions are killed before the drop, since dropping a user leaves its open sessions running.
    KillConnections();
    CentralExec({"DROP USER IF EXISTS '" + FName + "'@'127.0.0.1'"});
}

void TCentralUser::UseInOptions() const {
    app::Options->UserName = FName;
    app::Options->Password = FPassword;
}

void TCentralUser::KillConnections() const {
    QStringList kills;
    // -N -B prints one ID per line with no header. With no sessions the list is empty, and
    // CentralExec then runs nothing.
    const QString ids = MariadbClientQuery(
        "SELECT ID FROM information_schema.PROCESSLIST WHERE USER = '" + FName + "'");
    for (const QString& id : ids.split('\n', Qt::SkipEmptyParts)) {
        kills << "KILL CONNECTION " + id;
    }
    CentralExec(kills);
}

void TCentralUser::Lock() const {
    CentralExec({"ALTER USER '" + FName + "'@'127.0.0.1' ACCOUNT LOCK"});
}

QString MariadbClientQuery(const QString& sql) {
    const auto settings = CentralSettings();
    QProcess client;
    // --no-defaults ignores option files. Only standard output is read, so a failing query yields
    // an empty result.
    client.start(QStringLiteral("mariadb"),
                 {"--no-defaults", "-h" + TestHost(), "-P3306", "-u" + settings.UserName,
                  "-p" + settings.Password, "--default-character-set=utf8mb4", "-N", "-B",
                  settings.DataBaseName, "-e", sql});
    client.waitForFinished(30000);
    return QString::fromUtf8(client.readAllStandardOutput()).trimmed();
}

}  // namespace orvx::test
