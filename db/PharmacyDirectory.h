#pragma once

#include <QString>
#include <optional>
#include <vector>

#include "db/DMBaseUnit.h"

namespace orvx::db {

// Where a pharmacy's database is: the host of its Firebird server (empty: opened locally)
// and the folder of "Orvenix.gdb" there.
struct TPharmacyLocation {
    QString VirtualHost;
    QString Orvx2DBPath;
};

// The pharmacies of the central database: the one place that reads PHARMACY and
// PHARMACY_SETTINGS, for the window, the scheduler and the headless commands.
class TPharmacyDirectory {
public:
    struct TEntry {
        int Id = 0;
        QString Name;
    };

    explicit TPharmacyDirectory(TDMBase& central) : FCentral(central) {}

    // The pharmacies (ID > 0) in ascending id.
    std::vector<TEntry> List();
    // The NAME of the pharmacy's row (empty when NULL); nullopt when PHARMACY has no row of
    // this id.
    std::optional<QString> Name(int pharmId);
    // A setting of PHARMACY_SETTINGS ("VirtualHost", "Orvx2DBPath", …); nullopt without a
    // row, the empty text for a NULL value.
    std::optional<QString> Setting(int pharmId, const QString& settingName);
    // The two settings of the address, each read on its own; a missing one is empty.
    TPharmacyLocation Location(int pharmId);
    // The address of a pharmacy about to be replicated: raises, naming the pharmacy and the
    // setting, for an unknown id and for a database folder that is missing, empty or not a
    // full path (a relative one would open whatever database lies in the working folder).
    TPharmacyLocation RunLocation(int pharmId);

    // Raises as RunLocation does when the folder cannot name the pharmacy's database.
    static void RequireUsableFolder(int pharmId, const QString& folder);
    // The text of an unknown pharmacy id.
    static QString UnknownPharmacyText(int pharmId);

private:
    TDMBase& FCentral;
};

}  // namespace orvx::db
