#pragma once

#include <QString>

#include "db/DMBaseUnit.h"
#include "replication/ManualTransfer.h"

namespace orvx::app {

// A pharmacy setting from the central PHARMACY_SETTINGS ("VirtualHost", "Orvx2DBPath"); a
// missing row or NULL is the empty text.
QString ReadPharmacySetting(db::TDMBase& central, const QString& settingName, int pharmacyId);

// Opens pharmacy databases through the configuration: records the address in Options
// (DataBaseHost, DataBaseFolder) and connects to its GetPharmacyDatabaseName().
replication::TPharmacyOpener OptionsPharmacyOpener();

// The central settings of the configuration; empty when Options does not exist.
db::TCentralSettings CentralSettingsFromOptions();

}  // namespace orvx::app
