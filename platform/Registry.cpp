/*
 * TRegistry keeps a hive, an open flag, a read-only flag and the current key's path, and sends
 * every call to the shared RegistryStore(). Key names are first turned into a full path below the
 * hive by Resolve. The value calls only work on the current key, so OpenKey or OpenKeyReadOnly
 * must come first; until then they return false or empty, and WriteString raises.
 */
#include "platform/Registry.h"

namespace orvx::platform {

TRegistry::TRegistry(TRootKey root) : FRootKey(root) {}

void TRegistry::SetRootKey(TRootKey root) {
    // The current path belongs to the old hive, so it is dropped before the hive changes.
    CloseKey();
    FRootKey = root;
}

QStringList TRegistry::Resolve(const QString& key) const {
    // A current path of ["Software"] with "A\\B" gives ["Software","A","B"], while "\\A" gives
    // ["A"]. Doubled or trailing separators add no empty parts.
    QStringList path = key.startsWith(QLatin1Char('\\')) ? QStringList() : FCurrentPath;
    for (const QString& part : key.split(QLatin1Char('\\'), Qt::SkipEmptyParts)) {
        path << part;
    }
    return path;
}

bool TRegistry::OpenKey(const QString& key, bool canCreate) {
    const QStringList path = Resolve(key);
    if (!RegistryStore().KeyExists(FRootKey, path)) {
        if (!canCreate) {
            return false;
        }
        // CreateKey resolves the name again against the still-unchanged current path, so it
        // creates the same path. If it raises, the current key stays as it was.
        CreateKey(key);
    }
    FCurrentPath = path;
    FOpen = true;
    // Opening again always makes the key writable, even after an earlier OpenKeyReadOnly.
    FReadOnly = false;
    return true;
}

bool TRegistry::OpenKeyReadOnly(const QString& key) {
    if (!OpenKey(key, false)) {
        return false;
    }
    FReadOnly = true;
    return true;
}

void TRegistry::CreateKey(const QString& key) {
    if (!RegistryStore().CreateKey(FRootKey, Resolve(key))) {
        throw ERegistryException(QStringLiteral("Failed to create key %1").arg(key));
    }
}

void TRegistry::CloseKey() {
    FOpen = false;
    FReadOnly = false;
    FCurrentPath.clear();
}

bool TRegistry::KeyExists(const QString& key) const {
    return RegistryStore().KeyExists(FRootKey, Resolve(key));
}

bool TRegistry::DeleteKey(const QString& key) {
    const QStringList path = Resolve(key);
    // An empty path is the hive itself, and it is never deleted.
    return !path.isEmpty() && RegistryStore().DeleteKey(FRootKey, path);
}

QStringList TRegistry::GetKeyNames() const {
    return FOpen ? RegistryStore().KeyNames(FRootKey, FCurrentPath) : QStringList();
}

bool TRegistry::ValueExists(const QString& name) const {
    return FOpen && RegistryStore().ReadValue(FRootKey, FCurrentPath, name).has_value();
}

QStringList TRegistry::GetValueNames() const {
    return FOpen ? RegistryStore().ValueNames(FRootKey, FCurrentPath) : QStringList();
}

QString TRegistry::ReadString(const QString& name) const {
    if (!FOpen) {
        return {};
    }
    return RegistryStore().ReadValue(FRootKey, FCurrentPath, name).value_or(QString());
}

void TRegistry::WriteString(const QString& name, const QString& value) {
    if (!FOpen || FReadOnly || !RegistryStore().WriteValue(FRootKey, FCurrentPath, name, value)) {
        throw ERegistryException(QStringLiteral("Failed to set data for '%1'").arg(name));
    }
}

bool TRegistry::DeleteValue(const QString& name) {
    return FOpen && !FReadOnly && RegistryStore().DeleteValue(FRootKey, FCurrentPath, name);
}

}  // namespace orvx::platform
