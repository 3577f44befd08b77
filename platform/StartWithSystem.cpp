/*
 * Gives two ways of registering the program to start with the system, and the build picks one at
 * compile time. Both keep the product key in the registry store's HKEY_LOCAL_MACHINE hive through
 * TRegistry. The Linux one writes the Run value as an XDG autostart desktop file, replacing it in
 * one step. The Windows one writes a string value into the existing machine-wide Run key and never
 * creates that key.
 */
#include "platform/StartWithSystem.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>

#include "platform/Registry.h"
#include "platform/RegistryStore.h"

namespace orvx::platform {

const QString kProductKey = QStringLiteral("Software\\Brenwick\\Orvenix\\OCentralRireRedod");
const QString kRunValueName = QStringLiteral("OCentralRireRedod");

namespace {

const QString kRunKey = QStringLiteral("Software\\Microsoft\\Windows\\CurrentVersion\\Run");

ERegistryException SetDataFailed() {
    return ERegistryException(QStringLiteral("Failed to set data for '%1'").arg(kRunValueName));
}

// The product key in the registry store, as on every system.
class TProductKey {
public:
    static bool Exists() {
        TRegistry registry(TRootKey::LocalMachine);
        // A read-only open returns false for a missing key and never creates it.
        return registry.OpenKeyReadOnly(kProductKey);
    }

    static void Create() {
        TRegistry registry(TRootKey::LocalMachine);
        // With canCreate the call either succeeds or raises, so its result needs no check.
        registry.OpenKey(kProductKey, true);
    }
};

// The value of an Exec key of a desktop entry that starts the program at path with no
// arguments: the path quoted as one argument, then escaped as a string value.
QString DesktopExecValue(const QString& path) {
    QString quoted = QStringLiteral("\"");
    for (const QChar c : path) {
        if (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$') ||
            c == QLatin1Char('\\')) {
            quoted += QLatin1Char('\\');
        }
        quoted += c;
        if (c == QLatin1Char('%')) {
            quoted += QLatin1Char('%');  // not a field code
        }
    }
    quoted += QLatin1Char('"');
    QString value;
    // A second pass escapes the quoted text as a string value. Each backslash is doubled, so
    // "/opt/a\\$b" ends as "/opt/a\\\\$b", and newline, CR and tab become escape sequences.
    for (const QChar c : quoted) {
        switch (c.unicode()) {
            case '\\':
                value += QStringLiteral("\\\\");
                break;
            case '\n':
                value += QStringLiteral("\\n");
                break;
            case '\r':
                value += QStringLiteral("\\r");
                break;
            case '\t':
                value += QStringLiteral("\\t");
                break;
            default:
                value += c;
        }
    }
    return value;
}

// Linux: the Run value is the user's autostart entry.
class TXdgStartWithSystem : public IStartWithSystem {
public:
    bool ProductKeyExists() override { return TProductKey::Exists(); }
    void CreateProductKey() override { TProductKey::Create(); }

    bool RunValueExists() override { return QFileInfo::exists(AutostartEntryFileName()); }

    void WriteRunValue(const QString& exePath) override {
        const QString fileName = AutostartEntryFileName();
        // The autostart folder may not exist yet.
        if (!QDir().mkpath(QFileInfo(fileName).absolutePath())) {
            throw SetDataFailed();
        }
        const QString entry = QStringLiteral(
                                  "[Desktop Entry]\n"
                                  "Type=Application\n"
                                  "Name=Орвеникс - Репликатор на данни\n"
                                  "Exec=%1\n"
                                  "Terminal=false\n"
                                  "X-GNOME-Autostart-enabled=true\n")
                                  .arg(DesktopExecValue(exePath));
        // UTF-8, because the Name line holds non-ASCII text.
        const QByteArray bytes = entry.toUtf8();
        // QSaveFile replaces the file only on commit, so a failed write leaves any earlier entry
        // as it was.
        QSaveFile file(fileName);
        // A short write counts as a failure, just like a failed open or commit.
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() ||
            !file.commit()) {
            throw SetDataFailed();
        }
    }

    void DeleteRunValue() override {
        const QString fileName = AutostartEntryFileName();
        // A file that is missing is no error. Only a remove that fails raises.
        if (QFileInfo::exists(fileName) && !QFile::remove(fileName)) {
            throw ERegistryException(
                QStringLiteral("Failed to delete value '%1'").arg(kRunValueName));
        }
    }

    QString ProductKeyPlace() override {
        return QDir::toNativeSeparators(RegistryHiveFileName(TRootKey::LocalMachine));
    }
    QString RunValuePlace() override { return QDir::toNativeSeparators(AutostartEntryFileName()); }
};

// Windows: the machine-wide Run key, opened, never created.
class TRunKeyStartWithSystem : public IStartWithSystem {
public:
    bool ProductKeyExists() override { return TProductKey::Exists(); }
    void CreateProductKey() override { TProductKey::Create(); }

    bool RunValueExists() override {
        TRegistry registry(TRootKey::LocalMachine);
        // The Run key is only opened, so a missing key gives false.
        return registry.OpenKey(kRunKey, false) && registry.ValueExists(kRunValueName);
    }

    void WriteRunValue(const QString& exePath) override {
        TRegistry registry(TRootKey::LocalMachine);
        // A missing Run key raises the same message that a failed WriteString would.
        if (!registry.OpenKey(kRunKey, false)) {
            throw SetDataFailed();
        }
        registry.WriteString(kRunValueName, QDir::toNativeSeparators(exePath));
    }

    void DeleteRunValue() override {
        TRegistry registry(TRootKey::LocalMachine);
        // DeleteValue is only tried when the value exists, so raising here means the value stayed.
        if (registry.OpenKey(kRunKey, false) && registry.ValueExists(kRunValueName) &&
            !registry.DeleteValue(kRunValueName)) {
            throw ERegistryException(
                QStringLiteral("Failed to delete value '%1'").arg(kRunValueName));
        }
    }

    QString ProductKeyPlace() override {
        return QStringLiteral("HKEY_LOCAL_MACHINE\\") + kProductKey;
    }
    QString RunValuePlace() override {
        return QStringLiteral("HKEY_LOCAL_MACHINE\\") + kRunKey + QStringLiteral("\\") +
               kRunValueName;
    }
};

}  // namespace

QString AutostartEntryFileName() {
    // Built from kRunValueName under the user's config location.
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QStringLiteral("/autostart/") + kRunValueName + QStringLiteral(".desktop");
}

IStartWithSystem& StartWithSystem() {
#ifdef Q_OS_WIN
    static TRunKeyStartWithSystem registration;
#else
    static TXdgStartWithSystem registration;
#endif
    return registration;
}

}  // namespace orvx::platform
