#pragma once

#include <QString>
#include <QStringList>
#include <initializer_list>

#include "db/DMBaseUnit.h"

namespace orvx::test {

// The private three-node MariaDB Galera cluster of the cluster tests, which
// scripts/galera.sh starts before them (the CTest fixture "galera") and stops after them.
namespace galera {

// Why the cluster cannot run on this machine; empty when it can.
QString Unavailable();

// The address of node 1, 2 or 3 (ORVX_GALERA_HOSTS, default 127.0.0.21 to 127.0.0.23).
QString Host(int node);
// ServerName naming these nodes in this order: "127.0.0.21,127.0.0.22,127.0.0.23".
QString ServerList(std::initializer_list<int> nodes);
// The test database and user on these servers.
db::TCentralSettings Settings(const QString& serverName);

// Runs scripts/galera.sh with the arguments to its end; false when it failed.
bool Script(const QStringList& arguments);

// What the mariadb command line client prints for the statements on the node (tab-separated
// rows), after the node has applied every transaction committed before them.
QString Query(int node, const QString& sql);
// Runs a statement as root on every node (the nodes' own settings: SET GLOBAL …).
void OnEveryNode(const QString& sql);

// A table's rows on a node as "count\tdistinct keys\tsum of keys" of the key expression.
QString Summary(int node, const QString& table, const QString& key,
                const QString& condition = QString());

}  // namespace galera
}  // namespace orvx::test
