#pragma once

#include <QString>
#include <functional>

#include "db/DMBaseUnit.h"
#include "db/FBDataModule.h"
#include "replication/PharmacyRun.h"

namespace orvx::app {

// A pharmacy setting from the central PHARMACY_SETTINGS ("VirtualHost", "Orvx2DBPath"); a
// missing row or NULL is the empty text.
QString ReadPharmacySetting(db::TDMBase& central, const QString& settingName, int pharmacyId);

// Who the pharmacy's database is opened as: its own "FirebirdUserName" and
// "FirebirdPassword" settings where it has them (not empty), otherwise the configuration's
// (ConfiguredPharmacyCredentials), each of the two on its own.
db::TFbCredentials ReadPharmacyCredentials(db::TDMBase& central, int pharmacyId);
// [Main] FirebirdUserName and FirebirdPassword; the defaults when Options does not exist.
db::TFbCredentials ConfiguredPharmacyCredentials();

// Opens pharmacy databases through the configuration: records the address in Options
// (DataBaseHost, DataBaseFolder) and connects to its GetPharmacyDatabaseName() as the user
// that credentials gives at that moment (without it, ConfiguredPharmacyCredentials()).
using TCredentialsSource = std::function<db::TFbCredentials()>;
replication::TPharmacyOpener OptionsPharmacyOpener(TCredentialsSource credentials = {});

// The central settings of the configuration; empty when Options does not exist.
db::TCentralSettings CentralSettingsFromOptions();

}  // namespace orvx::app
