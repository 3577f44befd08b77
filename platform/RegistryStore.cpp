/*
 * Keeps registry keys in one INI file per hive through QSettings. Each key is a group whose
 * sub-keys are nested groups, and each level holds a marker entry so that a key with no values
 * still exists. Names are percent-encoded, so "/" and "\" cannot split groups. Lookups walk the
 * child groups and match names without regard to case, which keeps the spelling the key was
 * created with. Every call opens the file anew, and every change is synced and its status checked.
 */
#include "platform/RegistryStore.h"

#include <QSettings>
#include <QStandardPaths>
#include <memory>

namespace orvx::platform {
namespace {

// Reserved entry names inside a key's group. A value whose own name starts with "@" is
// kept with one more "@" in front, so it can never meet these.
const QString kDefaultValueEntry = QStringLiteral("@");
const QString kKeyMarkerEntry = QStringLiteral("@key");  // keeps an empty key in the file

// QSettings takes "/" and "\" as group separators; a registry name may hold "/" (and a
// value name "\"), so both are written in percent form.
QString EncodeName(const QString& name) {
    QString encoded = name;
    // "%" is encoded first and decoded last, so a name that already contains "%2F" stays as it is.
    // "a%2Fb" is written as "a%252Fb" and read back as "a%2Fb".
    encoded.replace(QLatin1Char('%'), QLatin1String("%25"));
    encoded.replace(QLatin1Char('/'), QLatin1String("%2F"));
    encoded.replace(QLatin1Char('\\'), QLatin1String("%5C"));
    return encoded;
}

QString DecodeName(const QString& encoded) {
    QString name = encoded;
    name.replace(QLatin1String("%2F"), QLatin1String("/"));
    name.replace(QLatin1String("%5C"), QLatin1String("\\"));
    name.replace(QLatin1String("%25"), QLatin1String("%"));
    return name;
}

QString ValueEntry(const QString& name) {
    if (name.isEmpty()) {
        return kDefaultValueEntry;
    }
    const QString encoded = EncodeName(name);
    // "@x" is stored as "@@x", and a value named "@key" is stored as "@@key", so neither can clash
    // with the default entry or the key marker.
    return encoded.startsWith(QLatin1Char('@')) ? QLatin1Char('@') + encoded : encoded;
}

// The value name an entry stands for; no value for the key marker.
std::optional<QString> ValueNameOfEntry(const QString& entry) {
    if (entry == kKeyMarkerEntry) {
        return std::nullopt;
    }
    if (entry == kDefaultValueEntry) {
        return QString();
    }
    // The added "@" is removed before decoding, so "@@x" reads as "@x".
    return DecodeName(entry.startsWith(QLatin1String("@@")) ? entry.mid(1) : entry);
}

QString Join(const QString& group, const QString& entry) {
    // The hive is the empty group, so Join("", "A") is "A" and not "/A".
    return group.isEmpty() ? entry : group + QLatin1Char('/') + entry;
}

// An INI file per hive under the user's configuration folder, through QSettings. Every
// call opens the file anew, so the file's folder follows $XDG_CONFIG_HOME.
class TSettingsRegistryStore : public IRegistryStore {
public:
    bool KeyExists(TRootKey root, const QStringList& path) override {
        const auto settings = Open(root);
        return FindGroup(*settings, path).has_value();
    }

    bool CreateKey(TRootKey root, const QStringList& path) override {
        const auto settings = Open(root);
        QString group;
        bool changed = false;
        for (const QString& part : path) {
            // An existing sub-key keeps its stored spelling. Asking for ["software"] reuses the
            // group "Software" rather than adding a second one.
            const std::optional<QString> existing = FindChild(*settings, group, part);
            group = Join(group, existing ? *existing : EncodeName(part));
            const QString marker = Join(group, kKeyMarkerEntry);
            // A group with no entries is not written to the file, so each level gets a marker.
            // This includes the levels above, which then exist as keys too.
            if (!settings->contains(marker)) {
                settings->setValue(marker, QString());
                changed = true;
            }
        }
        // When every level already existed, nothing is written and the result is true.
        return !changed || Commit(*settings);
    }

    bool DeleteKey(TRootKey root, const QStringList& path) override {
        const auto settings = Open(root);
        const std::optional<QString> group = FindGroup(*settings, path);
        // The empty group is the hive itself, which is never deleted.
        if (!group || group->isEmpty()) {
            return false;
        }
        // Removing the group also removes all its nested sub-key groups and their entries.
        settings->remove(*group);
        return Commit(*settings);
    }

    QStringList KeyNames(TRootKey root, const QStringList& path) override {
        const auto settings = Open(root);
        QStringList names;
        if (const std::optional<QString> group = FindGroup(*settings, path)) {
            for (const QString& child : ChildGroups(*settings, *group)) {
                names << DecodeName(child);
            }
        }
        return names;
    }

    QStringList ValueNames(TRootKey root, const QStringList& path) override {
        const auto settings = Open(root);
        QStringList names;
        if (const std::optional<QString> group = FindGroup(*settings, path)) {
            for (const QString& entry : ChildKeys(*settings, *group)) {
                // The key marker has no name and is left out. The default value appears as "".
                if (const std::optional<QString> name = ValueNameOfEntry(entry)) {
                    names << *name;
                }
            }
        }
        return names;
    }

    std::optional<QString> ReadValue(TRootKey root, const QStringList& path,
                                     const QString& name) override {
        const auto settings = Open(root);
        const std::optional<QString> group = FindGroup(*settings, path);
        if (!group) {
            return std::nullopt;
        }
        const std::optional<QString> entry = FindValueEntry(*settings, *group, name);
        if (!entry) {
            return std::nullopt;
        }
        const QVariant value = settings->value(Join(*group, *entry));
        // A hand-written "a, b" reads back as a list; it is one text in the registry.
        if (value.typeId() == QMetaType::QStringList) {
            // An unquoted value holding commas comes back from the INI file as a list, so its
            // parts are joined again with ",".
            return value.toStringList().join(QLatin1Char(','));
        }
        return value.toString();
    }

    bool WriteValue(TRootKey root, const QStringList& path, const QString& name,
                    const QString& value) override {
        const auto settings = Open(root);
        const std::optional<QString> group = FindGroup(*settings, path);
        if (!group) {
            return false;
        }
        const std::optional<QString> entry = FindValueEntry(*settings, *group, name);
        // An existing entry whose name differs only in case is overwritten rather than joined by a
        // second entry.
        settings->setValue(Join(*group, entry ? *entry : ValueEntry(name)), value);
        return Commit(*settings);
    }

    bool DeleteValue(TRootKey root, const QStringList& path, const QString& name) override {
        const auto settings = Open(root);
        const std::optional<QString> group = FindGroup(*settings, path);
        if (!group) {
            return false;
        }
        const std::optional<QString> entry = FindValueEntry(*settings, *group, name);
        if (!entry) {
            return false;
        }
        settings->remove(Join(*group, *entry));
        return Commit(*settings);
    }

private:
    static std::unique_ptr<QSettings> Open(TRootKey root) {
        // A new QSettings for each call, so the file name follows the current config location.
        return std::make_unique<QSettings>(RegistryHiveFileName(root), QSettings::IniFormat);
    }

    // Writes the file; false when it cannot be written.
    static bool Commit(QSettings& settings) {
        settings.sync();
        // Write failures only show in the status after sync.
        return settings.status() == QSettings::NoError;
    }

    static QStringList ChildGroups(QSettings& settings, const QString& group) {
        // beginGroup("") stays at the top level, so the hive's own sub-keys are listed.
        settings.beginGroup(group);
        const QStringList groups = settings.childGroups();
        settings.endGroup();
        return groups;
    }

    static QStringList ChildKeys(QSettings& settings, const QString& group) {
        settings.beginGroup(group);
        const QStringList keys = settings.childKeys();
        settings.endGroup();
        return keys;
    }

    // The stored spelling of a sub-key of the group, found without regard to case.
    static std::optional<QString> FindChild(QSettings& settings, const QString& group,
                                            const QString& name) {
        for (const QString& child : ChildGroups(settings, group)) {
            // Stored names are decoded before they are compared, and the first match wins.
            if (DecodeName(child).compare(name, Qt::CaseInsensitive) == 0) {
                return child;
            }
        }
        return std::nullopt;
    }

    // The stored group of an existing key ("" for the hive itself).
    static std::optional<QString> FindGroup(QSettings& settings, const QStringList& path) {
        QString group;
        for (const QString& part : path) {
            const std::optional<QString> child = FindChild(settings, group, part);
            if (!child) {
                return std::nullopt;
            }
            group = Join(group, *child);
        }
        return group;
    }

    static std::optional<QString> FindValueEntry(QSettings& settings, const QString& group,
                                                 const QString& name) {
        for (const QString& entry : ChildKeys(settings, group)) {
            const std::optional<QString> entryName = ValueNameOfEntry(entry);
            // The key marker yields no name and is never matched.
            if (entryName && entryName->compare(name, Qt::CaseInsensitive) == 0) {
                return entry;
            }
        }
        return std::nullopt;
    }
};

}  // namespace

QString RegistryHiveFileName(TRootKey root) {
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QStringLiteral("/orvx-registry/") + RootKeyName(root) + QStringLiteral(".ini");
}

QString RootKeyName(TRootKey root) {
    // Every root other than LocalMachine maps to the current user's hive.
    return root == TRootKey::LocalMachine ? QStringLiteral("HKEY_LOCAL_MACHINE")
                                          : QStringLiteral("HKEY_CURRENT_USER");
}

IRegistryStore& RegistryStore() {
    // One store for the whole program, created on first use.
    static TSettingsRegistryStore store;
    return store;
}

}  // namespace orvx::platform
