#pragma once

#include <QString>

namespace orvx::platform {

// Where the program registers itself to start with the system: a product key whose
// existence says that the program has started here before, and the "Run" value, named
// "OCentralRireRedod", with the full path of the executable to start.
// On Linux the product key is a key of the registry store's HKEY_LOCAL_MACHINE hive (kept
// per user) and the Run value is the user's XDG autostart entry
// $XDG_CONFIG_HOME/autostart/OCentralRireRedod.desktop; on Windows both are the
// machine-wide registry entries under HKEY_LOCAL_MACHINE.
class IStartWithSystem {
public:
    virtual ~IStartWithSystem() = default;

    virtual bool ProductKeyExists() = 0;
    // Creates the product key with its whole path; raises ERegistryException
    // "Failed to create key <key>".
    virtual void CreateProductKey() = 0;

    // The Run value exists (whatever it holds); false when its place cannot be opened.
    virtual bool RunValueExists() = 0;
    // Writes the Run value with the executable's full path, replacing earlier data;
    // raises ERegistryException "Failed to set data for 'OCentralRireRedod'".
    virtual void WriteRunValue(const QString& exePath) = 0;
    // Deletes the Run value; one that does not exist is no error. Raises
    // ERegistryException "Failed to delete value 'OCentralRireRedod'" when it stays.
    virtual void DeleteRunValue() = 0;

    // Where the product key and the Run value are kept, to name them to the operator: on
    // Linux the files, on Windows the registry keys.
    virtual QString ProductKeyPlace() = 0;
    virtual QString RunValuePlace() = 0;
};

// The registration of this system.
IStartWithSystem& StartWithSystem();

// The product key below HKEY_LOCAL_MACHINE and the Run value's name.
extern const QString kProductKey;
extern const QString kRunValueName;

// The XDG autostart entry that stands for the Run value on Linux.
QString AutostartEntryFileName();

}  // namespace orvx::platform
