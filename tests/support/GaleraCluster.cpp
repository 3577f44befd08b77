/*
 * Reaches the three-node Galera cluster of the tests. Host and ServerList turn node numbers into
 * addresses, Script runs scripts/galera.sh, and Query and Summary read a node through the mariadb
 * client with the test settings.
 */
#include "tests/support/GaleraCluster.h"

#include <gtest/gtest.h>

#include <QProcess>

namespace orvx::test::galera {
namespace {

QString ScriptPath() {
    return QStringLiteral(ORVX_SOURCE_DIR "/scripts/galera.sh");
}

}  // namespace

QString Unavailable() {
    // The script runs once per process; later calls return the cached text.
    static const QString reason = [] {
        QProcess script;
        script.start(QStringLiteral("bash"), {ScriptPath(), QStringLiteral("unavailable")});
        script.waitForFinished(60000);
        return QString::fromUtf8(script.readAllStandardOutput()).trimmed();
    }();
    return reason;
}

QString Host(int node) {
    QString hosts = qEnvironmentVariable("ORVX_GALERA_HOSTS");
    if (hosts.isEmpty()) {
        hosts = QStringLiteral("127.0.0.21 127.0.0.22 127.0.0.23");
    }
    return hosts.split(QLatin1Char(' '), Qt::SkipEmptyParts).value(node - 1);
}

QString ServerList(std::initializer_list<int> nodes) {
    QStringList hosts;
    for (const int node : nodes) {
        hosts << Host(node);
    }
    return hosts.join(QLatin1Char(','));
}

db::TCentralSettings Settings(const QString& serverName) {
    return {serverName, QStringLiteral("WebDivaraUser"), QStringLiteral("PineCobaltRiverOx"),
            QStringLiteral("WebDivarzArudeze")};
}

bool Script(const QStringList& arguments) {
    QProcess script;
    // The script's output goes straight to the test's own output.
    script.setProcessChannelMode(QProcess::ForwardedChannels);
    script.start(QStringLiteral("bash"), QStringList{ScriptPath()} + arguments);
    return script.waitForFinished(300000) && script.exitStatus() == QProcess::NormalExit &&
           script.exitCode() == 0;
}

QString Query(int node, const QString& sql) {
    const auto settings = Settings(Host(node));
    QProcess client;
    // The SET runs in the same client session before the statements, so the causality wait applies
    // to them.
    client.start(QStringLiteral("mariadb"),
                 {"--no-defaults", "-h" + Host(node), "-P3306", "-u" + settings.UserName,
                  "-p" + settings.Password, "--default-character-set=utf8mb4", "-N", "-B",
                  settings.DataBaseName, "-e", "SET SESSION wsrep_sync_wait = 15; " + sql});
    client.waitForFinished(120000);
    const QString err = QString::fromUtf8(client.readAllStandardError()).trimmed();
    // Any text on standard error counts as a failure, but the output is still returned.
    if (!err.isEmpty()) {
        ADD_FAILURE() << "node " << node << ": " << sql.toStdString() << ": " << err.toStdString();
    }
    return QString::fromUtf8(client.readAllStandardOutput()).trimmed();
}

void OnEveryNode(const QString& sql) {
    for (int node = 1; node <= 3; ++node) {
        // EXPECT lets the later nodes run after one fails.
        EXPECT_TRUE(Script({QStringLiteral("sql"), QString::number(node), sql})) << node;
    }
}

QString Summary(int node, const QString& table, const QString& key, const QString& condition) {
    // %2 fills both the distinct count and the sum, and COALESCE gives 0 when there are no rows.
    // With key ID and condition ID > 5 this reads: SELECT COUNT(*), COUNT(DISTINCT ID),
    // COALESCE(SUM(ID), 0) FROM T WHERE ID > 5.
    return Query(node,
                 QStringLiteral("SELECT COUNT(*), COUNT(DISTINCT %2), COALESCE(SUM(%2), 0) "
                                "FROM %1%3")
                     .arg(table, key,
                          condition.isEmpty() ? QString() : QStringLiteral(" WHERE ") + condition));
}

}  // namespace orvx::test::galera
