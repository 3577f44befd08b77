#pragma once

#include <QString>
#include <QStringList>

#include "db/DMBaseUnit.h"

namespace orvx::test {

// The central test database of the private MariaDB server (the configuration defaults).
db::TCentralSettings CentralSettings();

// Runs statements on a connection of its own; fails the test on an error.
void CentralExec(const QStringList& statements);

// Recreates PHARMACY and PHARMACY_SETTINGS with the given pharmacies, each with its
// "VirtualHost" and "Orvx2DBPath" settings.
struct TPharmacyRow {
    int id;
    QString name;
    QString host;
    QString folder;
};
void SeedPharmacies(const std::vector<TPharmacyRow>& rows);

// What the mariadb command line client (UTF-8) prints for a query, tab-separated rows.
QString MariadbClientQuery(const QString& sql);

}  // namespace orvx::test
