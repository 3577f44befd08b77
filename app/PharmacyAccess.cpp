#include "app/PharmacyAccess.h"

#include "app/AppOptions.h"
#include "db/PharmacyDirectory.h"

namespace orvx::app {

QString ReadPharmacySetting(db::TDMBase& central, const QString& settingName, int pharmacyId) {
    return db::TPharmacyDirectory(central).Setting(pharmacyId, settingName).value_or(QString());
}

replication::TPharmacyOpener OptionsPharmacyOpener() {
    return [](const QString& host, const QString& folder) {
        Options->DataBaseHost = host;
        Options->DataBaseFolder = folder;
        return std::make_unique<db::TFBDM>(Options->GetPharmacyDatabaseName());
    };
}

db::TCentralSettings CentralSettingsFromOptions() {
    if (!Options) {
        return {};
    }
    return {Options->ServerName, Options->UserName, Options->Password, Options->DataBaseName};
}

}  // namespace orvx::app
