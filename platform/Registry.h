#pragma once

#include <QString>
#include <QStringList>

#include "platform/Errors.h"
#include "platform/RegistryStore.h"

namespace orvx::platform {

// A registry key could not be created or a value could not be written.
class ERegistryException : public EError {
public:
    using EError::EError;
};

// A registry object in the classic style: a hive, at most one open (current) key, and string
// values of that key. Key names are paths with "\" between the sub-keys; a name that starts
// with "\" is taken from the hive, any other from the current key (from the hive when none
// is open). The empty value name is the key's default value.
class TRegistry {
public:
    explicit TRegistry(TRootKey root = TRootKey::CurrentUser);

    TRootKey RootKey() const { return FRootKey; }
    // Closes the current key.
    void SetRootKey(TRootKey root);

    // The current key's path below the hive ("" at the hive itself).
    QString CurrentPath() const { return FCurrentPath.join(QLatin1Char('\\')); }
    bool HasCurrentKey() const { return FOpen; }

    // Makes the key current. A missing key is created with canCreate (raises
    // ERegistryException "Failed to create key <key>" when it cannot be), otherwise the
    // result is false and the current key stays as it was.
    bool OpenKey(const QString& key, bool canCreate);
    // As OpenKey without creating; writing to the key then fails.
    bool OpenKeyReadOnly(const QString& key);
    // Creates the key (and the keys above it) without opening it; raises
    // "Failed to create key <key>" when it cannot.
    void CreateKey(const QString& key);
    void CloseKey();

    bool KeyExists(const QString& key) const;
    // Deletes the key with all its sub-keys; false when there was no such key.
    bool DeleteKey(const QString& key);
    QStringList GetKeyNames() const;
    bool HasSubKeys() const { return !GetKeyNames().isEmpty(); }

    // The current key's values; all false/empty when no key is open.
    bool ValueExists(const QString& name) const;
    QStringList GetValueNames() const;
    // The value's text; empty when it does not exist.
    QString ReadString(const QString& name) const;
    // Raises ERegistryException "Failed to set data for '<name>'" when no key is open, the
    // key was opened read-only or the store cannot be written.
    void WriteString(const QString& name, const QString& value);
    // False when the value did not exist.
    bool DeleteValue(const QString& name);

private:
    // The path a key name stands for (see the class comment).
    QStringList Resolve(const QString& key) const;

    TRootKey FRootKey;
    bool FOpen = false;
    bool FReadOnly = false;
    QStringList FCurrentPath;
};

}  // namespace orvx::platform
