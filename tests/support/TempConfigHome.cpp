/*
 * Redirects XDG_CONFIG_HOME to a temporary folder for the object's lifetime, then restores the old
 * value, or its absence, on destruction.
 */
#include "tests/support/TempConfigHome.h"

namespace orvx::test {

TTempConfigHome::TTempConfigHome()
    : FOldValue(qgetenv("XDG_CONFIG_HOME")),
      FHadValue(qEnvironmentVariableIsSet("XDG_CONFIG_HOME")) {
    qputenv("XDG_CONFIG_HOME", FDir.path().toLocal8Bit());
}

TTempConfigHome::~TTempConfigHome() {
    if (FHadValue) {
        qputenv("XDG_CONFIG_HOME", FOldValue);
    } else {
        qunsetenv("XDG_CONFIG_HOME");
    }
}

QString TTempConfigHome::HiveFile(const QString& hive) const {
    // For "HKEY_CURRENT_USER" this gives <folder>/orvx-registry/HKEY_CURRENT_USER.ini.
    return FDir.path() + QStringLiteral("/orvx-registry/") + hive + QStringLiteral(".ini");
}

}  // namespace orvx::test
