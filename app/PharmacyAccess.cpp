/*
 * Works out how pharmacy databases are reached. Single settings come from the central pharmacy
 * directory. Credentials lay each pharmacy's own settings over the configured ones. The opener
 * writes each pharmacy's host and folder into the global Options, then connects to the database
 * name that Options builds from them.
 */
#include "app/PharmacyAccess.h"

#include "app/AppOptions.h"
#include "db/PharmacyDirectory.h"

namespace orvx::app {

QString ReadPharmacySetting(db::TDMBase& central, const QString& settingName, int pharmacyId) {
    // value_or turns a missing setting into empty text, which callers read as "not set".
    return db::TPharmacyDirectory(central).Setting(pharmacyId, settingName).value_or(QString());
}

db::TFbCredentials ReadPharmacyCredentials(db::TDMBase& central, int pharmacyId) {
    // Starting from the configured pair lets user and password fall back separately: a pharmacy
    // with only a password keeps the configured user name.
    db::TFbCredentials credentials = ConfiguredPharmacyCredentials();
    const QString user =
        ReadPharmacySetting(central, QStringLiteral("FirebirdUserName"), pharmacyId);
    const QString password =
        ReadPharmacySetting(central, QStringLiteral("FirebirdPassword"), pharmacyId);
    if (!user.isEmpty()) {
        credentials.UserName = user;
    }
    if (!password.isEmpty()) {
        credentials.Password = password;
    }
    return credentials;
}

db::TFbCredentials ConfiguredPharmacyCredentials() {
    if (!Options) {
        return {};
    }
    return {Options->FirebirdUserName, Options->FirebirdPassword};
}

replication::TPharmacyOpener OptionsPharmacyOpener(TCredentialsSource credentials) {
    return [credentials](const QString& host, const QString& folder) {
        // Host and folder go into the shared Options before GetPharmacyDatabaseName() is called,
        // so the name it builds is this pharmacy's.
        Options->DataBaseHost = host;
        Options->DataBaseFolder = folder;
        return std::make_unique<db::TFBDM>(
            Options->GetPharmacyDatabaseName(), db::TFbTimeouts{},
            credentials ? credentials() : ConfiguredPharmacyCredentials());
    };
}

db::TCentralSettings CentralSettingsFromOptions() {
    if (!Options) {
        return {};
    }
    return {Options->ServerName, Options->UserName, Options->Password, Options->DataBaseName};
}

}  // namespace orvx::app
