#pragma once

#include <QString>
#include <QStringList>
#include <optional>

namespace orvx::platform {

// The two registry hives the program uses. On Linux both belong to the user, each in its
// own file, so that a machine-wide entry never mixes with a per-user one.
enum class TRootKey { CurrentUser, LocalMachine };

// "HKEY_CURRENT_USER" or "HKEY_LOCAL_MACHINE".
QString RootKeyName(TRootKey root);

// Where registry keys and string values live. A key is named by its path of sub-key names
// below the hive; names compare without regard to case, as in the registry, and keep the
// spelling of their creator. The empty value name is the key's default value.
// A Windows build can put the native registry calls behind this interface.
class IRegistryStore {
public:
    virtual ~IRegistryStore() = default;

    virtual bool KeyExists(TRootKey root, const QStringList& path) = 0;
    // Creates the key and every missing key above it; false when the store cannot be written.
    virtual bool CreateKey(TRootKey root, const QStringList& path) = 0;
    // Deletes the key with all its sub-keys and values; false when it does not exist or the
    // store cannot be written.
    virtual bool DeleteKey(TRootKey root, const QStringList& path) = 0;
    virtual QStringList KeyNames(TRootKey root, const QStringList& path) = 0;
    // The names of the key's values; the default value, when set, as an empty name.
    virtual QStringList ValueNames(TRootKey root, const QStringList& path) = 0;
    // No value when the key or the value does not exist.
    virtual std::optional<QString> ReadValue(TRootKey root, const QStringList& path,
                                             const QString& name) = 0;
    // The key must exist; false when it does not or the store cannot be written.
    virtual bool WriteValue(TRootKey root, const QStringList& path, const QString& name,
                            const QString& value) = 0;
    // False when the value does not exist or the store cannot be written.
    virtual bool DeleteValue(TRootKey root, const QStringList& path, const QString& name) = 0;
};

// The store in force: on Linux an INI file per hive under $XDG_CONFIG_HOME (read again at
// every call, so a test can point the variable at a temporary folder).
IRegistryStore& RegistryStore();

// The INI file that holds a hive on Linux.
QString RegistryHiveFileName(TRootKey root);

}  // namespace orvx::platform
